#include "git/uGitWorkingFolder.h"

#include <cerrno>
#include <vector>

#include "foundation/AsciiText.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/TextLines.h"

namespace pellmor {

std::string RepositoryFolder(const std::string& pathText) {
  return IncludeTrailingDelimiter(TrimBlanks(pathText));
}

bool HasGitFolder(const std::string& folder) { return DirectoryExists(folder + ".git"); }

std::string NoRepositoryReason(const std::string& folder) {
  if (!DirectoryExists(folder)) return Format("There is no folder '%s'.", folder.c_str());
  if (FileExists(folder + ".git"))
    return Format(
        "'%s' has a .git file, not a .git folder (a linked work tree or a submodule): open the "
        "repository's main working folder.",
        folder.c_str());
  // A bare repository holds what a .git folder would, at its top.
  if (DirectoryExists(folder + "objects") && DirectoryExists(folder + "refs") &&
      FileExists(folder + "HEAD"))
    return Format("'%s' is a bare Git repository: it has no working folder to convert.",
                  folder.c_str());
  return Format("'%s' holds no .git folder.", folder.c_str());
}

std::string NoRepositoryText(const std::string& folder) {
  return std::string(kGitRepositoryNotFound) + " " + NoRepositoryReason(folder);
}

void ExcludeFromGit(const std::string& folder, const std::string& name) {
  const std::string path = folder + ".git/info/exclude";
  // Read as a file (through a link, when it is one); written anew beside it
  // and renamed over it, so that a crash or a full disk never leaves the
  // user's lines cut short, and a link in its place is replaced, never
  // written through.
  std::vector<std::string> lines;
  if (FileExists(path)) lines = ReadTextFile(path);
  bool listed = false;
  for (const std::string& line : lines)
    if (SameNameAscii(line, name)) listed = true;
  if (!listed) lines.push_back(name);
  // Without its folder the exclude file itself is what cannot be created.
  if (!DirectoryExists(folder + ".git/info")) ThrowSystemError("Cannot create file", path, ENOENT);
  WriteTextFile(path, lines);
}

}  // namespace pellmor
