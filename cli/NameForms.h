// Names of the store as the tool's users read and type them: with '/'
// between folders, as everywhere on this system, where the store keeps '\'.
// No name is lost: the store refuses a name that holds a backslash of its
// own, so every '\' of a stored name is a separator.
#pragma once

#include <string>

namespace pellmor {

// storeName with '/' between its folders, every other byte as stored (JSON).
std::string SlashedName(const std::string& storeName);

// SlashedName quoted as QuoteName quotes (ShownText.h), for a line of text or
// a message.
std::string ShownName(const std::string& storeName);

// A name as a user typed it, '/' or '\' between folders, in the store's form.
std::string StoreName(const std::string& typedName);

}  // namespace pellmor
