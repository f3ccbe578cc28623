// The lock a conversion run holds on its store for its whole length. A run
// that leaves the store without anything in it (refused before it recorded
// anything, or with nothing to record) leaves no lock file behind either.
#pragma once

#include <string>

#include "foundation/FileLock.h"
#include "store/StoreLayout.h"

namespace pellmor {

class TRunLock {
 public:
  // Makes the store folder when missing and takes its run lock (Run.lock).
  // Raises, when another holds it, "'quarv verify' is reading the store
  // '<folder>'; convert it once that has ended." or "Another conversion run
  // is writing the store '<folder>'; it can be converted again once that
  // run has ended."
  explicit TRunLock(const TStoreLayout& layout);
  // Removes the lock file when nothing else is in the store folder.
  ~TRunLock();
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

 private:
  std::string folder_;
  TFileLock lock_;
};

}  // namespace pellmor
