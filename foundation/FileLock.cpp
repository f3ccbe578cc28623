#include "foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/FileCalls.h"
#include "foundation/FolderListing.h"

namespace pellmor {

namespace {

// Takes the flock operation (LOCK_EX, LOCK_SH) on the file at path, open at
// fd, without waiting; false when another holder keeps it out. Raises
// "Cannot lock file "%s". %s" when the system cannot lock it at all.
bool TryLock(int fd, int operation, const std::string& path) {
  int result;
  do {
    result = FileCalls().Lock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  ThrowSystemError("Cannot lock file", path, errno);
}

// The lock file opened for reading, created when missing; -1 with errno set
// when it cannot be. Not blocking: a FIFO at path must not wait for a writer.
int OpenForReading(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = FileCalls().Open(path.c_str(), kFlags, 0);
  if (fd >= 0 || errno != ENOENT) return fd;
  return FileCalls().Open(path.c_str(), kFlags | O_CREAT, 0644);
}

bool SameFile(const struct statx& a, const struct statx& b) {
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor &&
         a.stx_ino == b.stx_ino;
}

// Whether path still names the file open at fd: a holder may have deleted
// it (RemoveFile) between this one's open and its lock. Raises "Cannot lock
// file "%s". %s" when that cannot be told (else the lock would be tried
// again for ever).
bool StillAtPath(int fd, const std::string& path) {
  struct statx open, named;
  if (FileCalls().Stat(fd, "", AT_EMPTY_PATH, STATX_INO, &open) != 0)
    ThrowSystemError("Cannot lock file", path, errno);
  if (FileCalls().Stat(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &named) == 0)
    return SameFile(open, named);
  if (errno == ENOENT) return false;
  ThrowSystemError("Cannot lock file", path, errno);
}

}  // namespace

TFileLock::TFileLock(const std::string& path, TLockMode mode) : path_(path) {
  // No destructor runs for a constructor that raises: the file is closed here.
  try {
    Take(mode);
  } catch (...) {
    if (fd_ >= 0) FileCalls().Close(fd_);
    throw;
  }
}

void TFileLock::Take(TLockMode mode) {
  // A lock taken on a file its holder has just deleted locks nothing that
  // the next comer sees: open the file at path again and lock that.
  const std::string& path = path_;
  do {
    if (fd_ >= 0) FileCalls().Close(fd_);
    fd_ = -1;
    if (mode == lmExclusive) {
      fd_ = FileCalls().Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ < 0)
        throw Exception(
            Format("Cannot create file \"%s\". %s", path.c_str(), std::strerror(errno)));
      held_ = TryLock(fd_, LOCK_EX, path);
      // Shared holders let another shared one in; a writer does not.
      kept_by_readers_ =
          !held_ && TryLock(fd_, LOCK_SH, path) && FileCalls().Lock(fd_, LOCK_UN) == 0;
    } else {
      fd_ = OpenForReading(path);
      if (fd_ < 0) ThrowNoFollowError("Cannot open file", path, errno);
      held_ = TryLock(fd_, LOCK_SH, path);
    }
  } while (held_ && !StillAtPath(fd_, path));
}

void TFileLock::RemoveFile() {
  if (held_) FileCalls().Unlink(path_.c_str());
}

TFileLock::~TFileLock() {
  if (fd_ >= 0) FileCalls().Close(fd_);  // drops the lock
}

bool FileOpenElsewhere(const std::string& path) {
  TFileCalls& calls = FileCalls();
  struct statx target;
  if (calls.Stat(AT_FDCWD, path.c_str(), 0, STATX_UID | STATX_INO, &target) != 0) return false;
  // Another user's file was made by a process of theirs, which this user
  // may not see (root sees every process).
  const uid_t user = calls.EffectiveUserId();
  if (user != 0 && target.stx_uid != user) return true;
  const std::string self = std::to_string(calls.ProcessId());
  TFolderListing processes(AT_FDCWD, "/proc");
  if (!processes.Opened()) return true;
  bool open = false;
  while (!open) {
    const char* pid = processes.Next();
    if (pid == nullptr) break;
    if (pid[0] < '1' || pid[0] > '9' || self == pid) continue;
    const std::string fds = std::string("/proc/") + pid + "/fd";
    TFolderListing list(AT_FDCWD, fds.c_str());
    if (!list.Opened()) {
      // Gone, or another user's, which did not make a file of this user's
      // (a lock file belongs to the process that created it). One of this
      // user's that may not be looked into could hold it.
      struct statx owner;
      if (list.Error() == EACCES && calls.Stat(processes.Fd(), pid, 0, STATX_UID, &owner) == 0 &&
          owner.stx_uid == target.stx_uid)
        open = true;
      continue;
    }
    while (const char* fd = list.Next()) {
      struct statx st;
      if (calls.Stat(list.Fd(), fd, 0, STATX_INO, &st) == 0 && SameFile(st, target)) {
        open = true;
        break;
      }
    }
  }
  return open;
}

}  // namespace pellmor
