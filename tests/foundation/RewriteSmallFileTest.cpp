/*
 * Tests RewriteSmallFile, which rewrites an existing small regular file in place. Text shorter
 * than the file is padded with the fill character up to the former size, and longer text grows the
 * file, which keeps its inode. A write that the installed file calls take only in part is finished
 * by further writes. A missing path, a link, a FIFO, a folder, a file over kSmallFileBytes or text
 * over that limit makes it return false and leaves the path as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/Platform.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/ScopedFileCalls.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(RewriteSmallFileTest, RewritesInPlacePaddingToTheFormerSize) {
  TempDir dir;
  const std::string path = dir / "marker";
  WriteFile(path, "a longer first text");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  ASSERT_TRUE(RewriteSmallFile(path, "short", '\n'));
  // "a longer first text" is 19 bytes and "short" is 5, so 14 newlines bring the file back to 19
  // bytes.
  EXPECT_EQ(ReadFile(path), "short" + std::string(14, '\n'));
  ASSERT_TRUE(RewriteSmallFile(path, "longer than all before it", '\n'));
  // At 25 bytes the text is longer than the 19 already there, so the file grows and nothing is
  // padded.
  EXPECT_EQ(ReadFile(path), "longer than all before it");

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // An unchanged inode shows the file was written in place rather than replaced by a new file
  // renamed over it.
  EXPECT_EQ(after.st_ino, before.st_ino) << "no new file";
}

// A system that takes only part of each write (a disk all but full) has the
// rest written after it: the file holds the whole text, not half of it.
TEST(RewriteSmallFileTest, AWriteTakenInPartIsCompleted) {
  TempDir dir;
  const std::string path = dir / "marker";
  WriteFile(path, "the first text, longer than the next");
  test::TFailingFileCalls calls;
  test::TFailingFileCalls::TRule rule;
  rule.Calls = {test::TFailingFileCalls::TCall::PWrite};
  rule.Effect = test::TFailingFileCalls::TEffect::Short;
  // Each PWrite through these calls takes only part of what it is given.
  calls.Add(rule);
  {
    const test::ScopedFileCalls installed(calls);
    ASSERT_TRUE(RewriteSmallFile(path, "the next text", '\n'));
  }
  // More than one shortened PWrite shows the rewrite went on writing after the first partial
  // write.
  EXPECT_GT(calls.Failures().size(), 1u);
  // The old text is 36 bytes and the new one 13, so 23 newlines pad it to the former size.
  EXPECT_EQ(ReadFile(path), "the next text" + std::string(23, '\n'));
}

// Where no small regular file stands, nothing is written and the caller
// replaces whatever is there.
TEST(RewriteSmallFileTest, LeavesEverythingButASmallRegularFileAlone) {
  TempDir dir;
  const std::string big(kSmallFileBytes + 1, 'x');
  WriteFile(dir / "target", "the link's target");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  WriteFile(dir / "large", big);
  WriteFile(dir / "small", "small");

  EXPECT_FALSE(RewriteSmallFile(dir / "missing", "new", '\n'));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_FALSE(RewriteSmallFile(dir / "link", "new", '\n'));
  // The target's unchanged text shows the link was refused rather than followed.
  EXPECT_EQ(ReadFile(dir / "target"), "the link's target");
  EXPECT_FALSE(RewriteSmallFile(dir / "fifo", "new", '\n'));
  EXPECT_FALSE(RewriteSmallFile(dir / "folder", "new", '\n'));
  EXPECT_FALSE(RewriteSmallFile(dir / "large", "new", '\n'));
  EXPECT_EQ(ReadFile(dir / "large"), big);
  // A small file is still refused when the new text would be over kSmallFileBytes.
  EXPECT_FALSE(RewriteSmallFile(dir / "small", big, '\n'));
  EXPECT_EQ(ReadFile(dir / "small"), "small");
}

}  // namespace
}  // namespace pellmor
