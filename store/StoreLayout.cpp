/*
 * Builds every path of the store as a plain string, without touching the disk. The constructor
 * fixes the root once so that it ends in '/'. Folder() appends ".Quarv/" to it, and every other
 * getter appends a fixed leaf name to Folder() or to ObjectsFolder(). As a result, a change to the
 * folder's name or to the root's form reaches every path from here.
 */
#include "store/StoreLayout.h"

#include "foundation/Platform.h"

namespace pellmor {

// Normalising here is what lets each getter concatenate without checking for a separator: for
// "work" and "work/" alike, Folder() gives "work/.Quarv/".
TStoreLayout::TStoreLayout(const std::string& root) : root_(IncludeTrailingDelimiter(root)) {}

std::string TStoreLayout::Folder() const { return root_ + kStoreFolderName + '/'; }

std::string TStoreLayout::ObjectsFolder() const { return Folder() + "Objects/"; }

std::string TStoreLayout::ContainerFileName(int32_t number) const {
  return ObjectsFolder() + ContainerLeafName(number);
}

std::string TStoreLayout::IndexFileName() const { return Folder() + "Index.dat"; }

std::string TStoreLayout::HistoryFileName() const { return Folder() + "History.txt"; }

std::string TStoreLayout::RenameFileName() const { return Folder() + "Rename.txt"; }

std::string TStoreLayout::IgnoreFileName() const { return Folder() + "Ignore.txt"; }

std::string TStoreLayout::CommitRecordFileName() const { return Folder() + "Commits.txt"; }

std::string TStoreLayout::RunMarkerFileName() const { return Folder() + "Run.txt"; }

std::string TStoreLayout::RunLockFileName() const { return Folder() + "Run.lock"; }
std::string TStoreLayout::CheckedContainersFileName() const { return Folder() + "Checked.txt"; }
std::string TStoreLayout::AuthorsMapFileName() const { return Folder() + "Authors.txt"; }
std::string TStoreLayout::FileMapFileName() const { return Folder() + "FileMap.txt"; }

// Static, so that History.txt lines can be compared without a layout: 7 gives "7.dat".
std::string TStoreLayout::ContainerLeafName(int32_t number) {
  return std::to_string(number) + ".dat";
}

}  // namespace pellmor
