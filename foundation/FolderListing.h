// One pass over the names a folder holds, read through the system-call table
// (foundation/FileCalls.h): the folder is opened (never through a link when
// asked so), its names come one at a time, "." and ".." left out, and the
// folder is closed when the listing goes.
#pragma once

#include <dirent.h>
#include <fcntl.h>

namespace pellmor {

class TFolderListing {
 public:
  // Opens the folder at path, relative to the open folder at (AT_FDCWD: the
  // working directory); flags are added to open(2)'s (O_NOFOLLOW, say).
  // Opened() tells whether it could be, Error() why not.
  TFolderListing(int at, const char* path, int flags = 0);
  TFolderListing(const TFolderListing&) = delete;
  TFolderListing& operator=(const TFolderListing&) = delete;
  ~TFolderListing();

  bool Opened() const { return dir_ != nullptr; }
  // The errno of the open or read that failed, 0 when none did.
  int Error() const { return error_; }
  // The folder's descriptor, for calls on its entries (valid while it is open).
  int Fd() const { return fd_; }
  // The next name, or nullptr at the end of the folder, or when it cannot be
  // read (Error() then says why).
  const char* Next();

 private:
  int fd_ = -1;
  DIR* dir_ = nullptr;
  int error_ = 0;
};

}  // namespace pellmor
