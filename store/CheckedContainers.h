// The containers whose bytes a conversion run has checked against their
// digests, each with the stamp its file had then (.Quarv/Checked.txt): a run
// reads again only the bytes of containers whose file changed since, or that
// it never checked, before it appends to the store. The file is a cache of
// this machine's: a copied store (new inodes, new change times) matches none
// of it, and a file that cannot be read is taken as empty.
// docs/store-format.md describes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/Platform.h"

namespace pellmor {

class TCheckedContainers {
 public:
  // The stamps in the file at path; a line that is not well formed gives
  // none. A missing file, one larger than maxLines lines could be, or one
  // that cannot be read gives no stamps at all.
  static TCheckedContainers Load(const std::string& path, size_t maxLines);
  // Replaces the file at path (not waiting for the disk: after a power loss
  // an older file only costs checking again).
  void Save(const std::string& path) const;

  // Whether container `number` was checked while its file had this stamp.
  bool Holds(int32_t number, const TFileStamp& stamp) const;
  void Set(int32_t number, const TFileStamp& stamp);

 private:
  std::map<int32_t, TFileStamp> stamps_;
};

// The stamp of the file at path now; false when nothing is there.
bool StampOf(const std::string& path, TFileStamp& stamp);

}  // namespace pellmor
