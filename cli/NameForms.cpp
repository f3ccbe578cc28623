/*
 * Converts store names between the store's '\' separators and the '/' users read and type, leaving
 * every other byte as it is; a '\' the user types stays, so either separator reaches the store as
 * '\'.
 */
#include "cli/NameForms.h"

#include <algorithm>

#include "foundation/ShownText.h"

namespace pellmor {

std::string SlashedName(const std::string& storeName) {
  std::string name = storeName;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string ShownName(const std::string& storeName) { return QuoteName(SlashedName(storeName)); }

std::string StoreName(const std::string& typedName) {
  std::string name = typedName;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

}  // namespace pellmor
