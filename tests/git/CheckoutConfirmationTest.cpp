// The confirmation after a checkout: a working folder that differs from the
// commit at one of the paths asked about, in each way it can, is reported
// with that path; a folder as the commit holds it passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "git/CheckoutConfirmation.h"
#include "git/uGitLibrary.h"
#include "tests/support/ErrorText.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

namespace fs = std::filesystem;

// The tree of a commit of the repository in folder, held with its repository.
class TCommitTree {
 public:
  TCommitTree(const std::string& folder, const std::string& id) : walk_(OpenCommitWalk(folder)) {
    git_oid oid;
    git_oid_fromstr(&oid, id.c_str());
    tree_ = LookupTree(walk_->Repository(), ReadCommit(walk_->Repository(), oid));
  }
  const git_tree* get() const { return tree_.get(); }

 private:
  std::unique_ptr<TCommitWalk> walk_;
  TGitTree tree_;  // declared after walk_: freed before the repository
};

TEST(CheckoutConfirmationTest, ReportsThePathThatIsNotAsTheCommitHoldsIt) {
  const struct {
    const char* what;
    std::function<void(test::GitRepoBuilder&, const std::string& outside)> change;
    std::string error;  // after "... the working folder holds "; "" for none
  } cases[] = {
      {"nothing changed", [](test::GitRepoBuilder&, const std::string&) {}, ""},
      {"a folder where the commit holds nothing",
       [](test::GitRepoBuilder& r, const std::string&) { r.WriteFile("gone.txt/x", "x"); }, ""},
      {"a file missing", [](test::GitRepoBuilder& r, const std::string&) { r.RemoveFile("a.txt"); },
       "nothing at 'a.txt' where the commit holds a file"},
      {"an executable bit lost",
       [](test::GitRepoBuilder& r, const std::string&) { r.SetExecutable("run.sh", false); },
       "a file at 'run.sh' where the commit holds an executable file"},
      {"an executable bit gained",
       [](test::GitRepoBuilder& r, const std::string&) { r.SetExecutable("a.txt", true); },
       "an executable file at 'a.txt' where the commit holds a file"},
      {"a link that became a file",
       [](test::GitRepoBuilder& r, const std::string&) {
         r.RemoveFile("link");
         r.WriteFile("link", "a.txt");
       },
       "a file at 'link' where the commit holds a symbolic link"},
      {"a file the commit lacks",
       [](test::GitRepoBuilder& r, const std::string&) { r.WriteFile("gone.txt", "back"); },
       "a file at 'gone.txt' where the commit holds nothing"},
      {"a folder that became a link to one outside",
       [](test::GitRepoBuilder& r, const std::string& outside) {
         fs::remove_all(r.Folder() + "dir");
         r.Symlink("dir", outside);
       },
       "nothing at 'dir/b.txt' where the commit holds a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::GitRepoBuilder repo(dir / "work");
    repo.WriteFile("a.txt", "a");
    repo.WriteFile("run.sh", "#!/bin/sh\n");
    repo.SetExecutable("run.sh", true);
    repo.Symlink("link", "a.txt");
    repo.WriteFile("dir/b.txt", "b");
    const std::string id = repo.Commit("c");
    // What a link to a folder outside would show: the same file.
    repo.WriteFile("../outside/b.txt", "b");
    c.change(repo, dir / "outside");

    const TCommitTree tree(repo.Folder(), id);
    const std::string error = test::ErrorOf([&] {
      ConfirmCheckout(repo.Folder(), tree.get(),
                      {"a.txt", "run.sh", "link", "dir/b.txt", "gone.txt"}, "1234abcd5");
    });
    EXPECT_EQ(error, c.error.empty() ? ""
                                     : "After checking out commit 1234abcd5 the working folder "
                                       "holds " +
                                           c.error);
  }
}

// A symbolic link of the user's on the way to a path the checkout writes or
// removes is refused before the checkout; one that the checkout itself replaces, or
// one at the path itself (which the checkout replaces by the file), is not.
TEST(CheckoutConfirmationTest, RefusesALinkOnTheWayThatTheCheckoutLeavesInPlace) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  repo.WriteFile("vendor/x.c", "x");
  repo.WriteFile("y.c", "y");
  const std::string id = repo.Commit("c");
  fs::remove_all(repo.Folder() + "vendor");
  repo.RemoveFile("y.c");
  repo.Symlink("vendor", "../outside");
  repo.Symlink("y.c", "../outside/y.c");

  const TCommitTree tree(repo.Folder(), id);
  const auto refusal = [&](const std::vector<std::string>& paths) {
    return test::ErrorOf(
        [&] { RefuseLinksInTheWay(repo.Folder(), tree.get(), paths, "1234abcd5"); });
  };
  EXPECT_EQ(refusal({"y.c", "vendor/x.c"}),
            "Cannot check out commit 1234abcd5. The working folder holds a symbolic link at "
            "'vendor', through which the checkout would write 'vendor/x.c'");
  EXPECT_EQ(refusal({"vendor/gone.c"}),
            "Cannot check out commit 1234abcd5. The working folder holds a symbolic link at "
            "'vendor', through which the checkout would remove 'vendor/gone.c'");
  EXPECT_EQ(refusal({"vendor", "vendor/x.c", "y.c"}), "");
}

// When the folder is recorded: of the paths found changed, those where a file
// of the commit differs because another program changed it. A path the
// checkout left alone may not change at all; one it wrote may differ only in
// its bytes (the checkout's own writing), never in being there, executable or
// a link; the folder's untracked files are its own.
TEST(ForeignChangesTest, TellsAnotherProgramsChangesFromTheCheckoutsAndTheFolders) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  repo.WriteFile("a.txt", "a");
  repo.WriteFile("b.txt", "b");
  repo.WriteFile("run.sh", "#!/bin/sh\n");
  repo.SetExecutable("run.sh", true);
  repo.Symlink("link", "a.txt");
  repo.WriteFile("dir/c.txt", "c");
  const std::string id = repo.Commit("c");
  // After the checkout, as found when recorded:
  repo.WriteFile("a.txt", "a, rewritten");  // written by the checkout
  repo.RemoveFile("b.txt");                 // written by the checkout
  repo.SetExecutable("run.sh", false);      // written by the checkout
  repo.WriteFile("dir/c.txt", "c, changed");
  repo.RemoveFile("link");
  repo.WriteFile("untracked.txt", "the folder's own");

  const TCommitTree tree(repo.Folder(), id);
  const std::vector<std::string> changed = {"a.txt",  "b.txt",         "dir/c.txt", "link",
                                            "run.sh", "untracked.txt", "gone/x.txt"};
  const struct {
    const char* what;
    std::vector<std::string> checkedOut;
    bool whole;
    std::vector<std::string> foreign;
  } cases[] = {
      {"a narrowed checkout",
       {"a.txt", "b.txt", "run.sh", "gone/x.txt"},
       false,
       {"b.txt", "dir/c.txt", "link", "run.sh"}},
      {"a checkout of every file", {}, true, {"b.txt", "link", "run.sh"}},
      {"a checkout that wrote nothing",
       {},
       false,
       {"a.txt", "b.txt", "dir/c.txt", "link", "run.sh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        ForeignChanges(repo.Folder(), tree.get(), c.checkedOut, c.whole, changed, "1234abcd5"),
        c.foreign);
  }
}

}  // namespace
}  // namespace pellmor
