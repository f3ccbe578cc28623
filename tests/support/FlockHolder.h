// Another process that holds an flock on a file, as a conversion run holds
// the store's run lock (exclusive) and `quarv verify` holds it (shared).
#pragma once

#include <sys/types.h>

#include <string>

#include "foundation/FileLock.h"

namespace pellmor::test {

class FlockHolder {
 public:
  // Starts a process that opens path (created when missing) and tries to
  // lock it in mode without waiting; it keeps what it got until Release.
  // Returns once it has tried. Fails the test when no process can start or
  // the file cannot be opened.
  FlockHolder(const std::string& path, TLockMode mode);
  // Release, and waits for the process to end.
  ~FlockHolder();
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;

  // Whether the process got the lock.
  bool Held() const { return held_; }
  // Lets the process go, which drops the lock it holds.
  void Release();

 private:
  pid_t child_ = -1;
  int release_ = -1;  // the writing end of the pipe the process waits on
  bool held_ = false;
};

}  // namespace pellmor::test
