// The conversion run on histories the tests build: it converts only what the
// store does not hold yet, goes on after a kill at any write instant as if it
// had never stopped, stops when asked, waits for a busy index, keeps to one
// run per store, refuses a damaged store, and leaves the working folder at
// HEAD however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "convert/ConversionPlan.h"
#include "convert/GitComparison.h"
#include "convert/KilledRun.h"
#include "convert/StoreFolder.h"
#include "convert/uConversionRun.h"
#include "foundation/FileCalls.h"
#include "foundation/FileLock.h"
#include "foundation/Platform.h"
#include "foundation/uMyHash.h"
#include "store/CheckedContainers.h"
#include "store/QuarvReader.h"
#include "store/StoreVerifier.h"
#include "store/uMyFS.h"
#include "tests/support/ErrorText.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/KilledChild.h"
#include "tests/support/LockHolder.h"
#include "tests/support/ScopedFileCalls.h"
#include "tests/support/SmallHistory.h"
#include "tests/support/StoreRevisions.h"
#include "tests/support/TempDir.h"
#include "tests/support/WatchFaults.h"

namespace pellmor {
namespace {

namespace fs = std::filesystem;

// Records what a run reports; answers its question and stops it as told.
class TestProgress : public TConversionProgress {
 public:
  void Planned(const TConversionPlan& plan) override {
    ToConvert = plan.ToConvert();
    Warnings = plan.Warnings();
  }
  bool ConfirmOverwrite(const std::vector<std::string>& files) override {
    Asked = files;
    return Answer;
  }
  void CommitBegun(int number, int position, const TGitCommitInfo&) override {
    EXPECT_EQ(number, static_cast<int>(Positions.size()) + 1);
    Positions.push_back(position);
    if (Beside) Beside(number);
  }
  void CommitDone(int, const TGitCommitInfo&, int revision) override {
    Revisions.push_back(revision);
  }
  bool StopRequested() override {
    return StopAfter >= 0 && static_cast<int>(Revisions.size()) >= StopAfter;
  }

  bool Answer = false;
  int StopAfter = -1;  // stop once this many commits are done
  // What another program does beside the run as commit `number` begins.
  std::function<void(int number)> Beside;
  int ToConvert = -1;
  std::vector<std::string> Warnings, Asked;
  std::vector<int> Positions, Revisions;
};

// The store's revisions as one comparable text: header fields and every
// file's attributes and digest.
std::string StoreText(const std::string& folder) {
  std::ostringstream text;
  for (const test::StoredRevision& revision : test::ReadStoreRevisions(folder)) {
    text << "revision " << revision.Number << ": " << revision.Comment << " | " << revision.Author
         << " | " << revision.Email << " | " << revision.Date << '\n';
    for (const auto& [name, file] : revision.Files) {
      TContentDigest digest;
      HashBuffer(file.Bytes.data(), file.Bytes.size(), digest);
      text << "  " << name << " " << file.Attributes << " ";
      for (const uint8_t byte : digest) text << static_cast<int>(byte) << '.';
      text << '\n';
    }
  }
  return text.str();
}

// Problems `quarv verify --git` finds, one a line, but for the user's file
// notes.txt, which every revision holds: recorded from the working folder,
// and a problem where a commit made after the first run tracks it.
std::string VerifyWithGit(const std::string& folder) {
  std::string problems;
  const TProblemSink sink = [&](const std::string& file, const std::string& text) {
    if (text.rfind("'notes.txt' of revision ", 0) != 0) problems += file + ": " + text + '\n';
  };
  const TQuarvReader reader(folder);
  TGitComparison git(folder, sink, [](const std::string&, const std::string&) {});
  TStoreVerifier(reader, sink).Run([&](TMyContaner& revision) {
    git.Compare(revision, reader.ContainerFileName(revision.Number));
  });
  git.Finish();
  return problems;
}

class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::BuildSmallHistory(repo_);
    // One uninterrupted run, to hold every other run against.
    test::Run("cp -a '" + repo_.Folder() + "' '" + dir_ / "reference" + "'");
    TestProgress progress;
    RunConversion(dir_ / "reference/", progress);
    reference_ = StoreText(dir_ / "reference/");
    ASSERT_EQ(test::ReadStoreRevisions(dir_ / "reference/").size(), 5u);
  }

  std::string Folder() const { return repo_.Folder(); }
  std::string Status() { return repo_.Git({"status", "--porcelain"}); }
  std::string Store(const std::string& name) const { return Folder() + ".Quarv/" + name; }
  // The record's lines.
  std::vector<std::string> Record() {
    std::vector<std::string> lines;
    std::istringstream text(test::ReadFile(Store("Commits.txt")));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // The record of the built history's six commits (CR of each line kept).
  std::vector<std::string> ExpectedRecord() {
    std::vector<std::string> lines;
    std::istringstream ids(repo_.Git({"rev-list", "--reverse", "HEAD"}));
    for (const char* revision : {"1", "2", "3", "-", "4", "5"}) {
      std::string id;
      std::getline(ids, id);
      lines.push_back(id + " " + revision + "\r");
    }
    return lines;
  }

  // The folder holds HEAD's files and the user's untracked file, nothing else.
  void ExpectFolderAtHead() {
    EXPECT_EQ(Status(), "?? notes.txt\n");
    // The index file is HEAD's and knows every file as written (a stale
    // entry would show here without its content being looked at).
    EXPECT_EQ(repo_.Git({"diff-files", "--name-only"}), "");
    EXPECT_EQ(repo_.Git({"diff-index", "--cached", "--name-only", "HEAD"}), "");
    EXPECT_EQ(test::ReadFile(Folder() + "keep.txt"), "keep 2\n");
    EXPECT_FALSE(fs::exists(Store("Run.txt")));
  }

  test::TempDir dir_;
  test::GitRepoBuilder repo_{dir_ / "work/"};
  std::string reference_;
};

TEST_F(ConversionRunTest, ConvertsOnlyWhatTheStoreDoesNotHold) {
  TestProgress first;
  const TConversionSummary all = RunConversion(Folder(), first);
  EXPECT_EQ(first.ToConvert, 6);
  EXPECT_EQ(first.Positions, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(first.Revisions, (std::vector<int>{1, 2, 3, 0, 4, 5}));
  EXPECT_EQ(all.Commits, 6);
  EXPECT_EQ(StoreText(Folder()), reference_);
  EXPECT_EQ(Record(), ExpectedRecord());
  ExpectFolderAtHead();

  // Up to date: nothing converted, nothing written.
  const std::string history = test::ReadFile(Store("History.txt"));
  TestProgress again;
  const TConversionSummary none = RunConversion(Folder(), again);
  EXPECT_EQ(again.ToConvert, 0);
  EXPECT_TRUE(again.Positions.empty());
  EXPECT_EQ(none.Total, 6);
  EXPECT_EQ(none.ConvertedBefore, 6);
  EXPECT_EQ(none.Commits, 0);
  EXPECT_EQ(test::ReadFile(Store("History.txt")), history);

  // One new commit: one new revision, at its place in the walk.
  repo_.WriteFile("d.txt", "delta\n");
  const std::string added = repo_.Commit("Added later\n");
  TestProgress one;
  RunConversion(Folder(), one);
  EXPECT_EQ(one.Positions, (std::vector<int>{6}));
  EXPECT_EQ(one.Revisions, (std::vector<int>{6}));
  EXPECT_EQ(Record().back(), added + " 6\r");
  const auto revisions = test::ReadStoreRevisions(Folder());
  ASSERT_EQ(revisions.size(), 6u);
  EXPECT_EQ(revisions[5].Files.at("d.txt").Bytes, "delta\n");
  EXPECT_EQ(revisions[5].Files.at("notes.txt").Bytes, "my own notes\n");
  EXPECT_EQ(VerifyWithGit(Folder()), "");
}

TEST_F(ConversionRunTest, AStoreWithoutTheRecordIsMatchedByItsRevisionsFields) {
  TestProgress first;
  RunConversion(Folder(), first);
  fs::remove(Store("Commits.txt"));
  repo_.WriteFile("d.txt", "delta\n");
  const std::string added = repo_.Commit("Added later\n");

  TestProgress resumed;
  RunConversion(Folder(), resumed);
  EXPECT_EQ(resumed.ToConvert, 1) << "the empty commit counts as converted: a later one matched";
  EXPECT_EQ(resumed.Revisions, (std::vector<int>{6}));
  std::vector<std::string> expected = ExpectedRecord();
  expected.push_back(added + " 6\r");
  EXPECT_EQ(Record(), expected);
  EXPECT_TRUE(resumed.Warnings.empty());
}

TEST_F(ConversionRunTest, ARevisionNoCommitMatchesIsReportedAndNothingIsRecordedTwice) {
  TestProgress first;
  RunConversion(Folder(), first);
  fs::remove(Store("Commits.txt"));
  TMyContaner newest;
  newest.LoadFromFile(Store("Objects/5.dat"));
  newest.Comment = "Reworded in the store\r\n";
  newest.SaveToFile(Store("Objects/5.dat"));

  TestProgress resumed;
  RunConversion(Folder(), resumed);
  EXPECT_EQ(resumed.Warnings,
            (std::vector<std::string>{
                "Revision 5 of the store matches no commit of the history (message, author, "
                "e-mail and time); it stays in the store, and the new commits are converted after "
                "it."}));
  // Its commit is converted again: its files are the newest revision's, so
  // nothing is recorded.
  EXPECT_EQ(resumed.Revisions, (std::vector<int>{0}));
  EXPECT_EQ(test::ReadStoreRevisions(Folder()).size(), 5u);
}

TEST_F(ConversionRunTest, ARewrittenHistoryIsReportedAndTheNewCommitsConvertedAfterIt) {
  TestProgress first;
  RunConversion(Folder(), first);
  const std::string dropped = repo_.RevParse("HEAD");
  repo_.Git({"reset", "-q", "--hard", "HEAD~1"});
  repo_.WriteFile("c.txt", "gamma, again\n");
  const std::string redone = repo_.Commit("Last, redone\n");

  TestProgress after;
  RunConversion(Folder(), after);
  EXPECT_EQ(after.Warnings,
            (std::vector<std::string>{
                "1 converted commit is no longer in the history of HEAD (" + dropped.substr(0, 9) +
                "): the history was rewritten, or HEAD moved. Its revision stays in the store; "
                "the new commits are converted after it."}));
  EXPECT_EQ(after.Revisions, (std::vector<int>{6}));
  EXPECT_EQ(Record().back(), redone + " 6\r");
  const std::vector<std::string> record = Record();
  EXPECT_EQ(std::count(record.begin(), record.end(), dropped + " 5\r"), 1);
  EXPECT_EQ(VerifyWithGit(Folder()), "") << "each revision against the commit the record names";
  EXPECT_EQ(test::ReadFile(Folder() + "c.txt"), "gamma, again\n");
}

TEST_F(ConversionRunTest, AStopAtACommitBoundaryKeepsWhatIsConvertedAndRestoresHead) {
  TestProgress stopped;
  stopped.StopAfter = 2;
  const TConversionSummary summary = RunConversion(Folder(), stopped);
  EXPECT_TRUE(summary.Stopped);
  EXPECT_EQ(summary.Commits, 2);
  EXPECT_EQ(summary.Remaining(), 4);
  EXPECT_EQ(Record().size(), 2u);
  ExpectFolderAtHead();

  TestProgress rest;
  RunConversion(Folder(), rest);
  EXPECT_EQ(rest.Positions, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(StoreText(Folder()), reference_);
  EXPECT_EQ(Record(), ExpectedRecord());
  ExpectFolderAtHead();
}

// The heart of it: a run killed at every write instant in turn (each file a
// checkout writes, each write of the marker, the store and the record), and
// then run again, without --force, ends as one uninterrupted run.
TEST_F(ConversionRunTest, AfterAKillAtAnyInstantTheNextRunEndsAsOneUninterruptedRun) {
  const std::string original = dir_ / "original";
  test::Run("cp -a '" + Folder() + "' '" + original + "'");
  int killed = 0, unrecordedRevision = 0, staleLocks = 0;
  for (int point = 1;; ++point) {
    ASSERT_LT(point, 1000) << "the run never finished";
    test::Run("rm -rf '" + Folder() + "' && cp -a '" + original + "' '" + Folder() + "'");
    const test::TChildEnd end = test::RunArmedChild(point, [&] {
      TestProgress progress;
      return RunConversion(Folder(), progress).Cancelled ? 3 : 0;
    });
    if (!end.Killed) {
      ASSERT_EQ(end.Status, 0) << "the run failed without a kill at point " << point;
      break;
    }
    ++killed;
    SCOPED_TRACE("killed at write instant " + std::to_string(point));

    const int32_t recorded = FileExists(Store("Commits.txt"))
                                 ? TCommitRecord::Load(Store("Commits.txt")).NewestRevision()
                                 : 0;
    if (FileExists(Store("History.txt")) &&
        static_cast<int32_t>(TQuarvReader(Folder()).Revisions().size()) > recorded)
      ++unrecordedRevision;
    // Half the time, as if the kill had come while libgit2 held the index lock.
    if (FileExists(Store("Run.txt")) && point % 2 == 0) {
      test::WriteFile(Folder() + ".git/index.lock", "");
      ++staleLocks;
    }

    TestProgress next;
    const TConversionSummary summary = RunConversion(Folder(), next);
    EXPECT_TRUE(next.Asked.empty()) << "asked about its own leftovers: " << next.Asked.front();
    EXPECT_FALSE(summary.Cancelled);
    EXPECT_EQ(StoreText(Folder()), reference_);
    EXPECT_EQ(Record(), ExpectedRecord());
    ExpectFolderAtHead();
    EXPECT_FALSE(fs::exists(Folder() + ".git/index.lock"));
    if (HasFailure()) return;
  }
  RecordProperty("killed", killed);
  RecordProperty("unrecorded_revisions", unrecordedRevision);
  EXPECT_GE(killed, 60) << "too few write instants were reached";
  EXPECT_GT(unrecordedRevision, 0) << "no kill fell between a revision and its record";
  EXPECT_GT(staleLocks, 0);
}

TEST_F(ConversionRunTest, TheUsersOwnEditsAfterAKillAreStillAskedAbout) {
  TestProgress two;
  two.StopAfter = 2;
  RunConversion(Folder(), two);
  // What a kill during the checkout of the third commit leaves: its marker,
  // the index and files of the second commit, one file of the third.
  std::istringstream ids(repo_.Git({"rev-list", "--reverse", "HEAD"}));
  std::vector<std::string> commit;
  for (std::string id; std::getline(ids, id);) commit.push_back(id);
  test::WriteFile(Store("Run.txt"), "head " + commit[5] + "\r\nholds " + commit[1] + "\r\nholds " +
                                        commit[2] + "\r\n");
  repo_.Git({"read-tree", commit[1]});
  repo_.Git({"checkout-index", "-a", "-f"});
  repo_.WriteFile("big.bin", repo_.Git({"show", commit[2] + ":big.bin"}));
  repo_.WriteFile("a.txt", "my own edit\n");

  TestProgress no;
  const TConversionSummary refused = RunConversion(Folder(), no);
  EXPECT_TRUE(refused.Cancelled);
  EXPECT_EQ(no.Asked, (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(test::ReadFile(Folder() + "a.txt"), "my own edit\n") << "nothing touched";
  EXPECT_TRUE(fs::exists(Store("Run.txt")));

  TestProgress yes;
  yes.Answer = true;
  RunConversion(Folder(), yes);
  EXPECT_EQ(yes.Asked, (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(StoreText(Folder()), reference_);
  ExpectFolderAtHead();
}

TEST_F(ConversionRunTest, AFailureRestoresHeadOrSaysThatItCouldNot) {
  // The blob only the second and third commits hold goes missing: the second
  // commit fails, HEAD can still be checked out.
  std::string blob = repo_.Git({"rev-parse", "HEAD~4:dir/deep/x.txt"});
  blob.resize(40);
  fs::remove(Folder() + ".git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2));
  TestProgress failing;
  const std::string error = test::ErrorOf([&] { RunConversion(Folder(), failing); });
  EXPECT_EQ(error.rfind("Cannot check out commit " + repo_.RevParse("HEAD~4").substr(0, 9), 0), 0u)
      << error;
  EXPECT_EQ(error.find("could not be put back"), std::string::npos) << error;
  EXPECT_EQ(failing.Revisions, (std::vector<int>{1}));
  ExpectFolderAtHead();

  // Now a blob of HEAD itself: the folder cannot go back, and the message says so.
  repo_.Git({"reset", "-q", "--soft", "HEAD~4"});
  fs::remove_all(Folder() + ".Quarv");
  PrepareStoreFolder(Folder());
  TestProgress again;
  again.Answer = true;  // over the files HEAD does not hold
  const std::string second = test::ErrorOf([&] { RunConversion(Folder(), again); });
  EXPECT_NE(second.find(" The working folder could not be put back at HEAD (Cannot check out "
                        "commit " +
                        repo_.RevParse("HEAD").substr(0, 9)),
            std::string::npos)
      << second;
  EXPECT_TRUE(fs::exists(Store("Run.txt"))) << "for the next run to clean up";
}

// A failure met while the run handles another (writing the revision staged
// before, with the disk full) is told after the first, not swallowed; the
// first keeps its kind, and the folder still goes back to HEAD.
TEST_F(ConversionRunTest, AFailureWhileHandlingAnotherIsToldAfterIt) {
  std::string blob = repo_.Git({"rev-parse", "HEAD~4:dir/deep/x.txt"});
  blob.resize(40);
  fs::remove(Folder() + ".git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2));
  // No container can be written: the disk is full for them. The working
  // files are read on worker threads, which open and close them too.
  struct FullForContainers : TFileCalls {
    int Open(const char* path, int flags, mode_t mode) override {
      const int fd = TFileCalls::Open(path, flags, mode);
      const std::lock_guard<std::mutex> lock(mutex);
      if (fd >= 0 && std::string(path).find("/.Quarv/Objects/") != std::string::npos)
        containers.insert(fd);
      return fd;
    }
    int Close(int fd) override {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        containers.erase(fd);
      }
      return TFileCalls::Close(fd);
    }
    ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
      bool container = false;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        container = containers.count(fd) != 0;
      }
      if (!container) return TFileCalls::PWrite(fd, buffer, count, offset);
      errno = ENOSPC;
      return -1;
    }
    std::mutex mutex;
    std::set<int> containers;
  } full;
  TestProgress failing;
  TErrorKind kind = ekNotFound;
  std::string error;
  {
    test::ScopedFileCalls installed(full);
    try {
      RunConversion(Folder(), failing);
    } catch (const Exception& e) {
      kind = e.Kind();
      error = e.what();
    }
  }
  EXPECT_EQ(error.rfind("Cannot check out commit " + repo_.RevParse("HEAD~4").substr(0, 9), 0), 0u)
      << error;
  EXPECT_NE(error.find(". Revision 1, of the commit before, could not be written either "),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(kind, ekGeneral) << "the first failure's, not the disk's";
  ExpectFolderAtHead();
}

TEST_F(ConversionRunTest, AnIndexLockHeldForAMomentDoesNotEndTheRun) {
  TestProgress progress;
  {
    const test::LockHolder git(Folder() + ".git/index.lock", 500);
    RunConversion(Folder(), progress);
  }
  EXPECT_EQ(StoreText(Folder()), reference_);
  ExpectFolderAtHead();
}

// A "git status" beside the run rewrites Git's index file for HEAD (here
// "git read-tree", which always does, as the third commit begins). The
// run's checkouts keep their own
// index in memory: were the file read back as the next checkout's baseline,
// the files of the commit before that HEAD does not hold (dir/deep/x.txt,
// b.txt) would be taken as untracked and left.
TEST_F(ConversionRunTest, AnIndexFileRewrittenBesideTheRunIsNotTakenForTheRunsOwn) {
  TestProgress progress;
  progress.Beside = [&](int number) {
    if (number == 3) repo_.Git({"read-tree", "HEAD"});
  };
  RunConversion(Folder(), progress);
  EXPECT_EQ(StoreText(Folder()), reference_);
  ExpectFolderAtHead();
}

// A commit made beside the run moves HEAD: the run stops before its next
// commit, puts the folder at the new HEAD, leaves the index as the commit
// wrote it, and says so; the next run converts the rest and the new commit.
TEST_F(ConversionRunTest, ACommitMadeBesideTheRunStopsItAndKeepsTheUsersIndexAndHead) {
  const std::string before = repo_.RevParse("HEAD");
  TestProgress progress;
  std::string made;
  progress.Beside = [&](int number) {
    if (number != 3) return;
    repo_.WriteFile("added-during-run.txt", "added\n");
    repo_.Git({"add", "added-during-run.txt"});
    repo_.Git({"commit", "-q", "-m", "Added during the run"},
              {"GIT_AUTHOR_NAME=U", "GIT_AUTHOR_EMAIL=u@example.com", "GIT_COMMITTER_NAME=U",
               "GIT_COMMITTER_EMAIL=u@example.com"});
    made = repo_.RevParse("HEAD");
  };
  const std::string error = test::ErrorOf([&] { RunConversion(Folder(), progress); });
  EXPECT_EQ(error, "HEAD moved during the run: it named commit " + before.substr(0, 9) +
                       " when the run began and names " + made.substr(0, 9) +
                       " now (a commit, a checkout or a reset beside the run). The run stopped "
                       "after 3 of its commits, which are in the store; the working folder is at "
                       "the new HEAD and Git's index as that left it. Run the conversion again to "
                       "go on.");
  EXPECT_EQ(repo_.RevParse("HEAD"), made);
  EXPECT_EQ(Record().size(), 3u);
  // The index file is the commit's own (its entries' stamps are those of
  // the files before the run, which git status refreshes).
  EXPECT_EQ(Status(), "?? notes.txt\n");
  EXPECT_EQ(repo_.Git({"diff-index", "--cached", "--name-only", "HEAD"}), "");
  EXPECT_EQ(test::ReadFile(Folder() + "keep.txt"), "keep 2\n");
  EXPECT_EQ(test::ReadFile(Folder() + "added-during-run.txt"), "added\n");
  EXPECT_FALSE(fs::exists(Store("Run.txt")));

  // The folder held the new file (untracked then) from the third commit on.
  TestProgress rest;
  RunConversion(Folder(), rest);
  EXPECT_EQ(rest.Positions, (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(Record().size(), 7u);
  EXPECT_EQ(test::ReadStoreRevisions(Folder()).back().Files.at("added-during-run.txt").Bytes,
            "added\n");
  ExpectFolderAtHead();
}

// A file of the commit that another program deletes, rewrites, makes
// executable or replaces by a link beside the run (keep.txt, which the
// second commit's checkout leaves alone) is written again from the commit
// before the revision is recorded, never recorded as it stands.
TEST_F(ConversionRunTest, AFileAnotherProgramChangesBesideTheRunIsRecordedAsTheCommitHoldsIt) {
  const struct {
    const char* what;
    std::function<void(test::GitRepoBuilder&)> change;
  } cases[] = {
      {"deleted", [](test::GitRepoBuilder& r) { r.RemoveFile("keep.txt"); }},
      {"rewritten", [](test::GitRepoBuilder& r) { r.WriteFile("keep.txt", "not the commit's\n"); }},
      {"made executable", [](test::GitRepoBuilder& r) { r.SetExecutable("keep.txt", true); }},
      {"replaced by a link",
       [](test::GitRepoBuilder& r) {
         r.RemoveFile("keep.txt");
         r.Symlink("keep.txt", "a.txt");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Store(""));
    PrepareStoreFolder(Folder());
    TestProgress progress;
    progress.Beside = [&](int number) {
      if (number == 2) c.change(repo_);
    };
    RunConversion(Folder(), progress);
    EXPECT_EQ(StoreText(Folder()), reference_);
    ExpectFolderAtHead();
  }
}

// More changes beside the run than the kernel queues for the folders' watch
// (files created and removed again in src/, as a build does), and then the
// user's own untracked file at the top rewritten at its size: that change is
// lost from the queue with the rest, so the run must list and read the
// folders afresh instead of trusting what it kept.
TEST_F(ConversionRunTest, ChangesLostFromAnOverflowingWatchAreFoundAllTheSame) {
  const int queued = std::stoi(test::ReadFile("/proc/sys/fs/inotify/max_queued_events"));
  TestProgress progress;
  progress.Beside = [&](int number) {
    if (number != 4) return;  // the empty commit: its checkout changes nothing
    // Each file gives a creation, a close after writing and a removal.
    for (int i = 0; i <= queued / 2; ++i) {
      const std::string path = Folder() + "src/flood-" + std::to_string(i);
      test::WriteFile(path, "");
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    repo_.WriteFile("notes.txt", "MY OWN NOTES\n");
  };
  RunConversion(Folder(), progress);
  const std::vector<test::StoredRevision> revisions = test::ReadStoreRevisions(Folder());
  ASSERT_EQ(revisions.size(), 6u) << "the empty commit records the user's change";
  for (const test::StoredRevision& revision : revisions)
    EXPECT_EQ(revision.Files.at("notes.txt").Bytes,
              revision.Number < 4 ? "my own notes\n" : "MY OWN NOTES\n")
        << "revision " << revision.Number;
  ExpectFolderAtHead();
}

// However inotify fails (none to be had, no watch left, a queue that
// overflows or cannot be read), a run records what a run with every watch
// records, the changes another program makes beside it included.
TEST_F(ConversionRunTest, WithoutWatchesOrWithTheirEventsLostTheRunRecordsTheSame) {
  // Beside the run, as its fourth commit (the empty one) begins: a file
  // created and removed in src/, and the user's own file rewritten at its size.
  const auto beside = [&](int number) {
    if (number != 4) return;
    test::WriteFile(Folder() + "src/scratch.o", "");
    RemoveFile(Folder() + "src/scratch.o");
    repo_.WriteFile("notes.txt", "MY OWN NOTES\n");
  };
  const std::string original = dir_ / "original/";
  test::Run("cp -a '" + Folder() + "' '" + original + "'");
  TestProgress watched;
  watched.Beside = beside;
  RunConversion(Folder(), watched);
  const std::string expected = StoreText(Folder());
  const std::vector<std::string> expectedRecord = Record();
  ASSERT_EQ(test::ReadStoreRevisions(Folder()).size(), 6u) << "the user's change recorded";
  for (const test::WatchFault& fault : test::WatchFaults()) {
    SCOPED_TRACE(fault.What);
    test::Run("rm -rf '" + Folder() + "' && cp -a '" + original + "' '" + Folder() + "'");
    test::TFailingFileCalls calls;
    calls.Add(fault.Rule);
    TestProgress progress;
    progress.Beside = beside;
    {
      const test::ScopedFileCalls installed(calls);
      RunConversion(Folder(), progress);
    }
    if (!fault.Rule.Calls.count(test::TFailingFileCalls::TCall::RemoveWatch)) {
      EXPECT_FALSE(calls.Failures().empty()) << "the fault was never met";
    }
    EXPECT_EQ(StoreText(Folder()), expected);
    EXPECT_EQ(Record(), expectedRecord);
    ExpectFolderAtHead();
  }
}

// A HEAD whose tree would write through a link outside the folder is never
// checked out, not even to put the folder back after converting the safe
// commits before it: the run refuses before it touches anything.
TEST_F(ConversionRunTest, AnUnsafeHeadIsRefusedBeforeAnythingIsWritten) {
  TestProgress first;
  RunConversion(Folder(), first);
  const test::TempDir outside;
  const std::string blob = repo_.WriteBlob("written outside\n");
  const std::string inner = repo_.MakeTree("100644 blob " + blob + "\tescaped.txt\n");
  const std::string link = repo_.WriteBlob(outside.Path());
  const std::string top = repo_.WriteTree({{"120000", "out", link}, {"40000", "out", inner}});
  const std::string hostile = repo_.CommitTree(top, "Hostile\n");
  const std::string error = test::ErrorOf([&] {
    TestProgress progress;
    progress.Answer = true;
    RunConversion(Folder(), progress);
  });
  EXPECT_EQ(
      error.rfind(
          "Cannot check out commit " + hostile.substr(0, 9) + ". Its tree is unsafe: 'out' ", 0),
      0u)
      << error;
  EXPECT_NE(error.find("That commit is HEAD, and the working folder could not be put back at "
                       "it after the run, so nothing is converted."),
            std::string::npos)
      << error;
  EXPECT_TRUE(fs::is_empty(outside.Path()));
  EXPECT_EQ(test::ReadFile(Folder() + "keep.txt"), "keep 2\n") << "the folder as it was";
  EXPECT_EQ(test::ReadStoreRevisions(Folder()).size(), 5u);
  EXPECT_FALSE(fs::exists(Store("Run.txt")));
}

// An index lock that no Git process lets go of (a crashed Git left it)
// ends the run before its first commit, naming the file, instead of after
// the whole history when HEAD is put back.
TEST_F(ConversionRunTest, AStaleIndexLockIsReportedBeforeTheFirstCommit) {
  const std::string lock = Folder() + ".git/index.lock";
  test::WriteFile(lock, "");
  TestProgress progress;
  const std::string error = test::ErrorOf([&] { RunConversion(Folder(), progress); });
  EXPECT_EQ(error, "The Git index is locked: another Git process holds '" + lock +
                       "' (waited 10 s). When no Git process runs in the repository any more, "
                       "delete that file.");
  EXPECT_TRUE(progress.Positions.empty());
  EXPECT_FALSE(fs::exists(Store("Run.txt")));
  EXPECT_FALSE(fs::exists(Store("Run.lock"))) << "a refused run leaves no lock file behind";
  EXPECT_EQ(Status(), "?? notes.txt\n");
}

TEST_F(ConversionRunTest, ASecondRunOnTheStoreIsRefusedWhileTheFirstHoldsIt) {
  const TFileLock first(Store("Run.lock"));
  ASSERT_TRUE(first.Held());
  TestProgress progress;
  EXPECT_EQ(test::ErrorOf([&] { RunConversion(Folder(), progress); }),
            "Another conversion run is writing the store '" + Folder() +
                ".Quarv/'; it can be converted again once that run has ended.");
  EXPECT_EQ(progress.ToConvert, -1) << "nothing read, nothing touched";
  EXPECT_FALSE(fs::exists(Store("History.txt")));
}

TEST_F(ConversionRunTest, ARunIsRefusedWhileAVerifyReadsTheStore) {
  const TFileLock reader(Store("Run.lock"), lmShared);
  ASSERT_TRUE(reader.Held());
  TestProgress progress;
  EXPECT_EQ(test::ErrorOf([&] { RunConversion(Folder(), progress); }),
            "'quarv verify' is reading the store '" + Folder() +
                ".Quarv/'; convert it once that has ended.");
  EXPECT_EQ(progress.ToConvert, -1) << "nothing read, nothing touched";
}

// A store may come from anyone: its lock file as a link must not make the
// run create or open a file the link names outside the folder.
TEST_F(ConversionRunTest, ALockFileThatIsALinkIsRefusedNotFollowed) {
  const test::TempDir outside;
  const std::string target = outside.Path() + "made-by-the-run";
  fs::create_directories(Store(""));
  fs::create_symlink(target, Store("Run.lock"));
  TestProgress progress;
  const std::string error = test::ErrorOf([&] { RunConversion(Folder(), progress); });
  EXPECT_EQ(error.rfind("Cannot create file \"" + Store("Run.lock") + "\".", 0), 0u) << error;
  EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "created through the link";
  EXPECT_FALSE(fs::exists(Store("History.txt")));
}

// Flips one byte of the bytes that container `number` holds for `name`
// (`at` bytes into its block's data).
void FlipStoredByte(const std::string& folder, int number, const std::string& name, size_t at) {
  const std::string path = folder + ".Quarv/Objects/" + std::to_string(number) + ".dat";
  TMyContaner records;
  records.LoadFromFile(path, lpRecords);
  std::string bytes = test::ReadFile(path);
  bytes[static_cast<size_t>(records.Files.FindByName(name)->ContentOffset) + 4 + at] ^= 0x20;
  test::WriteFile(path, bytes);
}

// Whatever is damaged (the history, or bytes in an older container that a
// run before has checked and written), the run adds nothing and names it.
TEST_F(ConversionRunTest, ADamagedStoreIsNotAppendedTo) {
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string problem;  // how the first problem starts
  } cases[] = {
      {"a history that skips a revision",
       [&] { test::WriteFile(Store("History.txt"), "1.dat\r\n3.dat\r\n"); },
       Store("History.txt") + ": it skips revision 2"},
      {"a byte flipped in a compressed block", [&] { FlipStoredByte(Folder(), 1, "big.bin", 40); },
       Store("Objects/1.dat") + ": Container '" + Store("Objects/1.dat") + "' is damaged: "},
      {"a byte flipped in a block stored as it is",
       [&] { FlipStoredByte(Folder(), 2, "a.txt", 2); }, Store("Objects/2.dat") + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Store(""));
    PrepareStoreFolder(Folder());
    TestProgress first;
    first.StopAfter = 3;
    RunConversion(Folder(), first);
    c.damage();
    const std::string history = test::ReadFile(Store("History.txt"));
    TestProgress progress;
    const std::string error = test::ErrorOf([&] { RunConversion(Folder(), progress); });
    const std::string start =
        "The store '" + Folder() + ".Quarv/' is damaged, so nothing is added to it: " + c.problem;
    const std::string end =
        "'quarv verify " + Folder().substr(0, Folder().size() - 1) + "' lists every problem.";
    EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    EXPECT_EQ(error.substr(error.size() - std::min(error.size(), end.size())), end) << error;
    EXPECT_EQ(test::ReadFile(Store("History.txt")), history);
    EXPECT_FALSE(fs::exists(Store("Objects/4.dat"))) << "nothing added";
    EXPECT_EQ(progress.ToConvert, -1) << "nothing read, nothing touched";
    ExpectFolderAtHead();
  }
}

// A run reads again only the containers whose files changed since a run
// checked or wrote them: the store's own as the runs leave them are marked,
// and a container put back as it was (a new file: a copy, a restore) is read
// again and found whole.
TEST_F(ConversionRunTest, ContainersARunCheckedOrWroteAreMarkedAndAChangedOneCheckedAgain) {
  const auto expectEveryContainerMarked = [&] {
    const TQuarvReader reader(Folder());
    const TCheckedContainers checked =
        TCheckedContainers::Load(Store("Checked.txt"), 2 * reader.Revisions().size());
    for (const int32_t number : reader.SortedRevisions()) {
      TFileStamp stamp;
      ASSERT_TRUE(StampOf(reader.ContainerFileName(number), stamp));
      EXPECT_TRUE(checked.Holds(number, stamp)) << "revision " << number;
    }
  };
  TestProgress first;
  first.StopAfter = 3;
  RunConversion(Folder(), first);
  expectEveryContainerMarked();

  const std::string container = Store("Objects/1.dat");
  const std::string bytes = test::ReadFile(container);
  fs::remove(container);
  test::WriteFile(container, bytes);
  TestProgress second;
  RunConversion(Folder(), second);
  EXPECT_EQ(StoreText(Folder()), reference_);
  expectEveryContainerMarked();
}

// The names of a revision's files.
std::vector<std::string> NamesOf(const test::StoredRevision& revision) {
  std::vector<std::string> names;
  for (const auto& [name, file] : revision.Files) names.push_back(name);
  return names;
}

TEST(StoreFolderNameTest, AFolderNamedLikeTheStoreBelowTheTopIsRecordedInEveryRevision) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  repo.WriteFile("sub/.Quarv/History.txt", "1.dat\n");
  repo.WriteFile("a.txt", "a\n");
  repo.Commit("Start\n");
  repo.WriteFile("a.txt", "a 2\n");
  repo.Commit("Change a.txt\n");
  repo.WriteFile("sub/.Quarv/History.txt", "1.dat\n2.dat\n");
  repo.Commit("Change the inner history\n");
  PrepareStoreFolder(repo.Folder());
  TestProgress progress;
  RunConversion(repo.Folder(), progress);

  // Every revision holds the inner folder's file as its commit does, and
  // nothing of the store's own folder at the top.
  const auto revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 3u);
  const char* const inner[] = {"1.dat\n", "1.dat\n", "1.dat\n2.dat\n"};
  for (size_t i = 0; i < revisions.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(NamesOf(revisions[i]), (std::vector<std::string>{"a.txt", "sub/.Quarv/History.txt"}));
    EXPECT_EQ(revisions[i].Files.at("sub/.Quarv/History.txt").Bytes, inner[i]);
  }
  EXPECT_EQ(VerifyWithGit(repo.Folder()), "");

  // A later change of the file is converted as any other.
  repo.WriteFile("sub/.Quarv/History.txt", "1.dat\n2.dat\n3.dat\n");
  repo.Commit("Change it again\n");
  TestProgress again;
  RunConversion(repo.Folder(), again);
  EXPECT_EQ(test::ReadStoreRevisions(repo.Folder()).back().Files.at("sub/.Quarv/History.txt").Bytes,
            "1.dat\n2.dat\n3.dat\n");
  EXPECT_EQ(VerifyWithGit(repo.Folder()), "");
}

TEST(FileSizeLimitTest, AFileTooLargeToStoreEndsTheRunNamingItAndKeepsTheRevisionsBefore) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir / "work/");
  repo.WriteFile("a.txt", "a\n");
  repo.Commit("Start\n");
  PrepareStoreFolder(repo.Folder());
  TestProgress first;
  RunConversion(repo.Folder(), first);
  repo.WriteFile("a.txt", "a 2\n");
  repo.Commit("Change a.txt\n");
  // Beside the commit's files, untracked: 2^31 bytes, one more than a
  // content block can hold (a sparse file, where the file system allows one).
  const std::string huge = repo.Folder() + "huge.bin";
  test::WriteFile(huge, "");
  if (::truncate(huge.c_str(), int64_t{1} << 31) != 0)
    GTEST_SKIP() << "the file system refuses a file of 2 GiB";
  const std::string history = test::ReadFile(repo.Folder() + ".Quarv/History.txt");

  TestProgress second;
  EXPECT_EQ(test::ErrorOf([&] { RunConversion(repo.Folder(), second); }),
            "File 'huge.bin' is too large to store: its content has 2147483648 bytes (at most "
            "2147483647)");
  // Nothing of the second revision is written; the first stays whole, and
  // the folder is back at HEAD.
  EXPECT_EQ(test::ReadFile(repo.Folder() + ".Quarv/History.txt"), history);
  EXPECT_FALSE(fs::exists(repo.Folder() + ".Quarv/Objects/2.dat"));
  EXPECT_FALSE(fs::exists(repo.Folder() + ".Quarv/Objects/2.dat.tmp"));
  const auto revisions = test::ReadStoreRevisions(repo.Folder());
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(NamesOf(revisions[0]), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "?? huge.bin\n");

  // Without it the run goes on from there.
  fs::remove(huge);
  TestProgress third;
  RunConversion(repo.Folder(), third);
  EXPECT_EQ(third.Revisions, std::vector<int>{2});
  EXPECT_EQ(VerifyWithGit(repo.Folder()), "");
}

TEST(KilledRunTest, RemovesAnIndexLockOnlyWhenTheKilledRunHeldIt) {
  test::TempDir dir;
  test::GitRepoBuilder repo(dir.Path());
  repo.WriteFile("a.txt", "a");
  const std::string head = repo.Commit("one");
  const std::string marker = dir / "Run.txt";
  const std::string lock = repo.Folder() + ".git/index.lock";
  const std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  const TKilledRun killed{{head, {}}, {}};

  // Older than the marker: another process's, left before the run began.
  test::WriteFile(lock, "");
  test::Run("touch -d '2001-01-01' '" + lock + "'");
  test::WriteFile(marker, "head " + head + "\r\n");
  CleanUpKilledRun(walk->Repository(), killed, marker);
  EXPECT_TRUE(fs::exists(lock));

  // Newer, but a process holds it open.
  fs::remove(lock);
  {
    const test::LockHolder git(lock, -1);
    CleanUpKilledRun(walk->Repository(), killed, marker);
    EXPECT_TRUE(fs::exists(lock));
  }

  // Newer and held by no one: the killed run's.
  test::WriteFile(lock, "");
  CleanUpKilledRun(walk->Repository(), killed, marker);
  EXPECT_FALSE(fs::exists(lock));
}

}  // namespace
}  // namespace pellmor
