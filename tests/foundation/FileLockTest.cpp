// Locks on a file between holders: exclusive and shared locks keep each
// other out, in another process as in this one, shared ones let each other
// in, a writer kept out learns whether readers kept it; a shared lock is
// taken without writing the file, and never through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "foundation/Exception.h"
#include "foundation/FileLock.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/FlockHolder.h"
#include "tests/support/ScopedFileCalls.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

namespace fs = std::filesystem;

const char* ModeName(TLockMode mode) { return mode == lmShared ? "shared" : "exclusive"; }

// Who holds the first lock and who asks for the second.
enum class Holders { kThisProcessTwice, kOtherProcessFirst, kOtherProcessSecond };

TEST(FileLockTest, ExclusiveAndSharedLocksKeepEachOtherOutAcrossProcesses) {
  const struct {
    TLockMode first, second;
    bool secondHeld;
  } cases[] = {
      {lmExclusive, lmExclusive, false},
      {lmExclusive, lmShared, false},
      {lmShared, lmExclusive, false},
      {lmShared, lmShared, true},
  };
  for (const Holders holders :
       {Holders::kThisProcessTwice, Holders::kOtherProcessFirst, Holders::kOtherProcessSecond}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "holders " << static_cast<int>(holders) << ": "
                                      << ModeName(c.first) << " then " << ModeName(c.second));
      const test::TempDir dir;
      const std::string path = dir / "Run.lock";
      if (holders == Holders::kOtherProcessSecond) {
        const TFileLock first(path, c.first);
        ASSERT_TRUE(first.Held());
        const test::FlockHolder second(path, c.second);
        EXPECT_EQ(second.Held(), c.secondHeld);
        continue;
      }
      std::unique_ptr<test::FlockHolder> other;
      std::unique_ptr<TFileLock> own;
      if (holders == Holders::kOtherProcessFirst) {
        other = std::make_unique<test::FlockHolder>(path, c.first);
        ASSERT_TRUE(other->Held());
      } else {
        own = std::make_unique<TFileLock>(path, c.first);
        ASSERT_TRUE(own->Held());
      }
      {
        const TFileLock second(path, c.second);
        EXPECT_EQ(second.Held(), c.secondHeld);
        if (c.second == lmExclusive) {
          EXPECT_EQ(second.KeptByReaders(), c.first == lmShared);
        }
      }
      // Once the first holder lets go (a process by ending), a writer gets in.
      other.reset();
      own.reset();
      const TFileLock after(path);
      EXPECT_TRUE(after.Held());
    }
  }
}

TEST(FileLockTest, ASharedLockCreatesTheFileOnlyWhereItsFolderIs) {
  const test::TempDir dir;
  {
    const TFileLock lock(dir / "Run.lock", lmShared);
    EXPECT_TRUE(lock.Held());
  }
  EXPECT_TRUE(fs::is_regular_file(dir / "Run.lock"));
  EXPECT_EQ(fs::file_size(dir / "Run.lock"), 0u);

  try {
    const TFileLock lock(dir / "missing/Run.lock", lmShared);
    ADD_FAILURE() << "locked in a folder that is not there";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Kind(), ekNotFound) << e.what();
    EXPECT_EQ(
        std::string(e.what()).rfind("Cannot open file \"" + dir / "missing/Run.lock" + "\".", 0),
        0u)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A store may come from anyone: a link at the lock file's place is neither
// followed nor used to create its target; a FIFO there is not waited on.
TEST(FileLockTest, ASharedLockRefusesALinkAndDoesNotWaitOnAFifo) {
  const test::TempDir dir, outside;
  const std::string target = outside / "made-by-the-lock";
  fs::create_symlink(target, dir / "Run.lock");
  EXPECT_EQ(test::ErrorOf([&] { const TFileLock lock(dir / "Run.lock", lmShared); }),
            "Cannot open file \"" + dir / "Run.lock" + "\". It is a symbolic link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const TFileLock lock(dir / "fifo", lmShared);
  EXPECT_TRUE(lock.Held());
}

// A holder deletes the lock file it holds; one that does not hold it
// leaves it alone, and the next comer locks a new file.
TEST(FileLockTest, OnlyTheHolderRemovesTheFile) {
  const test::TempDir dir;
  const std::string path = dir / "Run.lock";
  {
    TFileLock holder(path);
    ASSERT_TRUE(holder.Held());
    TFileLock kept(path);
    ASSERT_FALSE(kept.Held());
    kept.RemoveFile();
    EXPECT_TRUE(fs::exists(path)) << "removed by one that did not hold it";
    holder.RemoveFile();
    EXPECT_FALSE(fs::exists(path));
  }
  const TFileLock next(path);
  EXPECT_TRUE(next.Held());
  EXPECT_TRUE(fs::exists(path));
}

// A lock the system cannot take (no lock left, an I/O error), or a file
// whose status it cannot read to tell that the lock is on the file at the
// path, is an error naming the file, for either mode: not a lock another
// holder kept, and no endless trying again.
TEST(FileLockTest, ALockTheSystemCannotTakeIsAnErrorNamingTheFile) {
  using TCall = test::TFailingFileCalls::TCall;
  struct Case {
    TCall call;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {TCall::Lock, ENOLCK, "No locks available"},
      {TCall::Lock, EIO, "Input/output error"},
      {TCall::Stat, EIO, "Input/output error"},
  };
  for (const TLockMode mode : {lmExclusive, lmShared}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", " + c.reason);
      const test::TempDir dir;
      const std::string path = dir / "Run.lock";
      test::TFailingFileCalls calls;
      test::TFailingFileCalls::TRule rule;
      rule.Calls = {c.call};
      rule.Path = path;
      rule.Errno = c.error;
      calls.Add(rule);
      const test::ScopedFileCalls installed(calls);
      EXPECT_EQ(test::ErrorOf([&] { TFileLock lock(path, mode); }),
                "Cannot lock file \"" + path + "\". " + c.reason);
    }
  }
}

// The user may read the store but not write it (a store on a read-only disk
// reads the same): the file is locked all the same.
TEST(FileLockTest, ASharedLockNeedsOnlyToReadTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write every file";
  const test::TempDir dir;
  test::WriteFile(dir / "Run.lock", "");
  fs::permissions(dir / "Run.lock", fs::perms::owner_read);
  EXPECT_NE(test::ErrorOf([&] { const TFileLock lock(dir / "Run.lock"); }), "");
  const TFileLock lock(dir / "Run.lock", lmShared);
  EXPECT_TRUE(lock.Held());
}

// Whether another process could hold a file (a Git index lock that a
// killed run may have left): a file of another user was made by a process of
// theirs, which this user may not see in /proc, so it is never taken as
// free. Asked by a child that has become another user (root only).
TEST(FileOpenElsewhereTest, AFileOfAnotherUserIsNeverTakenForFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  test::TempDir dir;
  const std::string file = dir / "index.lock";
  test::WriteFile(file, "");
  EXPECT_FALSE(FileOpenElsewhere(file)) << "root sees that no process holds it";
  ::chmod(dir.Path().c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(FileOpenElsewhere(file) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's file was taken for free";
}

}  // namespace
}  // namespace pellmor
