/*
 * Opens a folder as a descriptor, wraps it in a listing stream, and hands out its names one at a
 * time, keeping the errno of a failed open or read for Error().
 */
#include "foundation/FolderListing.h"

#include <cerrno>
#include <cstring>

#include "foundation/FileCalls.h"

namespace pellmor {

TFolderListing::TFolderListing(int at, const char* path, int flags) {
  fd_ = FileCalls().OpenAt(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags, 0);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  dir_ = FileCalls().OpenListing(fd_);
  if (dir_ == nullptr) {
    error_ = errno;
    // No stream owns the descriptor yet, so it is closed here.
    FileCalls().Close(fd_);
    fd_ = -1;
  }
}

TFolderListing::~TFolderListing() {
  if (dir_ != nullptr) FileCalls().CloseListing(dir_);  // closes fd_ with it
}

const char* TFolderListing::Next() {
  if (dir_ == nullptr) return nullptr;
  for (;;) {
    // A null entry means either the end or a failure; only errno, cleared first, tells them apart.
    errno = 0;
    const dirent* entry = FileCalls().ReadListing(dir_);
    if (entry == nullptr) {
      error_ = errno;
      return nullptr;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      return entry->d_name;
  }
}

}  // namespace pellmor
