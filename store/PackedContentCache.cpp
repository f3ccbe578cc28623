#include "store/PackedContentCache.h"

namespace pellmor {

std::shared_ptr<TMemoryStream> TPackedContentCache::Find(const TContentDigest& digest,
                                                         int64_t size) {
  const auto kept = kept_.find(digest);
  if (kept == kept_.end() || kept->second.Size != size) return nullptr;
  order_.splice(order_.end(), order_, kept->second.Age);
  return kept->second.Packed;
}

void TPackedContentCache::Put(const TContentDigest& digest, int64_t size,
                              const TMemoryStream& packed) {
  const size_t bytes = Counted(packed);
  if (bytes > budget_ / 4) return;
  const size_t sighting = TContentDigestHash()(digest);
  size_t& slot = sighted_[sighting % kSightings];
  if (slot != sighting) {
    slot = sighting;
    return;
  }
  if (const auto old = kept_.find(digest); old != kept_.end()) Drop(old);
  order_.push_back(digest);
  TKept& kept = kept_[digest];
  kept.Size = size;
  // A copy of the bytes, made here: the compressing thread's buffers come
  // from its own heap, where bytes kept for long would pin the memory its
  // short-lived ones leave free.
  kept.Packed = std::make_shared<TMemoryStream>();
  kept.Packed->Assign(packed.Memory(), static_cast<size_t>(packed.Size()));
  kept.Age = std::prev(order_.end());
  bytes_ += bytes;
  while (bytes_ > budget_) Drop(kept_.find(order_.front()));
}

size_t TPackedContentCache::Counted(const TMemoryStream& packed) {
  return static_cast<size_t>(packed.Size()) + kEntryBytes;
}

void TPackedContentCache::Drop(TKeptMap::iterator kept) {
  bytes_ -= Counted(*kept->second.Packed);
  order_.erase(kept->second.Age);
  kept_.erase(kept);
}

}  // namespace pellmor
