/*
 * Builds a tree of file and folder nodes from disk listings, leaving out entries that fail the
 * mask or match an ignore pattern, and rebuilds paths by walking the parent chain. ScanFolderTree
 * makes or reuses a root, refreshes the watched listings once, then ScanFolder lists each folder
 * and recurses depth-first. With listings, a folder whose listing stamp has not moved keeps its
 * nodes, and earlier sub-folder nodes are reused by name. Ignore patterns are classified once in
 * SetPattern, so each Matches call needs only one comparison.
 */
#include "scan/uMyFileUtils.h"

#include <locale.h>
#include <wctype.h>

#include <unordered_map>
#include <vector>

#include "foundation/AsciiText.h"
#include "foundation/Platform.h"
#include "foundation/Utf8.h"

namespace pellmor {

namespace {

// Unicode upper-casing that does not depend on the locale the process runs in.
char32_t UpperCodePoint(char32_t cp) {
  // Created once per process; if newlocale fails, the call falls back to towupper, whose result
  // then depends on the process locale.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return static_cast<char32_t>(utf8 ? towupper_l(static_cast<wint_t>(cp), utf8)
                                    : towupper(static_cast<wint_t>(cp)));
}

bool ContainsIgnoringCase(const std::string& name, const std::string& text) {
  std::u32string wideName, wideText;
  // If either string is not well-formed UTF-8, both are compared with ASCII letters upper-cased
  // only.
  if (DecodeUtf8(name, wideName) && DecodeUtf8(text, wideText)) {
    for (char32_t& cp : wideName) cp = UpperCodePoint(cp);
    for (char32_t& cp : wideText) cp = UpperCodePoint(cp);
    return wideName.find(wideText) != std::u32string::npos;
  }
  return UpperCaseAscii(name).find(UpperCaseAscii(text)) != std::string::npos;
}

// '*' matches any run of bytes, '?' any one byte; letters ASCII case-insensitive.
bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  // Backtracking match: on a mismatch after a star, the star absorbs one more name byte and the
  // rest of the mask is retried. Example: name "ab.txt" with mask "*.txt" fails '.' against 'a'
  // and then 'b', moving n to 2, after which ".txt" matches and m ends at 5, the mask size.
  size_t n = 0, m = 0;
  size_t starMask = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || UpperCaseAscii(mask[m]) == UpperCaseAscii(name[n]))) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

void TFileObject::SetName(const std::string& name) { Name = name; }

void TFolderObject::SetName(const std::string& name) {
  // Only one '/' is stripped, so a root path of "/" gets the empty Name.
  if (!name.empty() && name.back() == '/')
    Name = name.substr(0, name.size() - 1);
  else
    Name = name;
}

std::string TFileObject::GetFullPath() const {
  std::vector<const TFileObject*> chain;
  // The chain runs from this node up to the root, so the root's Name leads. Example: root
  // "/home/u", folder "a" and file "b" give "/home/u/a/b".
  for (const TFileObject* node = this; node != nullptr; node = node->Parent) chain.push_back(node);
  std::string path = chain.back()->Name;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) path += '/' + (*it)->Name;
  return path;
}

std::string TFileObject::GetRelativePath() const {
  if (Parent == nullptr) return Name;
  std::vector<const TFileObject*> chain;
  // Stops before the root, so the root's name is left out. The same example gives "a\b".
  for (const TFileObject* node = this; node->Parent != nullptr; node = node->Parent)
    chain.push_back(node);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) path += '\\';
    path += (*it)->Name;
  }
  return path;
}

void TFileIgnoreObject::SetPattern(const std::string& pattern) {
  Pattern = TrimBlanks(pattern);
  MatchKind = mkExact;
  MatchText = Pattern;
  const size_t length = Pattern.size();
  // Patterns "*" and "**" stay exact. "*a*" becomes contains "a", "*.o" becomes ends-with ".o",
  // and "tmp*" becomes starts-with "tmp".
  if (length > 2) {
    const bool leading = Pattern.front() == '*';
    const bool trailing = Pattern.back() == '*';
    if (leading && trailing) {
      MatchKind = mkContains;
      MatchText = Pattern.substr(1, length - 2);
    } else if (leading) {
      MatchKind = mkEndsWith;
      MatchText = Pattern.substr(1);
    } else if (trailing) {
      MatchKind = mkStartsWith;
      MatchText = Pattern.substr(0, length - 1);
    }
  }
  MatchTextLength = static_cast<int32_t>(MatchText.size());
}

bool TFileIgnoreObject::Matches(const std::string& name) const {
  const size_t length = MatchText.size();
  switch (MatchKind) {
    case mkExact:
      return SameNameAscii(name, MatchText);
    case mkEndsWith:
      // The size check comes first, so substr never starts past the end.
      return name.size() >= length &&
             SameNameAscii(std::string_view(name).substr(name.size() - length), MatchText);
    case mkStartsWith:
      return name.size() >= length &&
             SameNameAscii(std::string_view(name).substr(0, length), MatchText);
    case mkContains:
      return ContainsIgnoringCase(name, MatchText);
  }
  // Reached only for a MatchKind outside the four listed values.
  return false;
}

TFileIgnoreObject* TFileIgnoreList::AddPattern(const std::string& pattern) {
  if (TrimBlanks(pattern).empty()) return nullptr;
  return Add(std::make_unique<TFileIgnoreObject>(pattern));
}

TFileIgnoreObject* TFileIgnoreList::AddTopPattern(const std::string& pattern) {
  TFileIgnoreObject* added = AddPattern(pattern);
  if (added != nullptr) added->TopOnly = true;
  return added;
}

bool TFileIgnoreList::MatchesAny(const std::string& name, bool atTop) const {
  for (const auto& pattern : *this)
    if ((atTop || !pattern->TopOnly) && pattern->Matches(name)) return true;
  return false;
}

std::unique_ptr<TFolderObject> ScanFolderTree(const std::string& path, const std::string& mask,
                                              bool recursive, const TFileIgnoreList* ignoreList,
                                              TWatchedListings* listings,
                                              std::unique_ptr<TFolderObject> earlier) {
  auto root = std::make_unique<TFolderObject>();
  root->SetName(path);
  // The earlier tree is reused only with listings, as a root, and under the same name. Otherwise
  // it is destroyed on return.
  if (earlier != nullptr && listings != nullptr && earlier->Parent == nullptr &&
      earlier->Name == root->Name)
    root = std::move(earlier);
  // Refreshing before any listing means the changes reported since the last scan are taken in
  // first.
  if (listings != nullptr) listings->Refresh();
  ScanFolder(*root, mask, recursive, ignoreList, listings);
  return root;
}

void ScanFolder(TFolderObject& folder, const std::string& mask, bool recursive,
                const TFileIgnoreList* ignoreList, TWatchedListings* listings) {
  std::vector<TFolderEntry> scratch;
  const std::vector<uint64_t>* unchangedSince = nullptr;
  // The root "/" has the empty Name; listing Name + '/' covers it too.
  const std::string path = folder.GetFullPath() + '/';
  // Saved before List overwrites ListingUnchangedSince through its last argument; the check below
  // compares the two values.
  const uint64_t nodesUnchangedSince = folder.ListingUnchangedSince;  // of the nodes it holds
  const std::vector<TFolderEntry>* entries =
      listings != nullptr
          ? listings->List(path, scratch, &unchangedSince, &folder.ListingUnchangedSince)
          : (ListFolder(path, scratch) ? &scratch : nullptr);
  // Requires a listing to exist and both the old and the new stamp to be watched and equal.
  if (listings != nullptr && entries != nullptr && nodesUnchangedSince != kNotWatched &&
      folder.ListingUnchangedSince == nodesUnchangedSince) {
    // The listing has not changed since the folder's nodes were made from
    // it: they stand as they are, and only the sub-folders are looked at.
    if (recursive)
      for (const auto& sub : folder.Folders)
        ScanFolder(*static_cast<TFolderObject*>(sub.get()), mask, recursive, ignoreList, listings);
    return;
  }
  // The sub-folder nodes of an earlier scan, by name: one that is still a
  // folder keeps what it holds, for its own listing to vouch for.
  std::unordered_map<std::string, std::unique_ptr<TFileObject>> earlier;
  // Sub-folder nodes are detached into the map from the end. Any not met again in this listing are
  // destroyed when the map goes out of scope.
  if (listings != nullptr && recursive)
    for (int i = folder.Folders.Count() - 1; i >= 0; --i) {
      std::unique_ptr<TFileObject> sub = folder.Folders.Detach(i);
      earlier[sub->Name] = std::move(sub);
    }
  folder.Files.Clear();
  folder.Folders.Clear();
  // A failed or missing listing leaves the folder empty and marks it unwatched, so the next scan
  // cannot keep its nodes.
  if (entries == nullptr) {
    folder.ListingUnchangedSince = kNotWatched;
    return;
  }
  for (size_t i = 0; i < entries->size(); ++i) {
    const TFolderEntry& entry = (*entries)[i];
    // The mask and the ignore list apply to folders too, so a left-out folder is never descended.
    if (!MatchesMask(entry.Name, mask)) continue;
    if (ignoreList != nullptr && ignoreList->MatchesAny(entry.Name, folder.Parent == nullptr))
      continue;
    TFileObject* node;
    TFolderObject* subFolder = nullptr;
    if (entry.Info.Attributes & kAttrDirectory) {
      std::unique_ptr<TFolderObject> made;
      // A reused node keeps its Files, Folders and ListingUnchangedSince, so its own ScanFolder
      // call can keep them when its listing is unchanged.
      if (const auto kept = earlier.find(entry.Name); kept != earlier.end())
        made.reset(static_cast<TFolderObject*>(kept->second.release()));
      else
        made = std::make_unique<TFolderObject>(&folder);
      node = subFolder = folder.Folders.Add(std::move(made));
    } else {
      node = folder.Files.Add(std::make_unique<TFileObject>(&folder));
    }
    node->SetName(entry.Name);
    node->Attributes = entry.Info.Attributes;
    node->CreationTime = entry.Info.CreationTime;
    node->LastAccessTime = entry.Info.LastAccessTime;
    node->LastWriteTime = entry.Info.LastWriteTime;
    node->Stamp = entry.Info.Stamp;
    // Indexed by the entry's position in the listing, not by the node count, because skipped
    // entries leave gaps.
    node->UnchangedSince = unchangedSince != nullptr ? (*unchangedSince)[i] : kNotWatched;
    // Depth-first: each sub-folder is scanned completely before the next entry is handled.
    if (recursive && subFolder != nullptr)
      ScanFolder(*subFolder, mask, recursive, ignoreList, listings);
  }
}

}  // namespace pellmor
