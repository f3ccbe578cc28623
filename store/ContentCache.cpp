/*
 * Keeps whole contents in memory, keyed by revision and upper-case name. order_ lists the keys
 * oldest first, so Put can drop from its front until bytes_ fits budget_. Take removes the entry
 * it hands out, so each kept content is given back at most once.
 */
#include "store/ContentCache.h"

#include <cstring>

namespace pellmor {

std::string TContentCache::Key(int32_t revision, const std::string& upperName) {
  // The key starts with the revision's raw bytes in a fixed width, so no revision and name pair
  // can run into another's.
  std::string key(sizeof revision, '\0');
  std::memcpy(key.data(), &revision, sizeof revision);
  return key + upperName;
}

void TContentCache::Put(int32_t revision, const std::string& upperName, TMemoryStream& content) {
  const size_t size = static_cast<size_t>(content.Size());
  // With a 64 MiB budget, contents up to 16 MiB are kept; a larger one stays in the caller's
  // stream.
  if (size > budget_ / 4) return;
  std::string key = Key(revision, upperName);
  // Dropping the old bytes of the same key first keeps bytes_ from counting both.
  if (const auto old = kept_.find(key); old != kept_.end()) Drop(old);
  auto bytes = std::make_unique<TMemoryStream>();
  bytes->Swap(content);
  // A buffer read into for a larger file before (the working-file reader
  // reuses them) would hold far more than the budget counts.
  bytes->ShrinkToFit();
  order_.push_back(key);
  kept_.emplace(std::move(key), TKept{std::move(bytes), std::prev(order_.end())});
  bytes_ += size;
  while (bytes_ > budget_) Drop(kept_.find(order_.front()));
}

bool TContentCache::Take(int32_t revision, const std::string& upperName, TMemoryStream& content) {
  const auto kept = kept_.find(Key(revision, upperName));
  if (kept == kept_.end()) return false;
  content.Swap(*Drop(kept));
  content.SetPosition(0);
  return true;
}

std::unique_ptr<TMemoryStream> TContentCache::Drop(TKeptMap::iterator kept) {
  std::unique_ptr<TMemoryStream> bytes = std::move(kept->second.Bytes);
  bytes_ -= static_cast<size_t>(bytes->Size());
  order_.erase(kept->second.Age);
  kept_.erase(kept);
  return bytes;
}

}  // namespace pellmor
