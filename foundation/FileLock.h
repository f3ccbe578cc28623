// Locks on files between processes: a lock of the program's own (flock),
// which the kernel drops when the process ends however it ends, and the test
// whether any other process holds a file open (as Git holds its lock files
// while it writes them).
#pragma once

#include <string>

namespace pellmor {

// How a TFileLock is held: by one writer alone, or by any number of readers
// together while no writer holds it.
enum TLockMode {
  lmExclusive,
  lmShared,
};

// A lock on a file, held from construction while the object lives. Each
// object opens the file anew, so two objects conflict as two processes do,
// even within one process.
class TFileLock {
 public:
  // Opens path and takes the lock in mode without waiting; a symbolic link
  // at path is refused, not followed. Exclusive: opens the file for writing,
  // created empty when missing, and raises "Cannot create file "<path>".
  // <reason>" when it cannot. Shared: opens it for reading, so that a file
  // the user may not write can still be locked, and creates it only when it
  // is missing; raises "Cannot open file "<path>". <reason>" when it cannot
  // (of kind ekNotFound when a folder on the path is missing), and "Cannot
  // lock file "<path>". <reason>" when the system cannot lock it at all (no
  // lock left, an I/O error). Held() tells whether another holder kept the
  // lock.
  explicit TFileLock(const std::string& path, TLockMode mode = lmExclusive);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  bool Held() const { return held_; }
  // Deletes the file while the lock is held, for a lock that should leave
  // nothing behind; one who opened the file before and locks it after finds
  // it gone and locks a new one. Does nothing when the lock is not held.
  void RemoveFile();
  // When the lock was not taken: whether readers alone kept it (their
  // shared lock could be joined a moment later), not a writer.
  bool KeptByReaders() const { return kept_by_readers_; }

 private:
  // Opens the file and tries the lock, again while a holder deletes it.
  void Take(TLockMode mode);

  std::string path_;
  int fd_ = -1;
  bool held_ = false;
  bool kept_by_readers_ = false;
};

// Whether a process other than this one could have the file at path open:
// one that /proc shows holding it, and also whenever that cannot be told
// for sure: the file belongs to another user (whose processes /proc may not
// show this one), or /proc cannot be read. A file that is not there is held
// by no one.
bool FileOpenElsewhere(const std::string& path);

}  // namespace pellmor
