/*
 * Tests for UncommittedChanges and UntrackedFiles, each against a real repository built in a
 * temporary folder. Every case commits a base, edits the folder or the index, then opens a commit
 * walk and asks its repository for the list of paths. UncommittedChanges should report tracked
 * paths whose index or folder state differs from the commit, in an exact order. UntrackedFiles
 * should count every untracked or ignored file outside the store folder and name at most the given
 * number of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "git/uGitLibrary.h"
#include "git/uGitStatus.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

// The commit walk is opened only to reach its repository, and it stays alive until
// UncommittedChanges has returned.
std::vector<std::string> ChangesOf(const test::GitRepoBuilder& repo) {
  const std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  return UncommittedChanges(walk->Repository());
}

TEST(UncommittedChangesTest, ListsTrackedFilesThatACheckoutWouldOverwrite) {
  using Files = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(test::GitRepoBuilder&)> change;
    Files expected;
  };
  // Each result is compared with exact vector equality, so order matters: the staged rename must
  // yield the old name and then the new one.
  const Case cases[] = {
      {"clean", [](test::GitRepoBuilder&) {}, {}},
      {"untracked and ignored files do not count",
       [](test::GitRepoBuilder& r) {
         r.WriteFile("new.txt", "n");
         // The setup lists .Quarv in .git/info/exclude, so this file is ignored and, like the
         // untracked new.txt, is not reported.
         r.WriteFile(".Quarv/History.txt", "1.dat\r\n");
       },
       {}},
      {"modified",
       [](test::GitRepoBuilder& r) { r.WriteFile("sub/b.txt", "changed"); },
       {"sub/b.txt"}},
      {"deleted", [](test::GitRepoBuilder& r) { r.RemoveFile("a.txt"); }, {"a.txt"}},
      {"executable bit",
       [](test::GitRepoBuilder& r) { r.SetExecutable("a.txt", true); },
       {"a.txt"}},
      {"file turned into a link",
       [](test::GitRepoBuilder& r) {
         r.RemoveFile("a.txt");
         // The link points at an existing tracked file, yet turning a.txt from a file into a link
         // still counts as a change to a.txt.
         r.Symlink("a.txt", "sub/b.txt");
       },
       {"a.txt"}},
      {"staged new file",
       [](test::GitRepoBuilder& r) {
         r.WriteFile("staged.txt", "s");
         r.Git({"add", "staged.txt"});
       },
       {"staged.txt"}},
      {"staged edit undone in the folder",
       [](test::GitRepoBuilder& r) {
         r.WriteFile("a.txt", "staged");
         r.Git({"add", "a.txt"});
         // The folder matches the commit again, but the index does not, so a.txt is still
         // reported.
         r.WriteFile("a.txt", "a");
       },
       {"a.txt"}},
      {"staged rename",
       [](test::GitRepoBuilder& r) { r.Move("a.txt", "c.txt"); },
       {"a.txt", "c.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::GitRepoBuilder repo(dir.Path());
    repo.WriteFile("a.txt", "a");
    repo.WriteFile("sub/b.txt", "b");
    repo.WriteFile(".git/info/exclude", ".Quarv\n");
    repo.Commit("base");
    c.change(repo);
    EXPECT_EQ(ChangesOf(repo), c.expected);
  }
}

TEST(UncommittedChangesTest, ARepositoryWithoutCommitsCountsStagedFiles) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir.Path());
  repo.WriteFile("a.txt", "a");
  repo.WriteFile("loose.txt", "l");
  repo.Git({"add", "a.txt"});
  // With no commit, the staged a.txt is reported while the unstaged loose.txt is not.
  EXPECT_EQ(ChangesOf(repo), std::vector<std::string>{"a.txt"});
}

// The files Git does not track, as a conversion would record them: untracked
// ones and every file inside an ignored folder, in path order, but nothing
// of the store's folder; tracked files, changed or not, do not count.
TEST(UntrackedFilesTest, CountsUntrackedAndIgnoredFilesButNotTheStore) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir.Path());
  repo.WriteFile(".gitignore", "build/\n*.log\n");
  repo.WriteFile("a.txt", "a");
  repo.Commit("one");
  repo.WriteFile("a.txt", "changed");
  repo.WriteFile("notes.txt", "n");
  repo.WriteFile("run.log", "l");
  repo.WriteFile("build/x.o", "x");
  repo.WriteFile("build/deep/y.o", "y");
  repo.WriteFile("new/z.txt", "z");
  repo.WriteFile(".Quarv/History.txt", "1.dat\r\n");
  repo.WriteFile(".Quarv/Objects/1.dat", "q");
  const std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  // Five files count here: notes.txt, run.log, build/x.o, build/deep/y.o and new/z.txt; the
  // changed a.txt is tracked and both .Quarv files are left out.
  const TUntrackedFiles all = UntrackedFiles(walk->Repository(), ".Quarv", 10);
  EXPECT_EQ(all.Count, 5u);
  std::vector<std::string> named = all.Named;
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"build/deep/y.o", "build/x.o", "new/z.txt",
                                             "notes.txt", "run.log"}))
      << "the store's folder is left out whether Git ignores it or not";
  const TUntrackedFiles few = UntrackedFiles(walk->Repository(), ".Quarv", 2);
  // With a limit of 2, Count still gives all five files, and only the list of names is cut short.
  EXPECT_EQ(few.Count, 5u);
  EXPECT_EQ(few.Named.size(), 2u);
  // As Prepare leaves it: Git ignores the store's folder.
  test::WriteFile(repo.Folder() + ".git/info/exclude", ".Quarv\n");
  EXPECT_EQ(UntrackedFiles(walk->Repository(), ".Quarv", 10).Count, 5u);
}

}  // namespace
}  // namespace pellmor
