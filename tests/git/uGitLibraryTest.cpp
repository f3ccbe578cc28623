#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "git/TreeChecker.h"
#include "git/uGitLibrary.h"
#include "tests/support/FolderImage.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

using test::CommitOptions;
using test::GitRepoBuilder;
using test::TempDir;

std::vector<std::string> WalkIds(const std::string& path, const TWalkStart& start = {}) {
  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(path, start);
  std::vector<std::string> ids;
  git_oid id;
  while (walk->Next(id)) ids.push_back(OidToText(id, 40));
  return ids;
}

git_oid ParseOid(const std::string& text) {
  git_oid id;
  EXPECT_EQ(git_oid_fromstr(&id, text.c_str()), 0) << text;
  return id;
}

// The message of the Exception that action raises; a test failure when none.
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

TEST(CommitWalkTest, MergeHistoryComesParentsFirstEachCommitOnce) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  repo.WriteFile("a.txt", "1");
  const std::string root = repo.Commit("root");
  repo.Branch("side");
  repo.WriteFile("a.txt", "2");
  repo.Commit("main 1");
  repo.Switch("side");
  repo.WriteFile("b.txt", "side");
  repo.Commit("side 1");
  repo.WriteFile("b.txt", "side 2");
  repo.Commit("side 2");
  repo.Switch("main");
  repo.Merge("side", "merge side");
  repo.WriteFile("a.txt", "3");
  const std::string head = repo.Commit("after merge");

  const std::vector<std::string> ids = WalkIds(repo.Folder());
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(ids.front(), root);
  EXPECT_EQ(ids.back(), head);
  // Each commit's parents come before it.
  std::istringstream parents(repo.Git({"rev-list", "--parents", "HEAD"}));
  std::string line;
  int checked = 0;
  while (std::getline(parents, line)) {
    std::istringstream fields(line);
    std::string child, parent;
    fields >> child;
    const auto child_at = std::find(ids.begin(), ids.end(), child);
    ASSERT_NE(child_at, ids.end()) << child;
    while (fields >> parent) EXPECT_LT(std::find(ids.begin(), ids.end(), parent), child_at);
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

// A history that holds a commit whose author line libgit2 cannot parse is
// walked whole, in the order of Git's own topological walk (libgit2's is the
// same), through merges, a tag and commit times that run backwards.
TEST(CommitWalkTest, AHistoryWithACommitLibgit2CannotParseIsWalkedInGitsOrder) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  const auto commit = [&](const std::string& name, int64_t seconds) {
    repo.WriteFile(name + ".txt", name);
    CommitOptions options;
    options.Author.Seconds = seconds;
    return repo.Commit(name, options);
  };
  commit("root", 1000);
  commit("old", 2000);
  repo.Tag("v1");
  repo.Branch("side");
  repo.Branch("other");
  repo.Switch("side");
  commit("side 1", 5000);
  repo.WriteFile("raw.txt", "raw");
  const std::string raw = repo.WriteCommitObject(
      "tree " + repo.StageTree() + "\nparent " + repo.RevParse("HEAD") +
      "\nauthor Nobody 1500 +0000\ncommitter Nobody <n@example.com> 1500 +0000\n\nno e-mail\n");
  commit("side 2", 4000);
  repo.Switch("other");
  commit("other 1", 3000);
  commit("other 2", 6000);
  repo.Switch("main");
  commit("main 1", 2500);
  repo.Merge("other", "merge other");
  repo.Merge("side", "merge side");
  commit("main 2", 7000);

  std::vector<std::string> expected;
  std::istringstream order(
      repo.Git({"rev-list", "--topo-order", "--reverse", "HEAD", "--not", "--tags"}));
  for (std::string line; std::getline(order, line);) expected.push_back(line);
  ASSERT_EQ(expected.size(), 9u);
  ASSERT_NE(std::find(expected.begin(), expected.end(), raw), expected.end());
  EXPECT_EQ(WalkIds(repo.Folder()), expected);
}

TEST(CommitWalkTest, CommitsThatATagReachesAreLeftOut) {
  struct Case {
    const char* name;
    int tagged;  // 1-based commit number carrying the tag
    bool annotated;
    int expected_first;  // first commit number walked (7: none)
  };
  for (const Case& c :
       {Case{"lightweight tag three behind HEAD", 3, false, 4},
        Case{"annotated tag three behind HEAD", 3, true, 4}, Case{"tag on HEAD", 6, false, 7}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    std::vector<std::string> commits;
    for (int i = 1; i <= 6; ++i) {
      repo.WriteFile("f.txt", std::to_string(i));
      commits.push_back(repo.Commit("commit " + std::to_string(i)));
    }
    repo.Tag("v1", commits[c.tagged - 1], c.annotated);
    const std::vector<std::string> expected(commits.begin() + (c.expected_first - 1),
                                            commits.end());
    EXPECT_EQ(WalkIds(repo.Folder()), expected);
  }
}

// Where a walk starts and what tags leave out: main has commits 1-4 with
// tags on 1 and 3 (the newest), a branch "side" of two commits on 2; a walk
// from HEAD leaves 1-3 out and says so, --tagged keeps them, --ref walks
// another history (a branch, a tag, a commit id) the same way.
TEST(CommitWalkTest, AWalkStartsWhereItIsToldAndSaysWhatTagsLeaveOut) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  std::vector<std::string> c;  // c[1] .. c[4] on main, c[5], c[6] on side
  c.emplace_back();
  const auto commit = [&](const std::string& name, int64_t seconds) {
    repo.WriteFile(name + ".txt", name);
    CommitOptions options;
    options.Author.Seconds = seconds;
    c.push_back(repo.Commit(name, options));
  };
  commit("one", 1000);
  repo.Tag("v1", c[1], false);
  commit("two", 2000);
  repo.Branch("side");
  commit("three", 3000);
  repo.Tag("v3", c[3], true);
  commit("four", 4000);
  repo.Switch("side");
  commit("five", 5000);
  commit("six", 6000);
  repo.Switch("main");

  const struct {
    const char* what;
    TWalkStart start;
    std::vector<int> walked;
    size_t hidden;
    const char* newestTag;
  } cases[] = {
      {"HEAD", {}, {4}, 3, "v3"},
      {"HEAD, tagged too", {"", true}, {1, 2, 3, 4}, 0, ""},
      // v3 reaches 2, although the branch does not reach v3.
      {"a branch", {"side", false}, {5, 6}, 2, "v1"},
      {"a branch, tagged too", {"side", true}, {1, 2, 5, 6}, 0, ""},
      {"a tag", {"v3", false}, {}, 3, "v3"},
      {"a commit id", {c[6], false}, {5, 6}, 2, "v1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder(), k.start);
    std::vector<std::string> expected;
    for (const int i : k.walked) expected.push_back(c[static_cast<size_t>(i)]);
    EXPECT_EQ(WalkIds(repo.Folder(), k.start), expected);
    EXPECT_EQ(walk->HiddenByTags(), k.hidden);
    EXPECT_EQ(walk->NewestHidingTag(), k.newestTag);
  }
  const std::string error = ErrorOf([&] { OpenCommitWalk(repo.Folder(), {"nowhere", false}); });
  EXPECT_EQ(error.rfind("Cannot walk the commits of Git repository \"" + repo.Folder() +
                            "\". 'nowhere' names no commit of it (a branch, tag, "
                            "remote-tracking branch or commit id). ",
                        0),
            0u)
      << error;
}

TEST(CommitWalkTest, EmptyRepositoryYieldsNothing) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  EXPECT_TRUE(WalkIds(repo.Folder()).empty());
}

TEST(CommitWalkTest, FolderInsideAWorkingTreeOpensItsRepository) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  repo.WriteFile("sub/x.txt", "x");
  const std::string id = repo.Commit("one");
  EXPECT_EQ(WalkIds(repo.Folder() + "sub"), std::vector<std::string>{id});
}

TEST(CommitWalkTest, UnopenableRepositoryNamesFolderAndLibgit2Reason) {
  TempDir dir;
  test::WriteFile(dir / "plain/file.txt", "no repository here");
  const std::string path = dir / "plain";
  const std::string message = ErrorOf([&] { OpenCommitWalk(path); });
  EXPECT_EQ(message.rfind("Cannot open Git repository \"" + path + "\". ", 0), 0u) << message;
  EXPECT_NE(message.find("could not find repository"), std::string::npos) << message;
}

TEST(CommitWalkTest, RepositoryOfAnotherOwnerIsReportedReadably) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another user";
  TempDir dir;
  GitRepoBuilder repo(dir / "theirs");
  repo.WriteFile("a.txt", "a");
  repo.Commit("one");
  ASSERT_EQ(test::Run("chown -R nobody '" + repo.Folder() + "'"), 0);
  const std::string message = ErrorOf([&] { OpenCommitWalk(repo.Folder()); });
  EXPECT_NE(message.find(repo.Folder()), std::string::npos) << message;
  EXPECT_NE(message.find("belongs to another user"), std::string::npos) << message;
}

TEST(GitTimeTest, ConvertsToCommitterWallClockDays) {
  struct Case {
    int64_t seconds;
    int offset;
    double expected;
  };
  const double sep_8_2001 = 37142;  // 2001-09-08 as days since 1899-12-30
  for (const Case& c : {Case{0, 0, 25569.0},
                        Case{1000000000, -300, sep_8_2001 + (20 * 3600 + 46 * 60 + 40) / 86400.0},
                        Case{86400, 120, 25570 + 120 / 1440.0}, Case{-86400, 0, 25568.0}}) {
    EXPECT_NEAR(GitTimeToDateTime(c.seconds, c.offset), c.expected, 1e-9)
        << c.seconds << " " << c.offset;
  }
}

TEST(ReadCommitTest, ReadsShortIdMessageAuthorAndCommitterTime) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  repo.WriteFile("a.txt", "a");
  CommitOptions options;
  options.Author = {"Zoë Writer", "zoe@example.org", 1000000000, 60};
  options.Committer = test::GitSignature{"Carl Committer", "carl@example.org", 1000003600, -300};
  const std::string id = repo.Commit("Subject\n\nBody line\n", options);

  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  git_oid oid;
  ASSERT_TRUE(walk->Next(oid));
  const TGitCommitInfo info = ReadCommit(walk->Repository(), oid);
  EXPECT_EQ(info.ShortId, id.substr(0, 9));
  EXPECT_EQ(info.Message, "Subject\n\nBody line\n");
  EXPECT_EQ(info.AuthorName, "Zoë Writer");
  EXPECT_EQ(info.AuthorEmail, "zoe@example.org");
  EXPECT_EQ(info.CommitTime, 1000003600);
  EXPECT_EQ(info.CommitTimeOffset, -300);
  EXPECT_DOUBLE_EQ(info.DateTime, GitTimeToDateTime(1000003600, -300));
  EXPECT_FALSE(walk->Next(oid));
}

TEST(ReadCommitTest, MessageInALegacyEncodingBecomesUtf8) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  CommitOptions latin1;
  latin1.Encoding = "ISO-8859-1";
  repo.Commit("Caf\xe9 au lait\n", latin1);
  repo.CommitRawMessage("Price \x80 5\n");  // not UTF-8, no encoding header: Windows-1252
  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  std::vector<std::string> messages;
  git_oid oid;
  while (walk->Next(oid)) messages.push_back(ReadCommit(walk->Repository(), oid).Message);
  EXPECT_EQ(messages, (std::vector<std::string>{"Café au lait\n", "Price € 5\n"}));
}

TEST(ReadCommitTest, MissingOrNonCommitObjectNamesTheId) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  repo.WriteFile("a.txt", "blob");
  repo.Commit("one");
  std::string blob = repo.Git({"rev-parse", "HEAD:a.txt"});
  blob.resize(40);
  const std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  for (const std::string& id : {std::string("0123456789abcdef0123456789abcdef01234567"), blob}) {
    const std::string message = ErrorOf([&] { ReadCommit(walk->Repository(), ParseOid(id)); });
    EXPECT_EQ(message.rfind("Cannot read commit " + id + ". ", 0), 0u) << message;
    EXPECT_GT(message.size(), ("Cannot read commit " + id + ". ").size()) << "no libgit2 reason";
  }
}

TEST(OidToTextTest, CutsTheLowercaseHexForm) {
  const git_oid id = ParseOid("ABCDEF0123456789ABCDEF0123456789ABCDEF01");
  EXPECT_EQ(OidToText(id, 9), "abcdef012");
  EXPECT_EQ(OidToText(id, 40), "abcdef0123456789abcdef0123456789abcdef01");
  EXPECT_EQ(OidToText(id, 99), OidToText(id, 40));
  EXPECT_EQ(OidToText(id, 0), "");
}

TEST(LoadGitLibraryTest, InitialisesLibgit2OncePerProcess) {
  LoadGitLibrary();
  LoadGitLibrary();
  // git_libgit2_init reports how many initialisations are now active: ours and this one.
  EXPECT_EQ(git_libgit2_init(), 2);
  git_libgit2_shutdown();
}

class CheckoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.WriteFile("keep.txt", "first");
    repo_.WriteFile("old.txt", "old");
    first_ = repo_.Commit("first");
    repo_.WriteFile("keep.txt", "second");
    repo_.RemoveFile("old.txt");
    repo_.WriteFile("dir/new.txt", "new");
    repo_.Commit("second");
  }
  TGitCommitInfo First(TCommitWalk& walk) {
    return ReadCommit(walk.Repository(), ParseOid(first_));
  }

  TempDir dir_;
  GitRepoBuilder repo_{dir_.Path()};
  std::string first_;
};

TEST_F(CheckoutTest, ForceMakesTheWorkingFolderMatchTheTreeAndKeepsHead) {
  const std::string head = repo_.RevParse("HEAD");
  repo_.WriteFile("keep.txt", "local edit that the checkout overwrites");
  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo_.Folder());
  TTreeChecker trees(walk->Repository(), ".Quarv");
  CheckoutCommit(walk->Repository(), trees, First(*walk));
  EXPECT_EQ(test::ReadFile(repo_.Folder() + "keep.txt"), "first");
  EXPECT_EQ(test::ReadFile(repo_.Folder() + "old.txt"), "old");
  EXPECT_FALSE(std::filesystem::exists(repo_.Folder() + "dir/new.txt"));
  EXPECT_EQ(repo_.RevParse("HEAD"), head);
}

TEST_F(CheckoutTest, FailureNamesTheCommitAndLibgit2Reason) {
  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo_.Folder());
  TTreeChecker trees(walk->Repository(), ".Quarv");
  const TGitCommitInfo commit = First(*walk);
  std::string blob = repo_.Git({"rev-parse", first_ + ":old.txt"});
  blob.resize(40);
  std::filesystem::remove(repo_.Folder() + ".git/objects/" + blob.substr(0, 2) + "/" +
                          blob.substr(2));
  const std::string message = ErrorOf([&] { CheckoutCommit(walk->Repository(), trees, commit); });
  EXPECT_EQ(message.rfind("Cannot check out commit " + first_.substr(0, 9) + ". ", 0), 0u)
      << message;
  EXPECT_NE(message.find(blob.substr(0, 7)), std::string::npos) << "libgit2's reason: " << message;
}

TEST_F(CheckoutTest, WaitsWhileAnotherGitProcessHoldsTheIndexForAMoment) {
  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo_.Folder());
  TTreeChecker trees(walk->Repository(), ".Quarv");
  const TGitCommitInfo commit = First(*walk);
  {
    const test::LockHolder git(repo_.Folder() + ".git/index.lock", 300);
    CheckoutCommit(walk->Repository(), trees, commit);
  }
  EXPECT_EQ(test::ReadFile(repo_.Folder() + "keep.txt"), "first");
  EXPECT_EQ(repo_.Git({"diff", "--cached", "--name-only", first_}), "") << "the index follows";
  EXPECT_FALSE(std::filesystem::exists(repo_.Folder() + ".git/index.lock"));
}

TEST_F(CheckoutTest, AnIndexLockHeldLongerThanTheWaitNamesTheLockFile) {
  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo_.Folder());
  TTreeChecker trees(walk->Repository(), ".Quarv");
  const TGitCommitInfo commit = First(*walk);
  const std::string lock = repo_.Folder() + ".git/index.lock";
  test::LockHolder git(lock, -1);
  const std::string message = ErrorOf([&] {
    CheckoutCommit(walk->Repository(), trees, commit, nullptr, std::chrono::milliseconds(200));
  });
  EXPECT_EQ(message, "Cannot check out commit " + first_.substr(0, 9) +
                         ". The Git index is locked: another Git process holds '" + lock +
                         "' (waited 0.2 s). When no Git process runs in the repository any more, "
                         "delete that file.");
}

// A reader of a file when the checkout replaces it (a "git status" beside the
// run maps the files it hashes) keeps reading the old bytes whole: the
// checkout writes a new file in its place instead of truncating the old one.
// Also a checkout of the whole tree, and one tried again after the index was
// locked for a moment (the first try wrote the files already).
TEST_F(CheckoutTest, AReaderOfAReplacedFileNeverSeesItShrink) {
  const std::string before = std::string(64, 'x');  // longer than what replaces it
  repo_.WriteFile("keep.txt", before);
  const std::string third = repo_.Commit("third");
  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo_.Folder());
  TTreeChecker trees(walk->Repository(), ".Quarv");
  const TGitCommitInfo thirdCommit = ReadCommit(walk->Repository(), ParseOid(third));
  struct Case {
    const char* name;
    bool whole;
    int lockMs;
  };
  for (const Case& c : {Case{"narrowed", false, 0}, Case{"whole tree", true, 0},
                        Case{"after a locked index", false, 300}}) {
    SCOPED_TRACE(c.name);
    CheckoutCommit(walk->Repository(), trees, thirdCommit);
    std::ifstream reader(repo_.Folder() + "keep.txt", std::ios::binary);
    ASSERT_TRUE(reader);
    {
      std::optional<test::LockHolder> git;
      if (c.lockMs > 0) git.emplace(repo_.Folder() + ".git/index.lock", c.lockMs);
      CheckoutCommit(walk->Repository(), trees, First(*walk), c.whole ? nullptr : &thirdCommit);
    }
    EXPECT_EQ(test::ReadFile(repo_.Folder() + "keep.txt"), "first");
    const std::string seen((std::istreambuf_iterator<char>(reader)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, before);
  }
}

// Checked out one after another, each commit naming the one before it, and
// then from every commit to every other: only the paths that differ are
// looked at (those git diff lists), and the folder ends up as a full
// checkout of each commit leaves it (changes, additions, deletions, a rename,
// a file that becomes a folder and a folder that becomes a file beside names
// that sort around theirs, a change deep below unchanged folders, an
// executable bit, a link, an empty commit).
TEST(NarrowedCheckoutTest, EachStepLeavesTheFolderAsAFullCheckoutWould) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  std::vector<std::string> commits;
  repo.WriteFile("a.txt", "a1");
  repo.WriteFile("sub/b.txt", "b1");
  repo.WriteFile("x", "a file first");
  repo.WriteFile("y/in.txt", "a folder first");
  repo.WriteFile("y.txt", "sorts before the folder y");
  repo.WriteFile("y0", "sorts after the folder y");
  repo.WriteFile("deep/a/b/c.txt", "c1");
  repo.WriteFile("deep/a/same.txt", "same");
  repo.WriteFile("deep/other/same.txt", "same");
  commits.push_back(repo.Commit("one"));
  repo.WriteFile("a.txt", "a2");
  repo.Move("sub/b.txt", "sub/renamed.txt");
  repo.RemoveFile("x");
  repo.WriteFile("x/inside.txt", "then a folder");
  repo.RemoveFile("y/in.txt");
  std::filesystem::remove(repo.Folder() + "y");
  repo.WriteFile("y", "then a file");
  repo.WriteFile("deep/a/b/c.txt", "c2");
  repo.Symlink("link", "a.txt");
  commits.push_back(repo.Commit("two"));
  commits.push_back(repo.Commit("empty"));
  repo.SetExecutable("a.txt", true);
  repo.RemoveFile("sub/renamed.txt");
  repo.WriteFile("y0", "changed");
  repo.WriteFile("deep/a/b/new/d.txt", "added deep down");
  commits.push_back(repo.Commit("three"));

  // The working files (not .git) as git's own full checkout of each commit leaves them.
  const auto workingFiles = [&] {
    std::map<std::string, std::string> files = test::FolderImage(repo.Folder());
    std::erase_if(files, [](const auto& file) { return file.first.rfind(".git/", 0) == 0; });
    return files;
  };
  std::vector<std::map<std::string, std::string>> expected;
  for (const std::string& id : commits) {
    repo.Git({"checkout", "-q", "--force", id});
    repo.Git({"clean", "-q", "-d", "-f"});
    expected.push_back(workingFiles());
  }
  repo.Git({"checkout", "-q", "--force", "main"});
  const auto differing = [&](size_t from, size_t to) {
    std::istringstream lines(
        repo.Git({"diff", "--no-renames", "--name-only", commits[from], commits[to]}));
    std::vector<std::string> paths;
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    return paths;
  };

  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  TTreeChecker trees(walk->Repository(), ".Quarv");
  std::optional<TGitCommitInfo> previous;
  for (size_t i = 0; i < commits.size(); ++i) {
    SCOPED_TRACE(i);
    const TGitCommitInfo commit = ReadCommit(walk->Repository(), ParseOid(commits[i]));
    const TCheckoutPaths checkout =
        CheckoutCommit(walk->Repository(), trees, commit, previous ? &*previous : nullptr);
    if (previous) {
      EXPECT_EQ(checkout.Paths, differing(i - 1, i));
    }
    previous = commit;
    EXPECT_EQ(workingFiles(), expected[i]);
  }
  // The index follows: git sees nothing to commit against the last commit.
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only", commits.back()}), "");

  // Then from every commit to every other, each checkout naming the one
  // before it: a tour over all twelve ordered pairs, from the last commit.
  const std::vector<size_t> tour = {3, 1, 2, 1, 3, 2, 3, 0, 1, 0, 2, 0, 3};
  for (size_t k = 1; k < tour.size(); ++k) {
    const size_t from = tour[k - 1], to = tour[k];
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    const TGitCommitInfo start = ReadCommit(walk->Repository(), ParseOid(commits[from]));
    const TGitCommitInfo commit = ReadCommit(walk->Repository(), ParseOid(commits[to]));
    EXPECT_EQ(CheckoutCommit(walk->Repository(), trees, commit, &start).Paths, differing(from, to));
    EXPECT_EQ(workingFiles(), expected[to]);
  }
}

// Trees whose entries are out of Git's order (a hand-made history; Git
// writes none), at the top and below it: a narrowed checkout from a sorted
// tree ends as a full checkout does: refused by the confirmation, whose
// lookups in such a tree miss a file the commit holds (never a folder left
// silently unlike the commit).
TEST(NarrowedCheckoutTest, TreesOutOfGitsOrderEndAsAFullCheckoutDoes) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  const std::string one = repo.WriteBlob("one"), two = repo.WriteBlob("two"),
                    three = repo.WriteBlob("three");
  const std::string sortedSub = repo.WriteTree({{"100644", "x", one}, {"100644", "y", two}});
  const std::string unsortedSub = repo.WriteTree({{"100644", "y", three}, {"100644", "x", one}});
  std::vector<std::string> commits;
  commits.push_back(repo.CommitTree(
      repo.WriteTree({{"100644", "a", one}, {"100644", "b", two}, {"40000", "sub", sortedSub}}),
      "sorted"));
  commits.push_back(repo.CommitTree(
      repo.WriteTree({{"100644", "a", one}, {"100644", "b", two}, {"40000", "sub", unsortedSub}}),
      "unsorted below"));
  commits.push_back(repo.CommitTree(
      repo.WriteTree({{"40000", "sub", sortedSub}, {"100644", "b", three}, {"100644", "a", two}}),
      "unsorted at the top"));

  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  TTreeChecker trees(walk->Repository(), ".Quarv");
  const auto commit = [&](size_t i) {
    return ReadCommit(walk->Repository(), ParseOid(commits[i]));
  };
  // The working files, or the checkout's error.
  const auto outcome = [&](const TGitCommitInfo& target, const TGitCommitInfo* previous) {
    try {
      CheckoutCommit(walk->Repository(), trees, target, previous);
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    std::string image;
    for (const auto& [path, bytes] : test::FolderImage(repo.Folder()))
      if (path.rfind(".git/", 0) != 0) image += path + "=" + bytes + "\n";
    return image;
  };
  const TGitCommitInfo start = commit(0);
  for (size_t to = 1; to < commits.size(); ++to) {
    SCOPED_TRACE(to);
    ASSERT_EQ(outcome(start, nullptr).find("Cannot"), std::string::npos);
    const std::string whole = outcome(commit(to), nullptr);
    ASSERT_EQ(outcome(start, nullptr).find("Cannot"), std::string::npos);
    const std::string narrowed = outcome(commit(to), &start);
    const std::string refused = "After checking out commit " + commit(to).ShortId;
    EXPECT_EQ(whole.rfind(refused, 0), 0u) << whole;
    EXPECT_EQ(narrowed.rfind(refused, 0), 0u) << narrowed;
  }
}

// Checkouts that keep the index in memory leave the index file as it was,
// while each takes the one before as its baseline; the checkout that writes
// it, even one with no file to write, leaves the index of its commit.
TEST(NarrowedCheckoutTest, AnIndexKeptInMemoryIsWrittenByTheCheckoutThatAsks) {
  TempDir dir;
  GitRepoBuilder repo(dir.Path());
  repo.WriteFile("a.txt", "a1");
  const std::string one = repo.Commit("one");
  repo.WriteFile("a.txt", "a2");
  repo.WriteFile("b.txt", "b");
  const std::string two = repo.Commit("two");
  repo.RemoveFile("a.txt");
  const std::string three = repo.Commit("three");
  repo.Git({"checkout", "-q", "--force", one});
  const std::string indexFile = repo.Folder() + ".git/index";
  const std::string userIndex = test::ReadFile(indexFile);

  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  TTreeChecker trees(walk->Repository(), ".Quarv");
  TGitCommitInfo previous = ReadCommit(walk->Repository(), ParseOid(one));
  for (const std::string& id : {two, three}) {
    SCOPED_TRACE(id);
    const TGitCommitInfo commit = ReadCommit(walk->Repository(), ParseOid(id));
    CheckoutCommit(walk->Repository(), trees, commit, &previous, kIndexLockWait,
                   IndexWrite::kInMemory);
    previous = commit;
    EXPECT_EQ(test::ReadFile(indexFile), userIndex);
  }
  EXPECT_FALSE(std::filesystem::exists(repo.Folder() + "a.txt"));
  EXPECT_EQ(test::ReadFile(repo.Folder() + "b.txt"), "b");

  // The same commit again: no file to write, only the index.
  CheckoutCommit(walk->Repository(), trees, previous, &previous);
  EXPECT_EQ(repo.Git({"diff-index", "--cached", "--name-only", three}), "");
  EXPECT_EQ(repo.Git({"diff-files", "--name-only"}), "");
}

}  // namespace
}  // namespace pellmor
