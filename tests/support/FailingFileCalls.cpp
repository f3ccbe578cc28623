/*
 * Wraps each TFileCalls system call so tests can make chosen calls fail, return short, or report a
 * dropped inotify queue. Every wrapper first passes the call and a path to Meet, which counts it
 * and checks the rules added with Add. When a rule fires, the wrapper either sets errno and
 * returns -1 or alters the transfer; otherwise it forwards to the real call. So that rules can
 * match paths even for descriptor calls, successful opens record fd-to-path in open_, listings
 * record DIR-to-path, and inotify queues go into watchQueues_, while closes drop these entries.
 * One mutex guards all of this state.
 */
#include "tests/support/FailingFileCalls.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellmor::test {

namespace {

using TCall = TFailingFileCalls::TCall;
using TEffect = TFailingFileCalls::TEffect;

// Calls that are only counted: they never fail and stay out of total_.
bool NeverFails(TCall call) {
  return call == TCall::ProcessId || call == TCall::EffectiveUserId || call == TCall::ReadClock;
}

// The only calls a Short rule can shorten, since they carry a byte count.
bool Moves(TCall call) {
  return call == TCall::Read || call == TCall::Write || call == TCall::PRead ||
         call == TCall::PWrite;
}

// Half the bytes, at least one.
size_t Shortened(size_t count) { return std::max<size_t>(count / 2, std::min<size_t>(count, 1)); }

}  // namespace

const char* TFailingFileCalls::NameOf(TCall call) {
  // kNames is indexed by the enumerator's value, so its order must follow TCall's declaration
  // exactly.
  static const char* const kNames[] = {"Open",         "OpenAt",      "Close",
                                       "Read",         "Write",       "PRead",
                                       "PWrite",       "Truncate",    "Sync",
                                       "Duplicate",    "Lock",        "SetTimes",
                                       "MakePipe",     "IsTerminal",  "TerminalSize",
                                       "Stat",         "Rename",      "Unlink",
                                       "UnlinkAt",     "MakeFolder",  "MakeFolderAt",
                                       "RemoveFolder", "SymlinkAt",   "ReadLink",
                                       "SetTimesAt",   "OpenListing", "ReadListing",
                                       "CloseListing", "WatchInit",   "AddWatch",
                                       "RemoveWatch",  "ProcessId",   "EffectiveUserId",
                                       "Kill",         "Raise",       "SetSignalAction",
                                       "ReadClock",    "Sleep"};
  return kNames[static_cast<size_t>(call)];
}

void TFailingFileCalls::Add(const TRule& rule) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Each rule starts with a Seen count of zero, and rules are checked in the order they were
  // added.
  rules_.push_back({rule, 0});
}

void TFailingFileCalls::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Descriptor, listing and queue tracking is kept, so files that are still open keep their paths
  // after the rules are reset.
  rules_.clear();
  calls_.clear();
  total_ = 0;
  failures_.clear();
}

// Counts only calls that can fail; ProcessId, EffectiveUserId and ReadClock are excluded.
int64_t TFailingFileCalls::Calls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

// Per-call counts include the never-failing calls, and a call never made reports 0.
int64_t TFailingFileCalls::Calls(TCall call) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second;
}

std::vector<std::string> TFailingFileCalls::Failures() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

std::optional<TFailingFileCalls::TRule> TFailingFileCalls::Meet(TCall call,
                                                                const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the never-fail check, so Calls(call) sees every call.
  ++calls_[call];
  if (NeverFails(call)) return std::nullopt;
  ++total_;
  const TRule* failing = nullptr;
  // Every rule is scanned even after one is chosen, so each matching rule's Seen advances on every
  // call it matches. The first rule in Add order that fires wins.
  for (TCounted& counted : rules_) {
    const TRule& rule = counted.Rule;
    // An empty Calls set or an empty Path matches anything, and Path matches as a substring of the
    // call's path.
    if (!rule.Calls.empty() && rule.Calls.count(call) == 0) continue;
    if (!rule.Path.empty() && path.find(rule.Path) == std::string::npos) continue;
    // Short rules only see transfers and Overflow rules only see reads, so other calls neither
    // count toward their Nth nor fail.
    if (rule.Effect == TEffect::Short && !Moves(call)) continue;
    if (rule.Effect == TEffect::Overflow && call != TCall::Read) continue;
    ++counted.Seen;
    // Nth = 0 fails every match. Otherwise, with Nth = 2 the second match fails; with Onward also
    // set, the third, fourth and later matches fail too, while the first never does.
    const bool nth = counted.Seen == rule.Nth || (rule.Onward && counted.Seen > rule.Nth);
    if (failing == nullptr && (rule.Nth == 0 || nth)) failing = &rule;
  }
  if (failing == nullptr) return std::nullopt;
  // Records the call name, a space and the path for Failures.
  failures_.push_back(std::string(NameOf(call)) + " " + path);
  return *failing;
}

std::string TFailingFileCalls::PathOf(int fd) {
  // The current-directory marker has no tracked path, so *at calls given it are matched by their
  // name alone.
  if (fd == AT_FDCWD) return "";
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = open_.find(fd);
  return found == open_.end() ? "" : found->second;
}

std::string TFailingFileCalls::PathAt(int folder, const char* name) {
  const std::string above = PathOf(folder);
  // Unknown folders and absolute names use the name as given, and an empty name stands for the
  // folder itself.
  if (above.empty() || name[0] == '/') return name;
  if (name[0] == '\0') return above;
  return above.back() == '/' ? above + name : above + "/" + name;
}

void TFailingFileCalls::Opened(int fd, const std::string& path) {
  // Failed opens return a negative descriptor and are not tracked, and a reused descriptor number
  // overwrites the old path.
  if (fd < 0) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  open_[fd] = path;
}

int TFailingFileCalls::Fail(const TRule& rule) {
  errno = rule.Errno;
  return -1;
}

int TFailingFileCalls::Open(const char* path, int flags, mode_t mode) {
  // A firing rule stops the open before it reaches the system, so nothing is opened and nothing is
  // tracked.
  if (const auto rule = Meet(TCall::Open, path)) return Fail(*rule);
  const int fd = TFileCalls::Open(path, flags, mode);
  Opened(fd, path);
  return fd;
}

int TFailingFileCalls::OpenAt(int folder, const char* name, int flags, mode_t mode) {
  const std::string path = PathAt(folder, name);
  if (const auto rule = Meet(TCall::OpenAt, path)) return Fail(*rule);
  const int fd = TFileCalls::OpenAt(folder, name, flags, mode);
  Opened(fd, path);
  return fd;
}

int TFailingFileCalls::Close(int fd) {
  // Matched while the path is still known, before the tracking below is dropped.
  const auto rule = Meet(TCall::Close, PathOf(fd));
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(fd);
    watchQueues_.erase(fd);
  }
  // Linux lets the descriptor go even when close fails.
  const int result = TFileCalls::Close(fd);
  // The real close has already run, so an injected failure reports an error for a descriptor that
  // is already gone.
  return rule ? Fail(*rule) : result;
}

ssize_t TFailingFileCalls::Read(int fd, void* buffer, size_t count) {
  const auto rule = Meet(TCall::Read, PathOf(fd));
  if (!rule) return TFileCalls::Read(fd, buffer, count);
  // Shortened halves the count but keeps at least one byte: 400 becomes 200, 5 becomes 2, and 1
  // stays 1.
  if (rule->Effect == TEffect::Short) return TFileCalls::Read(fd, buffer, Shortened(count));
  bool queue;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only descriptors created by WatchInit and not yet closed count as inotify queues.
    queue = watchQueues_.count(fd) != 0;
  }
  // Overflow on any other descriptor, and every effect other than Short, is a plain failure.
  if (rule->Effect != TEffect::Overflow || !queue) return Fail(*rule);
  // The events queued are lost; what the kernel says when it drops events
  // stands in their place (an empty queue has none to lose).
  if (TFileCalls::Read(fd, buffer, count) < 0) return -1;
  // The real read has drained the queue, and the kernel rejects an inotify buffer too small for
  // one event, so this event only overwrites a buffer that can hold it.
  inotify_event overflow{};
  overflow.wd = -1;
  overflow.mask = IN_Q_OVERFLOW;
  std::memcpy(buffer, &overflow, sizeof overflow);
  return sizeof overflow;
}

ssize_t TFailingFileCalls::Write(int fd, const void* buffer, size_t count) {
  const auto rule = Meet(TCall::Write, PathOf(fd));
  if (!rule) return TFileCalls::Write(fd, buffer, count);
  // A short write still reaches the system, so the caller sees a partial count and must write the
  // rest.
  if (rule->Effect == TEffect::Short) return TFileCalls::Write(fd, buffer, Shortened(count));
  return Fail(*rule);
}

ssize_t TFailingFileCalls::PRead(int fd, void* buffer, size_t count, off_t offset) {
  const auto rule = Meet(TCall::PRead, PathOf(fd));
  if (!rule) return TFileCalls::PRead(fd, buffer, count, offset);
  // Same offset, fewer bytes: the caller sees a short positional read.
  if (rule->Effect == TEffect::Short)
    return TFileCalls::PRead(fd, buffer, Shortened(count), offset);
  return Fail(*rule);
}

ssize_t TFailingFileCalls::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
  const auto rule = Meet(TCall::PWrite, PathOf(fd));
  if (!rule) return TFileCalls::PWrite(fd, buffer, count, offset);
  if (rule->Effect == TEffect::Short)
    return TFileCalls::PWrite(fd, buffer, Shortened(count), offset);
  return Fail(*rule);
}

int TFailingFileCalls::Truncate(int fd, off_t size) {
  if (const auto rule = Meet(TCall::Truncate, PathOf(fd))) return Fail(*rule);
  return TFileCalls::Truncate(fd, size);
}

int TFailingFileCalls::Sync(int fd) {
  if (const auto rule = Meet(TCall::Sync, PathOf(fd))) return Fail(*rule);
  return TFileCalls::Sync(fd);
}

int TFailingFileCalls::Duplicate(int fd) {
  const std::string path = PathOf(fd);
  if (const auto rule = Meet(TCall::Duplicate, path)) return Fail(*rule);
  const int copy = TFileCalls::Duplicate(fd);
  // The copy inherits the original's path, so path rules keep matching through it.
  Opened(copy, path);
  return copy;
}

int TFailingFileCalls::Lock(int fd, int operation) {
  if (const auto rule = Meet(TCall::Lock, PathOf(fd))) return Fail(*rule);
  return TFileCalls::Lock(fd, operation);
}

int TFailingFileCalls::SetTimes(int fd, const timespec times[2]) {
  if (const auto rule = Meet(TCall::SetTimes, PathOf(fd))) return Fail(*rule);
  return TFileCalls::SetTimes(fd, times);
}

int TFailingFileCalls::MakePipe(int fds[2], int flags) {
  // Calls without a path pass an empty one, so only rules with an empty Path can fail them.
  if (const auto rule = Meet(TCall::MakePipe, "")) return Fail(*rule);
  return TFileCalls::MakePipe(fds, flags);
}

int TFailingFileCalls::IsTerminal(int fd) {
  // A terminal check reports false as 0 with errno set, not as -1, following isatty's convention.
  if (const auto rule = Meet(TCall::IsTerminal, PathOf(fd))) {
    Fail(*rule);
    return 0;
  }
  return TFileCalls::IsTerminal(fd);
}

int TFailingFileCalls::TerminalSize(int fd, winsize* size) {
  if (const auto rule = Meet(TCall::TerminalSize, PathOf(fd))) return Fail(*rule);
  return TFileCalls::TerminalSize(fd, size);
}

int TFailingFileCalls::Stat(int folder, const char* path, int flags, unsigned mask,
                            struct statx* info) {
  // Matched against the path resolved from the folder descriptor.
  if (const auto rule = Meet(TCall::Stat, PathAt(folder, path))) return Fail(*rule);
  return TFileCalls::Stat(folder, path, flags, mask, info);
}

int TFailingFileCalls::Rename(const char* from, const char* to) {
  // Both names are joined with a space, so a Path rule that matches either name fails the rename.
  if (const auto rule = Meet(TCall::Rename, std::string(from) + " " + to)) return Fail(*rule);
  return TFileCalls::Rename(from, to);
}

int TFailingFileCalls::Unlink(const char* path) {
  if (const auto rule = Meet(TCall::Unlink, path)) return Fail(*rule);
  return TFileCalls::Unlink(path);
}

int TFailingFileCalls::UnlinkAt(int folder, const char* name, int flags) {
  if (const auto rule = Meet(TCall::UnlinkAt, PathAt(folder, name))) return Fail(*rule);
  return TFileCalls::UnlinkAt(folder, name, flags);
}

int TFailingFileCalls::MakeFolder(const char* path, mode_t mode) {
  if (const auto rule = Meet(TCall::MakeFolder, path)) return Fail(*rule);
  return TFileCalls::MakeFolder(path, mode);
}

int TFailingFileCalls::MakeFolderAt(int folder, const char* name, mode_t mode) {
  if (const auto rule = Meet(TCall::MakeFolderAt, PathAt(folder, name))) return Fail(*rule);
  return TFileCalls::MakeFolderAt(folder, name, mode);
}

int TFailingFileCalls::RemoveFolder(const char* path) {
  if (const auto rule = Meet(TCall::RemoveFolder, path)) return Fail(*rule);
  return TFileCalls::RemoveFolder(path);
}

int TFailingFileCalls::SymlinkAt(const char* target, int folder, const char* name) {
  if (const auto rule = Meet(TCall::SymlinkAt, PathAt(folder, name))) return Fail(*rule);
  return TFileCalls::SymlinkAt(target, folder, name);
}

ssize_t TFailingFileCalls::ReadLink(const char* path, char* buffer, size_t size) {
  if (const auto rule = Meet(TCall::ReadLink, path)) return Fail(*rule);
  return TFileCalls::ReadLink(path, buffer, size);
}

int TFailingFileCalls::SetTimesAt(int folder, const char* name, const timespec times[2],
                                  int flags) {
  if (const auto rule = Meet(TCall::SetTimesAt, PathAt(folder, name))) return Fail(*rule);
  return TFileCalls::SetTimesAt(folder, name, times, flags);
}

DIR* TFailingFileCalls::OpenListing(int fd) {
  const std::string path = PathOf(fd);
  // A failed listing is reported as nullptr with errno set.
  if (const auto rule = Meet(TCall::OpenListing, path)) {
    Fail(*rule);
    return nullptr;
  }
  DIR* dir = TFileCalls::OpenListing(fd);
  if (dir != nullptr) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The listing keeps the descriptor's path so that ReadListing and CloseListing match the same
    // rules.
    listings_[dir] = path;
  }
  return dir;
}

dirent* TFailingFileCalls::ReadListing(DIR* dir) {
  std::string path;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = listings_.find(dir);
    // A DIR not opened through OpenListing is matched with an empty path.
    if (found != listings_.end()) path = found->second;
  }
  if (const auto rule = Meet(TCall::ReadListing, path)) {
    Fail(*rule);
    // nullptr with errno set signals an error, unlike the end of a listing, which leaves errno
    // alone.
    return nullptr;
  }
  return TFileCalls::ReadListing(dir);
}

int TFailingFileCalls::CloseListing(DIR* dir) {
  std::string path;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = listings_.find(dir);
    if (found != listings_.end()) path = found->second;
    listings_.erase(dir);
    open_.erase(::dirfd(dir));  // the listing's descriptor goes with it
  }
  // Meet runs with the saved path after tracking is removed, and the real close always runs, so an
  // injected failure still leaves the listing closed.
  const auto rule = Meet(TCall::CloseListing, path);
  const int result = TFileCalls::CloseListing(dir);
  return rule ? Fail(*rule) : result;
}

int TFailingFileCalls::WatchInit(int flags) {
  if (const auto rule = Meet(TCall::WatchInit, "")) return Fail(*rule);
  const int fd = TFileCalls::WatchInit(flags);
  if (fd >= 0) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Tagging the queue "inotify" lets a Path rule target its reads and RemoveWatch, and
    // watchQueues_ marks it for Overflow rules.
    watchQueues_.insert(fd);
    open_[fd] = "inotify";
  }
  return fd;
}

int TFailingFileCalls::AddWatch(int fd, const char* path, uint32_t mask) {
  // Matched on the watched path, not on the queue's.
  if (const auto rule = Meet(TCall::AddWatch, path)) return Fail(*rule);
  return TFileCalls::AddWatch(fd, path, mask);
}

int TFailingFileCalls::RemoveWatch(int fd, int watch) {
  if (const auto rule = Meet(TCall::RemoveWatch, PathOf(fd))) return Fail(*rule);
  return TFileCalls::RemoveWatch(fd, watch);
}

pid_t TFailingFileCalls::ProcessId() {
  // Counted only: Meet never returns a rule for this call, so its result is ignored.
  Meet(TCall::ProcessId, "");
  return TFileCalls::ProcessId();
}

uid_t TFailingFileCalls::EffectiveUserId() {
  Meet(TCall::EffectiveUserId, "");
  return TFileCalls::EffectiveUserId();
}

int TFailingFileCalls::Kill(pid_t process, int signal) {
  if (const auto rule = Meet(TCall::Kill, "")) return Fail(*rule);
  return TFileCalls::Kill(process, signal);
}

int TFailingFileCalls::Raise(int signal) {
  if (const auto rule = Meet(TCall::Raise, "")) return Fail(*rule);
  return TFileCalls::Raise(signal);
}

int TFailingFileCalls::SetSignalAction(int signal, const struct sigaction* action,
                                       struct sigaction* previous) {
  if (const auto rule = Meet(TCall::SetSignalAction, "")) return Fail(*rule);
  return TFileCalls::SetSignalAction(signal, action, previous);
}

int TFailingFileCalls::ReadClock(clockid_t clock, timespec* now) {
  Meet(TCall::ReadClock, "");
  return TFileCalls::ReadClock(clock, now);
}

int TFailingFileCalls::Sleep(const timespec* duration, timespec* remaining) {
  // Unlike reading the clock, sleeping can be made to fail.
  if (const auto rule = Meet(TCall::Sleep, "")) return Fail(*rule);
  return TFileCalls::Sleep(duration, remaining);
}

}  // namespace pellmor::test
