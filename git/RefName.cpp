#include "git/RefName.h"

#include <git2.h>

#include <cstring>

#include "git/uGitLibrary.h"

namespace pellmor {

bool IsFullRefName(const std::string& name) {
  // A NUL byte would end the name libgit2 is given before its end.
  if (name.rfind("refs/", 0) != 0 || std::memchr(name.data(), '\0', name.size()) != nullptr)
    return false;
  LoadGitLibrary();
  int valid = 0;
  return git_reference_name_is_valid(&valid, name.c_str()) == 0 && valid != 0;
}

}  // namespace pellmor
