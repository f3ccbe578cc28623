/*
 * Writes files and symbolic links below one root folder by relative path, never following a
 * symbolic link on the way. The root is opened once. Each write splits its path into plain parts
 * (Components), then walks or creates the folders below the root one descriptor at a time with
 * O_NOFOLLOW (OpenParent). It then removes whatever stands at the leaf (ClearPlace) and creates
 * the new entry with O_EXCL. The folder of the last write stays open as a one-entry cache. A
 * TFileWriter must be finished for its file to stay.
 */
#include "foundation/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/FileCalls.h"
#include "foundation/FolderListing.h"
#include "foundation/Platform.h"

namespace pellmor {

namespace {

// Splits at each '/': "a/b/c.txt" gives "a", "b", "c.txt". A leading, trailing or doubled slash
// gives an empty part, which throws, as do "." , ".." and a NUL byte, so no path climbs out of the
// root.
std::vector<std::string> Components(const std::string& relative, const std::string& shown) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type slash = relative.find('/', start);
    parts.push_back(relative.substr(start, slash - start));
    const std::string& part = parts.back();
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
      throw Exception(Format("Cannot create file \"%s\". The name is not a plain relative path",
                             shown.c_str()));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

timespec ToTimespec(uint64_t fileTime) {
  const TUnixTime time = FileTimeToUnixTime(fileTime);
  timespec spec{};
  spec.tv_sec = static_cast<time_t>(time.Seconds);
  spec.tv_nsec = static_cast<long>(time.Nanoseconds);
  return spec;
}

// O_NOFOLLOW with O_DIRECTORY makes the open fail when name is a symbolic link, even one that
// points to a folder.
int OpenFolderAt(int parent, const std::string& name) {
  return FileCalls().OpenAt(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                            0);
}

bool IsLinkAt(int parent, const std::string& name) {
  struct statx st {};
  return FileCalls().Stat(parent, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) == 0 &&
         S_ISLNK(st.stx_mode);
}

}  // namespace

// Gives the reason, starting in lower case, or an empty string when the target is accepted. An
// empty target is reported before a NUL byte, and a NUL byte before the length.
std::string SymlinkTargetFault(int64_t length, bool holdsNul) {
  if (length == 0) return "its target is empty";
  if (holdsNul) return "its target holds a NUL byte";
  if (length > kMaxLinkTarget)
    return Format("its target is longer than %lld bytes", static_cast<long long>(kMaxLinkTarget));
  return "";
}

TConfinedFolder::TConfinedFolder(const std::string& path) : path_(IncludeTrailingDelimiter(path)) {
  ForceDirectories(path_);
  fd_ = FileCalls().Open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd_ < 0) ThrowNoFollowError("Cannot open folder", path_, errno);
}

TConfinedFolder::~TConfinedFolder() {
  CloseCachedParent();
  if (fd_ >= 0) FileCalls().Close(fd_);
}

bool TConfinedFolder::IsEmpty() const {
  TFolderListing listing(fd_, ".");
  if (!listing.Opened()) ThrowNoFollowError("Cannot list folder", path_, listing.Error());
  if (listing.Next() != nullptr) return false;
  if (listing.Error() != 0) ThrowNoFollowError("Cannot list folder", path_, listing.Error());
  return true;
}

void TConfinedFolder::CloseCachedParent() {
  if (cachedFd_ >= 0) FileCalls().Close(cachedFd_);
  cachedFd_ = -1;
  cachedFolder_.clear();
}

// Returns the folder holding the last part of relative and sets leaf to that part. The descriptor
// is borrowed: it is fd_ for a leaf in the root, else the cached one, which a later call for
// another folder or the destructor closes. For "a/b/c.txt" the key is "a/b", so "a/b/d.txt" next
// skips the walk.
int TConfinedFolder::OpenParent(const std::string& relative, std::string& leaf) {
  std::vector<std::string> parts = Components(relative, path_ + relative);
  leaf = parts.back();
  parts.pop_back();
  if (parts.empty()) return fd_;
  const std::string folder = relative.substr(0, relative.size() - leaf.size() - 1);
  if (cachedFd_ >= 0 && cachedFolder_ == folder) return cachedFd_;

  CloseCachedParent();
  int current = fd_;
  std::string shown = path_;
  for (const std::string& part : parts) {
    shown += part;
    int next = OpenFolderAt(current, part);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is let through, so a folder that another process made between the failed open and
      // this call is opened below like any other.
      if (FileCalls().MakeFolderAt(current, part.c_str(), 0777) != 0 && errno != EEXIST)
        ThrowNoFollowError("Cannot create folder", shown, errno);
      next = OpenFolderAt(current, part);
    }
    // errno is taken before Close and IsLinkAt can change it, and a failed open on a symbolic link
    // is reported as ELOOP.
    int error = errno;
    if (next < 0 && IsLinkAt(current, part)) error = ELOOP;
    if (current != fd_) FileCalls().Close(current);
    if (next < 0) ThrowNoFollowError("Cannot create folder", shown, error);
    current = next;
    shown += '/';
  }
  cachedFd_ = current;
  cachedFolder_ = folder;
  return current;
}

// Unlinking a file or a link succeeds, and a missing entry is fine. Only EISDIR or EPERM leads to
// the entry being looked at, so that a folder in the way gets its own message.
void TConfinedFolder::ClearPlace(int parent, const std::string& leaf, const std::string& relative) {
  if (FileCalls().UnlinkAt(parent, leaf.c_str(), 0) == 0 || errno == ENOENT) return;
  const int error = errno;
  if (error == EISDIR || error == EPERM) {
    struct statx st {};
    if (FileCalls().Stat(parent, leaf.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) == 0 &&
        S_ISDIR(st.stx_mode))
      throw Exception(Format("Cannot create file \"%s\". A folder of that name is in the way",
                             (path_ + relative).c_str()));
  }
  ThrowNoFollowError("Cannot create file", path_ + relative, error);
}

std::unique_ptr<TConfinedFolder::TFileWriter> TConfinedFolder::CreateFile(
    const std::string& relative, bool executable) {
  std::string leaf;
  const int parent = OpenParent(relative, leaf);
  ClearPlace(parent, leaf, relative);
  const std::string shown = path_ + relative;
  // O_EXCL with O_NOFOLLOW fails rather than open anything that appeared at the leaf after
  // ClearPlace.
  const int fd =
      FileCalls().OpenAt(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         executable ? 0777 : 0666);
  if (fd < 0) ThrowNoFollowError("Cannot create file", shown, errno);
  // The writer holds its own copy of the parent, since a later OpenParent may close the cached
  // one. The copy lets the writer unlink the file by name afterwards.
  const int heldParent = FileCalls().Duplicate(parent);
  if (heldParent < 0) {
    const int error = errno;
    FileCalls().Close(fd);
    FileCalls().UnlinkAt(parent, leaf.c_str(), 0);
    ThrowNoFollowError("Cannot create file", shown, error);
  }
  return std::unique_ptr<TFileWriter>(new TFileWriter(heldParent, leaf, shown, fd));
}

// fd_ still open means Finish never ran, so the partial file is removed.
TConfinedFolder::TFileWriter::~TFileWriter() {
  if (fd_ >= 0) {
    FileCalls().Close(fd_);
    FileCalls().UnlinkAt(parent_, leaf_.c_str(), 0);
  }
  FileCalls().Close(parent_);
}

void TConfinedFolder::TFileWriter::Write(const void* bytes, size_t count) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = FileCalls().Write(fd_, data, count);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no byte would be asked again for ever.
    if (n <= 0) ThrowNoFollowError("Cannot write file", shown_, n < 0 ? errno : ENOSPC);
    data += n;
    count -= static_cast<size_t>(n);
  }
}

void TConfinedFolder::TFileWriter::Finish(uint64_t lastAccessTime, uint64_t lastWriteTime) {
  const timespec times[2] = {ToTimespec(lastAccessTime), ToTimespec(lastWriteTime)};
  // The first error wins over a failing Close. fd_ becomes -1 before any throw, so the destructor
  // closes only the parent and unlinks nothing again.
  int error = FileCalls().SetTimes(fd_, times) != 0 ? errno : 0;
  if (FileCalls().Close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) {
    FileCalls().UnlinkAt(parent_, leaf_.c_str(), 0);
    ThrowNoFollowError("Cannot write file", shown_, error);
  }
}

void TConfinedFolder::WriteSymlink(const std::string& relative, const std::string& target,
                                   uint64_t lastAccessTime, uint64_t lastWriteTime) {
  const std::string shown = path_ + relative;
  std::string fault =
      SymlinkTargetFault(static_cast<int64_t>(target.size()), target.find('\0') != target.npos);
  if (!fault.empty()) {
    fault[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(fault[0])));
    throw Exception(Format("Cannot create symbolic link \"%s\". %s", shown.c_str(), fault.c_str()));
  }
  std::string leaf;
  const int parent = OpenParent(relative, leaf);
  ClearPlace(parent, leaf, relative);
  if (FileCalls().SymlinkAt(target.c_str(), parent, leaf.c_str()) != 0)
    ThrowNoFollowError("Cannot create symbolic link", shown, errno);
  const timespec times[2] = {ToTimespec(lastAccessTime), ToTimespec(lastWriteTime)};
  // AT_SYMLINK_NOFOLLOW sets the times of the link itself, not of what it points to.
  if (FileCalls().SetTimesAt(parent, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ThrowNoFollowError("Cannot set the times of", shown, errno);
}

}  // namespace pellmor
