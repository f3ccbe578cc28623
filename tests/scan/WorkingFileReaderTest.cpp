/*
 * Tests TWorkingFileReader, which is built from an ordered list of paths, a thread count, a window
 * of files ahead and a window of bytes ahead. Each path is then claimed in list order with Take,
 * which fills a stream at position 0 along with the content digest. The tests check content and
 * digest across several thread and window settings, that a read error surfaces only at its own
 * file, and that out-of-order Takes are refused. They also check that reading still completes when
 * the shared worker threads are all busy, and that dropping the reader stops its workers, with
 * opens counted through inotify.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "scan/WorkingFileReader.h"
#include "tests/support/Contents.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

using test::TempDir;

using test::BytesOf;
using test::DigestOf;

class WorkingFileReaderTest : public ::testing::Test {
 protected:
  // n files f0 .. f(n-1) of different sizes, plus an empty file and a link.
  std::vector<std::pair<std::string, std::string>> MakeFiles(int n) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i) {
      // Sizes follow i * 997 % 5000, so f0 is empty, f1 has 997 bytes and f6 has 5982 % 5000 =
      // 982; the fill letter cycles a to z.
      const std::string bytes(static_cast<size_t>(i * 997 % 5000), static_cast<char>('a' + i % 26));
      test::WriteFile(dir_ / ("f" + std::to_string(i)), bytes);
      files.emplace_back(dir_ / ("f" + std::to_string(i)), bytes);
    }
    test::WriteFile(dir_ / "empty", "");
    files.emplace_back(dir_ / "empty", "");
    // The link is relative and names f1, yet its expected content is the two-byte link text "f1",
    // not the 997 bytes of f1.
    EXPECT_EQ(::symlink("f1", (dir_ / "link").c_str()), 0);
    files.emplace_back(dir_ / "link", "f1");
    return files;
  }

  static std::vector<std::string> PathsOf(
      const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.first);
    return paths;
  }

  TempDir dir_;
};

TEST_F(WorkingFileReaderTest, DeliversEveryFileInOrderWhateverTheThreadsAndWindow) {
  const auto files = MakeFiles(50);
  const struct {
    int threads;
    int filesAhead;
    int64_t bytesAhead;
  } cases[] = {{1, 1, 1}, {1, 64, 1 << 20}, {2, 1, 1}, {2, 8, 4096}, {4, 64, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.filesAhead << " files, "
                                    << c.bytesAhead << " bytes");
    TWorkingFileReader reader(PathsOf(files), c.threads, c.filesAhead, c.bytesAhead);
    TMemoryStream bytes;
    // Starting the stream with "old" shows that Take replaces earlier contents instead of
    // appending to them.
    bytes.Assign("old", 3);
    for (const auto& [path, expected] : files) {
      TContentDigest digest;
      reader.Take(path, bytes, digest);
      EXPECT_EQ(BytesOf(bytes), expected) << path;
      EXPECT_EQ(bytes.Position(), 0);
      EXPECT_EQ(digest, DigestOf(expected)) << path;
    }
  }
}

TEST_F(WorkingFileReaderTest, AReadErrorComesWithItsFileAndOnlyThere) {
  test::WriteFile(dir_ / "a", "first");
  test::WriteFile(dir_ / "c", "third");
  // With two threads and room for eight files, workers can read past the missing file, yet its
  // error must wait until that path is taken.
  TWorkingFileReader reader({dir_ / "a", dir_ / "missing", dir_ / "c"}, 2, 8, 1 << 20);
  TMemoryStream bytes;
  TContentDigest digest;
  reader.Take(dir_ / "a", bytes, digest);
  EXPECT_EQ(BytesOf(bytes), "first");
  try {
    reader.Take(dir_ / "missing", bytes, digest);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + (dir_ / "missing") + "\". No such file or directory");
  }
  // After the failed Take the reader carries on with the next path.
  reader.Take(dir_ / "c", bytes, digest);
  EXPECT_EQ(BytesOf(bytes), "third");
}

TEST_F(WorkingFileReaderTest, TakingOutOfTheOrderIsRefused) {
  test::WriteFile(dir_ / "a", "1");
  test::WriteFile(dir_ / "b", "2");
  TWorkingFileReader reader({dir_ / "a", dir_ / "b"}, 1, 8, 1 << 20);
  TMemoryStream bytes;
  TContentDigest digest;
  // The refused Take does not advance the reader, because "a" can still be taken next.
  EXPECT_THROW(reader.Take(dir_ / "b", bytes, digest), Exception);
  reader.Take(dir_ / "a", bytes, digest);
  reader.Take(dir_ / "b", bytes, digest);
  // The failed Take past the end leaves the stream holding the last file's bytes.
  EXPECT_THROW(reader.Take(dir_ / "b", bytes, digest), Exception) << "beyond the last file";
  EXPECT_EQ(BytesOf(bytes), "2");
}

// With every worker thread of the process busy, no worker of the reader
// starts: the caller reads every file itself instead of waiting, and the
// reader ends without waiting for its workers.
TEST_F(WorkingFileReaderTest, DeliversEveryFileWhenNoWorkerThreadIsFree) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<TWorkerTask> busy;
  // Queued first, these keep every thread until released, however many there are.
  for (unsigned i = 0; i < TWorkerThreads::kMostShared; ++i)
    busy.push_back(TWorkerThreads::Shared().Start([released] { released.wait(); }));
  const auto files = MakeFiles(20);
  {
    TWorkingFileReader reader(PathsOf(files), 4, 8, 1 << 20);
    TMemoryStream bytes;
    TContentDigest digest;
    for (const auto& [path, expected] : files) {
      reader.Take(path, bytes, digest);
      EXPECT_EQ(BytesOf(bytes), expected) << path;
      EXPECT_EQ(digest, DigestOf(expected)) << path;
    }
  }
  // Release comes only after the reader's scope has closed, so any wait on a queued worker in its
  // destructor would hang here.
  release.set_value();
}

// A reader dropped with files not taken stops its workers: the files it
// opened, counted by the kernel's own record of opens in the folder, are the
// ones taken and at most its window beyond them, and none is opened once the
// destructor has returned.
TEST_F(WorkingFileReaderTest, StopsWithFilesNotTaken) {
  const auto files = MakeFiles(200);
  constexpr int kFilesAhead = 2;
  // Drains the nonblocking watch and counts IN_OPEN events that carry a name, which are opens of
  // entries in the folder rather than of the folder itself.
  const auto opened = [](int watch) {
    int count = 0;
    alignas(inotify_event) char events[4096];
    // Once no events remain, read fails with EAGAIN under IN_NONBLOCK and returns -1, which ends
    // the loop.
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_OPEN) != 0 && event->len > 0) ++count;
        // Events vary in length: each is a fixed header followed by len bytes of name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return count;
  };
  for (int taken : {0, 1, 100}) {
    SCOPED_TRACE(taken);
    // A fresh watch each round keeps opens from one round out of the next round's count.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir_.Path().c_str(), IN_OPEN), 0);
    {
      TWorkingFileReader reader(PathsOf(files), 4, kFilesAhead, 1 << 20);
      TMemoryStream bytes;
      TContentDigest digest;
      for (int i = 0; i < taken; ++i)
        reader.Take(files[static_cast<size_t>(i)].first, bytes, digest);
    }
    const int count = opened(watch);
    EXPECT_GE(count, taken);
    // The bound allows the taken files, the window and one more; for 100 taken, at most 103 opens.
    EXPECT_LE(count, taken + kFilesAhead + 1);
    // A second drain after the destructor has returned must find no further opens.
    EXPECT_EQ(opened(watch), 0) << "opened after the reader was gone";
    ::close(watch);
  }
  // An empty path list must construct and destroy without any Take.
  TWorkingFileReader none({}, 2, 8, 1 << 20);
}

}  // namespace
}  // namespace pellmor
