/*
 * Records, by store-form folder prefix, which folders a comparison found settled. Settle stores
 * the revision, the refresh counter, the file count and the sorted unproven names. Holds checks a
 * fresh listing against that record and returns a pointer into the map, which stays valid only
 * until the record is changed or erased. ForgetFolderOf drops the record when a staged change
 * touches a file that the record did not leave unproven.
 */
#include "scan/SettledFolders.h"

#include <algorithm>

namespace pellmor {

const std::vector<std::string>* TSettledFolders::Holds(const std::string& prefix,
                                                       const TFolderObject& folder, int32_t base,
                                                       int32_t basePrevious) const {
  const auto found = folders_.find(prefix);
  if (found == folders_.end()) return nullptr;
  const TSettled& settled = found->second;
  const bool holds = (settled.Base == base || settled.Base == basePrevious) &&
                     folder.ListingUnchangedSince <= settled.Refresh &&
                     folder.Files.Count() == settled.Files;
  return holds ? &settled.Unproven : nullptr;
}

void TSettledFolders::Settle(const std::string& prefix, const TFolderObject& folder, int32_t base,
                             uint64_t refresh, std::vector<std::string> unproven) {
  // Sorted, so that a staged change's name is looked up, not searched for:
  // a commit may change every file of a large folder.
  std::sort(unproven.begin(), unproven.end());
  folders_[prefix] = TSettled{base, refresh, folder.Files.Count(), std::move(unproven)};
}

void TSettledFolders::ForgetFolderOf(const std::string& name) {
  const size_t end = name.rfind('\\');
  const size_t leaf = end == std::string::npos ? 0 : end + 1;
  const auto found = folders_.find(name.substr(0, leaf));
  if (found == folders_.end()) return;
  const std::vector<std::string>& unproven = found->second.Unproven;
  // binary_search relies on the order that Settle gave the list.
  if (!std::binary_search(unproven.begin(), unproven.end(), name.substr(leaf)))
    folders_.erase(found);
}

}  // namespace pellmor
