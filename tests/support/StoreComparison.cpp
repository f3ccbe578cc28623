/*
 * Opens both stores with TQuarvReader and requires the same sorted revision numbers. It then
 * compares each revision's header, and each of its entries by position, field by field and with
 * the full stored bytes. Last, it compares the two history files. A mismatch in revision numbers
 * or entry counts is fatal and ends the walk; any other difference is recorded and the comparison
 * goes on.
 */
#include "tests/support/StoreComparison.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "store/QuarvReader.h"
#include "store/StoreLayout.h"
#include "store/uMyFS.h"
#include "tests/support/TempDir.h"

namespace pellmor::test {

namespace {

// Copies the entry's content into a string, so that gtest can compare it and print both sides.
std::string Bytes(const TMyFile& entry) {
  return std::string(reinterpret_cast<const char*>(entry.Content.Memory()),
                     static_cast<size_t>(entry.Content.Size()));
}

// Read in full: the bytes each revision stored of its own are compared too.
void ExpectSameEntries(const TMyContaner& expected, const TMyContaner& revision) {
  // ASSERT leaves only this helper; the caller checks HasFatalFailure to stop.
  ASSERT_EQ(expected.Files.Count(), revision.Files.Count()) << "revision " << expected.Number;
  // Entries pair by position, so the same entries in another order fail on Name.
  for (int i = 0; i < expected.Files.Count(); ++i) {
    const TMyFile& a = *expected.Files[i];
    const TMyFile& b = *revision.Files[i];
    SCOPED_TRACE("revision " + std::to_string(expected.Number) + ", entry " + a.Name());
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.Version, b.Version);
    EXPECT_EQ(a.Deleted, b.Deleted);
    EXPECT_EQ(a.IsLink, b.IsLink);
    EXPECT_EQ(a.LinkName, b.LinkName);
    EXPECT_EQ(a.Compressed, b.Compressed);
    EXPECT_EQ(a.ChangeKind, b.ChangeKind);
    EXPECT_EQ(a.DataRevision, b.DataRevision);
    EXPECT_TRUE(DigestsEqual(a.Hash, b.Hash));
    EXPECT_EQ(a.Attributes, b.Attributes);
    EXPECT_EQ(Bytes(a), Bytes(b));
  }
}

}  // namespace

void ExpectSameStores(const std::string& expected, const std::string& folder) {
  const TQuarvReader expectedStore(expected);
  const TQuarvReader store(folder);
  const std::vector<int32_t> numbers = expectedStore.SortedRevisions();
  // Different revision numbers are fatal, so no revision is read.
  ASSERT_EQ(numbers, store.SortedRevisions());
  for (const int32_t number : numbers) {
    const std::unique_ptr<TMyContaner> expectedRevision =
        expectedStore.ReadRevision(number, lpEverything);
    const std::unique_ptr<TMyContaner> revision = store.ReadRevision(number, lpEverything);
    const TMyContaner& a = *expectedRevision;
    const TMyContaner& b = *revision;
    // Every failure below, including those inside ExpectSameEntries, names this revision.
    SCOPED_TRACE("revision " + std::to_string(number));
    EXPECT_EQ(a.Number, b.Number);
    EXPECT_EQ(a.PreviousNumber, b.PreviousNumber);
    EXPECT_EQ(a.NextNumber, b.NextNumber);
    EXPECT_EQ(a.Comment, b.Comment);
    EXPECT_EQ(a.Author, b.Author);
    EXPECT_EQ(a.Email, b.Email);
    EXPECT_EQ(a.Date, b.Date);
    ExpectSameEntries(a, b);
    // Ends the loop at the first revision whose entry count did not match, after its header has
    // been compared.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The history names the same containers in the same order.
  EXPECT_EQ(ReadFile(TStoreLayout(expected).HistoryFileName()),
            ReadFile(TStoreLayout(folder).HistoryFileName()));
}

}  // namespace pellmor::test
