#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "scan/WatchedListings.h"
#include "scan/uMyFileUtils.h"
#include "tests/support/ScopedFileCalls.h"
#include "tests/support/TempDir.h"
#include "tests/support/WatchFaults.h"

namespace pellmor {
namespace {

using test::TempDir;
using test::WriteFile;

// Every node of a scan with everything the scan took from the disk, one line
// each, access times aside: reading a folder moves its access time, and a
// kept listing keeps the one it was read with. A node whose Parent is not
// the folder holding it says so.
std::string Describe(const TFolderObject& folder, const std::string& prefix = "") {
  std::string text;
  const auto line = [&](const TFileObject& node, const char* kind) {
    if (node.Parent != &folder) text += "wrong parent: ";
    const TFileStamp& s = node.Stamp;
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, " %u %llu %llu %llu %llu %lld %lld %lld\n",
                  node.Attributes, static_cast<unsigned long long>(node.LastWriteTime),
                  static_cast<unsigned long long>(node.CreationTime),
                  static_cast<unsigned long long>(s.Device),
                  static_cast<unsigned long long>(s.Inode), static_cast<long long>(s.Size),
                  static_cast<long long>(s.ModifiedNs), static_cast<long long>(s.ChangedNs));
    text += kind + prefix + node.Name + numbers;
  };
  for (const auto& file : folder.Files) line(*file, "file ");
  for (int i = 0; i < folder.Folders.Count(); ++i) {
    const TFolderObject& sub = *folder.Folders[i];
    line(sub, "folder ");
    text += Describe(sub, prefix + sub.Name + "/");
  }
  return text;
}

std::unique_ptr<TFolderObject> ScanTree(const TempDir& dir, TWatchedListings* listings,
                                        std::unique_ptr<TFolderObject> earlier = nullptr) {
  TFileIgnoreList ignore;
  ignore.AddPattern(".git");
  return ScanFolderTree(dir.Path(), "*.*", true, &ignore, listings, std::move(earlier));
}

std::string Scan(const TempDir& dir, TWatchedListings* listings) {
  return Describe(*ScanTree(dir, listings));
}

void LayOut(const TempDir& dir) {
  WriteFile(dir / "top.txt", "top");
  WriteFile(dir / "a/one.txt", "one");
  WriteFile(dir / "a/b/two.txt", "two");
  WriteFile(dir / "a/b/c/three.txt", "three");
  WriteFile(dir / "d/four.txt", "four");
  WriteFile(dir / ".git/HEAD", "ref");
}

struct ChangeCase {
  const char* what;
  const char* command;  // run in the folder
};

// Changes of every kind a scan must see, made in the folder LayOut fills.
const ChangeCase kChanges[] = {
    {"bytes written", "printf more >> a/b/two.txt"},
    {"file truncated", ": > a/b/c/three.txt"},
    {"mode changed", "chmod +x a/one.txt"},
    {"times set", "touch -d 2001-02-03 d/four.txt"},
    {"file added deep", "printf new > a/b/c/new.txt"},
    {"file removed", "rm a/b/two.txt"},
    {"file renamed", "mv a/one.txt a/uno.txt"},
    {"file moved between folders", "mv a/b/c/three.txt d/"},
    {"file replaced by a link", "rm d/four.txt && ln -s ../top.txt d/four.txt"},
    {"folder added", "mkdir -p a/e/f && printf x > a/e/f/g.txt"},
    {"folder removed", "rm -r a/b"},
    {"folder renamed", "mv a/b a/renamed"},
    {"folder renamed away and another put in its place",
     "mv a/b old-b && mkdir -p a/b/c && printf other > a/b/c/three.txt"},
    {"folder swapped with another", "mv a/b t && mv d a/b && mv t d"},
    {"root's files replaced", "rm top.txt && mkdir top.txt"},
    {"a name beside one equal but for case", "printf x > a/ONE.txt && printf y > a/One.txt"},
    {"folder's mode changed", "chmod 700 a/b"},
    {"file added, written and removed again",
     "printf x > d/gone && printf y >> d/gone && rm d/gone"},
    {"file replaced by a FIFO", "rm d/four.txt && mkfifo d/four.txt"},
    {"many files added to one folder",
     "for i in $(seq 1 40); do printf $i > a/b/f$i.txt; done && rm a/b/f7.txt"},
    {"more files added than are read one by one",
     "for i in $(seq 1 300); do : > a/f$i.txt; done && chmod +x a/one.txt"},
};

// A folder scanned through listings, changed, and scanned through them
// again: the scan sees what a fresh scan sees (names, kinds, attributes,
// times and stamps), and so it does once more with nothing changed; so does
// a scan that reuses the nodes of the one before it.
void ExpectScansSeeTheChange(const ChangeCase& c) {
  TempDir dir;
  LayOut(dir);
  TWatchedListings listings, reusing;
  Scan(dir, &listings);
  std::unique_ptr<TFolderObject> tree = ScanTree(dir, &reusing);
  ASSERT_EQ(test::Run("cd '" + dir.Path() + "' && " + c.command), 0);
  const std::string watched = Scan(dir, &listings);
  const std::string fresh = Scan(dir, nullptr);
  EXPECT_EQ(watched, fresh);
  EXPECT_EQ(Scan(dir, &listings), watched);
  tree = ScanTree(dir, &reusing, std::move(tree));
  EXPECT_EQ(Describe(*tree), fresh);
  tree = ScanTree(dir, &reusing, std::move(tree));
  EXPECT_EQ(Describe(*tree), fresh);
}

// After any change a scan through the kept listings sees what a fresh scan
// sees.
TEST(WatchedListingsTest, AScanAfterAnyChangeEqualsAFreshScan) {
  for (const ChangeCase& c : kChanges) {
    SCOPED_TRACE(c.what);
    ExpectScansSeeTheChange(c);
  }
}

// A scan that reuses the one before it makes new nodes only where the
// listings saw a change: the files of a folder nothing changed in are the
// nodes the earlier scan made, even when a file added beside that folder
// made its parent's nodes anew.
TEST(WatchedListingsTest, AReusingScanKeepsTheNodesOfFoldersThatDidNotChange) {
  TempDir dir;
  LayOut(dir);
  TWatchedListings listings;
  std::unique_ptr<TFolderObject> tree = ScanTree(dir, &listings);
  const auto find = [&](const char* folder, const char* file) -> const TFileObject* {
    for (const auto& sub : tree->Folders)
      if (sub->Name == folder)
        for (const auto& node : static_cast<const TFolderObject&>(*sub).Files)
          if (node->Name == file) return node.get();
    return nullptr;
  };
  const TFileObject* untouched = find("d", "four.txt");
  const TFileObject* written = find("a", "one.txt");
  ASSERT_NE(untouched, nullptr);
  ASSERT_NE(written, nullptr);
  WriteFile(dir / "a/one.txt", "changed");
  WriteFile(dir / "added.txt", "beside d");
  tree = ScanTree(dir, &listings, std::move(tree));
  EXPECT_EQ(find("d", "four.txt"), untouched);
  ASSERT_NE(find("a", "one.txt"), nullptr);
  EXPECT_EQ(find("a", "one.txt")->Stamp.Size, 7);
  EXPECT_EQ(Describe(*tree), Scan(dir, nullptr));
}

// inotify that cannot be had, watches the system has no more of, a queue
// that overflows or cannot be read, watches that cannot be removed: after
// any change a scan through the listings still sees what a fresh scan sees.
TEST(WatchedListingsTest, WatchesFailingInAnyWayLeaveTheScanAsAFreshOne) {
  for (const test::WatchFault& fault : test::WatchFaults()) {
    for (const ChangeCase& c : kChanges) {
      SCOPED_TRACE(std::string(fault.What) + ", " + c.what);
      test::TFailingFileCalls calls;
      calls.Add(fault.Rule);
      const test::ScopedFileCalls installed(calls);
      ExpectScansSeeTheChange(c);
      // Watches are removed only when a change drops them all.
      if (!fault.Rule.Calls.count(test::TFailingFileCalls::TCall::RemoveWatch)) {
        EXPECT_FALSE(calls.Failures().empty());
      }
    }
  }
}

TEST(WatchedListingsTest, OnlyChangedEntriesAreReadAgain) {
  TempDir dir;
  LayOut(dir);
  TWatchedListings listings;
  Scan(dir, &listings);
  // The root, a, a/b, a/b/c and d; the ignored .git is never listed.
  ASSERT_EQ(listings.DiskListings(), 5u);
  Scan(dir, &listings);
  EXPECT_EQ(listings.DiskListings(), 5u);

  // Nothing below an ignored folder counts.
  WriteFile(dir / ".git/index", "index");
  Scan(dir, &listings);
  EXPECT_EQ(listings.DiskListings(), 5u);

  // A written file: its entry in its folder's kept listing.
  WriteFile(dir / "a/b/two.txt", "changed");
  Scan(dir, &listings);
  EXPECT_EQ(listings.DiskListings(), 5u);
  EXPECT_EQ(listings.EntryReads(), 1u);

  // A new folder is listed; its entry in its parent and its parent's entry
  // in the root (which shows the parent's times) are read again.
  WriteFile(dir / "d/e/five.txt", "five");
  Scan(dir, &listings);
  EXPECT_EQ(listings.DiskListings(), 6u);
  EXPECT_EQ(listings.EntryReads(), 3u);

  // A folder removed leaves no listing to trust: all five are read again.
  ASSERT_EQ(test::Run("rm -r '" + (dir / "d/e") + "'"), 0);
  Scan(dir, &listings);
  EXPECT_EQ(listings.DiskListings(), 11u);

  // So many entries changed in one folder that it is listed again whole.
  ASSERT_EQ(test::Run("cd '" + (dir / "a") + "' && for i in $(seq 1 300); do : > f$i; done"), 0);
  Scan(dir, &listings);
  EXPECT_EQ(listings.DiskListings(), 12u);
}

TEST(WatchedListingsTest, AMissingFolderIsNoListing) {
  TempDir dir;
  TWatchedListings listings;
  std::vector<TFolderEntry> scratch;
  EXPECT_EQ(listings.List(dir / "missing/", scratch), nullptr);
  WriteFile(dir / "missing/now.txt", "x");
  const std::vector<TFolderEntry>* entries = listings.List(dir / "missing/", scratch);
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Name, "now.txt");
}

}  // namespace
}  // namespace pellmor
