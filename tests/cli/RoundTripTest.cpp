// Round trips after real conversions: a Git history converted by the built
// `quarv convert`, every revision checked out again and held against the
// tree of the commit it came from (executable bits and links included), and
// `quarv verify --git` on the store as converted and on stores altered so
// that they no longer match their commits: files as a checkout writes them
// (line-end attributes that change along the history), empty files, and the
// commits that recorded no revision, held against the revision that stands
// for them.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "cli/LogCommand.h"
#include "cli/VerifyCommand.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "store/uMyFS.h"
#include "tests/support/FolderImage.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/StoreWriter.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

namespace fs = std::filesystem;

// Runs the built quarv tool; returns its exit status.
int Quarv(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::vector<std::string> argv = {test::BuiltProgram("quarv")};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProgram(argv, "/", {}, out, err);
}

// text with every occurrence of from replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Puts the file `name` of revision `from` into revision `into` in place of
// the mark of its deletion there, if any, as a file it holds unchanged: the
// store stays whole.
void BringBack(TMyContaner& into, const std::string& name, const TMyContaner& from) {
  TMyFile* file = into.Files.FindByName(name);
  if (file == nullptr) file = into.Files.Add();
  file->Assign(*from.Files.FindByName(name));
  file->ChangeKind = ckUnchanged;
}

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::GitRepoBuilder& git = repo_;
    git.WriteFile("a.txt", "one\ntwo\n");
    git.WriteFile("tool.sh", "#!/bin/sh\necho tool\n");
    git.SetExecutable("tool.sh", true);
    git.Symlink("link", "a.txt");
    git.WriteFile("dir/data.bin", test::PatternBytes(1000));
    git.WriteFile("dir/sub/deep.txt", "deep\n");
    Commit("first");
    git.WriteFile("a.txt", "one\nthree\n");
    git.RemoveFile("dir/sub/deep.txt");
    git.WriteFile("dir/new.c", "int x;\n");
    Commit("second");
    // Nothing changed: no revision.
    Commit("nothing changed");
    git.WriteFile("a.txt", "one\r\nthree\r\n");  // its line ends alone
    git.RemoveFile("link");
    git.Symlink("link", "dir/new.c");
    git.WriteFile("dir/data.bin", test::PatternBytes(999));
    git.WriteFile("bin/run", "#!/bin/sh\nexit 0\n");
    git.SetExecutable("bin/run", true);
    Commit("fourth");
    git.Move("dir/new.c", "src/new.c");
    git.WriteFile("a.txt", "four\n");
    Commit("fifth");

    std::string out, err;
    ASSERT_EQ(Quarv({"convert", repo_.Folder()}, out, err), 0) << err;
  }

  void Commit(const std::string& message) { commits_[message] = repo_.Commit(message); }

  // The store's revisions as (number, commit id), through quarv log --json.
  std::vector<std::pair<int, std::string>> Revisions() {
    std::ostringstream out;
    RunLog({repo_.Folder(), true, true}, out);
    std::vector<std::pair<int, std::string>> revisions;
    for (const auto& item : QJsonDocument::fromJson(QByteArray::fromStdString(out.str())).array()) {
      const QJsonObject revision = item.toObject();
      const std::string message = revision["message"].toString().trimmed().toStdString();
      EXPECT_TRUE(commits_.count(message)) << message;
      EXPECT_EQ(revision["commit"].toString().toStdString(), commits_[message])
          << "the commit the record names";
      revisions.emplace_back(revision["revision"].toInt(), commits_[message]);
    }
    return revisions;
  }

  std::string Newest() const { return Container(4); }
  std::string Container(int number) const {
    return repo_.Folder() + ".Quarv/Objects/" + std::to_string(number) + ".dat";
  }

  test::TempDir dir_;
  test::TempDir work_;
  test::GitRepoBuilder repo_{dir_ / "repo/"};
  std::map<std::string, std::string> commits_;  // message -> commit id
};

TEST_F(RoundTripTest, CheckoutOfEveryRevisionEqualsItsCommitsTree) {
  const auto revisions = Revisions();
  ASSERT_EQ(revisions.size(), 4u) << "the commit that changed nothing records nothing";
  for (const auto& [number, commit] : revisions) {
    SCOPED_TRACE("revision " + std::to_string(number));
    const std::string checkout = work_ / ("rev" + std::to_string(number));
    const std::string expected = work_ / ("git" + std::to_string(number));
    std::string out, err;
    ASSERT_EQ(Quarv({"checkout", repo_.Folder(), std::to_string(number), checkout}, out, err), 0)
        << err;
    fs::create_directories(expected);
    ASSERT_EQ(test::Run("git -C '" + repo_.Folder() + "' archive " + commit + " | tar -x -C '" +
                        expected + "'"),
              0);
    EXPECT_EQ(test::FolderImage(checkout), test::FolderImage(expected));
  }
  EXPECT_EQ(test::FolderImage(work_ / "rev3").at("a.txt"), "one\r\nthree\r\n")
      << "a change of line ends alone is recorded";
  EXPECT_EQ(test::FolderImage(work_ / "rev4").at("tool.sh"), "#!/bin/sh\necho tool\n*");
  EXPECT_EQ(test::FolderImage(work_ / "rev4").at("link"), "-> dir/new.c");
}

TEST_F(RoundTripTest, LogNamesTheCommitOfEachRevision) {
  std::ostringstream out;
  RunLog({repo_.Folder(), false, false}, out);
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("revision 4\nCommit:  " + commits_["fifth"] + "\nDate:    ", 0), 0u) << text;
  EXPECT_NE(text.find("revision 1\nCommit:  " + commits_["first"] + "\n"), std::string::npos)
      << text;

  // A revision the record does not name shows no commit (JSON: null).
  test::WriteFile(repo_.Folder() + ".Quarv/Commits.txt", commits_["first"] + " 1\r\n");
  std::ostringstream json;
  RunLog({repo_.Folder(), true, true}, json);
  const QJsonArray revisions =
      QJsonDocument::fromJson(QByteArray::fromStdString(json.str())).array();
  ASSERT_EQ(revisions.size(), 4);
  EXPECT_EQ(revisions[0].toObject()["commit"].toString().toStdString(), commits_["first"]);
  EXPECT_TRUE(revisions[1].toObject()["commit"].isNull());
}

TEST_F(RoundTripTest, VerifyWithGitComparesTheCommitTheRecordNames) {
  // The newest commit rewritten: HEAD no longer reaches the converted one,
  // which the repository still holds and the record names.
  repo_.Git({"commit", "--amend", "-m", "fifth, reworded"},
            {"GIT_COMMITTER_NAME=Carl", "GIT_COMMITTER_EMAIL=carl@example.com",
             "GIT_COMMITTER_DATE=1700000000 +0000"});
  std::string out, err;
  EXPECT_EQ(Quarv({"verify", "--git", repo_.Folder()}, out, err), 0) << out << err;

  const std::string record = repo_.Folder() + ".Quarv/Commits.txt";
  std::string lines = test::ReadFile(record);
  const std::string gone(40, 'e');
  lines.replace(lines.find(commits_["fifth"]), 40, gone);
  test::WriteFile(record, lines);
  EXPECT_EQ(Quarv({"verify", "--git", repo_.Folder()}, out, err), 1);
  EXPECT_NE(out.find(Newest() + ": revision 4 was recorded from commit " + gone +
                     ", which the Git repository does not hold"),
            std::string::npos)
      << out;
}

// A commit record altered by hand: the conversion refuses it, naming the
// line and what does not match, before it records anything (it would
// convert the commit of a damaged line again, after HEAD), and verify
// --git reports it.
TEST_F(RoundTripTest, ARecordLineThatDoesNotHoldWhatItClaimsIsRefusedAndReported) {
  const std::string record = repo_.Folder() + ".Quarv/Commits.txt";
  const std::string original = test::ReadFile(record);
  const std::string first = commits_["first"], second = commits_["second"];
  const std::string unchanged = commits_["nothing changed"];
  // The id with its last hex digit changed.
  const auto changed = [](std::string id) {
    id.back() = id.back() == '0' ? '1' : '0';
    return id;
  };
  const std::string gone(40, 'e');
  const std::string recordFile = record + ": ";
  const std::string container1 = Container(1) + ": ";
  const struct {
    const char* what;
    std::string lines;     // the record as altered
    std::string refused;   // part of convert's error
    std::string reported;  // part of verify --git's report
  } cases[] = {
      {"a hex digit changed", ReplaceAll(original, second, changed(second)),
       "line 2 names commit " + changed(second) +
           " for revision 2, which the Git repository does not hold",
       Container(2) + ": revision 2 was recorded from commit " + changed(second) +
           ", which the Git repository does not hold"},
      {"a hex digit changed on the line of a commit that recorded nothing",
       ReplaceAll(original, unchanged, changed(unchanged)),
       "line 3 names commit " + changed(unchanged) + ", which the Git repository does not hold",
       recordFile + "line 3 names commit " + changed(unchanged) +
           ", which the Git repository does not hold"},
      {"two ids swapped",
       ReplaceAll(ReplaceAll(ReplaceAll(original, first, "@"), second, first), "@", second),
       "line 1 names commit " + second + " for revision 1, but their message and date differ",
       container1 + "no commit of the Git repository matches revision 1"},
      {"a line naming a commit that does not exist", original + gone + " -\r\n",
       "line 6 names commit " + gone + ", which the Git repository does not hold",
       recordFile + "line 6 names commit " + gone + ", which the Git repository does not hold"},
      {"a line naming a revision that does not exist",
       ReplaceAll(original, commits_["fifth"] + " 4", commits_["fifth"] + " 7"),
       "Commits.txt: line 5 names revision 7, which the history does not list",
       recordFile + "line 5 names revision 7, which the history does not list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.lines, original);
    test::WriteFile(record, c.lines);
    const std::map<std::string, std::string> store = test::FolderImage(repo_.Folder() + ".Quarv");
    std::string out, err;
    EXPECT_EQ(Quarv({"convert", repo_.Folder()}, out, err), 1) << out;
    EXPECT_NE(err.find(c.refused), std::string::npos) << err;
    EXPECT_EQ(test::FolderImage(repo_.Folder() + ".Quarv"), store) << "nothing recorded";
    EXPECT_EQ(Quarv({"verify", "--git", repo_.Folder()}, out, err), 1) << out << err;
    EXPECT_NE(out.find(c.reported), std::string::npos) << out << err;
  }
  test::WriteFile(record, original);
  std::string out, err;
  EXPECT_EQ(Quarv({"verify", "--git", repo_.Folder()}, out, err), 0) << out << err;
}

TEST_F(RoundTripTest, VerifyWithGitFindsTheStoreAsConverted) {
  std::string out, err;
  EXPECT_EQ(Quarv({"verify", "--git", repo_.Folder()}, out, err), 0) << out << err;
  EXPECT_EQ(out, "Checked 4 revisions against Git: the store is whole\n");
}

TEST_F(RoundTripTest, VerifyWithGitReportsARevisionThatNoLongerMatchesItsCommit) {
  const std::string original = test::ReadFile(Newest());
  const struct {
    const char* what;
    std::function<void(TMyContaner&)> change;
    std::string problem;
  } cases[] = {
      {"other bytes, digest to match",
       [](TMyContaner& c) {
         TMyFile* a = c.Files.FindByName("a.txt");
         a->Content.Assign("five\n", 5);
         a->ComputeHash();
       },
       "the bytes of 'a.txt' differ between revision 4 and commit "},
      {"line ends alone",
       [](TMyContaner& c) {
         TMyFile* a = c.Files.FindByName("a.txt");
         a->Content.Assign("four\r\n", 6);
         a->ComputeHash();
       },
       "the bytes of 'a.txt' differ between revision 4 and commit "},
      {"a name in another letter case",
       [](TMyContaner& c) { c.Files.FindByName("tool.sh")->SetName("Tool.sh"); },
       "'tool.sh' of commit " + commits_["fifth"].substr(0, 9) +
           " is named 'Tool.sh' in revision 4"},
      {"another message", [](TMyContaner& c) { c.Comment = "edited"; },
       "no commit of the Git repository matches revision 4"},
      {"an executable bit lost",
       [](TMyContaner& c) { c.Files.FindByName("tool.sh")->Attributes = kAttrNormal; },
       "'tool.sh' is executable in commit "},
      {"a link that became a file",
       [](TMyContaner& c) { c.Files.FindByName("link")->Attributes = kAttrNormal; },
       "'link' is a symbolic link in commit "},
      {"a file left out", [](TMyContaner& c) { c.Files.FindByName("bin\\run")->Deleted = true; },
       "'bin\\run' of commit "},
      {"a file too many, under a name an older commit tracks",
       [this](TMyContaner& c) {
         TMyContaner first;
         first.LoadFromFile(Container(1));
         BringBack(c, "dir\\sub\\deep.txt", first);
       },
       "'dir\\sub\\deep.txt' of revision 4 is not in commit "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMyContaner newest;
    newest.LoadFromFile(Newest());
    c.change(newest);
    newest.SaveToFile(Newest());
    std::ostringstream out;
    EXPECT_GT(RunVerify({repo_.Folder(), true}, out), 0);
    EXPECT_NE(out.str().find(Newest() + ": " + c.problem), std::string::npos) << out.str();
    std::ostringstream plain;
    EXPECT_EQ(RunVerify({repo_.Folder(), false}, plain), 0) << "the store itself is whole";
    test::WriteFile(Newest(), original);
  }
}

// Runs verify --git in folder; returns its lines and the number of problems.
int VerifyGit(const std::string& folder, std::string& out) {
  std::ostringstream text;
  const int problems = RunVerify({folder, true}, text);
  out = text.str();
  return problems;
}

std::string Container(const std::string& folder, int number) {
  return folder + ".Quarv/Objects/" + std::to_string(number) + ".dat";
}

// Takes the newest revision out of the store, as if its commit had recorded
// nothing: the store stays whole.
void ForgetNewestRevision(const std::string& folder, int newest) {
  std::string history;
  for (int number = 1; number < newest; ++number) history += std::to_string(number) + ".dat\r\n";
  test::WriteFile(folder + ".Quarv/History.txt", history);
  fs::remove(Container(folder, newest));
  TMyContaner previous;
  previous.LoadFromFile(Container(folder, newest - 1));
  previous.NextNumber = 0;
  previous.SaveToFile(Container(folder, newest - 1));
  // The commit record then says that the commit recorded nothing.
  const std::string record = folder + ".Quarv/Commits.txt";
  std::string lines = test::ReadFile(record);
  const std::string::size_type named = lines.find(" " + std::to_string(newest) + "\r\n");
  if (named != std::string::npos) lines.replace(named + 1, std::to_string(newest).size(), "-");
  test::WriteFile(record, lines);
}

TEST(VerifyGitTest, FilesAreHeldAgainstWhatACheckoutWritesUnderTheCommitsAttributes) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  std::vector<std::string> commits;
  // An empty first commit: it records nothing, and stands against the empty store.
  commits.push_back(repo.Commit("nothing yet"));
  repo.WriteFile(".gitattributes", "*.c eol=crlf\n");
  repo.WriteFile("a.c", "int a;\nint b;\n");
  repo.WriteFile("b.h", "#define B\n");
  repo.WriteFile("empty.h", "");
  repo.WriteFile("sub/.gitattributes", "*.h eol=crlf\n");
  repo.WriteFile("sub/c.h", "#define C\n");
  commits.push_back(repo.Commit("crlf for C files"));
  repo.WriteFile("a.c", "int a;\nint b;\nint c;\n");
  commits.push_back(repo.Commit("a.c grows"));
  // a.c and sub/c.h keep their blobs but lose CR LF; b.h gains it.
  repo.WriteFile(".gitattributes", "*.h eol=crlf\n");
  repo.RemoveFile("sub/.gitattributes");
  commits.push_back(repo.Commit("crlf for headers"));
  commits.push_back(repo.Commit("empty"));

  std::string out, err;
  ASSERT_EQ(Quarv({"convert", repo.Folder()}, out, err), 0) << err;
  // Each revision as a checkout of it writes, exactly: git archive writes
  // every file under the attributes of the commit it is given.
  for (int number = 1; number <= 3; ++number) {
    SCOPED_TRACE("revision " + std::to_string(number));
    const std::string checkout = dir / ("rev" + std::to_string(number));
    const std::string expected = dir / ("git" + std::to_string(number));
    ASSERT_EQ(Quarv({"checkout", repo.Folder(), std::to_string(number), checkout}, out, err), 0)
        << err;
    fs::create_directories(expected);
    ASSERT_EQ(test::Run("git -C '" + repo.Folder() + "' archive " + commits[number] +
                        " | tar -x -C '" + expected + "'"),
              0);
    EXPECT_EQ(test::FolderImage(checkout), test::FolderImage(expected));
  }
  EXPECT_EQ(test::FolderImage(dir / "rev3").at("a.c"), "int a;\nint b;\nint c;\n");
  EXPECT_EQ(test::FolderImage(dir / "rev3").at("b.h"), "#define B\r\n");

  EXPECT_EQ(VerifyGit(repo.Folder(), out), 0) << out;
  EXPECT_EQ(out, "Checked 3 revisions against Git: the store is whole\n");

  // The blob's own bytes in place of what the checkout wrote are a difference.
  TMyContaner second;
  second.LoadFromFile(Container(repo.Folder(), 2));
  TMyFile* a = second.Files.FindByName("a.c");
  a->Content.Assign("int a;\nint b;\nint c;\n", 21);
  a->ComputeHash();
  second.SaveToFile(Container(repo.Folder(), 2));
  EXPECT_EQ(VerifyGit(repo.Folder(), out), 1) << out;
  EXPECT_NE(out.find(Container(repo.Folder(), 2) +
                     ": the bytes of 'a.c' differ between revision 2 and commit " +
                     commits[2].substr(0, 9)),
            std::string::npos)
      << out;
}

// Stores as a conversion that passed over a commit would leave them: the
// commit recorded no revision, so the revision before it must equal it, and
// each difference is reported against that revision's container. Where the
// conversion now records the commit, its revision is taken out of the store
// again; where it stops at it, the store ends before it, and the record is
// given the line of a commit passed over.
TEST(VerifyGitTest, CommitsThatRecordedNoRevisionAreHeldAgainstTheRevisionBefore) {
  const auto commit = [](test::GitRepoBuilder& r) { return r.Commit("second"); };
  const struct {
    const char* what;
    // Makes the second commit and returns its id.
    std::function<std::string(test::GitRepoBuilder&)> second;
    bool recorded;                      // whether the conversion records it
    std::vector<std::string> problems;  // each after "commit <id> recorded no revision: "
    // Converted before the second commit is made: as HEAD, a tree that no
    // run may check out makes the run refuse to start.
    bool convertedBefore = false;
  } cases[] = {
      {"an executable bit alone",
       [&](test::GitRepoBuilder& r) {
         r.SetExecutable("run.sh", true);
         return commit(r);
       },
       true,
       {"'run.sh' is executable in commit $ID but not in revision 1"}},
      {"a file that became a link of the same bytes",
       [&](test::GitRepoBuilder& r) {
         r.RemoveFile("pointer");
         r.Symlink("pointer", "a.txt");
         return commit(r);
       },
       true,
       {"'pointer' is a symbolic link in commit $ID but not in revision 1"}},
      {"a file added",
       [&](test::GitRepoBuilder& r) {
         r.WriteFile("sub/new.txt", "new\n");
         return commit(r);
       },
       true,
       {"'sub\\new.txt' of commit $ID is missing from revision 1"}},
      {"a name with a backslash",
       [&](test::GitRepoBuilder& r) {
         r.WriteFile("x\\y.txt", "back\n");
         return commit(r);
       },
       false,
       {"'x\\y.txt' of commit $ID holds a backslash in its name, which the store cannot record"}},
      {"a link and a folder of one name",
       [](test::GitRepoBuilder& r) {
         const std::string link = r.WriteBlob("../outside");
         const std::string sub =
             r.MakeTree("100644 blob " + r.WriteBlob("PWNED\n") + "\tpwned.txt\n");
         std::string listing = r.Git({"ls-tree", "HEAD"});
         listing += "040000 tree " + sub + "\tout\n120000 blob " + link + "\tout\n";
         return r.CommitTree(r.MakeTree(listing), "second");
       },
       false,
       {"'out' of commit $ID is missing from revision 1",
        "'out\\pwned.txt' of commit $ID is missing from revision 1"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::GitRepoBuilder repo(dir / "work");
    repo.WriteFile("a.txt", "a\n");
    repo.WriteFile("run.sh", "#!/bin/sh\n");
    repo.WriteFile("pointer", "a.txt");
    repo.Commit("first");
    std::string out, err;
    if (c.convertedBefore) {
      ASSERT_EQ(Quarv({"convert", repo.Folder()}, out, err), 0) << err;
    }
    const std::string second = c.second(repo);
    const std::string id = second.substr(0, 9);
    if (!c.convertedBefore) {
      ASSERT_EQ(Quarv({"convert", "--force", repo.Folder()}, out, err) == 0, c.recorded) << err;
    }
    if (c.recorded)
      ForgetNewestRevision(repo.Folder(), 2);
    else
      test::WriteFile(repo.Folder() + ".Quarv/Commits.txt",
                      test::ReadFile(repo.Folder() + ".Quarv/Commits.txt") + second + " -\r\n");

    std::string expected;
    for (std::string problem : c.problems) {
      problem.replace(problem.find("$ID"), 3, id);
      expected += Container(repo.Folder(), 1) + ": commit " + id +
                  " recorded no revision: " + problem + "\n";
    }
    const int count = static_cast<int>(c.problems.size());
    expected += "Checked 1 revision against Git: " + std::to_string(count) +
                (count == 1 ? " problem\n" : " problems\n");
    EXPECT_EQ(VerifyGit(repo.Folder(), out), count) << out;
    EXPECT_EQ(out, expected);
  }
}

// A conversion that has not come to every commit (a run stopped, or commits
// were made since) is no damage: verify --git checks what was converted,
// says how many commits are still to convert and passes. Still to convert
// are the commits after the newest converted one, and those the record does
// not name (the conversion converts them next); a commit the record names
// as having recorded nothing stays held against the revision before it, and
// without a record the revisions are matched by their fields, the commits
// between two matches taken as having recorded nothing.
TEST(VerifyGitTest, CommitsNotConvertedYetAreCountedNotReported) {
  const struct {
    const char* what;
    std::function<void(test::GitRepoBuilder&)> change;  // after the conversion
    int stillToConvert;
    int problems;
  } cases[] = {
      {"commits made after the conversion", [](test::GitRepoBuilder&) {}, 3, 0},
      {"no record: the revisions matched by their fields",
       [](test::GitRepoBuilder& r) { fs::remove(r.Folder() + ".Quarv/Commits.txt"); }, 4, 0},
      {"a record without the line of a commit that recorded nothing",
       [](test::GitRepoBuilder& r) {
         const std::string record = r.Folder() + ".Quarv/Commits.txt";
         std::string lines = test::ReadFile(record);
         lines.erase(lines.find(r.RevParse("HEAD~3") + " -\r\n"), 44);
         test::WriteFile(record, lines);
       },
       4, 0},
      {"a commit the record says recorded nothing, which differs",
       [](test::GitRepoBuilder& r) { ForgetNewestRevision(r.Folder(), 2); }, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::GitRepoBuilder repo(dir / "work");
    repo.WriteFile("a.txt", "one\n");
    repo.Commit("one");
    repo.WriteFile("a.txt", "two\n");
    repo.Commit("two");
    repo.Commit("nothing new");
    std::string out, err;
    ASSERT_EQ(Quarv({"convert", repo.Folder()}, out, err), 0) << err;
    for (const char* message : {"three", "four", "five"}) {
      repo.WriteFile("a.txt", std::string(message) + "\n");
      repo.WriteFile(std::string(message) + ".txt", "new\n");
      repo.Commit(message);
    }
    c.change(repo);
    const int problems = VerifyGit(repo.Folder(), out);
    EXPECT_EQ(problems, c.problems) << out;
    const std::string summary = out.substr(out.rfind("Checked "));
    EXPECT_NE(
        summary.find(Format("; the conversion is incomplete: %d commits are still to convert\n",
                            c.stillToConvert)),
        std::string::npos)
        << out;
    std::string quarvOut;
    EXPECT_EQ(Quarv({"verify", "--git", repo.Folder()}, quarvOut, err), c.problems > 0 ? 1 : 0)
        << quarvOut << err;
  }
}

// The files the conversion recorded from the working folder, as it records
// everything there (untracked or ignored: a build's output, say), are told
// once each, with the revisions that hold them, and are no problem. The
// rule cannot hide a difference: a file that a revision holds and its
// commit lacks, under a name some commit tracks, is one.
TEST(VerifyGitTest, FilesRecordedFromTheWorkingFolderAreToldOnceNotAsProblems) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work");
  repo.WriteFile(".gitignore", "build/\n");
  repo.WriteFile("a.txt", "one\n");
  repo.WriteFile("gone.txt", "soon gone\n");
  repo.Commit("one");
  repo.WriteFile("a.txt", "two\n");
  repo.RemoveFile("gone.txt");
  repo.Commit("two");
  repo.WriteFile("a.txt", "three\n");
  const std::string third = repo.Commit("three");
  repo.WriteFile("notes.txt", "my own notes\n");
  repo.WriteFile("build/out.o", "built\n");
  std::string out, err;
  ASSERT_EQ(Quarv({"convert", repo.Folder()}, out, err), 0) << err;

  const std::string first = Container(repo.Folder(), 1);
  EXPECT_EQ(VerifyGit(repo.Folder(), out), 0) << out;
  EXPECT_EQ(out, first +
                     ": 'build\\out.o' is recorded from the working folder, not tracked by "
                     "the commit, in revisions 1 to 3\n" +
                     first +
                     ": 'notes.txt' is recorded from the working folder, not tracked by "
                     "the commit, in revisions 1 to 3\n"
                     "Checked 3 revisions against Git: the store is whole\n");

  TMyContaner oldest, newest;
  oldest.LoadFromFile(Container(repo.Folder(), 1));
  newest.LoadFromFile(Container(repo.Folder(), 3));
  BringBack(newest, "gone.txt", oldest);
  newest.SaveToFile(Container(repo.Folder(), 3));
  EXPECT_EQ(VerifyGit(repo.Folder(), out), 1) << out;
  EXPECT_NE(out.find(Container(repo.Folder(), 3) + ": 'gone.txt' of revision 3 is not in commit " +
                     third.substr(0, 9)),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace pellmor
