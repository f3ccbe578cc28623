// The conversion run records what the plain way of converting records: for
// each commit a checkout, a fresh store engine loaded from the disk, every
// difference the change loader finds staged, one Commit that waits for the
// disk. A generated history (edits, additions, deletions, renames, modes,
// links, an attributes change, an empty commit, a line-end-only change, files
// that another program writes into the folder during the run) is converted
// both ways into two clones, and every revision of the two stores is held
// against the other field by field.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/RevisionCommits.h"
#include "convert/StoreFolder.h"
#include "convert/uConversionRun.h"
#include "foundation/Platform.h"
#include "git/TreeChecker.h"
#include "git/uGitLibrary.h"
#include "scan/uQuarvLoader.h"
#include "store/QuarvReader.h"
#include "store/StoreLayout.h"
#include "store/uMyFS.h"
#include "store/uQuarvEngine.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/StoreComparison.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

// Files that no commit names, written into the working folder as a commit
// begins (before its checkout): a new one, one changed, one removed. The
// commits' own changes never mention them, so a run that only looked at
// what a checkout wrote would miss them.
void WriteOutsideFiles(const std::string& folder, int number) {
  if (number == 3) test::WriteFile(folder + "notes/outside.txt", "written by another program\n");
  if (number == 9) test::WriteFile(folder + "notes/outside.txt", "changed by it\nlater\n");
  if (number == 12) test::WriteFile(folder + "build/output.bin", std::string(700, '\x7f'));
  if (number == 20) RemoveFile(folder + "build/output.bin");
}

class EquivalenceProgress : public TConversionProgress {
 public:
  explicit EquivalenceProgress(std::string folder) : folder_(std::move(folder)) {}
  void Planned(const TConversionPlan&) override {}
  bool ConfirmOverwrite(const std::vector<std::string>&) override { return true; }
  void CommitBegun(int number, int, const TGitCommitInfo&) override {
    WriteOutsideFiles(folder_, number);
  }
  void CommitDone(int, const TGitCommitInfo&, int) override {}

 private:
  std::string folder_;
};

// The plain way: a fresh engine per commit, no batch, no digest cache.
void ConvertPlainly(const std::string& folder) {
  PrepareStoreFolder(folder);
  const std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(folder);
  git_repository* repository = walk->Repository();
  TTreeChecker trees(repository, ".Quarv");
  std::optional<TGitCommitInfo> previous;
  git_oid id;
  for (int number = 1; walk->Next(id); ++number) {
    const TGitCommitInfo info = ReadCommit(repository, id);
    WriteOutsideFiles(folder, number);
    CheckoutCommit(repository, trees, info, previous ? &*previous : nullptr);
    previous = info;
    TQuarv_Engine engine(folder);
    engine.Load();
    TQuarvEngine_Loader loader(engine);
    loader.Prepare(false);
    loader.IgnoreList.AddPattern(".git");
    loader.Compare();
    TChangeRefList changes = loader.ChangeRefs();
    loader.ApplyChanges(changes);
    const TRecordedFields fields = RecordedFieldsOf(info, TAuthorMap());
    engine.CommitUtc(fields.Comment, fields.Author, fields.Date, fields.Email);
  }
}

// A history with every kind of change the run records, from a fixed seed.
void BuildHistory(test::GitRepoBuilder& repo) {
  std::mt19937 random(1312);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto text = [&](int lines) {
    std::string bytes;
    for (int i = 0; i < lines; ++i) bytes += "line " + std::to_string(pick(1000)) + " of text\n";
    return bytes;
  };
  std::vector<std::string> files;
  for (int i = 0; i < 16; ++i) {
    const std::string ext = i % 4 == 0 ? ".bin" : i % 4 == 1 ? ".c" : ".txt";
    files.push_back("src/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ext);
    repo.WriteFile(files.back(), text(i % 2 == 0 ? 40 : 3));
  }
  repo.WriteFile("tools/run.sh", "#!/bin/sh\necho run\n");
  repo.SetExecutable("tools/run.sh", true);
  repo.Symlink("tools/link", "run.sh");
  repo.Commit("Initial import\n\nThe whole tree.");
  for (int n = 1; n <= 24; ++n) {
    test::CommitOptions options;
    options.Author.Name = "Dev " + std::to_string(n % 3);
    options.Author.Email = n % 4 == 0 ? "" : "dev@example.org";
    for (int k = 0; k < 1 + pick(3); ++k) {
      const std::string& path = files[static_cast<size_t>(pick(static_cast<int>(files.size())))];
      repo.WriteFile(path, text(2 + pick(60)));
    }
    switch (n) {
      case 4:  // a rename
        repo.Move(files[5], "src/moved/f5.c");
        files[5] = "src/moved/f5.c";
        break;
      case 6:  // a deletion
        repo.RemoveFile(files[7]);
        files.erase(files.begin() + 7);
        break;
      case 8:  // a mode alone, and a link's new target
        repo.SetExecutable("tools/run.sh", false);
        repo.RemoveFile("tools/link");
        repo.Symlink("tools/link", "../src");
        break;
      case 11:  // every .txt checked out again with CR LF
        repo.WriteFile(".gitattributes", "*.txt eol=crlf\n");
        break;
      case 14:  // an addition, and a file put back under a deleted name
        repo.WriteFile("src/new.txt", text(30));
        repo.WriteFile(files.size() > 7 ? "src/d1/f7.txt" : "src/d1/f7b.txt", "back\n");
        break;
      case 17:  // the attributes go: .txt files are written with LF again
        repo.RemoveFile(".gitattributes");
        break;
      default:
        break;
    }
    repo.Commit("Change " + std::to_string(n) + "\n", options);
    if (n == 19) repo.Commit("Empty\n");
  }
}

TEST(RunEquivalenceTest, TheRunRecordsWhatThePlainWayRecords) {
  test::TempDir origin, plainDir, runDir;
  test::GitRepoBuilder repo(origin.Path());
  BuildHistory(repo);
  for (const std::string& clone : {plainDir.Path(), runDir.Path()})
    ASSERT_EQ(test::Run("git clone -q '" + origin.Path() + "' '" + clone + "'"), 0);

  ConvertPlainly(plainDir.Path());
  PrepareStoreFolder(runDir.Path());
  EquivalenceProgress progress(runDir.Path());
  const TConversionSummary summary = RunConversion(runDir.Path(), progress);

  // The empty commit recorded nothing.
  EXPECT_EQ(summary.Revisions, 25);
  EXPECT_EQ(summary.Commits, 26);
  EXPECT_EQ(TQuarvReader(runDir.Path()).SortedRevisions().size(), 25u);
  test::ExpectSameStores(plainDir.Path(), runDir.Path());
}

}  // namespace
}  // namespace pellmor
