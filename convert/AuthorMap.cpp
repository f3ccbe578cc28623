/*
 * Reads, builds, merges and writes the map from a commit author's "Name <e-mail>" to the person
 * the revision records, keyed by the PersonText of the source. Load parses a text file line by
 * line, FromMailmap asks libgit2's mailmap about each given author, and Merge lays one map over
 * another. Apply looks an author up and falls back to the author unchanged, and Lines writes the
 * map back in key order in the form that Load reads.
 */
#include "convert/AuthorMap.h"

#include <memory>

#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "foundation/TextLines.h"
#include "git/uGitLibrary.h"
#include "store/StoreLayout.h"

namespace pellmor {

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // Blank or tab-only text gives ""; otherwise a last non-blank character exists and the slice
  // keeps both ends.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "Name <e-mail>" read into person; false when the text is not of that form.
bool ReadPerson(const std::string& text, TAuthorMap::TPerson& person) {
  if (text.empty()) return false;
  const size_t open = text.find('<');
  if (open == std::string::npos || text.back() != '>' || text.find('>') != text.size() - 1 ||
      text.find('<', open + 1) != std::string::npos)
    return false;
  person.Name = Trimmed(text.substr(0, open));
  // The e-mail is what lies between the brackets, untrimmed: for "A <b>", size 5 and open 2 give
  // length 1, "b". The name may be empty, as in "<b>".
  person.Email = text.substr(open + 1, text.size() - open - 2);
  return true;
}

}  // namespace

std::string PersonText(const std::string& name, const std::string& email) {
  return name + " <" + email + ">";
}

TAuthorMap TAuthorMap::Load(const std::string& path, std::vector<std::string>* warnings) {
  TAuthorMap map;
  std::map<std::string, size_t> lineOf;  // the line each source was last mapped on
  const std::vector<std::string> lines = ReadTextFile(path);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trimmed(lines[i]);
    // Lines are trimmed first, so an indented '#' line is a comment too.
    if (line.empty() || line[0] == '#') continue;
    // The line is split at the first '=', so a source whose name holds '=' cannot be read, while a
    // destination's name can hold one.
    const size_t equals = line.find('=');
    TPerson source, destination;
    if (equals == std::string::npos || !ReadPerson(Trimmed(line.substr(0, equals)), source) ||
        !ReadPerson(Trimmed(line.substr(equals + 1)), destination))
      throw Exception(
          Format("Cannot read the authors map '%s': line %zu is not 'Name <e-mail> = "
                 "Name <e-mail>'",
                 path.c_str(), i + 1));
    // The key is built from the trimmed parts, so spaces around the name do not make a second
    // source.
    const std::string key = PersonText(source.Name, source.Email);
    if (const auto earlier = lineOf.find(key); earlier != lineOf.end() && warnings != nullptr)
      warnings->push_back(Format("%s: line %zu maps '%s' again (line %zu did too); line %zu holds.",
                                 path.c_str(), i + 1, QuoteName(key).c_str(), earlier->second,
                                 i + 1));
    lineOf[key] = i + 1;
    map.map_[key] = destination;
  }
  return map;
}

TAuthorMap TAuthorMap::FromMailmap(git_repository* repository,
                                   const std::vector<TPerson>& authors) {
  git_mailmap* raw = nullptr;
  const int result = git_mailmap_from_repository(&raw, repository);
  // The result is owned before it is checked, so what the call gave back is freed on both paths.
  const std::unique_ptr<git_mailmap, decltype(&git_mailmap_free)> mailmap(raw, git_mailmap_free);
  if (result != 0)
    throw Exception("Cannot read the .mailmap of the Git repository: " + GitErrorText(result));
  TAuthorMap map;
  for (const TPerson& author : authors) {
    const char* name = nullptr;
    const char* email = nullptr;
    // An author that libgit2 cannot resolve gets no line, so Apply keeps that author as is.
    if (git_mailmap_resolve(&name, &email, mailmap.get(), author.Name.c_str(),
                            author.Email.c_str()) != 0)
      continue;
    if (author.Name != name || author.Email != email)
      map.map_[PersonText(author.Name, author.Email)] = TPerson{name, email};
  }
  return map;
}

void TAuthorMap::Merge(const TAuthorMap& other) {
  for (const auto& [source, person] : other.map_) map_[source] = person;
}

TAuthorMap TAuthorMap::OfStore(const std::string& folder) {
  const std::string path = TStoreLayout(folder).AuthorsMapFileName();
  return FileExists(path) ? Load(path) : TAuthorMap();
}

void TAuthorMap::SaveToStore(const std::string& folder) const {
  WriteTextFile(TStoreLayout(folder).AuthorsMapFileName(), Lines());
}

TAuthorMap::TPerson TAuthorMap::Apply(const std::string& name, const std::string& email) const {
  const auto found = map_.find(PersonText(name, email));
  return found != map_.end() ? found->second : TPerson{name, email};
}

bool TAuthorMap::Names(const std::string& name, const std::string& email) const {
  return map_.count(PersonText(name, email)) != 0;
}

std::vector<std::string> TAuthorMap::Lines() const {
  std::vector<std::string> lines;
  for (const auto& [source, person] : map_)
    lines.push_back(source + " = " + PersonText(person.Name, person.Email));
  return lines;
}

}  // namespace pellmor
