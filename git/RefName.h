// Names of Git references as a user gives them to the tool: which of them Git
// would take for a reference below refs/ (refs/heads/main).
#pragma once

#include <string>

namespace pellmor {

// Whether name is a full reference name below refs/ that Git accepts
// (git check-ref-format's rules: no "..", no blank or control byte, no
// component starting with '.' or ending in ".lock", ...).
bool IsFullRefName(const std::string& name);

}  // namespace pellmor
