#include "foundation/Platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "foundation/AsciiText.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/FileCalls.h"
#include "foundation/FolderListing.h"

namespace pellmor {

namespace {

uint64_t FileTimeOf(const struct statx_timestamp& t) {
  return UnixTimeToFileTime(t.tv_sec, t.tv_nsec);
}

void FillInfo(const struct statx& st, const char* name, TEntryInfo& info) {
  const mode_t mode = st.stx_mode;
  info.Attributes = 0;
  if (S_ISDIR(mode)) {
    info.Type = EntryType::Folder;
    info.Attributes |= kAttrDirectory;
  } else if (S_ISLNK(mode)) {
    info.Type = EntryType::Link;
    info.Attributes |= kAttrReparsePoint;
  } else if (S_ISREG(mode)) {
    info.Type = EntryType::File;
    if (mode & S_IXUSR) info.Attributes |= kAttrArchive;
  } else {
    info.Type = EntryType::Special;
  }
  if (!(mode & S_IWUSR) && !S_ISLNK(mode)) info.Attributes |= kAttrReadOnly;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
    info.Attributes |= kAttrHidden;
  if (info.Type != EntryType::Folder &&
      (info.Attributes & (kAttrReadOnly | kAttrHidden | kAttrArchive | kAttrReparsePoint)) == 0)
    info.Attributes |= kAttrNormal;
  info.LastWriteTime = FileTimeOf(st.stx_mtime);
  info.LastAccessTime = FileTimeOf(st.stx_atime);
  info.CreationTime = (st.stx_mask & STATX_BTIME) ? FileTimeOf(st.stx_btime) : info.LastWriteTime;
  info.Stamp.Device = makedev(st.stx_dev_major, st.stx_dev_minor);
  info.Stamp.Inode = st.stx_ino;
  info.Stamp.Size = static_cast<int64_t>(st.stx_size);
  info.Stamp.ModifiedNs = st.stx_mtime.tv_sec * 1'000'000'000LL + st.stx_mtime.tv_nsec;
  info.Stamp.ChangedNs = st.stx_ctime.tv_sec * 1'000'000'000LL + st.stx_ctime.tv_nsec;
}

const char* BaseName(const std::string& path) {
  std::string::size_type end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::string::size_type slash = path.rfind('/', end - 1);
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// The status of the entry at path; false when nothing is there (or can be:
// a name too long, a loop of links). Any other failure leaves it unknown,
// and is raised: "Cannot read the entry "%s". %s".
bool LookUp(const std::string& path, int flags, unsigned mask, struct statx& st) {
  if (FileCalls().Stat(AT_FDCWD, path.c_str(), flags, mask, &st) == 0) return true;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG) return false;
  ThrowSystemError("Cannot read the entry", path, error);
}

std::atomic<int> crash_countdown{0};

}  // namespace

std::string IncludeTrailingDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + '/';
}

std::string DiskPath(const std::string& root, const std::string& relativeName) {
  std::string path = root;
  path.reserve(root.size() + relativeName.size());
  for (char c : relativeName) path += (c == '\\') ? '/' : c;
  return path;
}

bool FileExists(const std::string& path) {
  struct statx st;
  return LookUp(path, AT_SYMLINK_NOFOLLOW, STATX_TYPE, st) && !S_ISDIR(st.stx_mode);
}

bool DirectoryExists(const std::string& path) {
  struct statx st;
  return LookUp(path, 0, STATX_TYPE, st) && S_ISDIR(st.stx_mode);
}

void ForceDirectories(const std::string& path) {
  std::string prefix;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    prefix = path.substr(0, slash);
    start = slash + 1;
    if (prefix.empty() || DirectoryExists(prefix)) continue;
    if (FileCalls().MakeFolder(prefix.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      ThrowSystemError("Cannot create folder", prefix, errno);
    }
    SyncFolder(FolderOf(prefix));
  }
}

void RemoveFile(const std::string& path) {
  if (FileCalls().Unlink(path.c_str()) != 0 && errno != ENOENT)
    ThrowSystemError("Cannot delete file", path, errno);
}

std::string FolderOf(const std::string& path) {
  std::string::size_type end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::string::size_type slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFile(const std::string& path) { TFileStream(path, TFileStream::Mode::OpenRead).Sync(); }

void SyncAndForgetFile(const std::string& path) {
  TFileStream file(path, TFileStream::Mode::OpenRead);
  file.Sync();
  file.ForgetCached();
}

namespace {

// Calls advise on the file opened for reading, unless it cannot be opened.
void AdviseFile(const std::string& path, int (TFileCalls::*advise)(int)) {
  const int fd = FileCalls().Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return;
  (FileCalls().*advise)(fd);
  FileCalls().Close(fd);
}

}  // namespace

void StartWritingBack(const std::string& path) { AdviseFile(path, &TFileCalls::StartWriteback); }

void ForgetCachedFile(const std::string& path) { AdviseFile(path, &TFileCalls::ForgetCached); }

void SyncFolder(const std::string& path) {
  const int fd = FileCalls().Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (FileCalls().Sync(fd) != 0) error = errno;
    FileCalls().Close(fd);
  }
  if (error != 0) ThrowSystemError("Cannot write folder", path, error);
}

bool RemoveEmptyFolder(const std::string& path) {
  return FileCalls().RemoveFolder(path.c_str()) == 0;
}

bool ReadEntryInfo(const std::string& path, TEntryInfo& info) {
  struct statx st;
  if (!LookUp(path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, st)) return false;
  FillInfo(st, BaseName(path), info);
  return true;
}

bool ListFolder(const std::string& path, std::vector<TFolderEntry>& entries) {
  entries.clear();
  TFolderListing listing(AT_FDCWD, path.c_str());
  if (!listing.Opened()) {
    if (listing.Error() == ENOENT || listing.Error() == ENOTDIR) return false;
    ThrowSystemError("Cannot list folder", path, listing.Error());
  }
  for (;;) {
    const char* name = listing.Next();
    if (name == nullptr) {
      if (listing.Error() != 0) ThrowSystemError("Cannot list folder", path, listing.Error());
      break;
    }
    struct statx st;
    if (FileCalls().Stat(listing.Fd(), name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                         &st) != 0) {
      if (errno == ENOENT) continue;  // vanished since the listing named it
      ThrowSystemError("Cannot list folder", path, errno);
    }
    TFolderEntry item;
    item.Name = name;
    FillInfo(st, name, item.Info);
    if (item.Info.Type == EntryType::Special) continue;
    entries.push_back(std::move(item));
  }
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(UpperCaseAscii(entries[i].Name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    return ListedBefore(a.first, entries[a.second].Name, b.first, entries[b.second].Name);
  });
  std::vector<TFolderEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries.swap(sorted);
  return true;
}

void ReadFileContent(const std::string& path, TMemoryStream& content, int64_t maxSize) {
  // Opened without following a link: a link is read as its target text. This
  // runs for every working file on every comparison, so it makes as few
  // system calls as it can (open, fstat, flock, the reads, close).
  // Not blocking, so that a FIFO put where the scan saw a file is refused
  // instead of waiting for a writer.
  const int fd = FileCalls().Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0 && errno == ELOOP) {
    std::string target(256, '\0');
    for (;;) {
      const ssize_t n = FileCalls().ReadLink(path.c_str(), target.data(), target.size());
      if (n < 0) ThrowSystemError("Cannot read file", path, errno);
      if (static_cast<size_t>(n) < target.size()) {
        content.Assign(target.data(), static_cast<size_t>(n));
        return;
      }
      target.resize(target.size() * 2);
    }
  }
  if (fd < 0) ThrowSystemError("Cannot open file", path, errno);
  struct Closer {
    int fd;
    ~Closer() { FileCalls().Close(fd); }
  } closer{fd};
  struct statx st;
  if (FileCalls().Stat(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &st) != 0)
    ThrowSystemError("Cannot read file", path, errno);
  if (S_ISDIR(st.stx_mode)) ThrowSystemError("Cannot open file", path, EISDIR);
  if (!S_ISREG(st.stx_mode)) ThrowSystemError("Cannot open file", path, kNotRegularFile);
  // A shared lock, as every reader of the program takes (see TFileStream).
  FileCalls().Lock(fd, LOCK_SH | LOCK_NB);
  // Read to the end, not to the size seen at open, so a file that changes
  // while it is read still gives one consistent run of bytes. Only a read
  // that finds no byte is the end: one read returns at most 2,147,479,552
  // bytes on Linux, and a file system may deliver fewer for its own reasons.
  const int64_t room = maxSize < INT64_MAX ? maxSize + 1 : maxSize;  // a byte more shows "too long"
  int64_t capacity = std::min<int64_t>(static_cast<int64_t>(st.stx_size) + 1, room);
  content.SetSize(capacity);
  int64_t total = 0;
  for (;;) {
    if (total == capacity) {
      if (capacity == room)
        throw Exception(Format("Cannot read file \"%s\". It holds more than %lld bytes",
                               path.c_str(), static_cast<long long>(maxSize)));
      capacity = capacity > room / 2 ? room : capacity * 2;
      content.SetSize(capacity);
    }
    const ssize_t n = FileCalls().PRead(fd, content.Memory() + total,
                                        static_cast<size_t>(capacity - total), total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowSystemError("Cannot read file", path, errno);
    if (n == 0) break;
    total += n;
  }
  content.SetSize(total);
  content.SetPosition(0);
}

size_t ReadFileAt(const std::string& path, int64_t offset, void* buffer, size_t count) {
  // Not blocking: a FIFO in the file's place opens at once, and refuses the
  // positioned read (ESPIPE).
  const int fd = FileCalls().Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) ThrowSystemError("Cannot open file", path, errno);
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  int error = 0;
  while (done < count) {
    const ssize_t n =
        FileCalls().PRead(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  FileCalls().Close(fd);
  // A folder opens for reading; only the read says what it is.
  if (error == ESPIPE) ThrowSystemError("Cannot open file", path, kNotRegularFile);
  if (error == EISDIR) ThrowSystemError("Cannot open file", path, EISDIR);
  if (error != 0) ThrowSystemError("Cannot read file", path, error);
  return done;
}

TFileReplacement::TFileReplacement(std::string path, const std::function<void(TStream&)>& write)
    : path_(std::move(path)), temporary_(path_ + ".tmp") {
  // A leftover of a write that was cut short is ours to replace; removed
  // first, so that whatever stands there (a link, a FIFO) is not written to.
  FileCalls().Unlink(temporary_.c_str());
  try {
    file_ = std::make_unique<TFileStream>(temporary_, TFileStream::Mode::Create);
    write(*file_);
  } catch (...) {
    file_.reset();
    FileCalls().Unlink(temporary_.c_str());
    throw;
  }
}

TFileReplacement::~TFileReplacement() {
  file_.reset();
  if (!published_) FileCalls().Unlink(temporary_.c_str());
}

void TFileReplacement::Sync() { file_->Sync(); }

void TFileReplacement::Publish() {
  CrashPoint("before rename");
  if (FileCalls().Rename(temporary_.c_str(), path_.c_str()) != 0)
    ThrowSystemError("Cannot create file", path_, errno);
  published_ = true;
}

void WriteFileAtomically(const std::string& path, const std::function<void(TStream&)>& write) {
  TFileReplacement replacement(path, write);
  // The bytes reach the disk before the name does: a power loss never leaves
  // path naming bytes that were lost.
  replacement.Sync();
  replacement.Publish();
  SyncFolder(FolderOf(path));
}

void ReplaceFile(const std::string& path, const std::function<void(TStream&)>& write) {
  TFileReplacement(path, write).Publish();
}

bool RewriteSmallFile(const std::string& path, const std::string& bytes, char pad) {
  if (bytes.size() > kSmallFileBytes) return false;
  const int fd = FileCalls().Open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) {
    // Nothing there, or a link, a folder or a FIFO: the caller replaces it.
    if (errno == ENOENT || errno == ELOOP || errno == EISDIR || errno == ENXIO) return false;
    ThrowSystemError("Cannot write file", path, errno);
  }
  int error = 0;
  bool rewritten = false;
  struct statx info {};
  if (FileCalls().Stat(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &info) != 0) {
    error = errno;
  } else if (S_ISREG(info.stx_mode) && info.stx_size <= kSmallFileBytes) {
    std::string whole = bytes;
    whole.resize(std::max(bytes.size(), static_cast<size_t>(info.stx_size)), pad);
    CrashPoint("before rewrite");
    // One write, unless the system takes only part of it (a disk all but
    // full): then the rest follows at once, so that the file is not left
    // half rewritten while the process runs on.
    size_t done = 0;
    while (done < whole.size()) {
      const ssize_t written = FileCalls().PWrite(fd, whole.data() + done, whole.size() - done,
                                                 static_cast<off_t>(done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error = written < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<size_t>(written);
    }
    rewritten = error == 0;
  }
  FileCalls().Close(fd);
  if (error != 0) ThrowSystemError("Cannot write file", path, error);
  return rewritten;
}

bool StandardOutputIsTerminal() { return FileCalls().IsTerminal(STDOUT_FILENO) == 1; }

int StandardOutputColumns() {
  winsize size{};
  return FileCalls().TerminalSize(STDOUT_FILENO, &size) == 0 ? size.ws_col : 0;
}

bool StandardErrorIsTerminal() { return FileCalls().IsTerminal(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
  winsize size{};
  return FileCalls().TerminalSize(STDERR_FILENO, &size) == 0 ? size.ws_col : 0;
}

int64_t RealTimeNs() {
  timespec now{};
  FileCalls().ReadClock(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool LocalTimeAt(int64_t seconds, TLocalTime& local) {
  const time_t instant = static_cast<time_t>(seconds);
  struct tm fields;
  if (::localtime_r(&instant, &fields) == nullptr) return false;
  local.Year = fields.tm_year + 1900LL;
  local.Month = fields.tm_mon + 1;
  local.Day = fields.tm_mday;
  local.Hour = fields.tm_hour;
  local.Minute = fields.tm_min;
  local.Second = fields.tm_sec;
  local.UtcOffset = fields.tm_gmtoff;
  return true;
}

void ArmCrashPoints(int n) { crash_countdown = n; }

void CrashPoint(const char*) {
  if (crash_countdown.load(std::memory_order_relaxed) > 0 && --crash_countdown == 0)
    FileCalls().Kill(FileCalls().ProcessId(), SIGKILL);
}

}  // namespace pellmor
