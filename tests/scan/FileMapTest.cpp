// The file map: which paths it keeps and under which names (include,
// exclude and rename, the longest path deciding, "." for the whole folder),
// the way back from a name to its paths, the lines it refuses with their
// number, the store's copy, and the scanned tree it renames, where two files
// that would share a name are refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/Platform.h"
#include "scan/FileMap.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

// Each call writes the text to a fresh temporary folder and loads it from there; that folder lives
// only for this call, so every test goes on to use a map whose file is already gone.
TFileMap MapOf(const std::string& text) {
  const test::TempDir dir;
  test::WriteFile(dir / "map.txt", text);
  return TFileMap::Load(dir / "map.txt");
}

TEST(FileMapTest, TheLongestPathThatCoversAFileDecides) {
  const struct {
    const char* map;
    const char* path;
    std::optional<std::string> name;  // none: left out
  } cases[] = {
      {"", "a/b.c", "a/b.c"},
      // Excludes alone: any that covers a path leaves it out.
      {"exclude vendor", "vendor/lib/x.c", std::nullopt},
      {"exclude vendor", "vendor", std::nullopt},
      {"exclude vendor", "vendored/x.c", "vendored/x.c"},  // a path covers its own folder only
      {"exclude vendor/lib", "vendor/x.c", "vendor/x.c"},
      // With includes, only what an include covers more closely than any exclude.
      {"include src", "src/main.c", "src/main.c"},
      {"include src", "README", std::nullopt},
      {"include src\nexclude src/tests", "src/tests/t.c", std::nullopt},
      {"include src\nexclude src/tests\ninclude src/tests/data", "src/tests/data/d.txt",
       "src/tests/data/d.txt"},
      {"include src\nexclude src", "src/main.c", std::nullopt},  // a tie leaves out
      {"exclude .\ninclude docs", "docs/a.md", "docs/a.md"},
      {"exclude .\ninclude docs", "b.md", std::nullopt},
      {"include .\nexclude docs", "b.md", "b.md"},
      // Renames: the longest FROM, a folder to the top with ".".
      {"rename contrib .", "contrib/minizip/zip.c", "minizip/zip.c"},
      {"rename contrib .", "zlib.h", "zlib.h"},
      {"rename contrib .\ninclude contrib", "zlib.h", std::nullopt},
      {"rename lib src\nrename lib/old attic", "lib/old/a.c", "attic/a.c"},
      {"rename lib src\nrename lib/old attic", "lib/new/a.c", "src/new/a.c"},
      {"rename README.md docs/README", "README.md", "docs/README"},
      {"rename . src", "a/b.c", "src/a/b.c"},
      {"rename \"my docs\" \"our docs/#1\"", "my docs/x", "our docs/#1/x"},
      // Inclusion is decided by the path as it is, before any rename.
      {"include src\nrename src .", "src/a.c", "a.c"},
      {"include src\nrename src .", "a.c", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " | " + c.path);
    const TFileMap map = MapOf(c.map);
    // Map gives the store name, or nullopt for a path that is left out.
    EXPECT_EQ(map.Map(c.path), c.name);
    // Only kept paths have a name to look up, so the way back is checked just for them.
    if (c.name) {
      // The way back finds the path among the sources of its name.
      const std::vector<std::string> sources = map.SourcesOf(*c.name);
      EXPECT_NE(std::find(sources.begin(), sources.end(), c.path), sources.end());
    }
  }
}

// Exclusion is judged on the path before renaming, so build/out.o is out while
// contrib/build/out.o, renamed to build/out.o, is still a source of that name; three different
// paths all end up as docs/a.md.
TEST(FileMapTest, SourcesOfANameAreEveryPathRecordedUnderIt) {
  const TFileMap map = MapOf("rename contrib .\nrename old/docs docs\nexclude build\n");
  const struct {
    const char* name;
    std::vector<std::string> sources;
  } cases[] = {
      {"README", {"README", "contrib/README"}},
      {"docs/a.md", {"contrib/docs/a.md", "docs/a.md", "old/docs/a.md"}},
      {"build/out.o", {"contrib/build/out.o"}},  // build/ itself is left out
      {"contrib/x", {"contrib/contrib/x"}},      // contrib/x is recorded as x
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The vectors are compared whole, so the order of the sources counts as well as their set.
    EXPECT_EQ(map.SourcesOf(c.name), c.sources);
  }
}

// Both refusals come from Map, not from Load: the rules themselves are valid, and only the name a
// given path would get is refused, one inside the store's folder and one that is the top folder
// itself.
TEST(FileMapTest, ANameInsideTheStoreFolderOrTheFolderItselfIsRefused) {
  const TFileMap map = MapOf("rename sub .\nrename one.txt .\n");
  EXPECT_EQ(test::ErrorOf([&] { map.Map("sub/.quarv/x"); }),
            "The file map records 'sub/.quarv/x' as '.quarv/x', inside the store's own folder");
  EXPECT_EQ(test::ErrorOf([&] { map.Map("one.txt"); }),
            "The file map records 'one.txt' as the folder itself ('rename one.txt .')");
}

TEST(FileMapTest, ALineItCannotReadIsNamedWithItsNumber) {
  const std::string notARule = "is not 'include PATH', 'exclude PATH' or 'rename FROM TO'";
  const std::string badQuote =
      "quotes a path badly (a quote left open, or text right after it closes)";
  const struct {
    const char* line;
    std::string what;
  } cases[] = {
      {"include", notARule},
      {"include a b", notARule},
      {"rename a", notARule},
      {"rename a b c", notARule},
      {"keep src", notARule},
      {"Include src", notARule},
      {"include \"src", badQuote},
      {"include \"src\"x", badQuote},
      {"include /etc", "names '/etc', which is not a path inside the repository"},
      {"exclude ../up", "names '../up', which is not a path inside the repository"},
      {"exclude a//b", "names 'a//b', which is not a path inside the repository"},
      {"exclude a/./b", "names 'a/./b', which is not a path inside the repository"},
      {"rename a b\\c", "names 'b\\c', which is not a path inside the repository"},
      {"rename a \"\"", "names '', which is not a path inside the repository"},
      {"rename a .Quarv/a", "renames into '.Quarv', the store's own folder"},
      {"rename a .QUARV", "renames into '.Quarv', the store's own folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const test::TempDir dir;
    const std::string path = dir / "map.txt";
    test::WriteFile(path, std::string("# first\ninclude src # the code\n") + c.line + "\n");
    EXPECT_EQ(test::ErrorOf([&] { TFileMap::Load(path); }),
              "Cannot read the file map '" + path + "': line 3 " + c.what);
  }
}

TEST(FileMapTest, ALaterRenameWinsWithAWarningAndTheStoreKeepsTheSameMap) {
  const test::TempDir dir;
  const std::string path = dir / "map.txt";
  // The file mixes leading spaces and tabs, a CRLF ending, a trailing comment and an escaped
  // quote; "lib/" with its slash counts as the same FROM as "lib" in the later rename.
  test::WriteFile(path,
                  "  # comment\n"
                  "rename lib/ src\r\n"
                  "\tinclude \"with space\"  # trailing comment\n"
                  "exclude \"quote\\\"d\"\n"
                  "rename lib code\n");
  std::vector<std::string> warnings;
  const TFileMap map = TFileMap::Load(path, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{path + ": line 5 renames 'lib' again (line 2 did "
                                                      "too); line 5 holds."});
  // Lines keeps only the rules that hold, in their order and re-quoted, without comments, blanks
  // or the overridden rename.
  EXPECT_EQ(map.Lines(), (std::vector<std::string>{"include \"with space\"",
                                                   "exclude \"quote\\\"d\"", "rename lib code"}));

  // The .Quarv folder is made first, so SaveToStore has a store folder to write into; OfStore on a
  // folder with no store gives an empty map.
  test::WriteFile(dir / ".Quarv/keep", "");
  map.SaveToStore(dir.Path());
  EXPECT_TRUE(TFileMap::OfStore(dir.Path()) == map);
  EXPECT_TRUE(TFileMap::OfStore(dir / "other/").Empty());
  EXPECT_TRUE(MapOf("# nothing but a comment\n\n").Empty());
}

// The store names of a tree's files, '\' between folders, in the tree's order.
void CollectNames(const TFolderObject& folder, const std::string& prefix,
                  std::vector<std::string>& names) {
  // Files come before subfolders at each level, which is why README.contrib is listed ahead of
  // minizip\zip.c in the test below.
  for (const auto& file : folder.Files) names.push_back(prefix + file->Name);
  for (const auto& sub : folder.Folders)
    CollectNames(*static_cast<const TFolderObject*>(sub.get()), prefix + sub->Name + '\\', names);
}

TEST(FileMapTest, TheScannedTreeIsRenamedAndEachFileKeepsItsDiskPath) {
  const test::TempDir dir;
  test::WriteFile(dir / "zlib.h", "z");
  test::WriteFile(dir / "contrib/minizip/zip.c", "zip");
  test::WriteFile(dir / "contrib/README.contrib", "r");
  test::WriteFile(dir / "contrib/vendor/big.bin", "b");
  // With "include contrib", zlib.h at the top is left out, and vendor/big.bin falls to the longer
  // exclude; what is left of contrib moves to the top.
  const auto scanned = ScanFolderTree(dir.Path(), "*.*", true, nullptr);
  std::unordered_map<std::string, std::string> diskPaths;
  const auto mapped = MapScannedTree(
      *scanned, MapOf("include contrib\nexclude contrib/vendor\nrename contrib .\n"), diskPaths);
  std::vector<std::string> names;
  CollectNames(*mapped, "", names);
  EXPECT_EQ(names, (std::vector<std::string>{"README.contrib", "minizip\\zip.c"}));
  // diskPaths is keyed by store name and holds the original location, so a renamed file can still
  // be read from disk.
  EXPECT_EQ(diskPaths.size(), 2u);
  EXPECT_EQ(diskPaths["minizip\\zip.c"], dir / "contrib/minizip/zip.c");
  EXPECT_EQ(diskPaths["README.contrib"], dir / "contrib/README.contrib");
}

// The cases show names that collide when they differ only in case ('readme' against 'README',
// 'docs' against 'Docs'), and a renamed file taking the name of an existing folder. The refusal
// covers the whole tree, which is why its message says nothing is recorded.
TEST(FileMapTest, TwoFilesUnderOneNameAreRefusedNamingBoth) {
  const struct {
    const char* map;
    const char* files[2];
    std::string error;
  } cases[] = {
      {"rename contrib .",
       {"README", "contrib/README"},
       "'README' and 'contrib/README' both as 'README'"},
      {"rename contrib .",
       {"readme", "contrib/README"},
       "'readme' and 'contrib/README' both as 'README'"},
      {"rename a.txt docs", {"a.txt", "docs/b.txt"}, "'a.txt' and 'docs/b.txt' both as 'docs'"},
      {"rename a.txt docs", {"docs/b.txt", "z/a.txt"}, ""},  // a.txt at the top only
      {"rename x Docs", {"docs/b.txt", "x/c.txt"}, "'docs/b.txt' and 'x/c.txt' both as 'Docs'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    const test::TempDir dir;
    for (const char* file : c.files) test::WriteFile(dir / file, "x");
    const auto scanned = ScanFolderTree(dir.Path(), "*.*", true, nullptr);
    std::unordered_map<std::string, std::string> diskPaths;
    const std::string error =
        test::ErrorOf([&] { MapScannedTree(*scanned, MapOf(c.map), diskPaths); });
    // An empty expected error means the mapping must go through with no exception at all.
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, "The file map records " + c.error +
                           ", which the store cannot keep apart, so nothing is recorded. Leave "
                           "one of them out or rename it elsewhere.");
    }
  }
}

}  // namespace
}  // namespace pellmor
