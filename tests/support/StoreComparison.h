// Holds one Quarv store against another field by field, for tests of runs
// that must record exactly what another way of converting records: every
// revision's header, every entry of it (bytes included, read in full) and
// the history's order of containers.
#pragma once

#include <string>

namespace pellmor::test {

// Adds a test failure, naming the revision and entry, for each field in
// which the store in folder (ending in '/') differs from the one in
// expected. Stops at the first revision whose entries do not line up.
void ExpectSameStores(const std::string& expected, const std::string& folder);

}  // namespace pellmor::test
