/*
 * Passes each call of TFileCalls straight to the system or C library call it names, with nothing
 * checked or changed between. FileCalls() returns the table a test put in place with
 * ReplaceFileCalls, or the system table when none is. The pointer in place is a plain global, read
 * and written without a lock.
 */
#include "foundation/FileCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace pellmor {

namespace {

// A function-local static is built on its first call, so the system table exists even for a caller
// in another file's static initialisation.
TFileCalls& SystemCalls() {
  static TFileCalls calls;
  return calls;
}

// nullptr stands for the system table, and only ReplaceFileCalls sets this pointer.
TFileCalls* current = nullptr;

}  // namespace

int TFileCalls::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int TFileCalls::OpenAt(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}

int TFileCalls::Close(int fd) { return ::close(fd); }

ssize_t TFileCalls::Read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }

ssize_t TFileCalls::Write(int fd, const void* buffer, size_t count) {
  return ::write(fd, buffer, count);
}

ssize_t TFileCalls::PRead(int fd, void* buffer, size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}

ssize_t TFileCalls::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}

int TFileCalls::Truncate(int fd, off_t size) { return ::ftruncate(fd, size); }

int TFileCalls::Sync(int fd) { return ::fsync(fd); }

// Offset 0 with length 0 covers the whole file.
int TFileCalls::ForgetCached(int fd) { return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

// Offset 0 with length 0 starts writeback of the whole file, from its start to its end.
int TFileCalls::StartWriteback(int fd) {
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Takes the lowest free descriptor from 0 up and marks it close-on-exec, so the copy does not pass
// to a child process.
int TFileCalls::Duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int TFileCalls::Lock(int fd, int operation) { return ::flock(fd, operation); }

int TFileCalls::SetTimes(int fd, const timespec times[2]) { return ::futimens(fd, times); }

int TFileCalls::MakePipe(int fds[2], int flags) { return ::pipe2(fds, flags); }

int TFileCalls::IsTerminal(int fd) { return ::isatty(fd); }

int TFileCalls::TerminalSize(int fd, winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); }

int TFileCalls::Stat(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
  return ::statx(folder, path, flags, mask, info);
}

// On a POSIX system std::rename is rename(2), which replaces an existing entry at to in one step.
int TFileCalls::Rename(const char* from, const char* to) { return std::rename(from, to); }

int TFileCalls::Unlink(const char* path) { return ::unlink(path); }

int TFileCalls::UnlinkAt(int folder, const char* name, int flags) {
  return ::unlinkat(folder, name, flags);
}

int TFileCalls::MakeFolder(const char* path, mode_t mode) { return ::mkdir(path, mode); }

int TFileCalls::MakeFolderAt(int folder, const char* name, mode_t mode) {
  return ::mkdirat(folder, name, mode);
}

int TFileCalls::RemoveFolder(const char* path) { return ::rmdir(path); }

int TFileCalls::SymlinkAt(const char* target, int folder, const char* name) {
  return ::symlinkat(target, folder, name);
}

ssize_t TFileCalls::ReadLink(const char* path, char* buffer, size_t size) {
  return ::readlink(path, buffer, size);
}

int TFileCalls::SetTimesAt(int folder, const char* name, const timespec times[2], int flags) {
  return ::utimensat(folder, name, times, flags);
}

// Once fdopendir succeeds it owns fd, and only CloseListing may close it.
DIR* TFileCalls::OpenListing(int fd) { return ::fdopendir(fd); }

dirent* TFileCalls::ReadListing(DIR* dir) { return ::readdir(dir); }

int TFileCalls::CloseListing(DIR* dir) { return ::closedir(dir); }

int TFileCalls::WatchInit(int flags) { return ::inotify_init1(flags); }

int TFileCalls::AddWatch(int fd, const char* path, uint32_t mask) {
  return ::inotify_add_watch(fd, path, mask);
}

int TFileCalls::RemoveWatch(int fd, int watch) { return ::inotify_rm_watch(fd, watch); }

pid_t TFileCalls::ProcessId() { return ::getpid(); }

uid_t TFileCalls::EffectiveUserId() { return ::geteuid(); }

int TFileCalls::Kill(pid_t process, int signal) { return ::kill(process, signal); }

int TFileCalls::Raise(int signal) { return ::raise(signal); }

int TFileCalls::SetSignalAction(int signal, const struct sigaction* action,
                                struct sigaction* previous) {
  return ::sigaction(signal, action, previous);
}

int TFileCalls::ReadClock(clockid_t clock, timespec* now) { return ::clock_gettime(clock, now); }

int TFileCalls::Sleep(const timespec* duration, timespec* remaining) {
  return ::nanosleep(duration, remaining);
}

TFileCalls& FileCalls() { return current != nullptr ? *current : SystemCalls(); }

// Returns the system table rather than nullptr when none was in place, so handing the result back,
// or passing nullptr, restores the system's calls. For example: old = ReplaceFileCalls(&mine),
// then ReplaceFileCalls(old).
TFileCalls* ReplaceFileCalls(TFileCalls* calls) {
  TFileCalls* replaced = current != nullptr ? current : &SystemCalls();
  current = calls;
  return replaced;
}

}  // namespace pellmor
