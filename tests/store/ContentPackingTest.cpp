#include <gtest/gtest.h>
#include <zlib.h>

#include <future>
#include <memory>
#include <string>

#include "foundation/Exception.h"
#include "foundation/WorkerThreads.h"
#include "foundation/uMyStreamUtils.h"
#include "store/ContentPacking.h"
#include "store/uMyFS.h"

namespace pellmor {
namespace {

std::string Text(const TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

std::string Saved(TMyContaner& container, TPackedContents* packed) {
  TMemoryStream stream;
  container.SaveToStream(stream, packed);
  return Text(stream);
}

TMyFile& AddEntry(TMyContaner& container, const std::string& name, int32_t dataRevision,
                  const std::string& content) {
  TMyFile& entry = *container.Files.Add();
  entry.SetName(name);
  entry.DataRevision = dataRevision;
  entry.Content.Assign(content.data(), content.size());
  return entry;
}

// Bytes that compress, but not to nothing: each size its own pattern.
std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * i + seed) % 251);
  return bytes;
}

// Revision 7: entries of every kind, in no order of size, so that the
// threads take them out of their order in Files.
void FillRevision(TMyContaner& container) {
  container.Number = 7;
  AddEntry(container, "small.txt", 7, "a few bytes");
  AddEntry(container, "medium.bin", 7, Pattern(5000, 1));
  AddEntry(container, "carried.bin", 6, Pattern(9000, 2));  // its bytes are revision 6's
  AddEntry(container, "large.bin", 7, Pattern(400000, 3));
  AddEntry(container, "empty.txt", 7, "");
  AddEntry(container, "second.bin", 7, Pattern(70000, 4));
}

// On a worker thread (and this one) or on this thread alone.
class ContentPackingTest : public ::testing::TestWithParam<bool> {
 protected:
  TWorkerThreads* Threads() { return GetParam() ? &TWorkerThreads::Shared() : nullptr; }
};

TEST_P(ContentPackingTest, PacksWhatSavingCompressesInTheOrderOfFiles) {
  TMyContaner container;
  FillRevision(container);
  TContentPacking packing(container, Threads());
  TPackedContents packed = packing.Finish();
  ASSERT_EQ(packed.size(), static_cast<size_t>(container.Files.Count()));
  for (int i = 0; i < container.Files.Count(); ++i) {
    TMyFile& entry = *container.Files[i];
    SCOPED_TRACE(entry.Name());
    ASSERT_EQ(packed[i] != nullptr, entry.StoresCompressed());
    if (packed[i] == nullptr) continue;
    TMemoryStream expanded;
    DecompressMemoryStream(*packed[i], expanded, entry.Content.Size());
    EXPECT_EQ(Text(expanded), Text(entry.Content));
  }
  // The container saved with them is the one saving compresses itself.
  EXPECT_EQ(Saved(container, &packed), Saved(container, nullptr));
}

// Compressed bytes of a content kept from earlier revisions are taken as
// they are, whichever way they were compressed (here by zlib at level 1,
// unlike anything the packing makes); the contents compressed now are put
// into the cache, which keeps them once they are compressed a second time.
TEST_P(ContentPackingTest, TakesTheBytesKeptForAContentAndKeepsTheOnesItCompresses) {
  TMyContaner container;
  FillRevision(container);
  for (const auto& entry : container.Files) entry->ComputeHash();
  const TMyFile& medium = *container.Files.FindByName("medium.bin");
  std::string earlier(compressBound(5000), '\0');
  uLongf earlierSize = earlier.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(earlier.data()), &earlierSize,
                      medium.Content.Memory(), 5000, 1),
            Z_OK);
  earlier.resize(earlierSize);
  TPackedContentCache cache(size_t{4} << 20);
  TMemoryStream kept;
  kept.Assign(earlier.data(), earlier.size());
  cache.Put(medium.Hash, medium.Content.Size(), kept);
  cache.Put(medium.Hash, medium.Content.Size(), kept);

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("revision " + std::to_string(round));
    TContentPacking packing(container, Threads(), &cache);
    const TPackedContents packed = packing.Finish();
    for (int i = 0; i < container.Files.Count(); ++i) {
      TMyFile& entry = *container.Files[i];
      SCOPED_TRACE(entry.Name());
      ASSERT_EQ(packed[i] != nullptr, entry.StoresCompressed());
      if (packed[i] == nullptr) continue;
      const auto found = cache.Find(entry.Hash, entry.Content.Size());
      if (&entry == &medium) {
        EXPECT_EQ(Text(*packed[i]), earlier);
      } else {
        EXPECT_EQ(found != nullptr, round >= 2) << "kept the first time, or not the second";
      }
      if (found != nullptr) {
        EXPECT_EQ(Text(*found), Text(*packed[i]));
      }
      TMemoryStream expanded;
      DecompressMemoryStream(*packed[i], expanded, entry.Content.Size());
      EXPECT_EQ(Text(expanded), Text(entry.Content));
    }
  }
}

// A content too large for a block is larger than the packing compresses
// beforehand: it is left to the writing, which refuses it before it writes
// a byte.
TEST_P(ContentPackingTest, LeavesAContentTooLargeToStoreToTheWritingWhichRefusesIt) {
  TMyContaner container;
  FillRevision(container);
  TMyFile& big = AddEntry(container, "big.iso", 7, "");
  big.Content.SetSize(kMaxContentSize + 1);  // never touched, so never really allocated
  TContentPacking packing(container, Threads());
  const TPackedContents packed = packing.Finish();
  TMemoryStream image;
  try {
    (void)container.WriteRecords(image, packed);
    FAIL() << "an oversize content was written";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("File 'big.iso' is too large to store"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(image.Size(), 0);
}

// A packing dropped before it finished (a revision that is never written)
// takes its work back from the worker threads before it goes: queued, the
// work is withdrawn and never runs; under way, the packing waits for it. No
// work of it is left behind to read the container or the packing after
// them.
TEST(ContentPackingThreadTest, AnUnfinishedPackingLeavesNoWorkBehind) {
  TWorkerThreads threads(1);
  TMyContaner container;
  FillRevision(container);
  {
    // The one thread held, so that the packing's work stays queued.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    TWorkerTask holder = threads.Start([opened] { opened.wait(); });
    {
      TContentPacking packing(container, &threads);
      EXPECT_EQ(threads.Pending(), 2u);
    }
    EXPECT_EQ(threads.Pending(), 1u) << "the queued work was not withdrawn";
    gate.set_value();
  }
  EXPECT_EQ(threads.Pending(), 0u);
  // Work that takes the thread a while: the packing goes while it runs.
  for (int i = 0; i < 16; ++i)
    AddEntry(container, "busy" + std::to_string(i), 7, Pattern(1 << 20, i));
  { TContentPacking packing(container, &threads); }
  EXPECT_EQ(threads.Pending(), 0u) << "the packing went before its work ended";
  // The entries are the container's again: saving them compresses them here.
  EXPECT_FALSE(Saved(container, nullptr).empty());
}

INSTANTIATE_TEST_SUITE_P(OnThisThreadOrBoth, ContentPackingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Background") : std::string("Here");
                         });

}  // namespace
}  // namespace pellmor
