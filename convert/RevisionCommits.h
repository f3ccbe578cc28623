// Which commit a revision of the store was recorded from. A revision keeps
// what the conversion gave it of its commit: the message (RevisionComment),
// the author's name and e-mail (the store's defaults for empty ones) and the
// committer time as a UTC FILETIME; a commit and a revision match when all
// four are equal. `quarv verify --git` matches the store's revisions with the
// commits of the walk this way, and so can a run that goes on with a store.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/AuthorMap.h"
#include "git/uGitLibrary.h"
#include "store/CommitRecord.h"

namespace pellmor {

class Exception;
class TMyContaner;

// What a revision records of its commit.
struct TRecordedFields {
  std::string Comment;
  std::string Author;
  std::string Email;
  uint64_t Date = 0;  // FILETIME, UTC

  // Whether revision holds exactly these.
  bool Matches(const TMyContaner& revision) const;
  // Those revision holds otherwise, as "message", "author and date", ...;
  // "" when it holds exactly these.
  std::string Differences(const TMyContaner& revision) const;
};

// The fields a revision recorded from commit holds, its author as authors
// maps it.
TRecordedFields RecordedFieldsOf(const TGitCommitInfo& commit, const TAuthorMap& authors);

// One commit of the walk, with what a revision recorded from it holds.
struct TWalkedCommit {
  git_oid Id;
  git_oid Tree;
  std::string ShortId;
  TRecordedFields Recorded;
  bool Parsed;  // TGitCommitInfo::Parsed
};

// The commit with this id, as a walk gives it. Raises ReadCommit's errors.
TWalkedCommit WalkedCommitOf(git_repository* repository, const git_oid& id,
                             const TAuthorMap& authors);

// Every commit the walk yields, in its order (oldest first). Runs the walk,
// which is borrowed, to its end; raises ReadCommit's errors.
std::vector<TWalkedCommit> ReadWalkedCommits(TCommitWalk& walk, const TAuthorMap& authors);

// How a message names line `number` (1-based) of the commit record: "line N
// names commit <id>", and " for revision R" when it names one.
std::string RecordLineText(size_t number, const TCommitRecordLine& line);
// RecordLineText and why its commit cannot be read (error: ReadCommit's):
// ", which the Git repository does not hold", or ", which cannot be read
// (<error>)".
std::string UnreadableCommitText(size_t number, const TCommitRecordLine& line,
                                 const Exception& error);

// The position in commits of the one that revision was recorded from,
// searched from position `from` on and round past the last once (a second
// conversion run walks the history again, so its revisions follow those of
// the first); -1 when no commit matches.
int MatchRevision(const std::vector<TWalkedCommit>& commits, const TMyContaner& revision,
                  size_t from);

}  // namespace pellmor
