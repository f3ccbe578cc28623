// `quarv export` end to end: Git histories converted by the built tool,
// exported, imported by `git fast-import` into a fresh repository, and each
// exported commit held against the commit its revision was recorded from:
// the same tree id (modes, links, renames, deletions, names fast-import must
// read quoted, a large file, an empty tree), the message as the commit held
// it, the author and the instant. Damaged stores end the export with the
// reader's error and a stream that fast-import refuses whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "cli/ExportCommand.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "store/CommitRecord.h"
#include "tests/support/ErrorText.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/RawContainer.h"
#include "tests/support/RunProgram.h"
#include "tests/support/StoreWriter.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int Status = -1;
  std::string Out;
  std::string Err;
  long PeakKilobytes = 0;
};

ToolRun Quarv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {test::BuiltProgram("quarv")};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolRun run;
  run.Status = test::RunProgram(argv, "/", {}, run.Out, run.Err, &run.PeakKilobytes);
  return run;
}

std::string ShellQuoted(const std::string& text) { return "'" + text + "'"; }

// The repository a stream is imported into, with the marks of every import
// kept in one file: revision N's commit is mark :N.
class ImportedRepository {
 public:
  explicit ImportedRepository(const std::string& folder) : repo_(folder) {}

  // Runs git fast-import on the stream; returns its exit status.
  int Import(const std::string& stream) {
    const std::string file = repo_.Folder() + ".git/stream";
    test::WriteFile(file, stream);
    const std::string marks = repo_.Folder() + ".git/marks";
    const int status =
        test::Run("cd " + ShellQuoted(repo_.Folder()) +
                  " && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git fast-import --quiet "
                  "--import-marks-if-exists=" +
                  ShellQuoted(marks) + " --export-marks=" + ShellQuoted(marks) + " <" +
                  ShellQuoted(file) + " >/dev/null 2>&1");
    fs::remove(file);
    return status;
  }

  // The commit of each revision exported, by mark.
  std::map<int, std::string> Commits() {
    std::map<int, std::string> commits;
    std::ifstream in(repo_.Folder() + ".git/marks");
    for (std::string mark, id; in >> mark >> id;)
      if (repo_.Git({"cat-file", "-t", id}) == "commit\n") commits[std::stoi(mark.substr(1))] = id;
    return commits;
  }

  bool HasRef(const std::string& ref) {
    return test::Run("git -C " + ShellQuoted(repo_.Folder()) + " rev-parse -q --verify " + ref +
                     " >/dev/null") == 0;
  }

  test::GitRepoBuilder& Git() { return repo_; }

 private:
  test::GitRepoBuilder repo_;
};

class ExportCommandTest : public ::testing::Test {
 protected:
  // Converts the repository with the built tool.
  void Convert() {
    const ToolRun run = Quarv({"convert", repo_.Folder()});
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  }

  // Runs the built `quarv export` on the repository's store.
  ToolRun Export(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"export", repo_.Folder()};
    args.insert(args.end(), options.begin(), options.end());
    return Quarv(args);
  }

  // Exports and imports into imported_; fails the test on any failure.
  void ExportAndImport(const std::vector<std::string>& options = {}) {
    const ToolRun run = Export(options);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "") << "no bar and no summary when standard error is no terminal";
    ASSERT_EQ(imported_.Import(run.Out), 0) << run.Out.substr(0, 2000);
  }

  // Holds every revision the commit record names against its exported
  // commit: the same tree id. Returns the record's (revision, commit) pairs.
  std::map<int, std::string> ExpectTreesEqual() {
    const TCommitRecord record = TCommitRecord::Load(repo_.Folder() + ".Quarv/Commits.txt");
    const std::map<int, std::string> exported = imported_.Commits();
    std::map<int, std::string> recorded;
    for (const TCommitRecordLine& line : record.Lines())
      if (line.Revision != 0) recorded[line.Revision] = line.Commit;
    EXPECT_EQ(exported.size(), recorded.size());
    for (const auto& [revision, commit] : recorded) {
      SCOPED_TRACE("revision " + std::to_string(revision));
      if (!exported.count(revision)) {
        ADD_FAILURE() << "not exported";
        continue;
      }
      EXPECT_EQ(imported_.Git().Git({"rev-parse", exported.at(revision) + "^{tree}"}),
                repo_.Git({"rev-parse", commit + "^{tree}"}));
    }
    return recorded;
  }

  std::string Store(const std::string& relative) const {
    return repo_.Folder() + ".Quarv/" + relative;
  }

  test::TempDir dir_;
  test::GitRepoBuilder repo_{dir_ / "repo/"};
  ImportedRepository imported_{dir_ / "imported/"};
};

TEST_F(ExportCommandTest, EveryRevisionComesBackWithItsCommitsTree) {
  test::GitRepoBuilder& git = repo_;
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"files of every kind, names fast-import reads only quoted",
       [&] {
         git.WriteFile("a.txt", "one\ntwo\n");
         git.WriteFile("tool.sh", "#!/bin/sh\necho tool\n");
         git.SetExecutable("tool.sh", true);
         git.Symlink("link", "a.txt");
         git.WriteFile("dir/sub/deep.txt", "deep\n");
         git.WriteFile("data.bin", test::PatternBytes(5000));
         git.WriteFile("empty", "");
         git.WriteFile("with space.txt", "spaces\n");
         git.WriteFile("\"quoted at start\"", "q\n");
         git.WriteFile("quote\"inside", "q2\n");
         git.WriteFile("new\nline", "nl\n");
         git.WriteFile("tab\there", "tab\n");
         git.WriteFile("sub dir/..dots", "dots\n");
         git.WriteFile(
             "\xc3\xbcnic\xc3\xb6"
             "de.txt",
             "u\n");
         git.WriteFile("again.txt", "again\n");
       }},
      {"modes change, bytes stay",
       [&] {
         git.SetExecutable("tool.sh", false);
         git.SetExecutable("a.txt", true);
       }},
      {"links retargeted, to a folder, dangling",
       [&] {
         git.RemoveFile("link");
         git.Symlink("link", "dir/sub/deep.txt");
         git.Symlink("dirlink", "dir");
         git.Symlink("dangling", "nowhere");
       }},
      {"a link becomes a file and a file a link with the same bytes",
       [&] {
         git.RemoveFile("dirlink");
         git.WriteFile("dirlink", "dir");
         git.RemoveFile("with space.txt");
         git.Symlink("with space.txt", "spaces\n");
       }},
      {"renames",
       [&] {
         git.Move("dir/sub/deep.txt", "moved/deep.txt");
         git.Move("new\nline", "renamed\nline");
       }},
      {"deletions",
       [&] {
         git.RemoveFile("tab\there");
         git.RemoveFile("again.txt");
       }},
      {"a deleted file added again", [&] { git.WriteFile("again.txt", "again\n"); }},
      {"an empty commit, which records no revision", [] {}},
      {"a file becomes a folder",
       [&] {
         git.RemoveFile("data.bin");
         git.WriteFile("data.bin/inner", "inner\n");
       }},
      {"a folder becomes a file",
       [&] {
         fs::remove_all(git.Folder() + "data.bin");
         git.WriteFile("data.bin", test::PatternBytes(5001));
       }},
      {"an empty tree",
       [&] {
         for (const auto& entry : fs::directory_iterator(git.Folder()))
           if (entry.path().filename() != ".git") fs::remove_all(entry.path());
       }},
      {"files after the empty tree",
       [&] {
         git.WriteFile("a.txt", "one\ntwo\n");
         git.WriteFile("sub dir/..dots", "dots\n");
       }},
  };
  for (const auto& [message, change] : steps) {
    change();
    git.Commit(message + "\n");
  }
  Convert();
  ExportAndImport();
  EXPECT_EQ(ExpectTreesEqual().size(), steps.size() - 1);
  EXPECT_EQ(imported_.Git().Git({"rev-parse", "main^{tree}"}),
            repo_.Git({"rev-parse", "HEAD^{tree}"}));
}

// What the store keeps of a commit comes back as the commit held it: the
// message byte for byte (line ends, a CR of its own, no final line end),
// author, e-mail and the instant. A linear history made in UTC by its
// authors themselves comes back commit for commit, ids and all.
TEST_F(ExportCommandTest, ALinearHistoryInUtcComesBackCommitForCommit) {
  const std::vector<std::pair<std::string, test::GitSignature>> commits = {
      {"Subject\n\nBody line\n", {"Ann Author", "ann@example.com", 1600000000}},
      {"CR LF lines\r\nand a lone CR\r here\r\n", {"Bo", "bo@example.com", 1600003600}},
      {"No line end at the end", {"\xc3\x85sa", "asa@example.com", 1600007200}},
      {"", {"Ann Author", "ann@example.com", 1600010800}},
  };
  std::vector<std::string> ids;
  for (size_t i = 0; i < commits.size(); ++i) {
    repo_.WriteFile("file.txt", "version " + std::to_string(i) + "\n");
    test::CommitOptions options;
    options.Author = commits[i].second;
    ids.push_back(repo_.Commit(commits[i].first, options));
  }
  Convert();
  ExportAndImport();
  ExpectTreesEqual();
  const std::map<int, std::string> exported = imported_.Commits();
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(commits[i].first);
    EXPECT_EQ(exported.at(static_cast<int>(i) + 1), ids[i]);
  }
}

// The store keeps one line of history with the author and the committer's
// time, and messages as UTF-8: the export says what it has, and the trees
// still match.
TEST_F(ExportCommandTest, WhatTheStoreDoesNotKeepComesBackAsItKeepsIt) {
  repo_.WriteFile("a.txt", "a\n");
  const test::GitSignature author{"Ann Author", "ann@example.com", 1600000000, 120};
  const test::GitSignature committer{"Carl", "carl@example.com", 1600000500, -300};
  test::CommitOptions options;
  options.Author = author;
  options.Committer = committer;
  repo_.Commit("first\n", options);
  repo_.Branch("side");
  repo_.WriteFile("side.txt", "side\n");
  repo_.Commit("on the side\n");
  repo_.Switch("main");
  repo_.WriteFile("b.txt", "b\n");
  repo_.Commit("on main\n");
  repo_.Merge("side", "merge side\n");
  repo_.WriteFile("c.txt", "c\n");
  repo_.CommitRawMessage("caf\xe9 in Latin-1\n");
  Convert();
  ExportAndImport();
  const std::map<int, std::string> recorded = ExpectTreesEqual();

  test::GitRepoBuilder& exported = imported_.Git();
  EXPECT_EQ(exported.Git({"rev-list", "--count", "main"}), std::to_string(recorded.size()) + "\n");
  EXPECT_EQ(exported.Git({"rev-list", "--merges", "main"}), "") << "one line of history";
  EXPECT_EQ(exported.Git({"log", "-1", "--format=%an <%ae> %at %ai|%cn <%ce> %ct %ci",
                          "main~" + std::to_string(recorded.size() - 1)}),
            "Ann Author <ann@example.com> 1600000500 2020-09-13 12:35:00 +0000|"
            "Ann Author <ann@example.com> 1600000500 2020-09-13 12:35:00 +0000\n")
      << "the author as committer too, at the committer's instant, in UTC";
  EXPECT_EQ(exported.Git({"log", "-1", "--format=%B", "main"}), "caf\xc3\xa9 in Latin-1\n\n")
      << "decoded as Windows-1252 when it was converted";
}

// A content larger than the export holds is read twice, to count and check
// its bytes and then to write them.
TEST_F(ExportCommandTest, AHundredMegabyteFileComesBackNeverHeldWhole) {
  constexpr size_t kSize = size_t{100} << 20;
  // Random bytes: deflate gives up on them quickly.
  std::string bytes(kSize, '\0');
  uint32_t state = 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  repo_.WriteFile("big.bin", bytes);
  repo_.WriteFile("small.txt", "small\n");
  repo_.Commit("big\n");
  repo_.WriteFile("small.txt", "smaller\n");
  repo_.Commit("the big file carried\n");
  bytes.clear();
  bytes.shrink_to_fit();
  Convert();

  const ToolRun run = Export();
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_LT(run.Out.size(), kSize + (size_t{1} << 20)) << "its bytes are in the stream once";
  if (test::kPeakMemoryIsTheProgramsOwn) {
    EXPECT_LT(run.PeakKilobytes, 96 * 1024) << "the file is not held whole";
  }
  ASSERT_EQ(imported_.Import(run.Out), 0);
  ExpectTreesEqual();
}

// An export goes on where an earlier one ended: --since REV writes the
// revisions after REV, the first continuing the branch's tip.
TEST_F(ExportCommandTest, ALaterExportSinceARevisionContinuesTheBranch) {
  repo_.WriteFile("a.txt", "1\n");
  repo_.WriteFile("gone.txt", "gone\n");
  repo_.Commit("one\n");
  repo_.WriteFile("a.txt", "2\n");
  repo_.Commit("two\n");
  Convert();
  ExportAndImport({"--ref", "refs/heads/from-store"});
  repo_.WriteFile("a.txt", "3\n");
  repo_.RemoveFile("gone.txt");
  repo_.Commit("three\n");
  repo_.WriteFile("b.txt", "b\n");
  repo_.Commit("four\n");
  Convert();
  ExportAndImport({"--since", "2", "--ref", "refs/heads/from-store"});

  EXPECT_EQ(ExpectTreesEqual().size(), 4u);
  test::GitRepoBuilder& exported = imported_.Git();
  EXPECT_EQ(exported.Git({"log", "--format=%s", "from-store"}), "four\nthree\ntwo\none\n");
  EXPECT_FALSE(imported_.HasRef("refs/heads/main"));

  // Nothing after the newest: a stream with no commit, taken as it is.
  const ToolRun none = Export({"--since", "4"});
  EXPECT_EQ(none.Status, 0) << none.Err;
  EXPECT_EQ(none.Out, "feature done\ndone\n");
}

TEST_F(ExportCommandTest, ArgumentsItCannotTakeAreRefused) {
  repo_.WriteFile("a.txt", "1\n");
  repo_.Commit("one\n");
  Convert();
  const struct {
    std::vector<std::string> options;
    int status;
    std::string error;
  } cases[] = {
      {{"--ref", "main"}, 105, "'main' is not a full reference name Git accepts"},
      {{"--ref", "refs/heads/a..b"}, 105, "'refs/heads/a..b' is not a full reference name"},
      {{"--ref", "refs/heads/x.lock"}, 105, "is not a full reference name"},
      {{"--since", "0"}, 105, "'0' is not a revision number"},
      {{"--since", "2"}, 1, "Revision 2 does not exist in the store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    const ToolRun run = Export(c.options);
    EXPECT_EQ(run.Status, c.status) << run.Err;
    EXPECT_NE(run.Err.find(c.error), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, c.status == 1 ? "feature done\n" : "") << "no stream fast-import takes";
  }
}

// A store that cannot be read whole ends the export with the reader's error
// naming the file and a non-zero status; what was written before has no
// "done", so fast-import takes none of it: never a shorter history.
TEST_F(ExportCommandTest, ADamagedStoreEndsTheExportWithAStreamFastImportRefuses) {
  repo_.WriteFile("a.txt", "1\n");
  repo_.WriteFile("data.bin", test::PatternBytes(3000));
  repo_.Commit("one\n");
  repo_.WriteFile("a.txt", "2\n");
  repo_.WriteFile("more.bin", test::PatternBytes(4000));
  repo_.Commit("two\n");
  // Its own bytes are the newest container's last block.
  repo_.WriteFile("zz.bin", test::PatternBytes(5000));
  repo_.Commit("three\n");
  Convert();
  const std::string history = Store("History.txt");
  const std::string second = Store("Objects/2.dat"), newest = Store("Objects/3.dat");
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string file;  // the error names it
  } cases[] = {
      {"a container cut short", [&] { fs::resize_file(second, fs::file_size(second) / 2); },
       second},
      {"the bytes at the end of the newest container changed",
       [&] {
         std::string bytes = test::ReadFile(newest);
         for (size_t i = bytes.size() - 8; i < bytes.size(); ++i) bytes[i] = ~bytes[i];
         test::WriteFile(newest, bytes);
       },
       newest},
      {"the newest container gone", [&] { fs::remove(newest); }, newest},
      {"a line of the history gone",
       [&] {
         std::string lines = test::ReadFile(history);
         lines.erase(lines.find("2.dat"), 7);
         test::WriteFile(history, lines);
       },
       newest},
      {"the history emptied", [&] { test::WriteFile(history, ""); }, "History.txt"},
  };
  const fs::path saved = dir_ / "saved";
  fs::copy(Store(""), saved, fs::copy_options::recursive);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Store(""));
    fs::copy(saved, Store(""), fs::copy_options::recursive);
    c.damage();
    const ToolRun run = Export();
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find(c.file), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out.find("\ndone\n"), std::string::npos);
    EXPECT_NE(imported_.Import(run.Out), 0) << "fast-import refuses the stream";
    EXPECT_FALSE(imported_.HasRef("refs/heads/main"));
  }
}

// Contents written as they stand in a container: 96 MiB of zeros that take
// a few hundred KiB of it, and 80 MiB that fail their digest. Neither is held
// whole, and bytes that fail are not written.
TEST_F(ExportCommandTest, LargeContentsOfAStoreAreNeverHeldWhole) {
  test::StoreWriter writer(repo_.Folder());
  test::RecordSampleHistory(writer);
  const struct {
    const char* what;
    int64_t mebibytes, digestOf;
    int status;
  } cases[] = {
      {"96 MiB of zeros", 96, 96, 0},
      {"80 MiB whose digest is that of 79", 80, 79, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(Store("Objects/4.dat"),
                    test::RawContainer(4, 3, 0,
                                       {{.Name = "zeros.bin",
                                         .Block = test::ZerosZlibStream(c.mebibytes),
                                         .Compressed = true,
                                         .Hash = test::ZerosDigest(c.digestOf)}}));
    test::WriteFile(Store("History.txt"), "1.dat\r\n2.dat\r\n3.dat\r\n4.dat\r\n");
    ToolRun run = Export();
    EXPECT_EQ(run.Status, c.status) << run.Err;
    if (test::kPeakMemoryIsTheProgramsOwn) {
      EXPECT_LT(run.PeakKilobytes, 96 * 1024) << "kilobytes held by export";
    }
    const std::string block = "\ndata " + std::to_string(c.mebibytes << 20) + "\n";
    if (c.status == 0) {
      EXPECT_NE(run.Out.find(block), std::string::npos);
    } else {
      EXPECT_EQ(run.Out.find(block), std::string::npos) << "no byte that fails is written";
      EXPECT_NE(run.Err.find("The bytes of 'zeros.bin' in revision 4 do not match its digest"),
                std::string::npos)
          << run.Err;
    }
  }
}

// Stores Git cannot hold as they are, written through the engine: an
// identity with the bytes an ident line cannot carry, a time before 1970,
// names that cannot be paths.
TEST_F(ExportCommandTest, WhatGitCannotHoldIsMadeFitOrRefused) {
  test::TempDir folder;
  test::StoreWriter writer(folder.Path());
  writer.Record({.Written = {{"a.txt", {"a\n"}}}}, "odd identity\r\n", UnixTimeToFileTime(0, 0),
                "Ann <the> Author\n", "ann@<example>.com");
  writer.Record({.Written = {{"b.txt", {"b\n"}}}}, "before 1970\r\n",
                UnixTimeToFileTime(-86400, 0));
  std::ostringstream stream, messages;
  const TExportSummary summary = RunExport({folder.Path()}, stream, messages, nullptr);
  EXPECT_EQ(summary.Revisions, 2);
  EXPECT_EQ(summary.Blobs, 2) << "the distinct contents, as the summary line counts them";
  EXPECT_EQ(messages.str(),
            "Warning: revision 2 is dated before 1970, which a Git commit cannot hold: its commit "
            "is dated 1970-01-01T00:00:00Z.\n");
  ASSERT_EQ(imported_.Import(stream.str()), 0) << stream.str();
  EXPECT_EQ(imported_.Git().Git({"log", "--format=%an|%ae|%at", "main"}),
            "Ann Author|ann@example.com|0\nAnn the Author|ann@example.com|0\n")
      << "what an ident line cannot carry is dropped, as Git drops it";

  writer.Record({.Written = {{"sub\\.git\\config", {"[core]\n"}}}}, "a name Git refuses\r\n");
  std::ostringstream refused;
  EXPECT_NE(test::ErrorOf([&] {
              RunExport({folder.Path()}, refused, messages, nullptr);
            }).find("Cannot export revision 3: 'sub/.git/config' cannot be a path in Git"),
            std::string::npos);
  EXPECT_EQ(refused.str().find("\ndone\n"), std::string::npos);
}

}  // namespace
}  // namespace pellmor
