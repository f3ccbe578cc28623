/*
 * Tests for the working-folder helpers: path text normalised to a folder, detection of a
 * repository root, and adding a name to .git/info/exclude. The exclude tests run ExcludeFromGit on
 * a fresh repository and compare the file's exact bytes afterwards. The crash test installs
 * fault-injecting file calls for a single scope and crashes at the first change, then the second,
 * and so on. After each simulated crash the exclude file must hold the old lines or the new ones.
 * A file-call override that always fails covers the full-disk case.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "git/uGitWorkingFolder.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FaultInjectingFileCalls.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/ScopedFileCalls.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

TEST(RepositoryFolderTest, TrimsBlanksAndEndsWithADelimiter) {
  struct Case {
    const char* text;
    const char* expected;
  };
  for (const Case& c :
       {Case{"/home/ann/project", "/home/ann/project/"},
        Case{"/home/ann/project/", "/home/ann/project/"},
        Case{"  \t/home/ann/my project \r\n", "/home/ann/my project/"}, Case{"", "/"}}) {
    // Even empty text gets the delimiter, so "" becomes "/".
    EXPECT_EQ(RepositoryFolder(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(HasGitFolderTest, OnlyAWorkingTreeRootWithAGitFolderCounts) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  test::WriteFile(dir / "work/sub/x.txt", "x");
  // Here .git is a file holding a gitdir line, not a folder, so linked/ does not count.
  test::WriteFile(dir / "linked/.git", "gitdir: " + dir / "work/.git\n");
  EXPECT_TRUE(HasGitFolder(dir / "work/"));
  EXPECT_FALSE(HasGitFolder(dir / "work/sub/"));
  EXPECT_FALSE(HasGitFolder(dir / "linked/"));
  EXPECT_FALSE(HasGitFolder(dir / "missing/"));
}

TEST(ExcludeFromGitTest, AddsTheNameOnceAndRewritesWithCrLf) {
  struct Case {
    const char* name;
    const char* before;  // null: no exclude file
    const char* after;
  };
  for (const Case& c : {
           Case{"missing file is created", nullptr, ".Quarv\r\n"},
           Case{"empty file", "", ".Quarv\r\n"},
           Case{"last line without a break", "# comment\n*.o", "# comment\r\n*.o\r\n.Quarv\r\n"},
           Case{"name in other letter case: no new line", "*.o\n.quarv\n", "*.o\r\n.quarv\r\n"},
           Case{"CR and CR LF line ends", "a\rb\r\n\r\nc\n", "a\r\nb\r\n\r\nc\r\n.Quarv\r\n"},
           Case{"blanks around the name do not match", " .Quarv\n", " .Quarv\r\n.Quarv\r\n"},
       }) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::GitRepoBuilder repo(dir.Path());
    const std::string exclude = repo.Folder() + ".git/info/exclude";
    // Removed first so that each case starts either from exactly c.before or from no file at all.
    std::filesystem::remove(exclude);
    if (c.before) test::WriteFile(exclude, c.before);
    ExcludeFromGit(repo.Folder(), ".Quarv");
    EXPECT_EQ(test::ReadFile(exclude), c.after);
  }
}

// The exclude file is the user's: a crash at any change that writing it makes
// (the power lost, the process killed) or a full disk leaves either the old
// lines or the new ones, never a file cut short.
TEST(ExcludeFromGitTest, ACrashOrAFullDiskLeavesTheOldLinesOrTheNew) {
  const std::string before = "# mine\r\n*.o\r\n";
  const std::string after = before + ".Quarv\r\n";
  using TCrashKind = test::TFaultInjectingFileCalls::TCrashKind;
  for (const TCrashKind kind : {TCrashKind::DropUnsynced, TCrashKind::KeepEntriesDropBytes}) {
    // Each pass crashes one change later than the last. The loop ends on the first pass where
    // ExcludeFromGit finishes before the armed point, and the bound of 50 stops it if that never
    // happens.
    for (int point = 1;; ++point) {
      ASSERT_LT(point, 50) << "writing the exclude file never finished";
      SCOPED_TRACE("crash at change " + std::to_string(point));
      test::TempDir dir;
      test::GitRepoBuilder repo(dir.Path());
      const std::string exclude = repo.Folder() + ".git/info/exclude";
      test::WriteFile(exclude, before);
      test::TFaultInjectingFileCalls calls(repo.Folder() + ".git/info/");
      calls.Arm(point);
      {
        test::ScopedFileCalls installed(calls);
        try {
          ExcludeFromGit(repo.Folder(), ".Quarv");
        } catch (const test::TPowerLoss&) {
        }
      }
      // No crash means every change came before the armed point, so the file must hold the new
      // lines and the search is over.
      if (!calls.Crashed()) {
        EXPECT_EQ(test::ReadFile(exclude), after);
        break;
      }
      calls.SimulateCrash(kind);
      const std::string found = test::ReadFile(exclude);
      EXPECT_TRUE(found == before || found == after) << found;
    }
  }

  // A disk that is full: the write fails, and the file is as it was.
  struct FullDisk : TFileCalls {
    // Every positional write fails with ENOSPC, so no bytes ever reach the disk.
    ssize_t PWrite(int, const void*, size_t, off_t) override {
      errno = ENOSPC;
      return -1;
    }
  } full;
  test::TempDir dir;
  test::GitRepoBuilder repo(dir.Path());
  const std::string exclude = repo.Folder() + ".git/info/exclude";
  test::WriteFile(exclude, before);
  std::string error;
  {
    test::ScopedFileCalls installed(full);
    error = test::ErrorOf([&] { ExcludeFromGit(repo.Folder(), ".Quarv"); });
  }
  // The error text must carry the system's description of ENOSPC.
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(test::ReadFile(exclude), before);
}

}  // namespace
}  // namespace pellmor
