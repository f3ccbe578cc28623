/*
 * These tests drive a byte cache keyed by revision and name under a byte budget. Put takes the
 * stream's bytes and leaves the caller's stream empty; Take hands them out once at position 0;
 * Bytes counts what is still kept. Past the budget the oldest entries go first, and an entry
 * larger than a quarter of the budget is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "store/ContentCache.h"

namespace pellmor {
namespace {

// Puts text as the bytes of (revision, name); returns what the caller's
// stream holds after it.
int64_t Put(TContentCache& cache, int32_t revision, const std::string& name,
            const std::string& text) {
  TMemoryStream stream;
  stream.Assign(text.data(), text.size());
  // At position 1 the cache still takes every byte, since the Takes below get the full text back.
  stream.SetPosition(1);
  cache.Put(revision, name, stream);
  return stream.Size();
}

std::string Text(const TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

// Takes the bytes of (revision, name); "-" when they are not kept.
std::string Take(TContentCache& cache, int32_t revision, const std::string& name) {
  TMemoryStream out;
  if (!cache.Take(revision, name, out)) return "-";
  EXPECT_EQ(out.Position(), 0);
  return Text(out);
}

TEST(ContentCacheTest, BytesAreFoundByRevisionAndNameAndHandedOutOnce) {
  TContentCache cache(1000);
  EXPECT_EQ(Put(cache, 2, "A.TXT", "old a"), 0) << "taken, not copied";
  Put(cache, 3, "B.TXT", "b of 3");
  Put(cache, 3, "A.TXT", "new a");
  // 5 + 6 + 5 bytes of the three entries.
  EXPECT_EQ(cache.Bytes(), 16u);

  EXPECT_EQ(Take(cache, 4, "A.TXT"), "-");
  EXPECT_EQ(Take(cache, 2, "B.TXT"), "-");
  EXPECT_EQ(Take(cache, 3, "A.TXT"), "new a");
  EXPECT_EQ(Take(cache, 2, "A.TXT"), "old a");
  EXPECT_EQ(Take(cache, 2, "A.TXT"), "-") << "handed out once";
  // Both A.TXT entries are gone (5 + 5), leaving the 6 bytes of "b of 3".
  EXPECT_EQ(cache.Bytes(), 6u);
}

TEST(ContentCacheTest, TheOldestBytesGoFirstWhenTheBudgetIsExceeded) {
  TContentCache cache(40);
  for (int revision = 1; revision <= 4; ++revision)
    Put(cache, revision, "F", std::string(10, static_cast<char>('0' + revision)));
  EXPECT_EQ(Take(cache, 2, "F"), std::string(10, '2')) << "a hole in the middle";
  // Taking revision 2 freed 10 of the 40, so revision 5 fits without dropping anything.
  Put(cache, 5, "F", std::string(10, '5'));
  EXPECT_EQ(cache.Bytes(), 40u);
  EXPECT_EQ(Take(cache, 1, "F"), std::string(10, '1')) << "the hole made room";

  Put(cache, 6, "F", std::string(10, '6'));
  Put(cache, 7, "F", std::string(10, '7'));
  // After taking 1, revisions 3 to 6 fill 40; revision 7 pushes it to 50, so revision 3, the
  // oldest, is dropped.
  EXPECT_EQ(Take(cache, 3, "F"), "-") << "the oldest dropped";
  EXPECT_EQ(Take(cache, 4, "F"), std::string(10, '4'));
  EXPECT_EQ(Take(cache, 7, "F"), std::string(10, '7'));
  EXPECT_EQ(cache.Bytes(), 20u);
}

TEST(ContentCacheTest, BytesAboveAQuarterOfTheBudgetAreNotKeptNorTaken) {
  TContentCache cache(40);
  // 11 bytes exceed 40 / 4 = 10, so the stream keeps all 11.
  EXPECT_EQ(Put(cache, 1, "BIG", std::string(11, 'x')), 11) << "left with the caller";
  EXPECT_EQ(cache.Bytes(), 0u);
  EXPECT_EQ(Take(cache, 1, "BIG"), "-");
}

// Bytes in a buffer once sized for a much larger file (as the reader's
// reused buffers are) keep no more memory than the budget counts.
TEST(ContentCacheTest, KeptBytesHoldNoSpareCapacity) {
  TContentCache cache(1 << 20);
  TMemoryStream stream;
  stream.SetSize(4 << 20);
  // Shrinking the size keeps the 4 MiB capacity, as the assert checks.
  stream.SetSize(10);
  ASSERT_GE(stream.Capacity(), size_t{4} << 20);
  cache.Put(3, "A.TXT", stream);
  EXPECT_EQ(cache.Bytes(), 10u);
  TMemoryStream out;
  ASSERT_TRUE(cache.Take(3, "A.TXT", out));
  EXPECT_EQ(out.Size(), 10);
  EXPECT_EQ(out.Capacity(), 10u);
}

TEST(ContentCacheTest, PuttingAKeptEntryAgainReplacesItsBytes) {
  TContentCache cache(100);
  Put(cache, 1, "F", "first");
  Put(cache, 1, "F", "second!");
  // 7, not 12: the first five bytes are no longer counted.
  EXPECT_EQ(cache.Bytes(), 7u);
  EXPECT_EQ(Take(cache, 1, "F"), "second!");
  EXPECT_EQ(cache.Bytes(), 0u);
}

}  // namespace
}  // namespace pellmor
