#include <gtest/gtest.h>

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
  TMemoryStream stream;
  stream.Assign(packed.data(), packed.size());
  stream.SetPosition(2);
  cache.Put(Digest(digest), size, stream);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(packed.size())) << "the caller's bytes were taken";
}

// The bytes kept for (digest, size); "-" when none are.
std::string Find(TPackedContentCache& cache, uint8_t digest, int64_t size) {
  const auto found = cache.Find(Digest(digest), size);
  if (found == nullptr) return "-";
  EXPECT_EQ(found->Position(), 0);
  return std::string(reinterpret_cast<const char*>(found->Memory()),
                     static_cast<size_t>(found->Size()));
}

TEST(PackedContentCacheTest, GivesACopyOfTheBytesOfTheSameDigestAndSizeOnly) {
  TPackedContentCache cache(1000);
  Put(cache, 1, 500, "packed one");
  Put(cache, 2, 500, "packed two");
  EXPECT_EQ(Find(cache, 1, 500), "packed one");
  EXPECT_EQ(Find(cache, 2, 500), "packed two");
  EXPECT_EQ(Find(cache, 3, 500), "-");
  EXPECT_EQ(Find(cache, 1, 501), "-") << "a digest kept for another size";
  // A copy: changing it leaves the kept bytes as they were.
  auto copy = cache.Find(Digest(1), 500);
  ASSERT_NE(copy, nullptr);
  copy->Memory()[0] = 'X';
  EXPECT_EQ(Find(cache, 1, 500), "packed one");
  // Kept again: the new bytes replace the old ones, counted once.
  Put(cache, 1, 500, "again");
  EXPECT_EQ(Find(cache, 1, 500), "again");
  EXPECT_EQ(cache.Bytes(), std::string("again").size() + std::string("packed two").size());
}

// A budget of 40 bytes: four of ten bytes fit; a fifth drops the one least
// recently put or found; bytes above a quarter of the budget are not kept.
TEST(PackedContentCacheTest, DropsTheLeastRecentlyUsedBeyondItsBudget) {
  TPackedContentCache cache(40);
  for (uint8_t d = 1; d <= 4; ++d) Put(cache, d, 100, std::string(10, static_cast<char>('a' + d)));
  EXPECT_EQ(cache.Bytes(), 40u);
  EXPECT_NE(Find(cache, 1, 100), "-");  // 1 is now the most recently used
  Put(cache, 5, 100, std::string(10, 'f'));
  EXPECT_EQ(cache.Bytes(), 40u);
  EXPECT_EQ(Find(cache, 2, 100), "-") << "the least recently used was kept";
  for (const uint8_t d : {1, 3, 4, 5}) EXPECT_NE(Find(cache, d, 100), "-") << int{d};

  Put(cache, 6, 100, std::string(11, 'g'));
  EXPECT_EQ(Find(cache, 6, 100), "-") << "more than a quarter of the budget was kept";
  EXPECT_EQ(cache.Bytes(), 40u);
}

}  // namespace
}  // namespace pellmor
