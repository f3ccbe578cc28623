#include "store/RecordBatch.h"

#include "foundation/Platform.h"
#include "foundation/TextLines.h"

namespace pellmor {

void TRecordBatch::Add(const TMyHistoryItem& line, const std::string& historyFile,
                       const TMyHistoryData& history, const std::vector<std::string>& written) {
  if (pending_.empty())
    history_ = history.FileNames();
  else
    history_.push_back(line.FileName);
  pending_.push_back(line);
  historyFile_ = historyFile;
  written_.insert(written.begin(), written.end());
  // A run writes a container a revision (a list of every file of the tree)
  // and seldom reads one again. Its pages start for the disk at once, and
  // the files written kAgedRevisions revisions ago, on the disk by now, leave
  // the system's cache: the next revisions' writes take the pages they free
  // while the system still has them at hand. Pages new to the system cost
  // most of a large write on a virtual machine, and a batch holds a hundred
  // revisions. Not before: a revision writes the link in the container
  // before it, which would have to be read back first.
  for (const std::string& path : written) StartWritingBack(path);
  aging_.push_back(written);
  if (aging_.size() > kAgedRevisions) {
    for (const std::string& path : aging_.front()) ForgetCachedFile(path);
    aging_.pop_front();
  }
}

void TRecordBatch::DeleteIndexOnFlush(const std::string& indexFile) {
  TEntryInfo info;
  indexFile_ = indexFile;
  indexThere_ = ReadEntryInfo(indexFile, info);
  indexStamp_ = info.Stamp;
}

bool TRecordBatch::IndexRecorded(const std::string& indexFile) const {
  TEntryInfo info;
  return indexThere_ && indexFile == indexFile_ && ReadEntryInfo(indexFile, info) &&
         info.Stamp == indexStamp_;
}

void TRecordBatch::RewriteRenamesOnFlush(const std::string& renameFile,
                                         const TMyRenameData& renames) {
  renameFile_ = renameFile;
  renames_ = std::make_unique<TMyRenameData>();
  TMemoryStream bytes;
  renames.SaveToStream(bytes);
  renames_->LoadFromStream(bytes);
}

void TRecordBatch::Flush() {
  if (pending_.empty()) return;
  std::set<std::string> folders;
  // A run writes a container a revision and seldom reads one again: once on
  // the disk, they leave the system's cache to the files that are used.
  for (const std::string& path : written_) {
    SyncAndForgetFile(path);
    folders.insert(FolderOf(path));
  }
  for (const std::string& folder : folders) SyncFolder(folder);
  TFileReplacement history(historyFile_, [&](TStream& file) { WriteTextLines(file, history_); });
  history.Sync();
  CrashPoint("batch synced");
  if (IndexRecorded(indexFile_)) RemoveFile(indexFile_);
  CrashPoint("index deleted");
  history.Publish();
  SyncFolder(FolderOf(historyFile_));
  CrashPoint("history written");
  pending_.clear();
  history_.clear();
  written_.clear();
  aging_.clear();
  indexFile_.clear();
  indexThere_ = false;
  if (renames_) {
    if (renames_->Count() == 0) {
      if (FileExists(renameFile_)) RemoveFile(renameFile_);
      SyncFolder(FolderOf(renameFile_));
    } else {
      renames_->SaveToFile(renameFile_);
    }
    renames_.reset();
    renameFile_.clear();
  }
}

}  // namespace pellmor
