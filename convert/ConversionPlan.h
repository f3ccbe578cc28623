// Which commits of the history a conversion run converts. The commits of the
// walk (oldest first, from HEAD, none that a tag reaches) are held against the
// store's commit record, once the record is found to hold what it claims: a
// commit it names is converted already, every other one is converted by the
// run. Revisions the record does not name yet (a
// store recorded before it had a record, or a run stopped between a revision
// and its line) are matched to commits by message, author, e-mail and time,
// and the commits between two matches count as converted without a revision
// of their own. Nothing is written: the plan only reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/AuthorMap.h"
#include "git/uGitLibrary.h"
#include "git/uGitStatus.h"
#include "scan/FileMap.h"
#include "store/CommitRecord.h"

namespace pellmor {

class TQuarvReader;

struct TPlannedCommit {
  static constexpr int32_t kNotConverted = -1;

  git_oid Id;
  std::string Hex;  // the 40-digit id, as the record holds it
  TGitCommitInfo Info;
  // kNotConverted; 0: converted, recorded nothing; N: converted as revision N.
  int32_t Revision = kNotConverted;

  bool Converted() const { return Revision != kNotConverted; }
};

class TConversionPlan {
 public:
  // Walks the repository of the working folder (ending in '/') and reads the
  // store's commit record, its history and the headers of its revisions,
  // when the store folder exists, and the tree of each commit to convert.
  // Raises OpenCommitWalk's errors, ReadCommit's, LookupTree's, the commit
  // record's (CheckRecord's too) and the store readers'.
  // start: the history to walk (HEAD's, without what tags reach, by default).
  // files: the file map to plan with (the store's own when none is given).
  explicit TConversionPlan(const std::string& folder, const TWalkStart& start = {},
                           const TFileMap* files = nullptr);
  ~TConversionPlan();

  // The repository the plan walked; borrowed, valid while the plan lives.
  git_repository* Repository() const;

  // Every commit of the walk, in walk order.
  std::vector<TPlannedCommit> Commits;
  // The store's commit record as read.
  TCommitRecord Record;
  // The authors map the store was converted with (empty for none).
  TAuthorMap Authors;
  // The file map the store was converted with (empty for none).
  TFileMap Files;
  // The lines the record lacks, for the revisions matched by their fields and
  // the commits between matches (which recorded nothing), in walk order.
  std::vector<TCommitRecordLine> Matched;
  // Record lines whose commit the walk no longer yields: the history was
  // rewritten (or HEAD moved) since they were converted.
  std::vector<TCommitRecordLine> Unreachable;
  // Revisions after the record's newest that no commit matches.
  std::vector<int32_t> Unmatched;
  // The files of the working folder that Git does not track, which every
  // revision records as they stand (a few of them named).
  TUntrackedFiles Untracked;

  int CommitCount() const { return static_cast<int>(Commits.size()); }
  // How many commits the run converts.
  int ToConvert() const;
  // What the person who runs the conversion should know: converted commits
  // that HEAD no longer reaches, revisions that match no commit. One
  // sentence each; none when all is as expected.
  std::vector<std::string> Warnings() const;
  // "The working folder holds N files that Git does not track (a, b, c and
  // N-3 more): every revision records them as they are." ("" for none), so
  // that a build folder does not slip into every revision unnoticed.
  std::string UntrackedText() const;
  // "N older commits are reachable from tags (newest: TAG) and are left
  // out; `quarv convert --tagged` converts them too." ("" when the tags
  // leave nothing out).
  std::string TagsText() const;
  // How many commits reachable from the start the tags leave out, and the
  // newest tag among them ("" for none).
  size_t HiddenByTags() const;
  const std::string& NewestHidingTag() const;

 private:
  void ReadCommits();
  // Refuses a record that does not hold what it claims: every line names a
  // commit the repository holds, and each revision a line names holds its
  // commit's message, author, e-mail and time (the revisions' headers are
  // read, nothing more). Raises "The commit record '<path>' does not hold
  // what it claims, so nothing is converted: line N names commit <id> ...,
  // <what does not match> ..." for the first line that does not.
  void CheckRecord(const TQuarvReader& reader, const std::string& path) const;
  void MatchUnrecorded(const TQuarvReader& reader);

  std::unique_ptr<TCommitWalk> walk_;
  std::string startName_;  // "HEAD", or the ref the walk started from
};

}  // namespace pellmor
