/*
 * Holds the store's run lock for an object's lifetime. The constructor makes the folder, then
 * takes the lock or raises a message saying whether a verify is reading or another run is writing.
 * The destructor deletes the lock file only when it is the folder's sole entry.
 */
#include "convert/RunLock.h"

#include <fcntl.h>

#include "foundation/Exception.h"
#include "foundation/FolderListing.h"
#include "foundation/Platform.h"

namespace pellmor {

namespace {

// Whether the folder holds exactly one entry (the lock file).
bool HoldsOneEntry(const std::string& folder) {
  TFolderListing listing(AT_FDCWD, folder.c_str());
  // A listing error also keeps the file.
  return listing.Next() != nullptr && listing.Next() == nullptr && listing.Error() == 0;
}

// The folder, made when missing.
const std::string& MadeFolder(const std::string& folder) {
  ForceDirectories(folder);
  return folder;
}

}  // namespace

TRunLock::TRunLock(const TStoreLayout& layout)
    : folder_(MadeFolder(layout.Folder())), lock_(layout.RunLockFileName()) {
  if (lock_.Held()) return;
  throw Exception(lock_.KeptByReaders()
                      ? Format("'quarv verify' is reading the store '%s'; convert it once that "
                               "has ended.",
                               folder_.c_str())
                      : Format("Another conversion run is writing the store '%s'; it can be "
                               "converted again once that run has ended.",
                               folder_.c_str()));
}

TRunLock::~TRunLock() {
  if (lock_.Held() && HoldsOneEntry(folder_)) lock_.RemoveFile();
}

}  // namespace pellmor
