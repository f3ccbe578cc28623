// `quarv convert` end to end: the built tool run on repositories that the
// tests build, the store read back through the engine and held against
// every commit's tree, message, author, e-mail and time.
#include <git2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "foundation/DateTime.h"
#include "foundation/Platform.h"
#include "foundation/uMyFileTypes.h"
#include "git/uGitLibrary.h"
#include "scan/uListBoxData.h"
#include "store/uQuarvEngine.h"
#include "tests/support/FolderImage.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/StoreRevisions.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

struct ToolRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

ToolRun Quarv(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {test::BuiltProgram("quarv")};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolRun run;
  run.Status = test::RunProgram(argv, "/", env, run.Out, run.Err);
  return run;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TreeFile {
  std::string Bytes;
  git_filemode_t Mode = GIT_FILEMODE_BLOB;
};
using Tree = std::map<std::string, TreeFile>;

// Every file of a commit's tree, read through libgit2.
Tree TreeOf(const std::string& folder, const std::string& commitId) {
  LoadGitLibrary();
  git_repository* raw_repository = nullptr;
  if (git_repository_open(&raw_repository, folder.c_str()) != 0) ADD_FAILURE() << folder;
  const TGitRepository repository(raw_repository);
  git_oid id;
  git_oid_fromstr(&id, commitId.c_str());
  const TGitTree tree = LookupTree(repository.get(), ReadCommit(repository.get(), id));
  struct Walk {
    git_repository* Repository;
    Tree Files;
  } walk{repository.get(), {}};
  git_tree_walk(
      tree.get(), GIT_TREEWALK_PRE,
      [](const char* root, const git_tree_entry* entry, void* payload) {
        auto& w = *static_cast<Walk*>(payload);
        if (git_tree_entry_type(entry) != GIT_OBJECT_BLOB) return 0;
        git_blob* blob = nullptr;
        git_blob_lookup(&blob, w.Repository, git_tree_entry_id(entry));
        w.Files[std::string(root) + git_tree_entry_name(entry)] = {
            std::string(static_cast<const char*>(git_blob_rawcontent(blob)),
                        static_cast<size_t>(git_blob_rawsize(blob))),
            git_tree_entry_filemode(entry)};
        git_blob_free(blob);
        return 0;
      },
      &walk);
  return walk.Files;
}

// What one commit of a test history should become.
struct ExpectedCommit {
  std::string Id;
  bool Records = true;       // whether it records a revision
  std::string Comment;       // the revision's comment
  std::string Author;        // as stored
  std::string Email;         // as stored
  int64_t CommitterSeconds;  // the revision's instant
};

void ExpectRevisionMatches(const std::string& folder, const test::StoredRevision& revision,
                           const ExpectedCommit& commit) {
  SCOPED_TRACE("revision " + std::to_string(revision.Number) + ", commit " + commit.Id);
  EXPECT_EQ(revision.Comment, commit.Comment);
  EXPECT_EQ(revision.Author, commit.Author);
  EXPECT_EQ(revision.Email, commit.Email);
  EXPECT_EQ(revision.Date, UnixTimeToFileTime(commit.CommitterSeconds, 0));
  const Tree tree = TreeOf(folder, commit.Id);
  std::set<std::string> tree_names, stored_names;
  for (const auto& [name, file] : tree) tree_names.insert(name);
  for (const auto& [name, file] : revision.Files) stored_names.insert(name);
  EXPECT_EQ(stored_names, tree_names);
  for (const auto& [name, file] : tree) {
    const auto stored = revision.Files.find(name);
    if (stored == revision.Files.end()) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(stored->second.Bytes, file.Bytes);
    EXPECT_EQ((stored->second.Attributes & kAttrArchive) != 0,
              file.Mode == GIT_FILEMODE_BLOB_EXECUTABLE);
    EXPECT_EQ((stored->second.Attributes & kAttrReparsePoint) != 0, file.Mode == GIT_FILEMODE_LINK);
  }
}

// The per-commit lines of a run: "<n>/<total>  <short id>  revision <r>|unchanged  <subject>".
struct ReportedCommit {
  std::string ShortId;
  int Revision = 0;
};
std::vector<ReportedCommit> ReportedCommits(const std::string& out) {
  std::vector<ReportedCommit> commits;
  for (const std::string& line : SplitLines(out)) {
    std::istringstream fields(line);
    std::string position, id, state;
    fields >> position >> id >> state;
    if (position.find('/') == std::string::npos) continue;
    ReportedCommit commit{id, 0};
    if (state == "revision") fields >> commit.Revision;
    commits.push_back(commit);
  }
  return commits;
}

std::string Short(const std::string& id) { return id.substr(0, 9); }

// The builder's default author, committing at this time.
test::CommitOptions At(int64_t seconds) {
  test::CommitOptions options;
  options.Author.Seconds = seconds;
  return options;
}

TEST(QuarvConvertTest, EveryRevisionMatchesItsCommit) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  repo.WriteFile("a.txt", "tagged\n");
  repo.Commit("Behind the tag\n");
  repo.Tag("v1", "HEAD", true);

  std::string binary(1000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 % 251);
  repo.WriteFile("a.txt", "one\n");
  repo.WriteFile("src/main.pas", "program x;\r\nbegin\r\nend.\r\n");
  repo.WriteFile("docs/readme.txt", "read me\n");
  repo.WriteFile("data.bin", binary);
  repo.WriteFile("tools/run.sh", "#!/bin/sh\necho hi\n");
  repo.SetExecutable("tools/run.sh", true);
  repo.Symlink("tools/link", "run.sh");
  repo.WriteFile("empty.txt", "");
  test::CommitOptions first;
  first.Author = {"Ann Author", "ann@example.com", 1600000000, 120};
  first.Committer = test::GitSignature{"Carl Committer", "carl@example.com", 1600000500, 330};
  const std::string c1 = repo.Commit("Add the sources\n\nWith a body\nof two lines.\n", first);

  binary[500] = 'X';
  repo.WriteFile("data.bin", binary);
  repo.RemoveFile("docs/readme.txt");
  repo.WriteFile("src/main.pas", "program x;\r\nbegin\r\n  run;\r\nend.\r\n");
  test::CommitOptions no_email;
  no_email.Author = {"Bo Nomail", "", 1600100000, -300};
  const std::string c2 = repo.Commit("Windows line ends\r\nsecond line\r\n", no_email);

  repo.Move("tools/run.sh", "tools/start.sh");
  repo.Move("a.txt", "moved/a.txt");
  const std::string c3 = repo.Commit("Renames", At(1600200000));

  repo.WriteFile("src/main.pas", "program x;\nbegin\n  run;\nend.\n");
  const std::string c4 = repo.Commit("Only line ends\n", At(1600300000));
  repo.Move("moved/a.txt", "moved/A.txt");
  const std::string caseOnly = repo.Commit("Case only\n", At(1600350000));
  const std::string c5 = repo.Commit("Nothing at all\n", At(1600400000));

  repo.Branch("side");
  repo.Switch("side");
  repo.WriteFile("side.txt", "from the side\n");
  const std::string side = repo.Commit("Side work\n", At(1600500000));
  repo.Switch("main");
  repo.WriteFile("empty.txt", "now filled\n");
  const std::string main_work = repo.Commit("Main work\n", At(1600600000));
  const std::string merge = repo.Merge("side", "Merge side\n", At(1600700000));

  const ToolRun run = Quarv({"convert", repo.Folder()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");

  const std::string author = "Ann Author", email = "ann@example.com";
  std::map<std::string, ExpectedCommit> expected;
  for (const ExpectedCommit& c : {
           ExpectedCommit{c1, true, "Add the sources\r\n\r\nWith a body\r\nof two lines.\r\n",
                          author, email, 1600000500},
           ExpectedCommit{c2, true, "Windows line ends\r\r\nsecond line\r\r\n", "Bo Nomail",
                          TQuarv_Engine::kDefaultEmail, 1600100000},
           ExpectedCommit{c3, true, "Renames", author, email, 1600200000},
           ExpectedCommit{c4, true, "Only line ends\r\n", author, email, 1600300000},
           ExpectedCommit{caseOnly, true, "Case only\r\n", author, email, 1600350000},
           ExpectedCommit{c5, false, "", "", "", 0},
           ExpectedCommit{side, true, "Side work\r\n", author, email, 1600500000},
           ExpectedCommit{main_work, true, "Main work\r\n", author, email, 1600600000},
           ExpectedCommit{merge, true, "Merge side\r\n", author, email, 1600700000},
       })
    expected[Short(c.Id)] = c;

  // Oldest first, each commit once, nothing behind the tag; the two branches'
  // commits in either order, both before their merge.
  const std::vector<ReportedCommit> reported = ReportedCommits(run.Out);
  ASSERT_EQ(reported.size(), 9u) << run.Out;
  std::vector<std::string> order;
  for (const ReportedCommit& c : reported) order.push_back(c.ShortId);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6),
            (std::vector<std::string>{Short(c1), Short(c2), Short(c3), Short(c4), Short(caseOnly),
                                      Short(c5)}));
  EXPECT_EQ(std::set<std::string>(order.begin() + 6, order.begin() + 8),
            (std::set<std::string>{Short(side), Short(main_work)}));
  EXPECT_EQ(order[8], Short(merge));
  EXPECT_EQ(SplitLines(run.Out).back().rfind("Converted 9 commits into 8 revisions in ", 0), 0u)
      << run.Out;

  const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 8u);
  int next_revision = 1;
  for (const ReportedCommit& c : reported) {
    const ExpectedCommit& commit = expected.at(c.ShortId);
    if (!commit.Records) {
      EXPECT_EQ(c.Revision, 0) << c.ShortId;
      continue;
    }
    ASSERT_EQ(c.Revision, next_revision) << c.ShortId;
    ExpectRevisionMatches(repo.Folder(), revisions[static_cast<size_t>(next_revision - 1)], commit);
    ++next_revision;
  }
  // The working folder ends on HEAD's tree, with nothing left to commit, and
  // neither ".git" nor the store ever became a file of a revision.
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");
  for (const test::StoredRevision& revision : revisions)
    for (const auto& [name, file] : revision.Files)
      EXPECT_TRUE(name.rfind(".git/", 0) != 0 && name.rfind(".Quarv/", 0) != 0) << name;
}

// The working files of a folder, .git and the store left out.
std::map<std::string, std::string> WorkingImage(const std::string& folder) {
  std::map<std::string, std::string> files = test::FolderImage(folder);
  std::erase_if(files, [](const auto& file) {
    return file.first.rfind(".git/", 0) == 0 || file.first.rfind(".Quarv/", 0) == 0;
  });
  return files;
}

// Trees built to make a checkout write where it must not (the last is the
// report's own reproduction), each as the first commit of a history and as
// a later one. The run stops at it with an error naming the commit and the
// path, before anything of it is written: the folder holds what the commit
// before left, nothing appears outside it, and the revisions before stay.
TEST(QuarvConvertTest, StopsAtAHostileTreeBeforeWritingAnythingOfIt) {
  // Objects the trees are made of: a blob, a link's target (the folder
  // beside the working folder) and a tree holding pwned.txt.
  struct Ids {
    std::string Blob, Link, Sub;
  };
  using Listing = std::function<std::string(const Ids&)>;  // for git mktree; none: raw
  const struct {
    const char* what;
    Listing listing;
    std::string fault;
  } cases[] = {
      {"a file twice", [](const Ids& i) { return "100644 blob " + i.Blob + "\tnew.txt\n"; },
       "'new.txt' occurs twice"},
      {"Git's folder", [](const Ids& i) { return "040000 tree " + i.Sub + "\t.git\n"; },
       "'.git' names Git's own folder"},
      {"Git's folder in another case",
       [](const Ids& i) { return "040000 tree " + i.Sub + "\t.GIT\n"; },
       "'.GIT' names Git's own folder"},
      {"Git's folder by its short name",
       [](const Ids& i) { return "040000 tree " + i.Sub + "\tgit~1\n"; },
       "'git~1' names Git's own folder"},
      {"Git's folder with a trailing dot",
       [](const Ids& i) { return "040000 tree " + i.Sub + "\t.git.\n"; },
       "'.git.' names Git's own folder"},
      {"Git's folder with a code point HFS+ ignores",
       [](const Ids& i) { return "040000 tree " + i.Sub + "\t.g\xe2\x80\x8cit\n"; },
       "'.g\xe2\x80\x8cit' names Git's own folder"},
      {"a '..' folder", [](const Ids& i) { return "040000 tree " + i.Sub + "\t..\n"; },
       "'..' is a '..' entry"},
      {"a link as .gitmodules",
       [](const Ids& i) { return "120000 blob " + i.Link + "\t.gitmodules\n"; },
       "'.gitmodules' is a symbolic link named as Git's .gitmodules file"},
      {"the store's folder", [](const Ids& i) { return "040000 tree " + i.Sub + "\t.Quarv\n"; },
       "'.Quarv' is the store's own folder"},
      {"a link beside a folder of another case",
       [](const Ids& i) {
         return "120000 blob " + i.Link + "\tOUT\n040000 tree " + i.Sub + "\tout\n";
       },
       "'OUT' and 'out' differ only in letter case and one is a symbolic link"},
      {"a name with a slash", nullptr, "the entry '../outside/pwned.txt' holds '/' in its name"},
      {"a link and a folder of one name",
       [](const Ids& i) {
         return "100644 blob " + i.Blob + "\ta\n120000 blob " + i.Link + "\tout\n040000 tree " +
                i.Sub + "\tout\n";
       },
       "'out' is both a symbolic link and a folder, whose files would be written through the "
       "link"},
  };
  for (const auto& c : cases) {
    for (const bool first : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (first ? ", first commit" : ", later commit"));
      test::TempDir dir;
      test::GitRepoBuilder repo(dir / "work");
      std::filesystem::create_directories(dir / "outside");
      Ids ids{repo.WriteBlob("PWNED\n"), repo.WriteBlob("../outside"), ""};
      ids.Sub = repo.MakeTree("100644 blob " + ids.Blob + "\tpwned.txt\n");
      // Beside the hostile entries, a file that must not be written either.
      const std::string fresh = repo.WriteBlob("new\n");
      const std::string tree =
          c.listing ? repo.MakeTree(c.listing(ids) + "100644 blob " + fresh + "\tnew.txt\n")
                    : repo.WriteTree({{"100644", "../outside/pwned.txt", ids.Blob},
                                      {"100644", "new.txt", fresh}});
      const std::string good = repo.MakeTree("100644 blob " + repo.WriteBlob("1\n") + "\ta.txt\n");
      if (!first) repo.CommitTree(good, "good");
      const std::string hostile = repo.CommitTree(tree, "hostile");
      repo.CommitTree(good, "good again");

      const ToolRun run = Quarv({"convert", "--force", repo.Folder()});
      EXPECT_NE(run.Status, 0);
      EXPECT_EQ(
          run.Err.rfind(
              "Cannot check out commit " + Short(hostile) + ". Its tree is unsafe: " + c.fault, 0),
          0u)
          << run.Err;
      EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
      EXPECT_EQ(test::ReadStoreRevisions(repo.Folder()).size(), first ? 0u : 1u);
      EXPECT_EQ(WorkingImage(repo.Folder()),
                (first ? std::map<std::string, std::string>{}
                       : std::map<std::string, std::string>{{"a.txt", "1\n"}}));
    }
  }
}

// A link to a folder outside that a later commit replaces by a folder of
// the same name is no hostile tree: the folder's file lands inside.
TEST(QuarvConvertTest, AFolderThatReplacesALinkIsWrittenInside) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  std::filesystem::create_directories(dir / "outside");
  repo.Symlink("out", "../outside");
  const std::string c1 = repo.Commit("link\n", At(1600000000));
  repo.RemoveFile("out");
  repo.WriteFile("out/pwned.txt", "inside\n");
  const std::string c2 = repo.Commit("folder\n", At(1600000100));

  const ToolRun run = Quarv({"convert", repo.Folder()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
  const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 2u);
  const std::string author = "Ann Author", email = "ann@example.com";
  ExpectRevisionMatches(repo.Folder(), revisions[0],
                        {c1, true, "link\r\n", author, email, 1600000000});
  ExpectRevisionMatches(repo.Folder(), revisions[1],
                        {c2, true, "folder\r\n", author, email, 1600000100});
}

// A symbolic link of the user's, which Git does not track, in place of a
// folder of tracked files: the run stops before a checkout would remove
// them (the first, to which they are unknown) or write them (the second)
// through it, and nothing outside changes. Nor can the folder go back to
// HEAD through the link, and the message says so.
TEST(QuarvConvertTest, StopsAtALinkOfTheUsersOnTheWayOfACheckout) {
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "a checkout that removes" : "a checkout that writes");
    test::TempDir dir;
    test::GitRepoBuilder repo(dir / "work");
    test::WriteFile(dir / "outside/x.c", "the user's own\n");
    repo.WriteFile("a.txt", "1\n");
    const std::string first = repo.Commit("first\n");
    repo.WriteFile("vendor/x.c", "int x;\n");
    const std::string second = repo.Commit("vendor\n");
    // Without vendor in the index, the first checkout is to remove nothing.
    if (!removed) repo.Git({"rm", "-q", "-r", "--cached", "vendor"});
    std::filesystem::remove_all(repo.Folder() + "vendor");
    repo.Symlink("vendor", "../outside");

    const ToolRun run = Quarv({"convert", "--force", repo.Folder()});
    EXPECT_NE(run.Status, 0);
    EXPECT_EQ(run.Err, "Cannot check out commit " + Short(removed ? first : second) +
                           ". The working folder holds a symbolic link at 'vendor', through "
                           "which the checkout would " +
                           (removed ? "remove" : "write") +
                           " 'vendor/x.c'. The working folder could not be put back at HEAD "
                           "(Cannot check out commit " +
                           Short(second) +
                           ". The working folder holds a symbolic link at 'vendor', through "
                           "which the checkout would write 'vendor/x.c'); the next conversion "
                           "run of this folder puts it back.\n");
    EXPECT_EQ(test::FolderImage(dir / "outside"),
              (std::map<std::string, std::string>{{"x.c", "the user's own\n"}}));
  }
}

// A name the store cannot record ends the run with its own error whichever
// commit first adds it, never with a revision that silently lacks it.
TEST(QuarvConvertTest, ABackslashNameStopsTheRunInAnyCommit) {
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first commit" : "later commit");
    test::TempDir dir;
    test::GitRepoBuilder repo(dir / "work");
    repo.WriteFile("a.txt", "1\n");
    if (!first) repo.Commit("plain\n");
    repo.WriteFile("x\\y.txt", "back\n");
    repo.Commit("backslash\n");
    repo.WriteFile("a.txt", "2\n");
    repo.Commit("after\n");

    const ToolRun run = Quarv({"convert", repo.Folder()});
    EXPECT_NE(run.Status, 0);
    EXPECT_EQ(run.Err,
              "Cannot record \"" + repo.Folder() + "x\\y.txt\": its name contains a backslash\n");
    EXPECT_EQ(test::ReadStoreRevisions(repo.Folder()).size(), first ? 0u : 1u);
  }
}

// A file whose executable bit or link-ness changes with the same bytes is
// recorded as modified, so each revision keeps its commit's modes.
TEST(QuarvConvertTest, AChangeOfModeAloneIsRecorded) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  repo.WriteFile("run.sh", "#!/bin/sh\n");
  repo.WriteFile("target.txt", "the target\n");
  repo.WriteFile("pointer", "target.txt");
  repo.WriteFile("notes.txt", "line\n");
  std::vector<std::string> commits;
  commits.push_back(repo.Commit("plain\n", At(1600000000)));
  repo.SetExecutable("run.sh", true);
  commits.push_back(repo.Commit("executable\n", At(1600000100)));
  repo.RemoveFile("pointer");
  repo.Symlink("pointer", "target.txt");
  // A text file whose line ends and executable bit change together.
  repo.WriteFile("notes.txt", "line\r\n");
  repo.SetExecutable("notes.txt", true);
  commits.push_back(repo.Commit("a link of the same bytes\n", At(1600000200)));
  repo.SetExecutable("run.sh", false);
  commits.push_back(repo.Commit("not executable\n", At(1600000300)));
  repo.RemoveFile("pointer");
  repo.WriteFile("pointer", "target.txt");
  commits.push_back(repo.Commit("a file again\n", At(1600000400)));

  const ToolRun run = Quarv({"convert", repo.Folder()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), commits.size());
  const char* comments[] = {"plain\r\n", "executable\r\n", "a link of the same bytes\r\n",
                            "not executable\r\n", "a file again\r\n"};
  for (size_t i = 0; i < commits.size(); ++i)
    ExpectRevisionMatches(repo.Folder(), revisions[i],
                          {commits[i], true, comments[i], "Ann Author", "ann@example.com",
                           1600000000 + 100 * static_cast<int64_t>(i)});
  const ToolRun listed = Quarv({"ls", repo.Folder(), "2"});
  EXPECT_NE(listed.Out.find("run.sh              10  modified   v2  r2  x"), std::string::npos)
      << listed.Out;
  const ToolRun verified = Quarv({"verify", "--git", repo.Folder()});
  EXPECT_EQ(verified.Status, 0) << verified.Out;
}

TEST(QuarvConvertTest, StoresTheCommitInstantWhateverTheMachineZone) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir.Path());
  // A winter and a summer commit, committed in zones east and west of UTC.
  const int64_t winter = 1705320000, summer = 1721044800;  // 2024-01-15, 2024-07-15 12:00 UTC
  repo.WriteFile("a.txt", "winter");
  test::CommitOptions east;
  east.Author = {"Ann", "ann@example.com", winter, 330};
  repo.Commit("Winter", east);
  repo.WriteFile("a.txt", "summer");
  test::CommitOptions west;
  west.Author = {"Ann", "ann@example.com", summer, -420};
  repo.Commit("Summer", west);

  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3"}) {
    SCOPED_TRACE(zone);
    std::filesystem::remove_all(repo.Folder() + ".Quarv");
    const ToolRun run = Quarv({"convert", repo.Folder()}, {std::string("TZ=") + zone});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[0].Date, UnixTimeToFileTime(winter, 0));
    EXPECT_EQ(revisions[1].Date, UnixTimeToFileTime(summer, 0));
  }
}

// A two-commit history whose second commit changes a.txt and adds b.bin.
struct TwoCommits {
  test::TempDir Dir;
  test::GitRepoBuilder Repo{Dir / "work"};
  std::string First, Second;
  TwoCommits() {
    Repo.WriteFile("a.txt", "one\n");
    First = Repo.Commit("First\n");
    Repo.WriteFile("a.txt", "two\n");
    Repo.WriteFile("b.bin", "binary");
    Second = Repo.Commit("Second\n");
  }
};

TEST(QuarvConvertTest, RefusesToOverwriteUncommittedChangesUnlessForced) {
  TwoCommits h;
  h.Repo.WriteFile("a.txt", "my unsaved work\n");
  h.Repo.WriteFile("untracked.txt", "left alone\n");

  const ToolRun refused = Quarv({"convert", h.Repo.Folder()});
  EXPECT_NE(refused.Status, 0);
  EXPECT_EQ(refused.Err,
            "The working folder holds uncommitted changes that converting would overwrite:\n"
            "  a.txt\n"
            "Commit or stash them, or convert with --force.\n");
  EXPECT_EQ(test::ReadFile(h.Repo.Folder() + "a.txt"), "my unsaved work\n");
  EXPECT_TRUE(test::ReadStoreRevisions(h.Repo.Folder()).empty());

  const ToolRun forced = Quarv({"convert", "--force", h.Repo.Folder()});
  ASSERT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_EQ(test::ReadFile(h.Repo.Folder() + "a.txt"), "two\n");
  const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(h.Repo.Folder());
  ASSERT_EQ(revisions.size(), 2u);
  // Untracked files are not Git's to check out: they stay, and are recorded.
  EXPECT_EQ(revisions[1].Files.at("untracked.txt").Bytes, "left alone\n");
}

TEST(QuarvConvertTest, ListsAtMostTenOverwrittenFiles) {
  TwoCommits h;
  for (int i = 0; i < 12; ++i) h.Repo.WriteFile("f" + std::to_string(i + 10) + ".txt", "x");
  h.Repo.Git({"add", "."});
  const ToolRun refused = Quarv({"convert", h.Repo.Folder()});
  EXPECT_NE(refused.Status, 0);
  EXPECT_NE(refused.Err.find("  f19.txt\n  ... and 2 more\n"), std::string::npos) << refused.Err;
  EXPECT_EQ(refused.Err.find("f20.txt"), std::string::npos) << refused.Err;
}

TEST(QuarvConvertTest, AFailedCheckoutStopsWithTheCommitAndKeepsEarlierRevisions) {
  TwoCommits h;
  // The blob of b.bin, which only the second commit has, goes missing.
  std::string blob = h.Repo.Git({"rev-parse", h.Second + ":b.bin"});
  blob.resize(40);
  std::filesystem::remove(h.Repo.Folder() + ".git/objects/" + blob.substr(0, 2) + "/" +
                          blob.substr(2));
  const ToolRun run = Quarv({"convert", h.Repo.Folder()});
  EXPECT_NE(run.Status, 0);
  EXPECT_EQ(run.Err.rfind("Cannot check out commit " + Short(h.Second) + ". ", 0), 0u) << run.Err;
  EXPECT_NE(run.Err.find(blob.substr(0, 7)), std::string::npos) << "libgit2's reason: " << run.Err;
  EXPECT_EQ(SplitLines(run.Out),
            (std::vector<std::string>{"1/2  " + Short(h.First) + "  revision 1  First"}));
  const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(h.Repo.Folder());
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].Files.at("a.txt").Bytes, "one\n");
}

// A disk that fills up under the run (here: a limit on the size of a file
// the tool may write) ends it with the store's write, and the put-back of
// HEAD, which writes Git's index, fails too: both say what could not be
// written, not only libgit2's code.
TEST(QuarvConvertTest, AFullDiskIsToldForTheStoreAndForThePutBackOfHead) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  for (int i = 0; i < 3000; ++i) repo.WriteFile("d/f" + std::to_string(i), std::to_string(i));
  repo.Commit("Many\n");
  repo.WriteFile("d/f1", "changed");
  const std::string second = repo.Commit("Change\n");
  ToolRun run;
  // 300 blocks of 512 bytes: less than the index or a container of 3,000 files.
  run.Status =
      test::RunProgram({"/bin/sh", "-c",
                        "trap '' XFSZ; ulimit -f 300; exec '" + test::BuiltProgram("quarv") +
                            "' convert '" + repo.Folder() + "'"},
                       "/", {}, run.Out, run.Err);
  EXPECT_EQ(run.Status, 1);
  const std::string store =
      "Cannot write file \"" + repo.Folder() + ".Quarv/Objects/1.dat.tmp\". File too large.";
  EXPECT_EQ(run.Err.rfind(store, 0), 0u) << run.Err;
  EXPECT_NE(
      run.Err.find("The working folder could not be put back at HEAD (Cannot check out commit " +
                   Short(second) +
                   ". Git's index or a file of the working folder could not be written: "
                   "File too large)"),
      std::string::npos)
      << run.Err;
}

// A file larger than what is compressed beforehand is held in memory about
// once (libgit2 holds its blob while it checks it out, and the run its bytes
// while it records them), not once for every copy the staging and writing
// made; its revisions read back whole, added and changed.
TEST(QuarvConvertTest, ALargeFileIsHeldInMemoryAboutOnce) {
  constexpr size_t kMebibytes = 96;
  std::string pattern(4096, '\0');
  uint32_t state = 12345;
  for (char& c : pattern) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  std::string bytes;
  bytes.reserve(kMebibytes << 20);
  while (bytes.size() < (kMebibytes << 20)) bytes += pattern;
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  repo.WriteFile("a.txt", "a\n");
  repo.Commit("Small\n");
  repo.WriteFile("big.bin", bytes);
  repo.Commit("Add\n");
  bytes[1000] ^= 1;
  repo.WriteFile("big.bin", bytes);
  repo.Commit("Change\n");

  ToolRun run;
  long peak = 0;
  run.Status = test::RunProgram({test::BuiltProgram("quarv"), "convert", repo.Folder()}, "/", {},
                                run.Out, run.Err, &peak);
  ASSERT_EQ(run.Status, 0) << run.Err;
  if (test::kPeakMemoryIsTheProgramsOwn) {
    EXPECT_LT(peak, static_cast<long>(kMebibytes * 1024 * 5 / 2)) << "kilobytes at the peak";
  }
  const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[2].Files.at("big.bin").Bytes, bytes);
  bytes[1000] ^= 1;
  EXPECT_EQ(revisions[1].Files.at("big.bin").Bytes, bytes);
  EXPECT_EQ(Quarv({"verify", repo.Folder()}).Status, 0);
}

// Before a run the tool says how many files Git does not track (untracked,
// or inside an ignored folder) every revision will record, naming a few;
// with nothing to convert, or no such file, it says nothing of them.
TEST(QuarvConvertTest, FilesGitDoesNotTrackAreToldBeforeTheRun) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  repo.WriteFile(".gitignore", "build/\n");
  repo.WriteFile("a.txt", "a\n");
  repo.Commit("First\n");
  const ToolRun clean = Quarv({"convert", repo.Folder()});
  ASSERT_EQ(clean.Status, 0) << clean.Err;
  EXPECT_EQ(clean.Out.find("Git does not track"), std::string::npos) << clean.Out;

  repo.WriteFile("a.txt", "a 2\n");
  repo.Commit("Second\n");
  for (const char* name : {"notes.txt", "build/x.o", "build/y.o", "build/z/w.o"})
    test::WriteFile(repo.Folder() + name, "x");
  const ToolRun run = Quarv({"convert", repo.Folder()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("The working folder holds 4 files that Git does not track (build/"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find(" and 1 more): every revision records them as they are.\n"),
            std::string::npos)
      << run.Out;
  const ToolRun nothing = Quarv({"convert", repo.Folder()});
  EXPECT_EQ(nothing.Out.find("Git does not track"), std::string::npos) << nothing.Out;
}

// What the tags leave out is said; --tagged converts it too; --ref converts
// another branch's history and puts the folder back at the user's HEAD; a
// store fed from two branches in turn records each commit once.
TEST(QuarvConvertTest, TaggedAndRefChooseTheHistoryAndEachCommitIsRecordedOnce) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  const auto commit = [&](const std::string& name) {
    repo.WriteFile(name + ".txt", name + "\n");
    return repo.Commit(name + "\n");
  };
  commit("one");
  const std::string two = commit("two");
  repo.Tag("v2", two, true);
  repo.Branch("side");
  commit("three");
  repo.Switch("side");
  commit("four");
  repo.Switch("main");

  const ToolRun plain = Quarv({"convert", repo.Folder()});
  ASSERT_EQ(plain.Status, 0) << plain.Err;
  EXPECT_NE(plain.Out.find("2 older commits are reachable from tags (newest: v2) and are left "
                           "out; `quarv convert --tagged` converts them too.\n"),
            std::string::npos)
      << plain.Out;
  EXPECT_EQ(test::ReadStoreRevisions(repo.Folder()).size(), 1u);

  // The commits the first run left out come after it: the store's order is
  // the order the runs recorded.
  const ToolRun tagged = Quarv({"convert", "--tagged", repo.Folder()});
  ASSERT_EQ(tagged.Status, 0) << tagged.Err;
  EXPECT_EQ(tagged.Out.find("reachable from tags"), std::string::npos) << tagged.Out;
  EXPECT_EQ(test::ReadStoreRevisions(repo.Folder()).size(), 3u);

  const ToolRun side = Quarv({"convert", "--tagged", "--ref", "side", repo.Folder()});
  ASSERT_EQ(side.Status, 0) << side.Err;
  const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 4u) << "one, two and three once each, then four";
  EXPECT_EQ(revisions[3].Comment, "four\r\n");
  EXPECT_EQ(revisions[3].Files.count("three.txt"), 0u) << "side's tree, not main's";
  EXPECT_EQ(repo.Git({"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");
  EXPECT_TRUE(std::filesystem::exists(repo.Folder() + "three.txt")) << "the folder at HEAD";
  EXPECT_EQ(Quarv({"verify", "--git", repo.Folder()}).Status, 0);
  EXPECT_EQ(Quarv({"convert", "--ref", "nowhere", repo.Folder()}).Status, 1);
}

// Commits the file name.txt as author <author@host>; returns its id.
std::string CommitBy(test::GitRepoBuilder& repo, const std::string& name, const char* author,
                     const char* host) {
  repo.WriteFile(name + ".txt", name + "\n");
  test::CommitOptions options;
  options.Author.Name = author;
  options.Author.Email = std::string(author) + "@" + host;
  return repo.Commit(name + "\n", options);
}

// A dry run says what a run would convert (commits, what tags leave out,
// authors with their counts, files Git does not track, the newest tree's
// size), as text or JSON, and writes nothing: no store folder, no exclude
// line, the folder and Git's index as they were.
TEST(QuarvConvertTest, ADryRunSaysWhatARunWouldDoAndWritesNothing) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  const auto commit = [&](const std::string& name, const char* author) {
    return CommitBy(repo, name, author, "example.org");
  };
  repo.Tag("v1", commit("one", "ann"), false);
  commit("two", "raj");
  commit("three", "ann");
  commit("four", "ann");
  test::WriteFile(repo.Folder() + "notes.txt", "mine");
  const std::string exclude = test::ReadFile(repo.Folder() + ".git/info/exclude");
  const std::map<std::string, std::string> before = WorkingImage(repo.Folder());

  const ToolRun text = Quarv({"convert", "--dry-run", repo.Folder()});
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_EQ(text.Out,
            "Dry run: nothing is written.\n"
            "3 commits in the history, 0 in the store already, 3 to convert.\n"
            "1 older commit is reachable from tags (newest: v1) and is left out; `quarv convert "
            "--tagged` converts it too.\n"
            "2 authors of the commits to convert:\n"
            "      2  ann <ann@example.org>\n"
            "      1  raj <raj@example.org>\n"
            "The working folder holds 1 file that Git does not track (notes.txt): every revision "
            "records it as it is.\n"
            "The newest commit holds 4 files, 19 bytes.\n");
  // With a map, whom each author is recorded as, and those it does not name.
  const std::string map = dir / "authors.txt";
  test::WriteFile(map, "ann <ann@example.org> = Ann Lindqvist <ann@example.org>\n");
  const ToolRun mapped = Quarv({"convert", "--dry-run", "--authors", map, repo.Folder()});
  ASSERT_EQ(mapped.Status, 0) << mapped.Err;
  EXPECT_NE(mapped.Out.find("      2  ann <ann@example.org> -> Ann Lindqvist <ann@example.org>\n"
                            "      1  raj <raj@example.org>  (not in the authors map)\n"),
            std::string::npos)
      << mapped.Out;
  const ToolRun json = Quarv({"convert", "--dry-run", "--json", "--tagged", repo.Folder()});
  ASSERT_EQ(json.Status, 0) << json.Err;
  for (const char* member : {"\"commits\": 4,", "\"to_convert\": 4,", "\"left_out_by_tags\": 0,",
                             "\"untracked_files\": 1,", "\"bytes_at_newest\": 19"})
    EXPECT_NE(json.Out.find(member), std::string::npos) << member << "\n" << json.Out;

  EXPECT_FALSE(std::filesystem::exists(repo.Folder() + ".Quarv"));
  EXPECT_EQ(test::ReadFile(repo.Folder() + ".git/info/exclude"), exclude);
  EXPECT_EQ(WorkingImage(repo.Folder()), before);
  EXPECT_NE(Quarv({"convert", "--json", repo.Folder()}).Status, 0) << "--json needs --dry-run";
}

// An authors map: an author it does not name stops the run before anything
// is recorded (listing them) unless they are to be kept; the map's authors go
// into the revisions; the store keeps the map, so a later run without it and
// verify --git apply it, and a map that would change whom a recorded author
// became is refused.
TEST(QuarvConvertTest, AnAuthorsMapNamesWhoTheRevisionsRecord) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  const auto commit = [&](const std::string& name, const char* author) {
    return CommitBy(repo, name, author, "laptop");
  };
  commit("one", "ann");
  commit("two", "raj");
  const std::string map = dir / "authors.txt";
  test::WriteFile(map, "ann <ann@laptop> = Ann Lindqvist <ann@example.org>\n");
  const std::string other = dir / "other.txt";
  test::WriteFile(other, "ann <ann@laptop> = Ann <ann@example.net>\n");

  const ToolRun refused = Quarv({"convert", "--authors", map, repo.Folder()});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err,
            "1 author of the commits to convert is not in the authors map, so nothing is "
            "converted:\n  raj <raj@laptop>\nAdd them to the map, or convert with "
            "--keep-unmapped to record them as they are.\n");
  EXPECT_FALSE(std::filesystem::exists(repo.Folder() + ".Quarv/History.txt"));

  const ToolRun kept = Quarv({"convert", "--authors", map, "--keep-unmapped", repo.Folder()});
  ASSERT_EQ(kept.Status, 0) << kept.Err;
  std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].Author + " <" + revisions[0].Email + ">",
            "Ann Lindqvist <ann@example.org>");
  EXPECT_EQ(revisions[1].Author + " <" + revisions[1].Email + ">", "raj <raj@laptop>");
  EXPECT_EQ(Quarv({"verify", "--git", repo.Folder()}).Status, 0) << "through the store's map";

  const ToolRun another = Quarv({"convert", "--authors", other, repo.Folder()});
  EXPECT_EQ(another.Status, 1);
  EXPECT_NE(another.Err.find("The authors map given would record 'ann <ann@laptop>' as 'Ann "
                             "<ann@example.net>', but the store holds commit "),
            std::string::npos)
      << another.Err;
  EXPECT_NE(another.Err.find(" of that author as 'Ann Lindqvist <ann@example.org>' already"),
            std::string::npos)
      << another.Err;

  // A later run goes on with the store's own map, untold.
  commit("three", "ann");
  const ToolRun later = Quarv({"convert", repo.Folder()});
  ASSERT_EQ(later.Status, 0) << later.Err;
  revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[2].Author, "Ann Lindqvist");
  EXPECT_EQ(Quarv({"verify", "--git", repo.Folder()}).Status, 0);
}

// The repository's own .mailmap names the authors the revisions record
// (those it does not name are kept as they are), in this run and, through
// the store's map, in later ones; a map may grow with new authors, while
// one that would change a recorded author is refused.
TEST(QuarvConvertTest, TheRepositorysMailmapNamesTheAuthorsAndTheMapMayGrow) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  repo.WriteFile(".mailmap", "Raj Patel <raj@example.org> raj <raj@laptop>\n");
  CommitBy(repo, "one", "ann", "laptop");
  CommitBy(repo, "two", "raj", "laptop");
  const ToolRun mailmap = Quarv({"convert", "--mailmap", repo.Folder()});
  ASSERT_EQ(mailmap.Status, 0) << mailmap.Err;
  std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].Author + " <" + revisions[0].Email + ">", "ann <ann@laptop>");
  EXPECT_EQ(revisions[1].Author + " <" + revisions[1].Email + ">", "Raj Patel <raj@example.org>");
  EXPECT_EQ(Quarv({"verify", "--git", repo.Folder()}).Status, 0);

  // A new author, added to the map: accepted, and the map keeps both.
  CommitBy(repo, "three", "zoe", "laptop");
  const std::string grown = dir / "grown.txt";
  test::WriteFile(grown, "zoe <zoe@laptop> = Zoe Park <zoe@example.org>\n");
  // Only the authors of the commits to convert need a line.
  const ToolRun added = Quarv({"convert", "--authors", grown, repo.Folder()});
  ASSERT_EQ(added.Status, 0) << added.Err;
  revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[2].Author, "Zoe Park");
  EXPECT_EQ(Quarv({"verify", "--git", repo.Folder()}).Status, 0);

  // Raj became Raj Patel; a map that makes him someone else is refused.
  const std::string changed = dir / "changed.txt";
  test::WriteFile(changed, "raj <raj@laptop> = R. Patel <raj@example.org>\n");
  const ToolRun refused = Quarv({"convert", "--authors", changed, repo.Folder()});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("would record 'raj <raj@laptop>' as 'R. Patel <raj@example.org>'"),
            std::string::npos)
      << refused.Err;
}

// The names of a revision's files, '/' between folders.
std::set<std::string> NamesOf(const test::StoredRevision& revision) {
  std::set<std::string> names;
  for (const auto& [name, file] : revision.Files) names.insert(name);
  return names;
}

// A file map splits a folder out of the history: the revisions hold what it
// keeps (tracked or not) under its names, a commit that changes only what it
// leaves out records nothing, verify --git compares through the store's
// copy (and finds the revisions wrong without it), a later run applies it
// untold, and another map is refused once the store holds commits.
TEST(QuarvConvertTest, AFileMapChoosesAndRenamesWhatTheRevisionsHold) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  repo.WriteFile("zlib.h", "z1\n");
  repo.WriteFile("contrib/README", "r\n");
  repo.WriteFile("contrib/minizip/zip.c", "zip1\n");
  repo.Commit("one", At(1700000000));
  repo.WriteFile("zlib.h", "z2\n");
  repo.Commit("outside the map", At(1700000100));
  repo.WriteFile("contrib/minizip/zip.c", "zip2\n");
  repo.WriteFile("contrib/vendor/v.c", "v\n");
  repo.Commit("three", At(1700000200));
  repo.RemoveFile("contrib/README");
  repo.Commit("four", At(1700000300));
  test::WriteFile(repo.Folder() + "contrib/notes.txt", "untracked, kept\n");
  test::WriteFile(repo.Folder() + "build.log", "untracked, left out\n");
  const std::string map = dir / "split.txt";
  test::WriteFile(map,
                  "# contrib/ on its own, without what it vendors\n"
                  "include contrib\n"
                  "exclude contrib/vendor\n"
                  "rename contrib .\n");

  const ToolRun dry = Quarv({"convert", "--dry-run", "--filemap", map, repo.Folder()});
  ASSERT_EQ(dry.Status, 0) << dry.Err;
  EXPECT_NE(dry.Out.find("The working folder holds 1 file that Git does not track "
                         "(contrib/notes.txt)"),
            std::string::npos)
      << dry.Out;
  EXPECT_NE(dry.Out.find("The newest commit holds 1 file, 5 bytes."), std::string::npos) << dry.Out;

  const ToolRun run = Quarv({"convert", "--filemap", map, repo.Folder()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::vector<ReportedCommit> reported = ReportedCommits(run.Out);
  ASSERT_EQ(reported.size(), 4u) << run.Out;
  EXPECT_EQ(reported[1].Revision, 0) << "a change the map leaves out records nothing";
  std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 3u);
  using Names = std::set<std::string>;
  EXPECT_EQ(NamesOf(revisions[0]), (Names{"README", "minizip/zip.c", "notes.txt"}));
  EXPECT_EQ(NamesOf(revisions[1]), (Names{"README", "minizip/zip.c", "notes.txt"}));
  EXPECT_EQ(revisions[1].Files.at("minizip/zip.c").Bytes, "zip2\n");
  EXPECT_EQ(NamesOf(revisions[2]), (Names{"minizip/zip.c", "notes.txt"}));
  EXPECT_TRUE(std::filesystem::exists(repo.Folder() + "contrib/vendor/v.c")) << "put back at HEAD";

  const ToolRun verified = Quarv({"verify", "--git", repo.Folder()});
  EXPECT_EQ(verified.Status, 0) << verified.Out << verified.Err;
  // Without the map the revisions are not what the commits hold.
  const std::string kept = repo.Folder() + ".Quarv/FileMap.txt";
  const std::string keptText = test::ReadFile(kept);
  EXPECT_EQ(keptText, "include contrib\r\nexclude contrib/vendor\r\nrename contrib .\r\n");
  RemoveFile(kept);
  EXPECT_NE(Quarv({"verify", "--git", repo.Folder()}).Status, 0);
  test::WriteFile(kept, keptText);

  // Another map, or none given where the store has one, once commits are in.
  const std::string other = dir / "other.txt";
  test::WriteFile(other, "rename contrib .\n");
  const ToolRun refused = Quarv({"convert", "--filemap", other, repo.Folder()});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err,
            "The store holds commits converted with another file map (.Quarv/FileMap.txt), so "
            "the file map '" +
                other +
                "' is not applied and nothing is converted: the revisions "
                "would not be what either map makes of the history. Convert into a new store to "
                "apply another map.\n");

  // A later run goes on with the store's map, untold (the builder commits
  // every file of the folder: the untracked ones go first).
  RemoveFile(repo.Folder() + "contrib/notes.txt");
  RemoveFile(repo.Folder() + "build.log");
  repo.WriteFile("contrib/minizip/unzip.c", "unzip\n");
  repo.WriteFile("zlib.h", "z3\n");
  repo.Commit("five", At(1700000400));
  const ToolRun later = Quarv({"convert", repo.Folder()});
  ASSERT_EQ(later.Status, 0) << later.Err;
  revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 4u);
  EXPECT_EQ(NamesOf(revisions[3]), (Names{"minizip/unzip.c", "minizip/zip.c"}));
  const ToolRun verifiedLater = Quarv({"verify", "--git", repo.Folder()});
  EXPECT_EQ(verifiedLater.Status, 0) << verifiedLater.Out << verifiedLater.Err;
}

// A map given to a store that holds commits converted without one is
// refused; two files the map would record under one name stop the run at
// the commit that holds them, with the commits before it kept.
TEST(QuarvConvertTest, AFileMapIsRefusedWhereItWouldMixOrMergeFiles) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  repo.WriteFile("a.txt", "a\n");
  repo.Commit("one", At(1700000000));
  ASSERT_EQ(Quarv({"convert", repo.Folder()}).Status, 0);
  const std::string map = dir / "map.txt";
  test::WriteFile(map, "rename sub .\n");
  const ToolRun late = Quarv({"convert", "--filemap", map, repo.Folder()});
  EXPECT_EQ(late.Status, 1);
  EXPECT_NE(late.Err.find("The store holds commits converted without a file map, so the file "
                          "map '" +
                          map + "' is not applied"),
            std::string::npos)
      << late.Err;

  test::GitRepoBuilder fresh(dir / "fresh/");
  fresh.WriteFile("a.txt", "a\n");
  fresh.Commit("one", At(1700000000));
  fresh.WriteFile("sub/a.txt", "sub a\n");
  const std::string second = fresh.Commit("two", At(1700000100));
  const ToolRun merged = Quarv({"convert", "--filemap", map, fresh.Folder()});
  EXPECT_EQ(merged.Status, 1);
  EXPECT_NE(merged.Err.find("The file map records 'a.txt' and 'sub/a.txt' both as 'a.txt', "
                            "which the store cannot keep apart"),
            std::string::npos)
      << merged.Err;
  EXPECT_EQ(test::ReadStoreRevisions(fresh.Folder()).size(), 1u);
  EXPECT_EQ(test::ReadFile(fresh.Folder() + "sub/a.txt"), "sub a\n") << "put back at HEAD";
}

// The file that holds an object of the repository in folder, loose.
std::string LooseObject(const std::string& folder, const std::string& id) {
  return folder + ".git/objects/" + id.substr(0, 2) + "/" + id.substr(2);
}

// The store's files but the run lock, which every run creates.
std::map<std::string, std::string> StoreImage(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (std::filesystem::exists(folder + ".Quarv")) files = test::FolderImage(folder + ".Quarv");
  files.erase("Run.lock");
  return files;
}

// Histories that cannot be walked whole, made from one of two commits that
// is new or converted before: the run ends before it records anything,
// with an error that names the commit or reference and what is wrong with
// it, and an exit status that is not 0; the store and the working folder
// stay as they were.
TEST(QuarvConvertTest, AHistoryThatCannotBeReadWhollyIsRefusedBeforeAnythingIsRecorded) {
  const std::string missing = "0123456789abcdef0123456789abcdef01234567";
  const auto grow = [](test::GitRepoBuilder& r, const std::string& message) {
    r.WriteFile("a.txt", message + "\n");
    return r.Commit(message + "\n");
  };
  const auto notHeld = [](const std::string& id) {
    return "Cannot read commit " + id + ". The Git repository does not hold it";
  };
  const struct {
    const char* what;
    // Grows and breaks the history of the two commits; returns what the
    // error must say.
    std::function<std::vector<std::string>(test::GitRepoBuilder&, const std::string& second)>
        breakHistory;
  } cases[] = {
      {"a shallow clone",
       [&](test::GitRepoBuilder& r, const std::string&) -> std::vector<std::string> {
         const std::string cut = grow(r, "Third");
         grow(r, "Fourth");
         const std::string clone = r.Folder() + "../shallow";
         r.Git({"clone", "-q", "--depth", "2", "file://" + r.Folder(), clone});
         std::filesystem::remove_all(r.Folder() + ".git");
         std::filesystem::rename(clone + "/.git", r.Folder() + ".git");
         return {"is a shallow clone", "cut short at commit " + Short(cut),
                 "git fetch --unshallow"};
       }},
      {"a commit object missing",
       [&](test::GitRepoBuilder& r, const std::string&) -> std::vector<std::string> {
         const std::string third = grow(r, "Third");
         const std::string fourth = grow(r, "Fourth");
         std::filesystem::remove(LooseObject(r.Folder(), third));
         return {"Commit " + fourth + " names parent " + third + ". " + notHeld(third)};
       }},
      {"a parent that was never there",
       [&](test::GitRepoBuilder& r, const std::string& second) -> std::vector<std::string> {
         r.WriteFile("a.txt", "merged\n");
         const std::string merge = r.WriteCommitObject(
             "tree " + r.StageTree() + "\nparent " + second + "\nparent " + missing +
             "\nauthor A <a@example.com> 1600000000 +0000\ncommitter C <c@example.com> "
             "1600000000 +0000\n\nMerge\n");
         return {"Commit " + merge + " names parent " + missing + ". " + notHeld(missing)};
       }},
      {"a tree object missing",
       [&](test::GitRepoBuilder& r, const std::string&) -> std::vector<std::string> {
         const std::string third = grow(r, "Third");
         grow(r, "Fourth");
         std::string tree = r.Git({"rev-parse", third + "^{tree}"});
         tree.resize(40);
         std::filesystem::remove(LooseObject(r.Folder(), tree));
         return {"Cannot read the tree of commit " + Short(third) + ". ", tree};
       }},
      {"HEAD naming an object the repository does not hold",
       [&](test::GitRepoBuilder& r, const std::string&) -> std::vector<std::string> {
         test::WriteFile(r.Folder() + ".git/refs/heads/main", missing + "\n");
         return {"HEAD names commit " + missing + ". " + notHeld(missing)};
       }},
      {"HEAD naming a blob",
       [&](test::GitRepoBuilder& r, const std::string&) -> std::vector<std::string> {
         const std::string blob = r.WriteBlob("not a commit\n");
         test::WriteFile(r.Folder() + ".git/refs/heads/main", blob + "\n");
         return {"HEAD names commit " + blob + ". Cannot read commit " + blob +
                 ". It is a blob, not a commit"};
       }},
      {"a tag naming an object the repository does not hold",
       [&](test::GitRepoBuilder& r, const std::string&) -> std::vector<std::string> {
         grow(r, "Third");
         test::WriteFile(r.Folder() + ".git/refs/tags/gone", missing + "\n");
         return {"Tag 'gone' names object " + missing + ", which the Git repository does not hold"};
       }},
  };
  for (const auto& c : cases) {
    for (const bool convertedBefore : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (convertedBefore ? ", converted before" : ", new"));
      TwoCommits h;
      if (convertedBefore) {
        ASSERT_EQ(Quarv({"convert", h.Repo.Folder()}).Status, 0);
      }
      const std::vector<std::string> expected = c.breakHistory(h.Repo, h.Second);
      const std::map<std::string, std::string> store = StoreImage(h.Repo.Folder());
      const std::map<std::string, std::string> working = WorkingImage(h.Repo.Folder());
      const ToolRun run = Quarv({"convert", h.Repo.Folder()});
      EXPECT_EQ(run.Status, 1) << run.Out;
      EXPECT_EQ(run.Err.find("Cannot "), 0u) << run.Err;
      for (const std::string& part : expected)
        EXPECT_NE(run.Err.find(part), std::string::npos) << part << "\n" << run.Err;
      EXPECT_EQ(StoreImage(h.Repo.Folder()), store);
      EXPECT_EQ(WorkingImage(h.Repo.Folder()), working);
    }
  }
}

// Commits whose author line libgit2 refuses to parse (as git log shows
// them, it shows no author) are converted with what the line holds: the
// name before the time, the e-mail when it has one, the store's own name and
// e-mail for what it lacks; the revision's time is the committer's. The
// commits after them convert as any, and the store passes verify --git,
// which applies such a commit's own attributes too.
TEST(QuarvConvertTest, AMalformedAuthorLineIsConvertedWithWhatItHolds) {
  const struct {
    const char* what;
    std::string authorLine;  // "" for none
    std::string author;      // as stored
    std::string email;
  } cases[] = {
      {"no e-mail", "author Nobody 1500000000 +0000\n", "Nobody", TQuarv_Engine::kDefaultEmail},
      {"an e-mail not closed", "author Ann Author <ann@example.com 1500000000 +0100\n",
       "Ann Author", "ann@example.com"},
      {"no author line", "", TQuarv_Engine::kDefaultAuthor, TQuarv_Engine::kDefaultEmail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TwoCommits h;
    ASSERT_EQ(Quarv({"convert", h.Repo.Folder()}).Status, 0);
    h.Repo.WriteFile(".gitattributes", "*.c ident\n");
    h.Repo.WriteFile("id.c", "$Id$\n");
    const std::string third = h.Repo.WriteCommitObject(
        "tree " + h.Repo.StageTree() + "\nparent " + h.Second + "\n" + c.authorLine +
        "committer Carl <carl@example.com> 1600000000 -0500\n\nThird\n");
    // Without the attributes again: id.c is written as it is.
    h.Repo.RemoveFile(".gitattributes");
    const std::string fourth = h.Repo.Commit("Fourth\n", At(1600000100));

    const ToolRun run = Quarv({"convert", h.Repo.Folder()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(h.Repo.Folder());
    ASSERT_EQ(revisions.size(), 4u);
    EXPECT_EQ(revisions[2].Comment, "Third\r\n");
    EXPECT_EQ(revisions[2].Author, c.author);
    EXPECT_EQ(revisions[2].Email, c.email);
    EXPECT_EQ(revisions[2].Date, UnixTimeToFileTime(1600000000, 0));
    std::string blob = h.Repo.Git({"rev-parse", third + ":id.c"});
    blob.resize(40);
    EXPECT_EQ(revisions[2].Files.at("id.c").Bytes, "$Id: " + blob + " $\n");
    ExpectRevisionMatches(
        h.Repo.Folder(), revisions[3],
        {fourth, true, "Fourth\r\n", "Ann Author", "ann@example.com", 1600000100});
    const ToolRun verify = Quarv({"verify", "--git", h.Repo.Folder()});
    EXPECT_EQ(verify.Status, 0) << verify.Out << verify.Err;
  }
}

TEST(QuarvConvertTest, ReportsFoldersItCannotConvert) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  repo.WriteFile("sub/x.txt", "x");
  repo.Commit("one");
  std::filesystem::create_directories(dir / "broken/.git/info");
  struct Case {
    std::string folder;
    std::string error_start;
  };
  for (const Case& c :
       {Case{dir / "plain",
             "Git repository is not founded. '" + dir / "plain/' holds no .git folder.\n"},
        Case{repo.Folder() + "sub",
             "Git repository is not founded. '" + repo.Folder() + "sub/' holds no .git folder.\n"},
        Case{repo.Folder() + ".git",
             "Git repository is not founded. '" + repo.Folder() +
                 ".git/' is a bare Git repository: it has no working folder to convert.\n"},
        Case{dir / "missing",
             "Git repository is not founded. There is no folder '" + dir / "missing/'.\n"},
        Case{dir / "broken", "Cannot open Git repository \"" + dir / "broken/\". "}}) {
    SCOPED_TRACE(c.folder);
    if (c.folder != dir / "missing") std::filesystem::create_directories(c.folder);
    const ToolRun run = Quarv({"convert", c.folder});
    EXPECT_NE(run.Status, 0);
    EXPECT_EQ(run.Err.rfind(c.error_start, 0), 0u) << run.Err;
    EXPECT_GT(run.Err.size(), c.error_start.size() - 1) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "plain/.Quarv"));
  EXPECT_FALSE(std::filesystem::exists(repo.Folder() + "sub/.Quarv"));
}

TEST(QuarvConvertTest, ReadiesTheFolderAndConvertsAnEmptyHistoryToNothing) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir.Path());
  const ToolRun run = Quarv({"convert", "  " + repo.Folder()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out.rfind("Converted 0 commits into 0 revisions in ", 0), 0u) << run.Out;
  EXPECT_TRUE(std::filesystem::is_directory(repo.Folder() + ".Quarv"));
  EXPECT_EQ(
      test::ReadFile(repo.Folder() + ".git/info/exclude").find(".Quarv\r\n") != std::string::npos,
      true);
  EXPECT_TRUE(test::ReadStoreRevisions(repo.Folder()).empty());
}

TEST(QuarvConvertTest, DrawsALiveBarOnATerminal) {
  TwoCommits h;
  std::string out, err;
  // script(1) gives the tool a terminal of its own.
  const int status = test::RunProgram(
      {"script", "-qec", test::BuiltProgram("quarv") + " convert " + h.Repo.Folder(), "/dev/null"},
      "/", {}, out, err);
  ASSERT_EQ(status, 0) << out << err;
  EXPECT_NE(out.find("\r[----------------------------------------]  0/2  -- commits/s  -- left"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\r[########################################]  2/2  "), std::string::npos)
      << out;
  EXPECT_NE(out.find("commits/s  0:00 left\x1b[K\r\nConverted 2 commits into 2 revisions"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("1/2  "), std::string::npos) << "no per-commit lines on a terminal";
}

TEST(QuarvConvertTest, ExplainsItselfAndRefusesBadArguments) {
  const ToolRun help = Quarv({"convert", "--help"});
  EXPECT_EQ(help.Status, 0);
  for (const char* word : {"FOLDER", "--force", "Quarv store"})
    EXPECT_NE(help.Out.find(word), std::string::npos) << word << " in\n" << help.Out;
  const ToolRun top = Quarv({"--help"});
  EXPECT_EQ(top.Status, 0);
  EXPECT_NE(top.Out.find("convert"), std::string::npos) << top.Out;

  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"convert"},
                                               {"convert", "a", "b"},
                                               {"convert", "--fast", "a"}}) {
    const ToolRun bad = Quarv(args);
    EXPECT_NE(bad.Status, 0);
    EXPECT_NE(bad.Err, "");
  }
}

}  // namespace
}  // namespace pellmor
