/*
 * Tests the folder-scanning helpers. TFileIgnoreObject sorts an ignore pattern by its outer stars
 * into an exact, starts-with, ends-with or contains match, and each kind ignores letter case.
 * TFileIgnoreList holds such patterns and checks names against them. Tree nodes join their names
 * through Parent into a full path with '/' and a relative path with '\\'. ScanFolderTree builds
 * such a tree from a real temporary folder, and the tests pin its entry order, mask and ignore
 * filtering, how modes map to attributes, how times convert, how links are handled and the error
 * it raises for a folder it cannot list.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/Platform.h"
#include "scan/uMyFileUtils.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

using test::TempDir;
using test::WriteFile;

// ---------------------------------------------------------------- patterns

struct PatternCase {
  // Raw text given to the constructor, including any blanks or control bytes around it.
  const char* text;
  TMatchKind kind;
  // Text expected once the outer stars are stripped; its byte length is also checked against
  // MatchTextLength.
  const char* matchText;
};

// A star is stripped only when the pattern has three or more characters, so '*~' and 'a*' stay
// exact while '***' becomes Contains with '*' as its text. Only one star is taken from each end:
// '**x' ends with '*x'. A star only in the middle leaves the pattern exact. Blanks and control
// bytes around the text are trimmed before any of this, so '  *.bak \t\r\n' gives EndsWith '.bak'.
TEST(TFileIgnoreObjectTest, ClassifiesPatternsByTheirOuterStars) {
  const PatternCase cases[] = {
      {"a", mkExact, "a"},
      {"*", mkExact, "*"},
      {"**", mkExact, "**"},
      {"*~", mkExact, "*~"},  // two characters: never a wildcard
      {"a*", mkExact, "a*"},
      {"***", mkContains, "*"},
      {"*.tmp", mkEndsWith, ".tmp"},
      {"build*", mkStartsWith, "build"},
      {"*cache*", mkContains, "cache"},
      {"**x", mkEndsWith, "*x"},
      {"x**", mkStartsWith, "x*"},
      {"a*b", mkExact, "a*b"},
      {"  *.bak \t\r\n", mkEndsWith, ".bak"},
      {"\x01.Quarv ", mkExact, ".Quarv"},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.text);
    TFileIgnoreObject pattern(c.text);
    EXPECT_EQ(pattern.MatchKind, c.kind);
    EXPECT_EQ(pattern.MatchText, c.matchText);
    // MatchTextLength counts bytes of MatchText, for example 4 for '.tmp' and 2 for '*x'.
    EXPECT_EQ(pattern.MatchTextLength, static_cast<int32_t>(std::string(c.matchText).size()));
  }
  // Pattern keeps the trimmed text with its stars, unlike MatchText, which loses them.
  EXPECT_EQ(TFileIgnoreObject("  *.bak \t").Pattern, "*.bak");
}

struct MatchCase {
  // Pattern text, classified by the TFileIgnoreObject constructor.
  const char* pattern;
  // A single entry name, never a path.
  const char* name;
  bool matches;
};

// Matching looks at one entry name only. A pattern holding a backslash matches neither the folder
// part nor the file part, and '?' is a plain character. The expected results show that exact,
// starts-with and ends-with fold ASCII letters only. Contains also folds non-ASCII letters when
// the name is well-formed UTF-8. A name shorter than MatchText never matches, so '*.tmp' takes
// '.tmp' but not 'tmp'.
TEST(TFileIgnoreObjectTest, MatchesEntryNames) {
  const MatchCase cases[] = {
      {".Quarv", ".QUARV", true},
      {".Quarv", ".quarv", true},
      {".Quarv", "x.Quarv", false},
      {".Quarv", ".Quarv2", false},
      {"*.tmp", "A.TMP", true},
      {"*.tmp", "x.tmp", true},
      {"*.tmp", ".tmp", true},
      {"*.tmp", "x.tmpl", false},
      {"*.tmp", "tmp", false},
      {"build*", "build", true},
      {"build*", "Build.log", true},
      {"build*", "builder", true},
      {"build*", "buil", false},
      {"build*", "rebuild", false},
      {"*cache*", "MyCache.db", true},
      {"*cache*", "cache", true},
      {"*cache*", "cach", false},
      {"*~", "*~", true},
      {"*~", "a~", false},
      {"*~", "~", false},
      {"**", "**", true},
      {"**", "ab", false},
      {"**x", "a*x", true},
      {"**x", "ax", false},
      {"a?c", "abc", false},  // a question mark is literal
      {"a?c", "A?C", true},
      {"sub\\file.txt", "file.txt", false},
      {"sub\\file.txt", "sub", false},
      // Exact, ends-with and starts-with fold ASCII letters only.
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", false},
      {"*.\xc3\xa9", "A.\xc3\x89", false},
      // Contains folds every letter of well-formed UTF-8 names ...
      {"*\xc3\xa9*", "CAF\xc3\x89.txt", true},
      {"*\xc3\x89t\xc3\xa9*", "l\xc3\xa9T\xc3\x89s", true},
      {"*\xce\xb1\xce\xb2*", "x\xce\x91\xce\x92y", true},  // Greek alpha beta
      // ... and ASCII letters only in names that are not UTF-8 (Latin-1 here).
      {"*t*", "\xe9T\xe9", true},
      {"*\xe9*", "\xc9t\xc9", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(TFileIgnoreObject(c.pattern).Matches(c.name), c.matches);
  }
}

// Sets the fields by hand, bypassing the constructor, to show that every kind accepts a name equal
// to MatchText apart from case. MatchTextLength is set to the 8 bytes of 'Name.txt' because the
// constructor is not there to compute it.
TEST(TFileIgnoreObjectTest, ANameEqualToTheMatchTextMatchesEveryKind) {
  for (TMatchKind kind : {mkExact, mkEndsWith, mkStartsWith, mkContains}) {
    TFileIgnoreObject pattern("x");
    pattern.MatchKind = kind;
    pattern.MatchText = "Name.txt";
    pattern.MatchTextLength = 8;
    EXPECT_TRUE(pattern.Matches("name.TXT")) << static_cast<int>(kind);
  }
}

// AddPattern trims the text and returns nullptr, adding nothing, when nothing is left. Otherwise
// it returns the new object, which list[0] and Last() then reach. MatchesAny gets false as its
// second argument in every call here.
TEST(TFileIgnoreListTest, AddPatternTrimsAndRejectsBlankText) {
  TFileIgnoreList list;
  EXPECT_EQ(list.AddPattern(""), nullptr);
  EXPECT_EQ(list.AddPattern(" \t\r\n"), nullptr);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.MatchesAny("anything", false));

  TFileIgnoreObject* added = list.AddPattern("  *.bak ");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Pattern, "*.bak");
  // The second '*.bak' is appended again, which is why Count reaches 3.
  TFileIgnoreObject* duplicate = list.AddPattern("*.bak");  // duplicates are kept
  EXPECT_EQ(duplicate, list.Last());
  list.AddPattern(".git");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], added);
  EXPECT_TRUE(list.MatchesAny("x.BAK", false));
  EXPECT_TRUE(list.MatchesAny(".GIT", false));
  // 'x.bak.old' ends in '.old', so the ends-with '.bak' pattern misses it.
  EXPECT_FALSE(list.MatchesAny("x.bak.old", false));
}

// ---------------------------------------------------------------- tree paths

TEST(TFileObjectTest, FullAndRelativePathsJoinTheChain) {
  // SetName drops the trailing '/' of the root name. GetFullPath joins names up the Parent chain
  // with '/', starting at the root. GetRelativePath leaves the root out and joins the rest with
  // '\\', except for the root itself, which reports its own name.
  TFolderObject root;
  root.SetName("/w/project/");
  TFolderObject* a = root.Folders.Add(std::make_unique<TFolderObject>(&root));
  a->SetName("a");
  TFolderObject* b = a->Folders.Add(std::make_unique<TFolderObject>(a));
  b->SetName("b");
  TFileObject* file = b->Files.Add(std::make_unique<TFileObject>(b));
  file->SetName("name.txt");
  TFileObject* top = root.Files.Add(std::make_unique<TFileObject>(&root));
  top->SetName("file.txt");

  EXPECT_EQ(root.Name, "/w/project");
  EXPECT_EQ(root.GetFullPath(), "/w/project");
  EXPECT_EQ(root.GetRelativePath(), "/w/project");
  EXPECT_EQ(top->GetFullPath(), "/w/project/file.txt");
  EXPECT_EQ(top->GetRelativePath(), "file.txt");
  EXPECT_EQ(b->GetRelativePath(), "a\\b");
  EXPECT_EQ(file->GetFullPath(), "/w/project/a/b/name.txt");
  EXPECT_EQ(file->GetRelativePath(), "a\\b\\name.txt");
}

// The root '/' becomes an empty name, yet a child's full path still starts with exactly one '/',
// never two.
TEST(TFileObjectTest, FileSystemRootKeepsOneDelimiter) {
  TFolderObject root;
  root.SetName("/");
  EXPECT_EQ(root.Name, "");
  TFileObject* file = root.Files.Add(std::make_unique<TFileObject>(&root));
  file->SetName("etc");
  EXPECT_EQ(file->GetFullPath(), "/etc");
  EXPECT_EQ(file->GetRelativePath(), "etc");
}

// ---------------------------------------------------------------- scanning

std::vector<std::string> Names(const TFileList& list) {
  // Keeps list order, so equality with an expected vector also checks the order ScanFolderTree
  // produced.
  std::vector<std::string> names;
  for (const auto& node : list) names.push_back(node->Name);
  return names;
}

// ASSERT_ in a void helper returns only from the helper, so a failure here is recorded while the
// calling test goes on.
void MakeFolder(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;  // past the umask
}

// The target is stored as given and need not exist; a relative target resolves against the link's
// own folder.
void MakeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

void WriteFileWithMode(const std::string& path, mode_t mode) {
  WriteFile(path, "x");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A folder left empty, a missing path and a plain file all give a root with no parent, no
// children, zero attributes and zero write time, and none of them throws. The empty folder is made
// by writing a file and unlinking it, because WriteFile creates the parent folders.
TEST(ScanFolderTreeTest, EmptyMissingAndNonFolderRootsGiveEmptyNodes) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  WriteFile(dir / "empty/.keep", "x");
  ASSERT_EQ(::unlink((dir / "empty/.keep").c_str()), 0);
  for (const std::string& path : {dir / "empty/", dir / "missing", dir / "plain"}) {
    SCOPED_TRACE(path);
    auto root = ScanFolderTree(path, "*.*", true, nullptr);
    EXPECT_EQ(root->Parent, nullptr);
    EXPECT_TRUE(root->Files.Empty());
    EXPECT_TRUE(root->Folders.Empty());
    EXPECT_EQ(root->Attributes, 0u);
    EXPECT_EQ(root->LastWriteTime, 0u);
  }
  // The trailing '/' of the given path is dropped from the root name, as SetName does.
  EXPECT_EQ(ScanFolderTree(dir / "empty/", "*.*", true, nullptr)->Name, dir / "empty");
}

// Files and folders go to separate lists, each sorted by upper-cased bytes. So '10' comes before
// '9' ('1' < '9'), '_' (0x5F) comes after 'Z' (0x5A), and the two-byte name starting 0xC3 comes
// last. When names tie in upper case, the original bytes decide, which puts 'A' before 'a' and
// 'B.TXT' before 'b.txt'.
TEST(ScanFolderTreeTest, OrdersEntriesByUpperCaseOrdinalAndSplitsFilesFromFolders) {
  TempDir dir;
  for (const char* name : {"b.txt", "B.TXT", "_x", "Z", "\xc3\xa4", "10", "9", "a", "A"})
    WriteFile(dir / name, name);
  for (const char* name : {"sub", "Dir", "_d"}) MakeFolder(dir / name);
  WriteFile(dir / "sub/inner.txt", "inner");

  auto root = ScanFolderTree(dir.Path(), "*.*", true, nullptr);
  // Upper-case byte order; names equal in upper case by their own bytes.
  EXPECT_EQ(Names(root->Files), (std::vector<std::string>{"10", "9", "A", "a", "B.TXT", "b.txt",
                                                          "Z", "_x", "\xc3\xa4"}));
  EXPECT_EQ(Names(root->Folders), (std::vector<std::string>{"Dir", "sub", "_d"}));
  for (const auto& file : root->Files) {
    EXPECT_EQ(file->Parent, root.get());
    EXPECT_EQ(file->Attributes & kAttrDirectory, 0u);
  }
  // Index 1 is 'sub': the order is 'Dir', 'sub', '_d'.
  TFolderObject* sub = root->Folders[1];
  EXPECT_EQ(sub->Parent, root.get());
  EXPECT_EQ(Names(sub->Files), std::vector<std::string>{"inner.txt"});
  // dir.Path() ends with '/', so plain concatenation gives the expected full path.
  EXPECT_EQ(sub->Files[0]->GetFullPath(), dir.Path() + "sub/inner.txt");
  EXPECT_EQ(sub->Files[0]->GetRelativePath(), "sub\\inner.txt");
}

// With recursion off, sub-folders are still listed, but their nodes stay empty. The second,
// recursive scan fills the same tree down to a/b/deep.txt.
TEST(ScanFolderTreeTest, NonRecursiveScanCreatesEmptyFolderNodes) {
  TempDir dir;
  WriteFile(dir / "top.txt", "x");
  WriteFile(dir / "a/b/deep.txt", "x");
  auto root = ScanFolderTree(dir.Path(), "*.*", false, nullptr);
  EXPECT_EQ(Names(root->Files), std::vector<std::string>{"top.txt"});
  ASSERT_EQ(Names(root->Folders), std::vector<std::string>{"a"});
  EXPECT_TRUE(root->Folders[0]->Files.Empty());
  EXPECT_TRUE(root->Folders[0]->Folders.Empty());

  auto full = ScanFolderTree(dir.Path(), "*.*", true, nullptr);
  EXPECT_EQ(full->Folders[0]->Folders[0]->Files[0]->GetRelativePath(), "a\\b\\deep.txt");
}

// A matching folder name drops its whole subtree, in any letter case ('.QUARV' by '.Quarv'). The
// exact '.Quarv' pattern keeps '.Quarv.txt', '*.tmp' drops 'main.TMP', and the '.git' folder
// inside src goes away, leaving src with no sub-folders.
TEST(ScanFolderTreeTest, IgnorePatternsLeaveOutFilesAndWholeSubTrees) {
  TempDir dir;
  WriteFile(dir / ".QUARV/Objects/1.dat", "x");
  WriteFile(dir / "src/.git/HEAD", "x");
  WriteFile(dir / "src/.quarv", "x");
  WriteFile(dir / "src/main.cpp", "x");
  WriteFile(dir / "src/main.TMP", "x");
  WriteFile(dir / "src/.Quarv.txt", "x");
  TFileIgnoreList ignore;
  ignore.AddPattern(".Quarv");
  ignore.AddPattern(".git");
  ignore.AddPattern("*.tmp");

  auto root = ScanFolderTree(dir.Path(), "*.*", true, &ignore);
  ASSERT_EQ(Names(root->Folders), std::vector<std::string>{"src"});
  TFolderObject* src = root->Folders[0];
  EXPECT_TRUE(src->Folders.Empty());
  EXPECT_EQ(Names(src->Files), (std::vector<std::string>{".Quarv.txt", "main.cpp"}));
}

TEST(ScanFolderTreeTest, TopPatternsLeaveOutEntriesOfTheTopFolderAlone) {
  // The store's folder is the top's own: one of its name further down, in
  // any letter case, is scanned like any other folder.
  TempDir dir;
  WriteFile(dir / ".QUARV/Objects/1.dat", "x");
  WriteFile(dir / "sub/.Quarv/History.txt", "x");
  WriteFile(dir / "sub/deeper/.quarv", "x");
  TFileIgnoreList ignore;
  // Only a top pattern is set, so no ordinary pattern can drop the deeper '.Quarv' and '.quarv'.
  ignore.AddTopPattern(".Quarv");

  auto root = ScanFolderTree(dir.Path(), "*.*", true, &ignore);
  ASSERT_EQ(Names(root->Folders), std::vector<std::string>{"sub"});
  TFolderObject* sub = root->Folders[0];
  // '.Quarv' sorts before 'deeper' because '.' is below every letter.
  ASSERT_EQ(Names(sub->Folders), (std::vector<std::string>{".Quarv", "deeper"}));
  EXPECT_EQ(Names(sub->Folders[0]->Files), std::vector<std::string>{"History.txt"});
  EXPECT_EQ(Names(sub->Folders[1]->Files), std::vector<std::string>{".quarv"});
}

// The mask filters folders as well as files: 'sub.txt' passes '*.txt' but 'other' does not. '*.*'
// and '*' both let every name through, including 'noext', which has no dot. '?' takes exactly one
// character, so 'ab.txt' fails '?.txt'. Letters match in any case, so 'B.TXT' passes '*.txt'.
TEST(ScanFolderTreeTest, MaskFiltersEveryKindOfEntry) {
  TempDir dir;
  for (const char* name : {"a.txt", "B.TXT", "ab.txt", "noext", "x.txt.bak"})
    WriteFile(dir / name, "x");
  WriteFile(dir / "sub.txt/inner.txt", "x");
  WriteFile(dir / "other/inner.txt", "x");
  struct {
    const char* mask;
    std::vector<std::string> files;
    std::vector<std::string> folders;
  } cases[] = {
      {"*.*", {"a.txt", "ab.txt", "B.TXT", "noext", "x.txt.bak"}, {"other", "sub.txt"}},
      {"*", {"a.txt", "ab.txt", "B.TXT", "noext", "x.txt.bak"}, {"other", "sub.txt"}},
      {"*.txt", {"a.txt", "ab.txt", "B.TXT"}, {"sub.txt"}},
      {"?.txt", {"a.txt", "B.TXT"}, {}},
      {"a*", {"a.txt", "ab.txt"}, {}},
      {"*t*b*", {"x.txt.bak"}, {}},
      {"noext", {"noext"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    auto root = ScanFolderTree(dir.Path(), c.mask, true, nullptr);
    EXPECT_EQ(Names(root->Files), c.files);
    EXPECT_EQ(Names(root->Folders), c.folders);
  }
  // The mask applies inside sub-folders too.
  auto root = ScanFolderTree(dir.Path(), "*.txt", true, nullptr);
  // Folders[0] is 'sub.txt', the one folder that passes '*.txt'; inside it the same mask keeps
  // 'inner.txt'.
  EXPECT_EQ(Names(root->Folders[0]->Files), std::vector<std::string>{"inner.txt"});
}

// The expected pairs show the mapping. A leading dot adds Hidden. An owner execute bit adds
// Archive (0744 and 0755). A file without write permission gets ReadOnly (0444 and 0555), and so
// does a folder (0555). Normal appears only when no other bit applies. A link gets ReparsePoint,
// plus Hidden for a dot name, and none of its target's bits.
TEST(ScanFolderTreeTest, MapsModesToAttributes) {
  TempDir dir;
  WriteFileWithMode(dir / "normal", 0644);
  WriteFileWithMode(dir / "readonly", 0444);
  WriteFileWithMode(dir / "exec", 0755);
  WriteFileWithMode(dir / "exec-readonly", 0555);
  WriteFileWithMode(dir / ".hidden", 0644);
  WriteFileWithMode(dir / ".hidden-exec", 0744);
  MakeFolder(dir / "folder");
  MakeFolder(dir / ".hidden-folder");
  MakeFolder(dir / "readonly-folder", 0555);
  MakeLink("normal", dir / "link");
  MakeLink("normal", dir / ".hidden-link");

  // Files are collected before folders, so the expected list has every file first, each group in
  // scan order.
  auto root = ScanFolderTree(dir.Path(), "*.*", false, nullptr);
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (const auto& node : root->Files) seen.emplace_back(node->Name, node->Attributes);
  for (const auto& node : root->Folders) seen.emplace_back(node->Name, node->Attributes);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {".hidden", kAttrHidden},
      {".hidden-exec", kAttrHidden | kAttrArchive},
      {".hidden-link", kAttrHidden | kAttrReparsePoint},
      {"exec", kAttrArchive},
      {"exec-readonly", kAttrArchive | kAttrReadOnly},
      {"link", kAttrReparsePoint},
      {"normal", kAttrNormal},
      {"readonly", kAttrReadOnly},
      {".hidden-folder", kAttrDirectory | kAttrHidden},
      {"folder", kAttrDirectory},
      {"readonly-folder", kAttrDirectory | kAttrReadOnly},
  };
  EXPECT_EQ(seen, expected);
}

TEST(ScanFolderTreeTest, CopiesTheListedTimesAsFileTimes) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  MakeLink("file", dir / "link");
  // Access time 2014-03-04 14:07:09.1234567 UTC, write time a day later
  // (nanoseconds beyond the 100-ns tick are dropped).
  const struct timespec fileTimes[2] = {{1393942029, 123456700}, {1394028429, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "file").c_str(), fileTimes, 0), 0);
  // The link's own times, not its target's.
  const struct timespec linkTimes[2] = {{1000000000, 0}, {1000000001, 500}};
  // AT_SYMLINK_NOFOLLOW sets the times of the link itself, so the scan must read the link's times
  // and not its target's.
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "link").c_str(), linkTimes, AT_SYMLINK_NOFOLLOW), 0);

  auto root = ScanFolderTree(dir.Path(), "*.*", false, nullptr);
  ASSERT_EQ(Names(root->Files), (std::vector<std::string>{"file", "link"}));
  const TFileObject& file = *root->Files[0];
  EXPECT_EQ(file.LastWriteTime, 130385020291234567ULL);
  EXPECT_EQ(file.LastAccessTime, 130384156291234567ULL);
  // Creation time cannot be set from here, so the test checks only that it is present.
  EXPECT_NE(file.CreationTime, 0u);
  const TFileObject& link = *root->Files[1];
  EXPECT_EQ(link.LastWriteTime, UnixTimeToFileTime(1000000001, 500));
  EXPECT_EQ(link.LastAccessTime, UnixTimeToFileTime(1000000000, 0));
}

// Links are never followed. Each becomes a file node carrying ReparsePoint alone, whether it
// points at a file, a folder, the scan root or nothing, so 'to-root' creates no cycle and
// 'to-folder' is not a folder. The FIFO is left out of both lists.
TEST(ScanFolderTreeTest, LinksAreFileNodesAndSpecialFilesAreLeftOut) {
  TempDir dir;
  WriteFile(dir / "target.txt", "x");
  WriteFile(dir / "real/inside.txt", "x");
  MakeLink("target.txt", dir / "to-file");
  MakeLink("real", dir / "to-folder");
  MakeLink(dir.Path(), dir / "to-root");  // a cycle, were links followed
  MakeLink("nowhere", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  WriteFile(dir / ".hidden", "x");

  auto root = ScanFolderTree(dir.Path(), "*.*", true, nullptr);
  EXPECT_EQ(Names(root->Files), (std::vector<std::string>{".hidden", "dangling", "target.txt",
                                                          "to-file", "to-folder", "to-root"}));
  EXPECT_EQ(Names(root->Folders), std::vector<std::string>{"real"});
  for (const auto& node : root->Files) {
    // rfind with position 0 is a prefix test for 'to-'.
    if (node->Name.rfind("to-", 0) == 0 || node->Name == "dangling") {
      EXPECT_EQ(node->Attributes, kAttrReparsePoint) << node->Name;
    }
  }
}

// Runs body in a child process, as an unprivileged user when this process is
// root (root reads any folder whatever its mode). The child's exit code comes
// back; 77 means privileges could not be dropped.
int RunUnprivileged(const std::function<int()>& body) {
  // The child leaves through _exit, so it runs no gtest teardown or exit handlers of its own.
  const pid_t child = ::fork();
  if (child == 0) {
    // setgid comes before setuid because once the user is no longer root, the group can no longer
    // be changed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives -1, which fails the caller's EXPECT_EQ(result, 0).
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each mode must make ScanFolderTree throw an Exception whose message starts with the locked
// folder's path and a trailing '/', not return the folder as empty. The child's codes are: 0 for
// the expected error, 1 when the mode does not stop this user, 2 when the message names some other
// path, and 3 when nothing was thrown.
TEST(ScanFolderTreeTest, AFolderThatCannotBeListedIsAnErrorNamingIt) {
  TempDir dir;
  // The temporary folder itself must stay readable and searchable by the unprivileged child.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  WriteFile(dir / "a.txt", "x");
  // Without read permission the folder cannot be opened; without search
  // permission its entries cannot be examined.
  for (mode_t mode : {0000, 0444}) {
    SCOPED_TRACE(mode);
    const std::string locked = dir / "locked";
    MakeFolder(locked);
    WriteFile(locked + "/secret.txt", "x");
    ASSERT_EQ(::chmod(locked.c_str(), mode), 0);
    const int result = RunUnprivileged([&] {
      if (::access(locked.c_str(), R_OK | X_OK) == 0) return 1;  // the mode stops nothing here
      try {
        ScanFolderTree(dir.Path(), "*.*", true, nullptr);
        return 3;
      } catch (const Exception& e) {
        const std::string expected = "Cannot list folder \"" + locked + "/\"";
        return std::string(e.what()).rfind(expected, 0) == 0 ? 0 : 2;
      }
    });
    // The parent restores the mode before deleting, so each mode gets a fresh folder and TempDir
    // can remove everything later.
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    ASSERT_EQ(test::Run("rm -rf '" + locked + "'"), 0);
    if (result == 77) GTEST_SKIP() << "running as root without the right to change user";
    if (result == 1) GTEST_SKIP() << "this process reads folders whatever their mode";
    EXPECT_NE(result, 3) << "the locked folder was scanned as if it were empty";
    EXPECT_NE(result, 2) << "the error does not name " << locked;
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
}  // namespace pellmor
