#include "foundation/FileLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Exception.h"

namespace pellmor {

namespace {

// Takes the flock operation (LOCK_EX, LOCK_SH) on fd without waiting; false
// when another holder keeps it out.
bool TryLock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The lock file opened for reading, created when missing; -1 with errno set
// when it cannot be. Not blocking: a FIFO at path must not wait for a writer.
int OpenForReading(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = ::open(path.c_str(), kFlags);
  if (fd >= 0 || errno != ENOENT) return fd;
  return ::open(path.c_str(), kFlags | O_CREAT, 0644);
}

// Whether path still names the file open at fd: a holder may have deleted
// it (RemoveFile) between this one's open and its lock.
bool StillAtPath(int fd, const std::string& path) {
  struct stat open, named;
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

TFileLock::TFileLock(const std::string& path, TLockMode mode) : path_(path) {
  // A lock taken on a file its holder has just deleted locks nothing that
  // the next comer sees: open the file at path again and lock that.
  do {
    if (fd_ >= 0) ::close(fd_);
    if (mode == lmExclusive) {
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ < 0)
        throw Exception(
            Format("Cannot create file \"%s\". %s", path.c_str(), std::strerror(errno)));
      held_ = TryLock(fd_, LOCK_EX);
      // Shared holders let another shared one in; a writer does not.
      kept_by_readers_ = !held_ && TryLock(fd_, LOCK_SH) && ::flock(fd_, LOCK_UN) == 0;
    } else {
      fd_ = OpenForReading(path);
      if (fd_ < 0) ThrowNoFollowError("Cannot open file", path, errno);
      held_ = TryLock(fd_, LOCK_SH);
    }
  } while (held_ && !StillAtPath(fd_, path));
}

void TFileLock::RemoveFile() {
  if (held_) ::unlink(path_.c_str());
}

TFileLock::~TFileLock() {
  if (fd_ >= 0) ::close(fd_);  // drops the lock
}

bool FileOpenElsewhere(const std::string& path) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return false;
  // Another user's file was made by a process of theirs, which this user
  // may not see (root sees every process).
  if (::geteuid() != 0 && target.st_uid != ::geteuid()) return true;
  const std::string self = std::to_string(::getpid());
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return true;
  bool open = false;
  while (!open) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    const char* pid = process->d_name;
    if (pid[0] < '1' || pid[0] > '9' || self == pid) continue;
    const std::string fds = std::string("/proc/") + pid + "/fd";
    DIR* list = ::opendir(fds.c_str());
    if (list == nullptr) {
      // Gone, or another user's, which did not make a file of this user's
      // (a lock file belongs to the process that created it). One of this
      // user's that may not be looked into could hold it.
      struct stat owner;
      if (errno == EACCES && ::stat((std::string("/proc/") + pid).c_str(), &owner) == 0 &&
          owner.st_uid == target.st_uid)
        open = true;
      continue;
    }
    while (const dirent* fd = ::readdir(list)) {
      if (fd->d_name[0] == '.') continue;
      struct stat st;
      if (::stat((fds + '/' + fd->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
          st.st_ino == target.st_ino) {
        open = true;
        break;
      }
    }
    ::closedir(list);
  }
  ::closedir(processes);
  return open;
}

}  // namespace pellmor
