#include <gtest/gtest.h>

#include <memory>

#include "scan/SettledFolders.h"

namespace pellmor {
namespace {

// A folder settled but for some files stays settled while changes of those
// files are staged, and not once any other file of it is; names elsewhere
// leave it alone. The unproven names come back sorted, whatever their order.
TEST(SettledFoldersTest, OnlyAChangeOfAnUnprovenFileLeavesItsFolderSettled) {
  TFolderObject folder;
  folder.ListingUnchangedSince = 2;  // the watch vouched for it since the settling's refresh (3)
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    folder.Files.Add(std::make_unique<TFileObject>(&folder))->Name = name;
  TSettledFolders settled;
  settled.Settle("sub\\", folder, 7, 3, {"c.txt", "a.txt"});
  const auto holds = [&] { return settled.Holds("sub\\", folder, 8, 7); };
  ASSERT_NE(holds(), nullptr);
  EXPECT_EQ(*holds(), (std::vector<std::string>{"a.txt", "c.txt"}));

  for (const char* staged : {"sub\\a.txt", "sub\\c.txt", "other\\b.txt", "b.txt"}) {
    settled.ForgetFolderOf(staged);
    EXPECT_NE(holds(), nullptr) << staged;
  }
  settled.ForgetFolderOf("sub\\b.txt");
  EXPECT_EQ(holds(), nullptr);

  settled.Settle("", folder, 7, 3, {"b.txt"});
  settled.ForgetFolderOf("b.txt");
  EXPECT_NE(settled.Holds("", folder, 7, 6), nullptr);
  settled.ForgetFolderOf("a.txt");
  EXPECT_EQ(settled.Holds("", folder, 7, 6), nullptr);
}

}  // namespace
}  // namespace pellmor
