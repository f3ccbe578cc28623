// The stamps of checked containers: what is saved loads back, and a file
// that is not as saved (torn or forged lines, a size no store of this many
// revisions gives) never vouches for a container it does not name exactly.
#include <gtest/gtest.h>

#include <string>

#include "store/CheckedContainers.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

const TFileStamp kStamp{2049, 1311768, 48213, 1765540800123456789, 1765540800223456789};

TEST(CheckedContainersTest, SavedStampsLoadBackAndOnlyTheSameStampIsHeld) {
  const test::TempDir dir;
  const std::string path = dir / "Checked.txt";
  TCheckedContainers saved;
  saved.Set(7, kStamp);
  saved.Set(2147483647, TFileStamp{UINT64_MAX, UINT64_MAX, INT64_MAX, -1, 0});
  saved.Save(path);
  const TCheckedContainers loaded = TCheckedContainers::Load(path, 4);
  EXPECT_TRUE(loaded.Holds(7, kStamp));
  EXPECT_TRUE(loaded.Holds(2147483647, TFileStamp{UINT64_MAX, UINT64_MAX, INT64_MAX, -1, 0}));
  TFileStamp changed = kStamp;
  ++changed.ChangedNs;
  EXPECT_FALSE(loaded.Holds(7, changed));
  EXPECT_FALSE(loaded.Holds(8, kStamp));
}

TEST(CheckedContainersTest, LinesNotAsWrittenVouchForNothing) {
  const std::string good = "7 2049 1311768 48213 1765540800123456789 1765540800223456789";
  const struct {
    const char* what;
    std::string text;
    size_t maxLines;
    bool held;
  } cases[] = {
      {"as written", good + "\r\n", 4, true},
      {"a line cut short", "7 2049 1311768 48213 1765540800123456789 17655\r\n", 4, false},
      {"a field missing", "7 2049 1311768 48213 1765540800123456789\r\n", 4, false},
      {"a field too many", good + " 1\r\n", 4, false},
      {"two blanks", "7  2049 1311768 48213 1765540800123456789 1765540800223456789\r\n", 4, false},
      {"revision 0", "0 2049 1311768 48213 1765540800123456789 1765540800223456789\r\n", 4, false},
      {"a torn line before a good one", "3 2049 13\r\n" + good + "\r\n", 4, true},
      {"larger than the store could need", good + "\r\n" + std::string(400, '\n'), 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    test::WriteFile(dir / "Checked.txt", c.text);
    EXPECT_EQ(TCheckedContainers::Load(dir / "Checked.txt", c.maxLines).Holds(7, kStamp), c.held);
  }
  const test::TempDir dir;
  EXPECT_FALSE(TCheckedContainers::Load(dir / "missing.txt", 4).Holds(7, kStamp));
}

}  // namespace
}  // namespace pellmor
