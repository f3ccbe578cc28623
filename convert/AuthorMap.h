// The map of authors a conversion applies (`quarv convert --authors FILE`):
// each line "Name <e-mail> = New Name <new e-mail>", the source as Git has
// the commit's author, the destination what the revision records. The map a
// store was converted with is kept in it (.Quarv/Authors.txt, the same
// form), so that later runs, the matching of revisions to commits and
// `quarv verify --git` apply it without being told again.
#pragma once

#include <git2.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pellmor {

class TAuthorMap {
 public:
  struct TPerson {
    std::string Name;
    std::string Email;
  };

  // The map in the file at path. Lines are "source = destination"; blank
  // lines and lines starting with '#' are passed over; a later line for the
  // same source wins, and warnings (when given) gets "<path>: line N maps
  // '<source>' again (line M did too); line N holds.". Raises "Cannot read
  // the authors map '<path>': line N is not 'Name <e-mail> = Name <e-mail>'"
  // for a line it cannot read, and the file layer's errors.
  static TAuthorMap Load(const std::string& path, std::vector<std::string>* warnings = nullptr);
  // What the repository's own .mailmap (and mailmap.file) makes of each of
  // the authors "name <email>" given: one line each for those it changes.
  // Raises "Cannot read the .mailmap of the Git repository: <libgit2 text>".
  static TAuthorMap FromMailmap(git_repository* repository, const std::vector<TPerson>& authors);
  // The map a store keeps (none when the store keeps no map file).
  static TAuthorMap OfStore(const std::string& folder);
  // Writes the map into the store of folder (ending in '/').
  void SaveToStore(const std::string& folder) const;

  bool Empty() const { return map_.empty(); }
  // Adds the lines of other; where both name an author, other's holds.
  void Merge(const TAuthorMap& other);
  // What the revision of a commit by name and email records: the mapped
  // person, or the commit's own when the map does not name it.
  TPerson Apply(const std::string& name, const std::string& email) const;
  // Whether the map names the commit author "name <email>".
  bool Names(const std::string& name, const std::string& email) const;
  // The map as its file holds it: one line each, sorted by source.
  std::vector<std::string> Lines() const;

  bool operator==(const TAuthorMap& other) const { return Lines() == other.Lines(); }

 private:
  std::map<std::string, TPerson> map_;  // by "Name <e-mail>" as Git has it
};

// "Name <email>", as Git shows an author.
std::string PersonText(const std::string& name, const std::string& email);

}  // namespace pellmor
