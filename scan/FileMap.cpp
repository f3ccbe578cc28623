#include "scan/FileMap.h"

#include "foundation/AsciiText.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "foundation/TextLines.h"
#include "store/StoreLayout.h"

namespace pellmor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of a line: blanks between them, a double-quoted word taken as it
// stands ("\"" and "\\" inside), a '#' that starts a word ending the line.
// False for a quote left open.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return true;
    std::string word;
    if (line[i] == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return false;
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
          ++i;
        word += line[i];
      }
      ++i;
      if (i < line.size() && !IsBlank(line[i])) return false;
    } else {
      while (i < line.size() && !IsBlank(line[i])) word += line[i++];
    }
    words.push_back(std::move(word));
  }
}

// A path as the map's file holds it: quoted when it would not read back as one word.
std::string WrittenPath(const std::string& path) {
  if (!path.empty() && path.find_first_of(" \t\r\"\\#") == std::string::npos) return path;
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// The path without trailing slashes, or "" when it is not a path inside the
// folder: absolute, empty, with an empty, "." or ".." part (other than "."
// alone, the folder itself) or a backslash.
std::string FolderPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == ".") return path;
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return "";
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return "";
    if (end == std::string::npos) return path;
    start = end + 1;
  }
}

// How specific a rule's path is when it covers path: its length ("." the
// least of all), or -1 when it does not cover it.
int Covers(const std::string& rule, const std::string& path) {
  if (rule == ".") return 0;
  if (path.size() < rule.size() || path.compare(0, rule.size(), rule) != 0) return -1;
  if (path.size() > rule.size() && path[rule.size()] != '/') return -1;
  return static_cast<int>(rule.size());
}

int LongestCover(const std::set<std::string>& rules, const std::string& path) {
  int longest = -1;
  for (const std::string& rule : rules) longest = std::max(longest, Covers(rule, path));
  return longest;
}

// The first part of a path ('/' between folders).
std::string_view FirstPart(const std::string& path) {
  return std::string_view(path).substr(0, path.find('/'));
}

}  // namespace

TFileMap TFileMap::Load(const std::string& path, std::vector<std::string>* warnings) {
  TFileMap map;
  std::map<std::string, size_t> renamedOn;  // the line each path was last renamed on
  const std::vector<std::string> lines = ReadTextFile(path);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto fail = [&](const std::string& what) {
      return Exception(
          Format("Cannot read the file map '%s': line %zu %s", path.c_str(), i + 1, what.c_str()));
    };
    std::vector<std::string> words;
    if (!SplitWords(lines[i], words))
      throw fail("quotes a path badly (a quote left open, or text right after it closes)");
    if (words.empty()) continue;
    const std::string& rule = words[0];
    const size_t paths = rule == "rename" ? 2 : (rule == "include" || rule == "exclude") ? 1 : 0;
    if (paths == 0 || words.size() != paths + 1)
      throw fail("is not 'include PATH', 'exclude PATH' or 'rename FROM TO'");
    std::vector<std::string> checked;
    for (size_t w = 1; w < words.size(); ++w) {
      checked.push_back(FolderPath(words[w]));
      if (checked.back().empty())
        throw fail(Format("names '%s', which is not a path inside the repository",
                          QuoteName(words[w]).c_str()));
    }
    if (rule == "include") {
      map.includes_.insert(checked[0]);
    } else if (rule == "exclude") {
      map.excludes_.insert(checked[0]);
    } else {
      if (SameNameAscii(FirstPart(checked[1]), kStoreFolderName))
        throw fail(Format("renames into '%s', the store's own folder", kStoreFolderName));
      if (const auto earlier = renamedOn.find(checked[0]);
          earlier != renamedOn.end() && warnings != nullptr)
        warnings->push_back(
            Format("%s: line %zu renames '%s' again (line %zu did too); line %zu "
                   "holds.",
                   path.c_str(), i + 1, QuoteName(checked[0]).c_str(), earlier->second, i + 1));
      renamedOn[checked[0]] = i + 1;
      map.renames_[checked[0]] = checked[1];
    }
  }
  return map;
}

TFileMap TFileMap::OfStore(const std::string& folder) {
  const std::string path = TStoreLayout(folder).FileMapFileName();
  return FileExists(path) ? Load(path) : TFileMap();
}

void TFileMap::SaveToStore(const std::string& folder) const {
  WriteTextFile(TStoreLayout(folder).FileMapFileName(), Lines());
}

std::optional<std::string> TFileMap::Map(const std::string& path) const {
  const int excluded = LongestCover(excludes_, path);
  if (includes_.empty() ? excluded >= 0 : LongestCover(includes_, path) <= excluded)
    return std::nullopt;
  const std::pair<const std::string, std::string>* rename = nullptr;
  int longest = -1;
  for (const auto& entry : renames_)
    if (const int cover = Covers(entry.first, path); cover > longest) {
      longest = cover;
      rename = &entry;
    }
  if (rename == nullptr) return path;
  const auto& [from, to] = *rename;
  // What lies below `from`, with its leading '/' ("" for `from` itself).
  const std::string rest = from == "." ? '/' + path : path.substr(from.size());
  const std::string name = to == "." ? rest.substr(rest.empty() ? 0 : 1) : to + rest;
  if (name.empty())
    throw Exception(Format("The file map records '%s' as the folder itself ('rename %s .')",
                           path.c_str(), WrittenPath(from).c_str()));
  if (SameNameAscii(FirstPart(name), kStoreFolderName))
    throw Exception(Format("The file map records '%s' as '%s', inside the store's own folder",
                           path.c_str(), name.c_str()));
  return name;
}

std::vector<std::string> TFileMap::SourcesOf(const std::string& name) const {
  std::set<std::string> candidates{name};
  for (const auto& [from, to] : renames_) {
    std::string rest;  // name below `to`, with its leading '/', or "" for `to` itself
    if (to == ".")
      rest = '/' + name;
    else if (const int cover = Covers(to, name); cover >= 0)
      rest = name.substr(to.size());
    else
      continue;
    candidates.insert(from == "." ? rest.substr(rest.empty() ? 0 : 1) : from + rest);
  }
  std::vector<std::string> sources;
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    std::optional<std::string> mapped;
    try {
      mapped = Map(candidate);
    } catch (const Exception&) {
      continue;  // a path the map cannot record is no source of anything
    }
    if (mapped && *mapped == name) sources.push_back(candidate);
  }
  return sources;
}

std::vector<std::string> TFileMap::Lines() const {
  std::vector<std::string> lines;
  for (const std::string& path : includes_) lines.push_back("include " + WrittenPath(path));
  for (const std::string& path : excludes_) lines.push_back("exclude " + WrittenPath(path));
  for (const auto& [from, to] : renames_)
    lines.push_back("rename " + WrittenPath(from) + ' ' + WrittenPath(to));
  return lines;
}

namespace {

// Builds the mapped tree: each folder's entries by upper-case name while it
// is built (the scan's order), with the disk path of the file that made each.
class TMappedTree {
 public:
  TMappedTree(const TFolderObject& root, const TFileMap& map,
              std::unordered_map<std::string, std::string>& diskPaths)
      : map_(map), diskPaths_(diskPaths), root_(std::make_unique<TFolderObject>()) {
    root_->SetName(root.Name);
    root_->Attributes = kAttrDirectory;
    Walk(root, "");
    Order(*root_);
  }

  std::unique_ptr<TFolderObject> Take() { return std::move(root_); }

 private:
  struct TMade {
    TFileObject* Node;
    std::string DiskPath;  // of the file that made it, relative to the root
  };

  void Walk(const TFolderObject& folder, const std::string& prefix) {
    for (const auto& file : folder.Files) {
      const std::string path = prefix + file->Name;
      if (const std::optional<std::string> name = map_.Map(path)) Place(*file, path, *name);
    }
    for (const auto& sub : folder.Folders)
      Walk(*static_cast<const TFolderObject*>(sub.get()), prefix + sub->Name + '/');
  }

  // Puts a copy of the file at name, making the folders above it.
  void Place(const TFileObject& file, const std::string& path, const std::string& name) {
    TFolderObject* folder = root_.get();
    std::string storeName;
    size_t start = 0;
    while (true) {
      const size_t end = name.find('/', start);
      const std::string part = name.substr(start, end - start);
      const bool last = end == std::string::npos;
      storeName += part;
      auto& made = made_[folder];
      const auto [at, added] = made.try_emplace(UpperCaseAscii(part));
      if (added) {
        at->second.DiskPath = path;
        if (last) {
          TFileObject* copy = folder->Files.Add(std::make_unique<TFileObject>(folder));
          copy->SetName(part);
          copy->Attributes = file.Attributes;
          copy->CreationTime = file.CreationTime;
          copy->LastAccessTime = file.LastAccessTime;
          copy->LastWriteTime = file.LastWriteTime;
          copy->Stamp = file.Stamp;
          copy->UnchangedSince = file.UnchangedSince;
          at->second.Node = copy;
          diskPaths_[storeName] = file.GetFullPath();
          return;
        }
        TFolderObject* sub = folder->Folders.Add(std::make_unique<TFolderObject>(folder));
        sub->SetName(part);
        sub->Attributes = kAttrDirectory;
        at->second.Node = sub;
      } else if (last || at->second.Node->Name != part ||
                 !(at->second.Node->Attributes & kAttrDirectory)) {
        throw Exception(
            Format("The file map records '%s' and '%s' both as '%s', which the store cannot keep "
                   "apart, so nothing is recorded. Leave one of them out or rename it elsewhere.",
                   at->second.DiskPath.c_str(), path.c_str(), name.substr(0, end).c_str()));
      }
      folder = static_cast<TFolderObject*>(at->second.Node);
      storeName += '\\';
      start = end + 1;
    }
  }

  // The scan's order: each folder's files and folders by upper-case name.
  void Order(TFolderObject& folder) {
    const auto byName = [](const TFileObject& a, const TFileObject& b) {
      return UpperCaseAscii(a.Name) < UpperCaseAscii(b.Name);
    };
    folder.Files.Sort(byName);
    folder.Folders.Sort(byName);
    for (int i = 0; i < folder.Folders.Count(); ++i) Order(*folder.Folders[i]);
  }

  const TFileMap& map_;
  std::unordered_map<std::string, std::string>& diskPaths_;
  std::unique_ptr<TFolderObject> root_;
  std::unordered_map<const TFolderObject*, std::unordered_map<std::string, TMade>> made_;
};

}  // namespace

std::unique_ptr<TFolderObject> MapScannedTree(
    const TFolderObject& root, const TFileMap& map,
    std::unordered_map<std::string, std::string>& diskPaths) {
  diskPaths.clear();
  return TMappedTree(root, map, diskPaths).Take();
}

}  // namespace pellmor
