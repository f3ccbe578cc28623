// The compressed bytes of contents recorded lately, by their digests: a
// history whose branches are recorded interleaved, oldest commit first,
// stores the same contents again and again as the tree goes back and forth
// between the branches, and compressing them (a revision's costliest step)
// is then done twice, not each time. A content's bytes are kept from the
// second time it is stored, so that a history that seldom stores a content
// again (most) keeps next to none. Bounded by a byte budget; the least
// recently used bytes are dropped first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/Streams.h"
#include "foundation/uMyHash.h"

namespace pellmor {

class TPackedContentCache {
 public:
  explicit TPackedContentCache(size_t budget) : budget_(budget) {}

  // The compressed bytes kept for the content of that digest and size, now
  // the most recently used; null when none are kept. Shared: nobody changes
  // them.
  std::shared_ptr<TMemoryStream> Find(const TContentDigest& digest, int64_t size);
  // Keeps a copy of packed as the compressed bytes of the content of that
  // digest and size when the content was put before (as far as the
  // sightings remember); the first time, only notes that it was. Bytes
  // larger than a quarter of the budget are not kept.
  void Put(const TContentDigest& digest, int64_t size, const TMemoryStream& packed);

  // The bytes kept, and kEntryBytes for each content.
  size_t Bytes() const { return bytes_; }
  // What a kept content takes beside its bytes (its map and list nodes), as
  // the budget counts it.
  static constexpr size_t kEntryBytes = 128;
  // How many contents put once the cache remembers (by the first bytes of
  // their digests, one a slot: a later content may take an earlier one's
  // slot). 512 KiB.
  static constexpr size_t kSightings = size_t{1} << 16;

 private:
  struct TKept {
    int64_t Size = 0;  // of the content, as a check beside its digest
    std::shared_ptr<TMemoryStream> Packed;
    std::list<TContentDigest>::iterator Age;  // its place in order_
  };
  using TKeptMap = std::unordered_map<TContentDigest, TKept, TContentDigestHash>;

  // What the budget counts for a content's compressed bytes: their size
  // (a copy holds no more), and kEntryBytes.
  static size_t Counted(const TMemoryStream& packed);
  void Drop(TKeptMap::iterator kept);

  size_t budget_;
  size_t bytes_ = 0;
  TKeptMap kept_;
  std::list<TContentDigest> order_;  // the digests of kept_, least recently used first
  std::vector<size_t> sighted_ = std::vector<size_t>(kSightings);
};

}  // namespace pellmor
