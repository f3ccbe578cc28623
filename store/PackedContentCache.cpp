#include "store/PackedContentCache.h"

namespace pellmor {

std::unique_ptr<TMemoryStream> TPackedContentCache::Find(const TContentDigest& digest,
                                                         int64_t size) {
  const auto kept = kept_.find(digest);
  if (kept == kept_.end() || kept->second.Size != size) return nullptr;
  order_.splice(order_.end(), order_, kept->second.Age);
  auto copy = std::make_unique<TMemoryStream>();
  copy->Assign(kept->second.Packed.Memory(), static_cast<size_t>(kept->second.Packed.Size()));
  return copy;
}

void TPackedContentCache::Put(const TContentDigest& digest, int64_t size,
                              const TMemoryStream& packed) {
  const size_t bytes = static_cast<size_t>(packed.Size());
  if (bytes > budget_ / 4) return;
  if (const auto old = kept_.find(digest); old != kept_.end()) Drop(old);
  order_.push_back(digest);
  TKept& kept = kept_[digest];
  kept.Size = size;
  kept.Packed.Assign(packed.Memory(), bytes);
  kept.Age = std::prev(order_.end());
  bytes_ += bytes;
  while (bytes_ > budget_) Drop(kept_.find(order_.front()));
}

void TPackedContentCache::Drop(TKeptMap::iterator kept) {
  bytes_ -= static_cast<size_t>(kept->second.Packed.Size());
  order_.erase(kept->second.Age);
  kept_.erase(kept);
}

}  // namespace pellmor
