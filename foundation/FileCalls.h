// The program's one door to the operating system: every system call it makes
// (files opened, read, written, synced, renamed and removed; folders made,
// listed and removed; entries' status; locks; inotify watches; the process's
// own id, signals and pipe; the terminal; the clocks) goes through the one
// table that FileCalls() returns, and no source file outside FileCalls.cpp
// calls the system itself (tests/os-calls.sh holds that). The system's own
// calls serve unless a test puts others in their place, as the power-loss
// test does with a layer that forgets every write that was not synced
// (tests/support/FaultInjectingFileCalls.h), the readers' tests with one that
// delivers every read in small pieces, or the fault-injection tests with one
// that fails any call by rule (tests/support/FailingFileCalls.h).
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

struct statx;
struct winsize;

namespace pellmor {

// Each call behaves as the system call (or C library function) it names:
// it returns what that returns and sets errno on failure.
class TFileCalls {
 public:
  virtual ~TFileCalls() = default;

  // Files and other descriptors.
  virtual int Open(const char* path, int flags, mode_t mode);                      // open(2)
  virtual int OpenAt(int folder, const char* name, int flags, mode_t mode);        // openat(2)
  virtual int Close(int fd);                                                       // close(2)
  virtual ssize_t Read(int fd, void* buffer, size_t count);                        // read(2)
  virtual ssize_t Write(int fd, const void* buffer, size_t count);                 // write(2)
  virtual ssize_t PRead(int fd, void* buffer, size_t count, off_t offset);         // pread(2)
  virtual ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset);  // pwrite(2)
  virtual int Truncate(int fd, off_t size);                                        // ftruncate(2)
  // Makes what was written to fd durable: a file's bytes and size, or, for a
  // folder opened for reading, the entries created, renamed and removed in it.
  virtual int Sync(int fd);  // fsync(2)
  // Tells the system that the file's cached pages will not be needed soon:
  // those already on the disk are dropped. Advice only.
  virtual int ForgetCached(int fd);  // posix_fadvise(2) POSIX_FADV_DONTNEED
  // Starts writing fd's changed pages to the disk and returns without
  // waiting for them: nothing becomes durable by it. Advice only.
  virtual int StartWriteback(int fd);       // sync_file_range(2) SYNC_FILE_RANGE_WRITE
  virtual int Duplicate(int fd);            // fcntl(2) F_DUPFD_CLOEXEC
  virtual int Lock(int fd, int operation);  // flock(2)
  virtual int SetTimes(int fd, const timespec times[2]);  // futimens(3)
  virtual int MakePipe(int fds[2], int flags);            // pipe2(2)
  virtual int IsTerminal(int fd);                         // isatty(3)
  virtual int TerminalSize(int fd, winsize* size);        // ioctl(2) TIOCGWINSZ

  // Entries, by path or by name in an open folder.
  virtual int Stat(int folder, const char* path, int flags, unsigned mask,
                   struct statx* info);  // statx(2); AT_EMPTY_PATH with "" for an open fd
  virtual int Rename(const char* from, const char* to);                     // rename(2)
  virtual int Unlink(const char* path);                                     // unlink(2)
  virtual int UnlinkAt(int folder, const char* name, int flags);            // unlinkat(2)
  virtual int MakeFolder(const char* path, mode_t mode);                    // mkdir(2)
  virtual int MakeFolderAt(int folder, const char* name, mode_t mode);      // mkdirat(2)
  virtual int RemoveFolder(const char* path);                               // rmdir(2)
  virtual int SymlinkAt(const char* target, int folder, const char* name);  // symlinkat(2)
  virtual ssize_t ReadLink(const char* path, char* buffer, size_t size);    // readlink(2)
  virtual int SetTimesAt(int folder, const char* name, const timespec times[2],
                         int flags);  // utimensat(2)

  // Folder listings: a folder opened for reading (Open, OpenAt) becomes a
  // listing, which owns the descriptor from then on.
  virtual DIR* OpenListing(int fd);       // fdopendir(3)
  virtual dirent* ReadListing(DIR* dir);  // readdir(3)
  virtual int CloseListing(DIR* dir);     // closedir(3)

  // inotify; the events are read from the descriptor with Read.
  virtual int WatchInit(int flags);                               // inotify_init1(2)
  virtual int AddWatch(int fd, const char* path, uint32_t mask);  // inotify_add_watch(2)
  virtual int RemoveWatch(int fd, int watch);                     // inotify_rm_watch(2)

  // The process and its signals. SetSignalAction, Raise and Write are safe
  // to call from a signal handler as long as the calls in place are.
  virtual pid_t ProcessId();                    // getpid(2)
  virtual uid_t EffectiveUserId();              // geteuid(2)
  virtual int Kill(pid_t process, int signal);  // kill(2)
  virtual int Raise(int signal);                // raise(3)
  virtual int SetSignalAction(int signal, const struct sigaction* action,
                              struct sigaction* previous);  // sigaction(2)

  // Clocks.
  virtual int ReadClock(clockid_t clock, timespec* now);             // clock_gettime(2)
  virtual int Sleep(const timespec* duration, timespec* remaining);  // nanosleep(2)
};

// The calls in use.
TFileCalls& FileCalls();
// Puts calls in the place of the ones in use (nullptr: the system's own) and
// returns those it replaced. The calls must outlive their use; not for use
// while another thread makes calls. The change loader reads working files
// on worker threads, so calls in place while it runs are made from several
// threads at once.
TFileCalls* ReplaceFileCalls(TFileCalls* calls);

}  // namespace pellmor
