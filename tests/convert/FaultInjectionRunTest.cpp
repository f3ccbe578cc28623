// The conversion run on a failing system, after SQLite's I/O-error tests and
// LevelDB's fault-injection test: the small history is converted once for
// each system call a run makes, with that one call failed (EIO or ENOSPC).
// Each such run either ends with an error that says what failed, with the
// working folder as the user left it, or records what an uninterrupted run
// records; the next run, the system sound again, always ends with the store
// an uninterrupted run writes. So too with a disk that fails every call from
// some call of the run on, and with a working file that cannot be read. And
// a run whose every read and write moves half the bytes asked records the
// same store.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/uConversionRun.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/ScopedFileCalls.h"
#include "tests/support/SmallHistory.h"
#include "tests/support/StoreComparison.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

namespace fs = std::filesystem;
using TCall = test::TFailingFileCalls::TCall;

// A run that is never asked anything: its own leftovers it clears itself.
class UnaskedProgress : public TConversionProgress {
 public:
  void Planned(const TConversionPlan&) override {}
  bool ConfirmOverwrite(const std::vector<std::string>& files) override {
    ADD_FAILURE() << "asked about " << files.size() << " files, the first " << files.front();
    return false;
  }
  void CommitBegun(int, int, const TGitCommitInfo&) override {}
  void CommitDone(int, const TGitCommitInfo&, int) override {}
};

class FaultInjectionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::BuildSmallHistory(repo_);
    left_ = State();
    fs::copy(Folder() + ".Quarv", dir_ / "readied", fs::copy_options::recursive);
    ASSERT_EQ(test::Run("cp -a '" + Folder() + "' '" + Reference() + "'"), 0);
    UnaskedProgress progress;
    RunConversion(Reference(), progress);
  }

  std::string Folder() const { return repo_.Folder(); }
  std::string Reference() const { return dir_ / "reference/"; }

  // HEAD's commit and branch, and what differs from them, in one look.
  std::string State() { return repo_.Git({"status", "--porcelain=v2", "--branch"}); }

  // The store as the history was readied, the rest of the folder as the
  // user left it (which each run leaves as it found it: ExpectFolderAsLeft).
  void Restart() {
    fs::remove_all(Folder() + ".Quarv");
    fs::copy(dir_ / "readied", Folder() + ".Quarv", fs::copy_options::recursive);
  }

  // Runs the conversion with calls in place; returns the message of the
  // error it ended with, "" when it completed.
  std::string Convert(test::TFailingFileCalls& calls) {
    const test::ScopedFileCalls installed(calls);
    UnaskedProgress progress;
    try {
      RunConversion(Folder(), progress);
    } catch (const Exception& e) {
      return e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not the program's own error: " << e.what();
      return e.what();
    }
    return "";
  }

  // HEAD as it was, nothing changed but the user's own file, which holds
  // what the user left in it, and no run under way.
  void ExpectFolderAsLeft() {
    EXPECT_EQ(State(), left_);
    EXPECT_EQ(test::ReadFile(Folder() + "notes.txt"), "my own notes\n");
    EXPECT_FALSE(FileExists(Folder() + ".Quarv/Run.txt"));
  }

  // The store an uninterrupted run writes, the folder as the user left it.
  void ExpectTheStoreOfAnUninterruptedRun() {
    test::ExpectSameStores(Reference(), Folder());
    ExpectFolderAsLeft();
  }

  // A run after a faulted one, without faults, ends as an uninterrupted run.
  void ExpectTheNextRunToRecover(test::TFailingFileCalls& calls) {
    calls.Clear();
    EXPECT_EQ(Convert(calls), "");
    ExpectTheStoreOfAnUninterruptedRun();
  }

  test::TempDir dir_;
  test::GitRepoBuilder repo_{dir_ / "work/"};
  std::string left_;
};

TEST_F(FaultInjectionRunTest, AFailedCallEndsInAClearErrorOrACorrectStoreAndTheNextRunRecovers) {
  test::TFailingFileCalls calls;
  Restart();
  ASSERT_EQ(Convert(calls), "");
  const int64_t total = calls.Calls();
  ASSERT_GT(total, 100) << "the run made too few calls to be a test of them";
  // Every call while they are few; evenly spread when there are more.
  constexpr int64_t kMostRuns = 200;
  const int64_t step = (total + kMostRuns - 1) / kMostRuns;
  int tried = 0, ended = 0;
  for (int64_t n = 1; n <= total; n += step) {
    Restart();
    calls.Clear();
    test::TFailingFileCalls::TRule rule;
    rule.Nth = n;
    rule.Errno = n / step % 2 == 0 ? EIO : ENOSPC;
    calls.Add(rule);
    const std::string error = Convert(calls);
    const std::vector<std::string> failed = calls.Failures();
    if (failed.empty()) continue;  // the run made fewer calls this time
    ++tried;
    SCOPED_TRACE("call " + std::to_string(n) + " failed: " + failed.front());
    if (error.empty()) {
      ExpectTheStoreOfAnUninterruptedRun();
    } else {
      ++ended;
      // What failed, named: the file the call was made on, one the run
      // was at, or Git's part; and why.
      const std::string call = failed.front();
      const std::string path = call.substr(call.find(' ') + 1, call.find(' ', call.find(' ') + 1));
      EXPECT_TRUE(error.find(path) != std::string::npos ||
                  error.find(Folder()) != std::string::npos ||
                  error.find("Git") != std::string::npos)
          << error;
      EXPECT_NE(error.find(std::strerror(rule.Errno)), std::string::npos) << error;
      if (error.find("could not be put back") == std::string::npos) ExpectFolderAsLeft();
    }

    ExpectTheNextRunToRecover(calls);
    if (HasFailure()) return;
  }
  RecordProperty("calls", static_cast<int>(total));
  RecordProperty("fault_points", tried);
  std::printf("%d of the run's %lld calls failed in turn; %d of those runs ended in an error\n",
              tried, static_cast<long long>(total), ended);
  EXPECT_GT(ended, tried / 4) << "few failures reached the run";
}

// A disk that fails every call from some call of the run on (gone bad, or
// full): the run ends with an error that says what failed, and says so too
// when the working folder could not be put back at HEAD; the next run, the
// disk sound again, ends with the store an uninterrupted run writes.
TEST_F(FaultInjectionRunTest, ADiskFailingFromAnyCallOnEndsTheRunAndTheNextRunRecovers) {
  test::TFailingFileCalls calls;
  Restart();
  ASSERT_EQ(Convert(calls), "");
  const int64_t total = calls.Calls();
  constexpr int64_t kMostRuns = 60;
  const int64_t step = (total + kMostRuns - 1) / kMostRuns;
  int tried = 0;
  for (int64_t n = 1; n <= total; n += step) {
    Restart();
    calls.Clear();
    test::TFailingFileCalls::TRule rule;
    rule.Nth = n;
    rule.Onward = true;
    rule.Errno = n / step % 2 == 0 ? ENOSPC : EIO;
    calls.Add(rule);
    const std::string error = Convert(calls);
    const std::vector<std::string> failed = calls.Failures();
    if (failed.empty()) continue;
    ++tried;
    SCOPED_TRACE("calls from " + std::to_string(n) + " on failed: " + failed.front());
    if (error.empty()) {
      ExpectTheStoreOfAnUninterruptedRun();
    } else {
      EXPECT_NE(error.find(std::strerror(rule.Errno)), std::string::npos) << error;
      if (State() != left_) {
        EXPECT_NE(error.find("could not be put back"), std::string::npos) << error;
      }
    }

    ExpectTheNextRunToRecover(calls);
    if (HasFailure()) return;
  }
  RecordProperty("fault_points", tried);
  std::printf("the calls from each of %d of the run's %lld on failed\n", tried,
              static_cast<long long>(total));
}

// A working file no read of which succeeds ends the run with an error
// naming it, the working folder as the user left it (or the error says
// that it could not be put back); the next run records the store an
// uninterrupted run writes.
TEST_F(FaultInjectionRunTest, AWorkingFileThatCannotBeReadEndsTheRunNamingIt) {
  for (const char* file : {"big.bin", "src/main.c", "link", "moved/b.txt"}) {
    SCOPED_TRACE(file);
    Restart();
    test::TFailingFileCalls calls;
    test::TFailingFileCalls::TRule rule;
    rule.Calls = {TCall::Read, TCall::PRead, TCall::ReadLink};
    rule.Path = Folder() + file;
    calls.Add(rule);
    const std::string error = Convert(calls);
    EXPECT_NE(error.find(Folder() + file), std::string::npos) << error;
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
    // A link's target is read to confirm that HEAD's checkout wrote it.
    if (error.find("could not be put back") == std::string::npos) ExpectFolderAsLeft();
    ExpectTheNextRunToRecover(calls);
  }
}

TEST_F(FaultInjectionRunTest, ReadsAndWritesInPiecesRecordTheSameStore) {
  test::TFailingFileCalls calls;
  test::TFailingFileCalls::TRule rule;
  rule.Calls = {TCall::Read, TCall::PRead, TCall::Write, TCall::PWrite};
  rule.Effect = test::TFailingFileCalls::TEffect::Short;
  calls.Add(rule);
  EXPECT_EQ(Convert(calls), "");
  EXPECT_GT(calls.Failures().size(), 50u);
  ExpectTheStoreOfAnUninterruptedRun();
}

}  // namespace
}  // namespace pellmor
