/*
 * Compares a commit's tree with the working folder around a checkout by sorting each path, on both
 * sides, into one shared kind that can be compared directly. TreeKind gets the kind from the tree
 * entry's file mode. DiskKind gets it from the disk entry, but only after each folder above the
 * path proves to be a real folder. RefuseLinksInTheWay runs before the checkout; ConfirmCheckout
 * and ForeignChanges run after it against the same tree. Each public function keeps its own folder
 * cache for the length of one call.
 */
#include "git/CheckoutConfirmation.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "git/uGitLibrary.h"

namespace pellmor {

namespace {

// TreeKind never yields Other; only DiskKind reports special files that way.
enum class TKind { Nothing, File, Executable, Link, Folder, Other };

const char* KindText(TKind kind) {
  switch (kind) {
    case TKind::Nothing:
      return "nothing";
    case TKind::File:
      return "a file";
    case TKind::Executable:
      return "an executable file";
    case TKind::Link:
      return "a symbolic link";
    case TKind::Folder:
      return "a folder";
    case TKind::Other:
      return "a special file";
  }
  return "";
}

// What tree holds at path; none for a submodule, which a checkout does not fill.
std::optional<TKind> TreeKind(const git_tree* tree, const std::string& path,
                              const std::string& shortId) {
  git_tree_entry* raw = nullptr;
  const int result = git_tree_entry_bypath(&raw, tree, path.c_str());
  // The entry is wrapped before the result is checked, so it is freed on every way out; when raw
  // stays null the deleter is not called.
  const std::unique_ptr<git_tree_entry, decltype(&git_tree_entry_free)> entry(raw,
                                                                              git_tree_entry_free);
  if (result == GIT_ENOTFOUND) return TKind::Nothing;
  if (result != 0)
    throw Exception(Format("Cannot read the tree of commit %s. %s", shortId.c_str(),
                           GitErrorText(result).c_str()));
  switch (git_tree_entry_filemode(entry.get())) {
    case GIT_FILEMODE_BLOB_EXECUTABLE:
      return TKind::Executable;
    case GIT_FILEMODE_LINK:
      return TKind::Link;
    case GIT_FILEMODE_TREE:
      return TKind::Folder;
    case GIT_FILEMODE_COMMIT:
      return std::nullopt;
    // Plain blobs and any mode not listed above count as File.
    default:
      return TKind::File;
  }
}

// What the working folder holds at path, reached only through real folders.
// folders: whether each folder path is a real folder, as found.
TKind DiskKind(const std::string& folder, const std::string& path,
               std::unordered_map<std::string, bool>& folders) {
  TEntryInfo info;
  // For "a/b/c" this looks up "a" and then "a/b".
  for (std::string::size_type slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // Without a trailing '/', which would make the look-up follow a link.
    const std::string above = path.substr(0, slash);
    // The entry is stored as false before the look-up, so a failed read caches "not a folder", and
    // sibling paths under the same folder read it only once.
    auto [known, added] = folders.try_emplace(above, false);
    if (added)
      known->second = ReadEntryInfo(folder + above, info) && info.Type == EntryType::Folder;
    // A folder above the path that is missing, a file or a link makes the path unreachable, so it
    // counts as holding nothing.
    if (!known->second) return TKind::Nothing;
  }
  if (!ReadEntryInfo(folder + path, info)) return TKind::Nothing;
  switch (info.Type) {
    case EntryType::File:
      return (info.Attributes & kAttrArchive) != 0 ? TKind::Executable : TKind::File;
    case EntryType::Link:
      return TKind::Link;
    case EntryType::Folder:
      return TKind::Folder;
    case EntryType::Special:
      return TKind::Other;
  }
  return TKind::Other;
}

}  // namespace

void RefuseLinksInTheWay(const std::string& folder, const git_tree* tree,
                         const std::vector<std::string>& paths, const std::string& shortId) {
  const std::unordered_set<std::string> replaced(paths.begin(), paths.end());
  std::unordered_set<std::string> checked;  // folders above a path, found harmless
  TEntryInfo info;
  for (const std::string& path : paths) {
    for (std::string::size_type slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string above = path.substr(0, slash);
      // A folder is looked at once across all paths, including when it was skipped as harmless.
      if (!checked.insert(above).second) continue;
      if (replaced.count(above) != 0 || !ReadEntryInfo(folder + above, info) ||
          info.Type != EntryType::Link)
        continue;
      // A submodule (nullopt) also differs from Nothing, so it is reported as a write.
      const bool writes = TreeKind(tree, path, shortId) != TKind::Nothing;
      throw Exception(
          Format("Cannot check out commit %s. The working folder holds a symbolic "
                 "link at '%s', through which the checkout would %s '%s'",
                 shortId.c_str(), above.c_str(), writes ? "write" : "remove", path.c_str()));
    }
  }
}

void ConfirmCheckout(const std::string& folder, const git_tree* tree,
                     const std::vector<std::string>& paths, const std::string& shortId) {
  // Shared across paths, so a folder above many paths is read once.
  std::unordered_map<std::string, bool> folders;
  for (const std::string& path : paths) {
    const std::optional<TKind> expected = TreeKind(tree, path, shortId);
    if (!expected) continue;
    TKind found = DiskKind(folder, path, folders);
    // For example, when the tree holds nothing at "lib" and the disk still has a folder "lib" of
    // untracked files, the check passes.
    if (*expected == TKind::Nothing && found == TKind::Folder) found = TKind::Nothing;
    // Stops at the first mismatch; later paths go unchecked.
    if (found != *expected)
      throw Exception(Format(
          "After checking out commit %s the working folder holds %s at '%s' where the commit "
          "holds %s",
          shortId.c_str(), KindText(found), path.c_str(), KindText(*expected)));
  }
}

std::vector<std::string> ForeignChanges(const std::string& folder, const git_tree* tree,
                                        const std::vector<std::string>& checkedOut, bool whole,
                                        const std::vector<std::string>& changed,
                                        const std::string& shortId) {
  std::unordered_set<std::string> written;
  // When whole is set, written stays empty; the test below short-circuits on !whole before using
  // it.
  if (!whole) written.insert(checkedOut.begin(), checkedOut.end());
  std::unordered_map<std::string, bool> folders;
  std::vector<std::string> foreign;
  for (const std::string& path : changed) {
    const std::optional<TKind> expected = TreeKind(tree, path, shortId);
    if (!expected ||
        (*expected != TKind::File && *expected != TKind::Executable && *expected != TKind::Link))
      continue;
    // For example, with whole false, "x.txt" changed but not in checkedOut, and a file in the
    // tree, it is foreign even if the disk matches; if it is in checkedOut but the disk holds a
    // link where the tree holds a file, it is foreign too.
    if ((!whole && written.count(path) == 0) || DiskKind(folder, path, folders) != *expected)
      foreign.push_back(path);
  }
  return foreign;
}

}  // namespace pellmor
