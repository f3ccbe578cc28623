// `quarv ls FOLDER [REV] [--all] [--json]`: the files of one revision, one a
// line, read from the container headers and entry records alone (and the
// 4-byte length of each file's content block, never its bytes). Names have
// '/' between folders (NameForms.h); text lines quote them as QuoteName does
// (a name with a line break stays on its line) and line up their columns by
// the terminal columns each name takes; JSON keeps them exact otherwise.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace pellmor {

class TMyFile;

struct TLsOptions {
  std::string Folder;    // the working folder that holds .Quarv
  int32_t Revision = 0;  // 0: the newest
  bool All = false;      // deleted entries too
  bool Json = false;     // a JSON array instead of text lines
};

// Adds the "ls" command to the tool.
void RegisterLsCommand(CLI::App& app);

// Writes the listing to out. Raises the reader's errors (no store, no such
// revision, a missing or damaged container).
void RunLs(const TLsOptions& options, std::ostream& out);

// The words ls and the JSON output use for what happened to an entry:
// "deleted" for a deleted one, else its ChangeKind: "none", "modified",
// "added", "unchanged", or "kind N" for a value the program does not write.
std::string ChangeKindText(const TMyFile& entry);

}  // namespace pellmor
