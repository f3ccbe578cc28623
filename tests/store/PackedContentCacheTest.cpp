#include <gtest/gtest.h>

#include <string>

#include "store/PackedContentCache.h"

namespace pellmor {
namespace {

// Digests whose sightings take different slots unless slot is given.
TContentDigest Digest(uint8_t first, int slot = -1) {
  TContentDigest digest{};
  digest[0] = first;
  digest[7] = static_cast<uint8_t>(slot < 0 ? first : slot);
  digest[31] = 0x5a;
  return digest;
}

void Put(TPackedContentCache& cache, const TContentDigest& digest, int64_t size,
         const std::string& packed) {
  TMemoryStream stream;
  stream.Assign(packed.data(), packed.size());
  cache.Put(digest, size, stream);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(packed.size())) << "the caller's bytes were taken";
}

// Put twice: kept from then on.
void Keep(TPackedContentCache& cache, uint8_t digest, int64_t size, const std::string& packed) {
  Put(cache, Digest(digest), size, packed);
  Put(cache, Digest(digest), size, packed);
}

// The bytes kept for (digest, size); "-" when none are.
std::string Find(TPackedContentCache& cache, const TContentDigest& digest, int64_t size) {
  const auto found = cache.Find(digest, size);
  if (found == nullptr) return "-";
  return std::string(reinterpret_cast<const char*>(found->Memory()),
                     static_cast<size_t>(found->Size()));
}

std::string Find(TPackedContentCache& cache, uint8_t digest, int64_t size) {
  return Find(cache, Digest(digest), size);
}

constexpr size_t kEntry = TPackedContentCache::kEntryBytes;

TEST(PackedContentCacheTest, GivesTheBytesOfTheSameDigestAndSizeOnly) {
  TPackedContentCache cache(100 * kEntry);
  Keep(cache, 1, 500, "packed one");
  Keep(cache, 2, 500, "packed two");
  EXPECT_EQ(Find(cache, 1, 500), "packed one");
  EXPECT_EQ(Find(cache, 2, 500), "packed two");
  EXPECT_EQ(Find(cache, 3, 500), "-");
  EXPECT_EQ(Find(cache, 1, 501), "-") << "a digest kept for another size";
  // Kept again: the new bytes replace the old ones, counted once.
  Put(cache, Digest(1), 500, "again");
  EXPECT_EQ(Find(cache, 1, 500), "again");
  EXPECT_EQ(cache.Bytes(),
            std::string("again").size() + std::string("packed two").size() + 2 * kEntry);
}

// A content's bytes are kept from the second time it is put; the cache
// remembers the first time as long as no other content takes its slot.
TEST(PackedContentCacheTest, KeepsAContentFromTheSecondTimeItIsPut) {
  TPackedContentCache cache(100 * kEntry);
  Put(cache, Digest(1), 500, "one");
  EXPECT_EQ(Find(cache, 1, 500), "-");
  EXPECT_EQ(cache.Bytes(), 0u);
  Put(cache, Digest(1), 500, "one");
  EXPECT_EQ(Find(cache, 1, 500), "one");

  Put(cache, Digest(2), 500, "two");
  Put(cache, Digest(3, 2), 500, "three");  // takes the slot of two's sighting
  Put(cache, Digest(2), 500, "two");
  EXPECT_EQ(Find(cache, 2, 500), "-") << "a sighting another content replaced was kept";
  Put(cache, Digest(2), 500, "two");
  EXPECT_EQ(Find(cache, 2, 500), "two");
  EXPECT_EQ(Find(cache, Digest(3, 2), 500), "-");
}

// A budget of four contents of ten bytes: a fifth drops the one least
// recently put or found; bytes above a quarter of the budget are not kept.
TEST(PackedContentCacheTest, DropsTheLeastRecentlyUsedBeyondItsBudget) {
  constexpr size_t kBudget = 4 * (10 + kEntry);
  TPackedContentCache cache(kBudget);
  for (uint8_t d = 1; d <= 4; ++d) Keep(cache, d, 100, std::string(10, static_cast<char>('a' + d)));
  EXPECT_EQ(cache.Bytes(), kBudget);
  EXPECT_NE(Find(cache, 1, 100), "-");  // 1 is now the most recently used
  Keep(cache, 5, 100, std::string(10, 'f'));
  EXPECT_EQ(cache.Bytes(), kBudget);
  EXPECT_EQ(Find(cache, 2, 100), "-") << "the least recently used was kept";
  for (const uint8_t d : {1, 3, 4, 5}) EXPECT_NE(Find(cache, d, 100), "-") << int{d};

  Keep(cache, 6, 100, std::string(11, 'g'));
  EXPECT_EQ(Find(cache, 6, 100), "-") << "more than a quarter of the budget was kept";
  EXPECT_EQ(cache.Bytes(), kBudget);
}

}  // namespace
}  // namespace pellmor
