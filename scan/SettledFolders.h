// The folders a conversion run's comparison found settled: every file of the
// folder matched its entry of the revision compared against by its kept
// digest, and the folder's watched listing vouched for it. While nothing
// changes in such a folder, the next comparison passes over it without a
// lookup per file (what costs a commit then follows what it changed).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "scan/uMyFileUtils.h"

namespace pellmor {

// Kept across the change loaders of one run, beside its TWorkingDigestCache
// and TWatchedListings. Sound while every revision recorded between two
// comparisons comes from the changes the first of them staged, which forget
// their folders (ForgetFolderOf) unless the settling left those very files
// unproven. A folder where a commit changed a few files is settled but for
// them: the next comparison proves just those against the revision that
// recorded them, where it would otherwise look every file of the folder up
// again. Used by one thread.
class TSettledFolders {
 public:
  // Whether the folder (its store-form prefix, "" for the top, else ending
  // with '\'), as the scan just listed it, is the one found settled against
  // revision base or the one before it, and no change of its listing was
  // reported since: then the names (file.txt, in the folder, sorted) of its
  // files that the settling left unproven (none when settled whole), which
  // hold only once each is proven against base; else nullptr.
  const std::vector<std::string>* Holds(const std::string& prefix, const TFolderObject& folder,
                                        int32_t base, int32_t basePrevious) const;
  // The folder, listed as the watch vouched after Refresh refresh, is settled
  // against revision base, but for the files named unproven (file.txt, in
  // the folder): those the comparison read, whose new state a revision
  // recorded next takes.
  void Settle(const std::string& prefix, const TFolderObject& folder, int32_t base,
              uint64_t refresh, std::vector<std::string> unproven = {});
  // A change of the store name (sub\file.txt) is staged: its folder is not
  // settled, unless the settling left that file unproven.
  void ForgetFolderOf(const std::string& name);
  // The folder is not settled.
  void Forget(const std::string& prefix) { folders_.erase(prefix); }
  size_t Count() const { return folders_.size(); }

 private:
  struct TSettled {
    int32_t Base = 0;
    uint64_t Refresh = 0;
    int Files = 0;
    std::vector<std::string> Unproven;
  };
  std::unordered_map<std::string, TSettled> folders_;  // by prefix
};

}  // namespace pellmor
