#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/PackedContentCache.h"

namespace pellmor {
namespace {

TContentDigest Digest(uint8_t first) {
  TContentDigest digest{};
  digest[0] = first;
  digest[31] = 0x5a;
  return digest;
}

void Put(TPackedContentCache& cache, uint8_t digest, int64_t size, const std::string& packed) {
  auto stream = std::make_shared<TMemoryStream>();
  stream->Assign(packed.data(), packed.size());
  cache.Put(Digest(digest), size, std::move(stream));
}

// The bytes kept for (digest, size); "-" when none are.
std::string Find(TPackedContentCache& cache, uint8_t digest, int64_t size) {
  const auto found = cache.Find(Digest(digest), size);
  if (found == nullptr) return "-";
  return std::string(reinterpret_cast<const char*>(found->Memory()),
                     static_cast<size_t>(found->Size()));
}

constexpr size_t kEntry = TPackedContentCache::kEntryBytes;

TEST(PackedContentCacheTest, GivesTheBytesOfTheSameDigestAndSizeOnly) {
  TPackedContentCache cache(100 * kEntry);
  Put(cache, 1, 500, "packed one");
  Put(cache, 2, 500, "packed two");
  EXPECT_EQ(Find(cache, 1, 500), "packed one");
  EXPECT_EQ(Find(cache, 2, 500), "packed two");
  EXPECT_EQ(Find(cache, 3, 500), "-");
  EXPECT_EQ(Find(cache, 1, 501), "-") << "a digest kept for another size";
  // Kept again: the new bytes replace the old ones, counted once.
  Put(cache, 1, 500, "again");
  EXPECT_EQ(Find(cache, 1, 500), "again");
  EXPECT_EQ(cache.Bytes(),
            std::string("again").size() + std::string("packed two").size() + 2 * kEntry);
}

// A budget of four contents of ten bytes: a fifth drops the one least
// recently put or found; bytes above a quarter of the budget are not kept.
TEST(PackedContentCacheTest, DropsTheLeastRecentlyUsedBeyondItsBudget) {
  constexpr size_t kBudget = 4 * (10 + kEntry);
  TPackedContentCache cache(kBudget);
  for (uint8_t d = 1; d <= 4; ++d) Put(cache, d, 100, std::string(10, static_cast<char>('a' + d)));
  EXPECT_EQ(cache.Bytes(), kBudget);
  EXPECT_NE(Find(cache, 1, 100), "-");  // 1 is now the most recently used
  Put(cache, 5, 100, std::string(10, 'f'));
  EXPECT_EQ(cache.Bytes(), kBudget);
  EXPECT_EQ(Find(cache, 2, 100), "-") << "the least recently used was kept";
  for (const uint8_t d : {1, 3, 4, 5}) EXPECT_NE(Find(cache, d, 100), "-") << int{d};

  Put(cache, 6, 100, std::string(11, 'g'));
  EXPECT_EQ(Find(cache, 6, 100), "-") << "more than a quarter of the budget was kept";
  EXPECT_EQ(cache.Bytes(), kBudget);
}

}  // namespace
}  // namespace pellmor
