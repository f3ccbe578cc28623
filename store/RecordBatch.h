// Revisions recorded by a run of engines and made durable together, every so
// often, instead of one by one: the waits for the disk that keep a power loss
// from harming the store are then paid once a batch, not once a revision.
//
// An engine given a batch (TQuarv_Engine::Batch) writes its revision's files
// but not History.txt: the revision's history line stays here, and the next
// engine given the batch takes it as listed. Flush makes every file the batch
// wrote durable, and only then writes History.txt with the batch's lines and
// makes it durable too. Until then History.txt and every reader of the store
// see the store as the last Flush left it, whole; a power loss or a stopped
// process loses the batch's revisions (their container files stay behind
// unnamed, and the revisions recorded next replace them). What a recorded
// revision makes obsolete (Index.dat, the rename records it consumed) goes
// only once the batch is durable, so that a lost batch loses nothing else.
#pragma once

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Platform.h"
#include "store/uMyHistory.h"
#include "store/uMyRename.h"

namespace pellmor {

class TRecordBatch {
 public:
  // The history lines of the revisions recorded since the last Flush, in order.
  const std::vector<TMyHistoryItem>& Pending() const { return pending_; }

  // For Commit: a revision recorded into the batch, its history line, the
  // history History.txt (historyFile) is to hold with it, and the files
  // written for it that must be durable before History.txt names it. Those
  // files start for the disk at once, and leave the system's cache two
  // revisions later as far as they are on the disk by then. The
  // history of every revision after the batch's first is the one before it
  // plus its line (an engine given the batch lists the batch's lines after
  // History.txt's), so only the first revision's is copied: the cost of a
  // revision does not grow with the history.
  void Add(const TMyHistoryItem& line, const std::string& historyFile,
           const TMyHistoryData& history, const std::vector<std::string>& written);

  // For Commit: the index file as it stands now holds what the revision just
  // added recorded, and is deleted by Flush unless it was written again
  // since (a later revision's staging).
  void DeleteIndexOnFlush(const std::string& indexFile);
  // Whether the index file at indexFile is the one the batch is to delete:
  // a load takes it as no index.
  bool IndexRecorded(const std::string& indexFile) const;
  // For Commit: the rename log as the revision just added left it (its
  // records as SaveToStream writes them; none: the file is deleted), written
  // by Flush. A load takes its records from here while the batch holds them.
  void RewriteRenamesOnFlush(const std::string& renameFile, const TMyRenameData& renames);
  // The rename log's records that Flush is to write, or nullptr.
  const TMyRenameData* PendingRenames() const { return renames_.get(); }

  // Makes the batch's revisions recorded and durable: each file they wrote
  // synced (and dropped from the system's cache, SyncAndForgetFile), with
  // the folders that hold them, History.txt.tmp written and
  // synced, the index file deleted, History.txt replaced by the new one and
  // its folder synced; then the rename log rewritten (or deleted) and
  // synced. Nothing for an empty batch. Raises the file layer's errors; the
  // batch is then kept.
  void Flush();

 private:
  std::vector<TMyHistoryItem> pending_;
  std::string historyFile_;
  std::vector<std::string> history_;
  std::set<std::string> written_;
  // How many revisions a file written waits before it leaves the system's
  // cache (Add), and the files of the revisions still waiting.
  static constexpr size_t kAgedRevisions = 2;
  std::deque<std::vector<std::string>> aging_;
  std::string indexFile_;  // "" when no revision of the batch asked
  TFileStamp indexStamp_;  // the index file when it was asked
  bool indexThere_ = false;
  std::string renameFile_;                  // "" when no revision of the batch asked
  std::unique_ptr<TMyRenameData> renames_;  // the records Flush writes
};

}  // namespace pellmor
