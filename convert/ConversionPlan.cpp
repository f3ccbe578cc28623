/*
 * Builds, in its constructor, the plan of a conversion run: each commit the walk yields, with the
 * revision the commit record gives it, plus the author and file maps the store keeps. When the
 * store folder exists, the record is checked against the store, which raises on any line that does
 * not hold, and store revisions newer than the record are then matched to commits in walk order.
 * Trees of commits still to convert are looked up, and untracked files are counted.
 */
#include "convert/ConversionPlan.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "convert/RevisionCommits.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "store/QuarvReader.h"
#include "store/StoreLayout.h"
#include "store/uMyFS.h"

namespace pellmor {

namespace {

// How many of the files Git does not track UntrackedText names.
constexpr size_t kUntrackedNamed = 3;

}  // namespace

TConversionPlan::TConversionPlan(const std::string& folder, const TWalkStart& start,
                                 const TFileMap* files)
    : walk_(OpenCommitWalk(folder, start)), startName_(start.Ref.empty() ? "HEAD" : start.Ref) {
  const TStoreLayout layout(folder);
  Record = TCommitRecord::Load(layout.CommitRecordFileName());
  Authors = TAuthorMap::OfStore(folder);
  // A file map passed in replaces the one the store keeps, which is then not read.
  Files = files != nullptr ? *files : TFileMap::OfStore(folder);
  ReadCommits();
  // With no store folder yet, there are no revisions to check against the record or to match.
  if (DirectoryExists(layout.Folder())) {
    const TQuarvReader reader(folder);
    CheckRecord(reader, layout.CommitRecordFileName());
    MatchUnrecorded(reader);
  }
  // A commit whose tree is missing ends the plan, not a run that has
  // recorded the commits before it.
  for (const TPlannedCommit& commit : Commits)
    if (!commit.Converted()) LookupTree(walk_->Repository(), commit.Info);
  Untracked = UntrackedFiles(
      walk_->Repository(), kStoreFolderName, kUntrackedNamed,
      [this](const std::string& path) { return Files.Empty() || Files.Map(path).has_value(); });
}

TConversionPlan::~TConversionPlan() = default;

size_t TConversionPlan::HiddenByTags() const { return walk_->HiddenByTags(); }

const std::string& TConversionPlan::NewestHidingTag() const { return walk_->NewestHidingTag(); }

std::string TConversionPlan::TagsText() const {
  const size_t hidden = walk_->HiddenByTags();
  // The wording follows the count: one hidden commit reads "is ... left out" and "converts it
  // too".
  if (hidden == 0) return "";
  return Format(
      "%zu older commit%s %s reachable from tags (newest: %s) and %s left out; `quarv "
      "convert --tagged` converts %s too.",
      hidden, Plural(static_cast<int64_t>(hidden)), hidden == 1 ? "is" : "are",
      walk_->NewestHidingTag().c_str(), hidden == 1 ? "is" : "are", hidden == 1 ? "it" : "them");
}

std::string TConversionPlan::UntrackedText() const {
  if (Untracked.Count == 0) return "";
  std::string names;
  for (const std::string& name : Untracked.Named) names += (names.empty() ? "" : ", ") + name;
  // A count of 5 with three files named gives "a, b, c and 2 more".
  if (const size_t more = Untracked.Count - Untracked.Named.size(); more > 0)
    names += Format(" and %zu more", more);
  return Format(
      "The working folder holds %zu file%s that Git does not track (%s): every "
      "revision records %s as %s.",
      Untracked.Count, Plural(static_cast<int64_t>(Untracked.Count)), names.c_str(),
      Untracked.Count == 1 ? "it" : "them", Untracked.Count == 1 ? "it is" : "they are");
}

git_repository* TConversionPlan::Repository() const { return walk_->Repository(); }

int TConversionPlan::ToConvert() const {
  return static_cast<int>(std::count_if(Commits.begin(), Commits.end(),
                                        [](const TPlannedCommit& c) { return !c.Converted(); }));
}

std::vector<std::string> TConversionPlan::Warnings() const {
  constexpr size_t kListedIds = 5;
  std::vector<std::string> warnings;
  if (const size_t count = Unreachable.size(); count > 0) {
    std::string ids;
    // At most five ids are listed, each cut to nine hex digits; seven unreachable commits show
    // five ids and ", ...".
    for (size_t i = 0; i < count && i < kListedIds; ++i)
      ids += (i > 0 ? ", " : "") + Unreachable[i].Commit.substr(0, 9);
    if (count > kListedIds) ids += ", ...";
    const bool one = count == 1;
    warnings.push_back(
        Format("%zu converted commit%s %s no longer in the history of %s (%s): the history was "
               "rewritten, or %s moved. %s in the store; the new commits are converted after %s.",
               count, one ? "" : "s", one ? "is" : "are", startName_.c_str(), ids.c_str(),
               startName_.c_str(), one ? "Its revision stays" : "Their revisions stay",
               one ? "it" : "them"));
  }
  if (const size_t count = Unmatched.size(); count > 0) {
    const bool one = count == 1;
    // Unmatched is filled in ascending order, so its front and back are the lowest and highest
    // numbers.
    const std::string numbers =
        one ? Format("Revision %d", Unmatched[0])
            : Format("Revisions %d to %d", Unmatched.front(), Unmatched.back());
    warnings.push_back(Format(
        "%s of the store match%s no commit of the history (message, author, e-mail and time); "
        "%s in the store, and the new commits are converted after %s.",
        numbers.c_str(), one ? "es" : "", one ? "it stays" : "they stay", one ? "it" : "them"));
  }
  return warnings;
}

void TConversionPlan::ReadCommits() {
  std::unordered_set<std::string> walked;
  git_oid id;
  while (walk_->Next(id)) {
    TPlannedCommit planned{id, OidToText(id, 40), ReadCommit(walk_->Repository(), id)};
    if (const TCommitRecordLine* line = Record.FindCommit(planned.Hex))
      planned.Revision = line->Revision;
    walked.insert(planned.Hex);
    Commits.push_back(std::move(planned));
  }
  // Record lines whose commit the walk never reached go to Unreachable in record order, and feed
  // the first warning.
  for (const TCommitRecordLine& line : Record.Lines())
    if (!walked.count(line.Commit)) Unreachable.push_back(line);
}

void TConversionPlan::CheckRecord(const TQuarvReader& reader, const std::string& path) const {
  std::unordered_map<std::string, size_t> walked;  // position in Commits, by id
  for (size_t i = 0; i < Commits.size(); ++i) walked.emplace(Commits[i].Hex, i);
  std::string first;
  int problems = 0;
  // Every bad line is counted, but only the first is kept for the message.
  const auto report = [&](const std::string& text) {
    if (problems++ == 0) first = text;
  };
  const std::vector<TCommitRecordLine>& lines = Record.Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const TCommitRecordLine& line = lines[i];
    const std::string named = RecordLineText(i + 1, line);
    std::optional<TGitCommitInfo> unreachable;
    const auto position = walked.find(line.Commit);
    // A commit off the walk is read straight from the repository, so its fields can still be
    // compared; a commit that cannot be read is a problem.
    if (position == walked.end()) {
      git_oid id;
      git_oid_fromstr(&id, line.Commit.c_str());  // a record holds well-formed ids only
      try {
        unreachable = ReadCommit(Repository(), id);
      } catch (const Exception& e) {
        report(UnreadableCommitText(i + 1, line, e));
        continue;
      }
    }
    // A line with revision 0 has no revision to compare, so only its commit's readability counts.
    if (line.Revision == 0) continue;
    if (!reader.HasRevision(line.Revision)) {
      report(named + ", which the store's history does not list");
      continue;
    }
    const TGitCommitInfo& commit = unreachable ? *unreachable : Commits[position->second].Info;
    // The commit's fields, with authors mapped, are compared against the revision's header alone.
    const std::string differences = RecordedFieldsOf(commit, Authors)
                                        .Differences(*reader.ReadRevision(line.Revision, lpHeader));
    if (!differences.empty())
      report(named + Format(", but their %s differ%s", differences.c_str(),
                            differences.find(' ') == std::string::npos ? "s" : ""));
  }
  if (problems == 0) return;
  throw Exception(Format(
      "The commit record '%s' does not hold what it claims, so nothing is converted: %s%s. "
      "Delete the file to have the revisions matched to their commits by message, author, "
      "e-mail and time again, and the record made anew.",
      path.c_str(), first.c_str(),
      problems > 1 ? Format(" (and %d more line%s)", problems - 1, problems > 2 ? "s" : "").c_str()
                   : ""));
}

void TConversionPlan::MatchUnrecorded(const TQuarvReader& reader) {
  std::vector<int32_t> unrecorded;
  // Only revisions above the record's newest are taken; they are sorted and deduplicated, then
  // matched lowest first.
  for (const int32_t number : reader.Revisions())
    if (number > Record.NewestRevision()) unrecorded.push_back(number);
  std::sort(unrecorded.begin(), unrecorded.end());
  unrecorded.erase(std::unique(unrecorded.begin(), unrecorded.end()), unrecorded.end());
  if (unrecorded.empty()) return;

  // Revisions follow their commits in walk order: the search starts after
  // the last commit the record names, and each match moves it on.
  size_t cursor = 0;
  for (size_t i = 0; i < Commits.size(); ++i)
    if (Commits[i].Converted()) cursor = i + 1;
  for (const int32_t number : unrecorded) {
    const std::unique_ptr<TMyContaner> revision = reader.ReadRevision(number, lpRecords);
    size_t match = cursor;
    // Converted commits are skipped, and the first later commit whose recorded fields match the
    // revision is taken.
    while (match < Commits.size() &&
           (Commits[match].Converted() ||
            !RecordedFieldsOf(Commits[match].Info, Authors).Matches(*revision)))
      ++match;
    // No match leaves the cursor where it was, so later revisions still search from there.
    if (match == Commits.size()) {
      Unmatched.push_back(number);
      continue;
    }
    // Unconverted commits from the cursor up to the match get 0, the match gets the number, and
    // all of them go into Matched. For example, a cursor of 4 and a match at 6 give commits 4 and
    // 5 revision 0 and commit 6 the number, and the cursor moves to 7.
    for (size_t i = cursor; i <= match; ++i) {
      if (Commits[i].Converted()) continue;
      Commits[i].Revision = i == match ? number : 0;
      Matched.push_back({Commits[i].Hex, Commits[i].Revision});
    }
    cursor = match + 1;
  }
}

}  // namespace pellmor
