// The file map of a conversion (`quarv convert --filemap FILE`): which files
// of the working folder go into the revisions, and under which names. Its
// lines are "include PATH", "exclude PATH" and "rename FROM TO"; a path
// covers itself and everything below it, "." the whole folder, and of the
// rules that cover a file the one with the longest path decides. The map a
// store was converted with is kept in it (.Quarv/FileMap.txt, the same
// form), so that later runs and `quarv verify --git` apply it unasked.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "scan/uMyFileUtils.h"

namespace pellmor {

class TFileMap {
 public:
  // The map in the file at path. Blank lines and what follows a '#' that
  // starts a word are passed over; a path holding blanks, '#' or quotes is
  // written in double quotes ("\"" and "\\" inside). A later rename of the
  // same path wins, and warnings (when given) gets "<path>: line N renames
  // '<from>' again (line M did too); line N holds.". Raises "Cannot read the
  // file map '<path>': line N ..." naming what is wrong with the line, and
  // the file layer's errors.
  static TFileMap Load(const std::string& path, std::vector<std::string>* warnings = nullptr);
  // The map a store keeps (none when the store keeps no map file).
  static TFileMap OfStore(const std::string& folder);
  // Writes the map into the store of folder (ending in '/').
  void SaveToStore(const std::string& folder) const;

  bool Empty() const { return includes_.empty() && excludes_.empty() && renames_.empty(); }
  // The name a file of the working folder is recorded under, both as paths
  // of the folder ('/' between folders), or none when the map leaves the
  // file out. With includes, a file is kept only when an include covers it
  // by a longer path than any exclude that covers it; without, when no
  // exclude covers it. Raises "The file map records '<path>' as '<name>',
  // inside the store's own folder" and "... as the folder itself" for a
  // rename that ends there.
  std::optional<std::string> Map(const std::string& path) const;
  // Every path of the folder that Map records as name (any number of them).
  std::vector<std::string> SourcesOf(const std::string& name) const;
  // The map as its file holds it: includes, excludes, then renames, each
  // sorted by path.
  std::vector<std::string> Lines() const;

  bool operator==(const TFileMap& other) const { return Lines() == other.Lines(); }

 private:
  std::set<std::string> includes_;
  std::set<std::string> excludes_;
  std::map<std::string, std::string> renames_;  // to, by from
};

// A scanned tree as the map names it: the files the map keeps, each under
// its name, in folders made as the names need them (their attributes and
// times are not the disk's). diskPaths gets each kept file's disk path by
// its store name ('\' between folders). Raises "The file map records
// '<path>' and '<path>' both as '<name>', ..." when two files (or a file
// and a folder) would share a name, letter case of ASCII aside.
std::unique_ptr<TFolderObject> MapScannedTree(
    const TFolderObject& root, const TFileMap& map,
    std::unordered_map<std::string, std::string>& diskPaths);

}  // namespace pellmor
