// A system-call layer for fault-injection tests, after SQLite's I/O-error
// tests and LevelDB's fault-injection environment: every call goes on to the
// system unless a rule fails it. A rule picks calls by kind and by the file
// they name (a path, or a descriptor or listing opened from one) and fails
// the nth of them, every one from the nth on, or every one: with an errno
// (EIO, ENOSPC, EMFILE...), as a short read or write, or, for a read of an
// inotify queue, as an overflow (the events read are lost and IN_Q_OVERFLOW
// comes in their place).
//
// Installed with ReplaceFileCalls (foundation/FileCalls.h). Calls may come
// from several threads: each is counted, and matched against the rules,
// under one lock. The process's ids and the clocks never fail (nor does
// Linux fail them): they are counted but no rule matches them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/FileCalls.h"

namespace pellmor::test {

class TFailingFileCalls : public TFileCalls {
 public:
  enum class TCall {
    Open,
    OpenAt,
    Close,
    Read,
    Write,
    PRead,
    PWrite,
    Truncate,
    Sync,
    Duplicate,
    Lock,
    SetTimes,
    MakePipe,
    IsTerminal,
    TerminalSize,
    Stat,
    Rename,
    Unlink,
    UnlinkAt,
    MakeFolder,
    MakeFolderAt,
    RemoveFolder,
    SymlinkAt,
    ReadLink,
    SetTimesAt,
    OpenListing,
    ReadListing,
    CloseListing,
    WatchInit,
    AddWatch,
    RemoveWatch,
    ProcessId,
    EffectiveUserId,
    Kill,
    Raise,
    SetSignalAction,
    ReadClock,
    Sleep
  };
  static const char* NameOf(TCall call);

  enum class TEffect {
    Error,     // the call is not made (a close still closes): -1 (or null) and errno
    Short,     // a read or write moves at most half the bytes asked, at least one
    Overflow,  // a read of an inotify queue that has events: lost, IN_Q_OVERFLOW instead
  };

  struct TRule {
    std::set<TCall> Calls;  // the kinds of call the rule counts; empty: every kind
    std::string Path;       // only calls on a file whose path holds this text; empty: any
    int64_t Nth = 0;        // the nth counted call fails (1: the first); 0: every one
    bool Onward = false;    // and so does every counted call after the nth (a disk full)
    TEffect Effect = TEffect::Error;
    int Errno = EIO;
  };

  void Add(const TRule& rule);
  // Drops the rules, the counts and the failures told.
  void Clear();

  // Calls made since construction or Clear: all that a rule may fail, and
  // all of one kind.
  int64_t Calls() const;
  int64_t Calls(TCall call) const;
  // The calls failed, each as "PWrite /path/of/file", in order.
  std::vector<std::string> Failures() const;

  int Open(const char* path, int flags, mode_t mode) override;
  int OpenAt(int folder, const char* name, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t Read(int fd, void* buffer, size_t count) override;
  ssize_t Write(int fd, const void* buffer, size_t count) override;
  ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override;
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override;
  int Truncate(int fd, off_t size) override;
  int Sync(int fd) override;
  int Duplicate(int fd) override;
  int Lock(int fd, int operation) override;
  int SetTimes(int fd, const timespec times[2]) override;
  int MakePipe(int fds[2], int flags) override;
  int IsTerminal(int fd) override;
  int TerminalSize(int fd, winsize* size) override;
  int Stat(int folder, const char* path, int flags, unsigned mask, struct statx* info) override;
  int Rename(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int UnlinkAt(int folder, const char* name, int flags) override;
  int MakeFolder(const char* path, mode_t mode) override;
  int MakeFolderAt(int folder, const char* name, mode_t mode) override;
  int RemoveFolder(const char* path) override;
  int SymlinkAt(const char* target, int folder, const char* name) override;
  ssize_t ReadLink(const char* path, char* buffer, size_t size) override;
  int SetTimesAt(int folder, const char* name, const timespec times[2], int flags) override;
  DIR* OpenListing(int fd) override;
  dirent* ReadListing(DIR* dir) override;
  int CloseListing(DIR* dir) override;
  int WatchInit(int flags) override;
  int AddWatch(int fd, const char* path, uint32_t mask) override;
  int RemoveWatch(int fd, int watch) override;
  pid_t ProcessId() override;
  uid_t EffectiveUserId() override;
  int Kill(pid_t process, int signal) override;
  int Raise(int signal) override;
  int SetSignalAction(int signal, const struct sigaction* action,
                      struct sigaction* previous) override;
  int ReadClock(clockid_t clock, timespec* now) override;
  int Sleep(const timespec* duration, timespec* remaining) override;

 private:
  struct TCounted {
    TRule Rule;
    int64_t Seen = 0;
  };
  // What the call is to meet: counts it, and returns the rule that fails it
  // (none: the call goes on), its failure told.
  std::optional<TRule> Meet(TCall call, const std::string& path);
  // The path of an open descriptor ("" when not known), and of a name in an
  // open folder.
  std::string PathOf(int fd);
  std::string PathAt(int folder, const char* name);
  void Opened(int fd, const std::string& path);
  // -1 with errno set to the rule's.
  static int Fail(const TRule& rule);

  mutable std::mutex mutex_;
  std::vector<TCounted> rules_;
  std::map<TCall, int64_t> calls_;
  int64_t total_ = 0;
  std::vector<std::string> failures_;
  std::map<int, std::string> open_;       // descriptors' paths
  std::map<DIR*, std::string> listings_;  // listings' paths
  std::set<int> watchQueues_;             // inotify descriptors
};

}  // namespace pellmor::test
