#include "scan/SettledFolders.h"

namespace pellmor {

bool TSettledFolders::Holds(const std::string& prefix, const TFolderObject& folder, int32_t base,
                            int32_t basePrevious) const {
  const auto found = folders_.find(prefix);
  if (found == folders_.end()) return false;
  const TSettled& settled = found->second;
  return (settled.Base == base || settled.Base == basePrevious) &&
         folder.ListingUnchangedSince <= settled.Refresh && folder.Files.Count() == settled.Files;
}

void TSettledFolders::Settle(const std::string& prefix, const TFolderObject& folder, int32_t base,
                             uint64_t refresh) {
  folders_[prefix] = TSettled{base, refresh, folder.Files.Count()};
}

void TSettledFolders::ForgetFolderOf(const std::string& name) {
  const size_t end = name.rfind('\\');
  Forget(end == std::string::npos ? std::string() : name.substr(0, end + 1));
}

}  // namespace pellmor
