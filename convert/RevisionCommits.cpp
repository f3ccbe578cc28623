/*
 * Builds, for each commit a walk yields, the four fields that a revision recorded from it keeps,
 * and compares them with a revision's fields. RecordedFieldsOf maps the author through the author
 * map and fills in the store's defaults for empty values. WalkedCommitOf and ReadWalkedCommits
 * gather these into a list for MatchRevision to search. The text helpers build messages about
 * lines of the commit record.
 */
#include "convert/RevisionCommits.h"

#include "convert/uConversionRun.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "store/uMyFS.h"
#include "store/uQuarvEngine.h"

namespace pellmor {

bool TRecordedFields::Matches(const TMyContaner& revision) const {
  return Date == revision.Date && Comment == revision.Comment && Author == revision.Author &&
         Email == revision.Email;
}

std::string TRecordedFields::Differences(const TMyContaner& revision) const {
  std::vector<const char*> fields;
  if (Comment != revision.Comment) fields.push_back("message");
  if (Author != revision.Author) fields.push_back("author");
  if (Email != revision.Email) fields.push_back("e-mail");
  if (Date != revision.Date) fields.push_back("date");
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == fields.size() ? " and " : ", ") + fields[i];
  return text;
}

TRecordedFields RecordedFieldsOf(const TGitCommitInfo& commit, const TAuthorMap& authors) {
  TRecordedFields fields;
  fields.Comment = RevisionComment(commit.Message);
  const TAuthorMap::TPerson author = authors.Apply(commit.AuthorName, commit.AuthorEmail);
  // The same defaults the engine gives an empty author, so a revision written with them still
  // matches.
  fields.Author = author.Name.empty() ? TQuarv_Engine::kDefaultAuthor : author.Name;
  fields.Email = author.Email.empty() ? TQuarv_Engine::kDefaultEmail : author.Email;
  // The committer's instant itself: no round trip through local time, which
  // would shift it whenever this machine's zone differs from the committer's.
  fields.Date = UnixTimeToFileTime(commit.CommitTime, 0);
  return fields;
}

TWalkedCommit WalkedCommitOf(git_repository* repository, const git_oid& id,
                             const TAuthorMap& authors) {
  const TGitCommitInfo info = ReadCommit(repository, id);
  return {id, info.Tree, info.ShortId, RecordedFieldsOf(info, authors), info.Parsed};
}

std::vector<TWalkedCommit> ReadWalkedCommits(TCommitWalk& walk, const TAuthorMap& authors) {
  std::vector<TWalkedCommit> commits;
  git_oid id;
  while (walk.Next(id)) commits.push_back(WalkedCommitOf(walk.Repository(), id, authors));
  return commits;
}

std::string RecordLineText(size_t number, const TCommitRecordLine& line) {
  return Format("line %zu names commit %s", number, line.Commit.c_str()) +
         (line.Revision > 0 ? Format(" for revision %d", line.Revision) : std::string());
}

std::string UnreadableCommitText(size_t number, const TCommitRecordLine& line,
                                 const Exception& error) {
  return RecordLineText(number, line) +
         (error.Kind() == ekNotFound ? std::string(", which the Git repository does not hold")
                                     : Format(", which cannot be read (%s)", error.what()));
}

int MatchRevision(const std::vector<TWalkedCommit>& commits, const TMyContaner& revision,
                  size_t from) {
  for (size_t step = 0; step < commits.size(); ++step) {
    // With 5 commits and from 3, the order is 3, 4, 0, 1, 2, so each commit is tried once. An
    // empty list returns -1 at once, and a from past the end still wraps.
    const size_t i = (from + step) % commits.size();
    if (commits[i].Recorded.Matches(revision)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace pellmor
