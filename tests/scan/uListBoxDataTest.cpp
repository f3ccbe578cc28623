/*
 * Tests the scan list data. TMyFileData sides are covered for loading from streams, buffers and
 * files, for line splitting and for assignment between sides. TListItemData items are covered for
 * their defaults, content digests, line comparison and state predicates. TQuarvDataList is covered
 * for ASCII case-folded name lookup and identity lookup, with ownership passing through Add,
 * Detach and Delete. A randomized run holds the list's index against a plain linear search after
 * every kind of edit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scan/uListBoxData.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

using test::TempDir;
using test::WriteFile;

// Replaces the stream's contents with a copy of the string's bytes.
void SetBytes(TMemoryStream& stream, const std::string& bytes) {
  stream.Assign(bytes.data(), bytes.size());
}

// Reads the whole buffer from Memory for Size bytes, regardless of the stream position.
std::string BytesOf(const TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

// ---------------------------------------------------------------- sides

TEST(TMyFileDataTest, SplitsTextAtCrLfCrAndLfUpToTheFirstNul) {
  // CR LF counts as a single line end, while a lone CR or LF each counts as one. A final line end
  // adds no empty line, and splitting stops at the first NUL.
  const struct {
    std::string bytes;
    TStringList lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("ab\0cd\n", 6), {"ab"}},
      {std::string("a\r\0b", 4), {"a"}},
      {std::string("\0abc", 4), {}},
      {"\xff\xfe\x80 x\t", {"\xff\xfe\x80 x\t"}},  // bytes are not decoded
  };
  // No file object is needed for these tests. IsText must be set before loading, because lines are
  // split only at load time.
  auto item = TListItemData::CreateForFile(nullptr);
  item->IsText = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TMemoryStream source;
    SetBytes(source, c.bytes);
    item->OldData.LoadFromStream(source);
    EXPECT_EQ(item->OldData.Lines(), c.lines);
    // Content keeps every byte, including those after a NUL that the lines leave out.
    EXPECT_EQ(BytesOf(item->OldData.Content), c.bytes);
  }
}

TEST(TMyFileDataTest, LoadsLinesOnlyWhenTheItemIsTextAtLoadTime) {
  auto item = TListItemData::CreateForFile(nullptr);
  TMemoryStream source;
  SetBytes(source, "one\ntwo\nthree\n");
  item->NewData.LoadFromStream(source);
  // IsText was false when this load ran, so no lines were split.
  EXPECT_TRUE(item->NewData.Lines().empty());
  item->IsText = true;  // too late for the bytes already loaded
  EXPECT_TRUE(item->NewData.Lines().empty());

  item->NewData.LoadFromStream(source);
  EXPECT_EQ(item->NewData.Lines(), (TStringList{"one", "two", "three"}));
  item->IsText = false;  // a binary load leaves the lines as they were
  SetBytes(source, "other");
  item->NewData.LoadFromStream(source);
  EXPECT_EQ(BytesOf(item->NewData.Content), "other");
  // The binary load replaced Content but kept the three lines from the earlier text load.
  EXPECT_EQ(item->NewData.Lines().size(), 3u);

  // Lines never looked at before a binary load are still those of the text.
  item->IsText = true;
  SetBytes(source, "first\nsecond");
  item->NewData.LoadFromStream(source);
  item->IsText = false;
  SetBytes(source, "binary\nbytes");
  item->NewData.LoadFromStream(source);
  // Lines are split at the text load itself, so they survive a later binary load even if they were
  // never read in between.
  EXPECT_EQ(item->NewData.Lines(), (TStringList{"first", "second"}));
}

TEST(TMyFileDataTest, LoadFromStreamTakesTheWholeStreamWhateverItsPosition) {
  auto item = TListItemData::CreateForFile(nullptr);
  TMemoryStream source;
  SetBytes(source, "abcdef");
  // Position 4 is ignored: all six bytes are copied, the copy starts at 0 and the source is left
  // at its end.
  source.SetPosition(4);
  item->OldData.LoadFromStream(source);
  EXPECT_EQ(BytesOf(item->OldData.Content), "abcdef");
  EXPECT_EQ(item->OldData.Content.Position(), 0);
  EXPECT_EQ(source.Position(), 6);
}

TEST(TMyFileDataTest, TakeContentAdoptsTheBufferAndSplitsText) {
  auto item = TListItemData::CreateForFile(nullptr);
  item->IsText = true;
  TMemoryStream bytes;
  SetBytes(bytes, "one\r\ntwo");
  bytes.SetPosition(3);
  // The buffer address is taken before the call to check that TakeContent moves the buffer rather
  // than copying it.
  const uint8_t* buffer = bytes.Memory();
  item->NewData.TakeContent(bytes);
  EXPECT_EQ(item->NewData.Content.Memory(), buffer) << "no copy";
  EXPECT_EQ(item->NewData.Content.Position(), 0);
  EXPECT_EQ(item->NewData.Lines(), (TStringList{"one", "two"}));
  // The source is left with no buffer at all, not just with a size of zero.
  EXPECT_EQ(bytes.Size(), 0);
  EXPECT_EQ(bytes.Memory(), nullptr);
}

TEST(TMyFileDataTest, LoadFromFileReadsFilesAndLinkTargetsAndNamesMissingFiles) {
  TempDir dir;
  WriteFile(dir / "text.txt", "first\r\nsecond");
  // The link target does not exist, so only the link's own text can be read.
  ASSERT_EQ(::symlink("sub/target.txt", (dir / "link").c_str()), 0);
  auto item = TListItemData::CreateForFile(nullptr);
  item->IsText = true;

  item->NewData.LoadFromFile(dir / "text.txt");
  EXPECT_EQ(BytesOf(item->NewData.Content), "first\r\nsecond");
  EXPECT_EQ(item->NewData.Content.Position(), 0);
  EXPECT_EQ(item->NewData.Lines(), (TStringList{"first", "second"}));

  item->NewData.LoadFromFile(dir / "link");  // dangling: its text is what counts
  EXPECT_EQ(BytesOf(item->NewData.Content), "sub/target.txt");
  EXPECT_EQ(item->NewData.Lines(), TStringList{"sub/target.txt"});

  try {
    item->NewData.LoadFromFile(dir / "missing.txt");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // Only checks that the message names the path, since the system's wording of the error may
    // vary.
    EXPECT_NE(std::string(e.what()).find(dir / "missing.txt"), std::string::npos) << e.what();
  }
}

// A minimal TPersistent of another class, used to make Assign cross class boundaries.
class TOtherPersistent : public TPersistent {
 public:
  const char* ClassName() const override { return "TOtherPersistent"; }
};

TEST(TMyFileDataTest, AssignCopiesBytesAndLinesEvenIntoABinaryItem) {
  auto text = TListItemData::CreateForFile(nullptr);
  text->IsText = true;
  TMemoryStream source;
  SetBytes(source, "a\nb");
  text->OldData.LoadFromStream(source);
  // The source position is moved to 2 to show that the copy still starts at 0.
  text->OldData.Content.SetPosition(2);

  auto binary = TListItemData::CreateForFile(nullptr);
  binary->NewData.Assign(text->OldData);
  EXPECT_EQ(BytesOf(binary->NewData.Content), "a\nb");
  EXPECT_EQ(binary->NewData.Content.Position(), 0);
  // The lines come across even though the destination item is not text, so Assign copies lines
  // instead of splitting them again.
  EXPECT_EQ(binary->NewData.Lines(), (TStringList{"a", "b"}));
  // The copied side still belongs to its own item, not to the source's item.
  EXPECT_EQ(binary->NewData.Owner, binary.get());
  EXPECT_EQ(BytesOf(text->OldData.Content), "a\nb");  // the source keeps its own

  // Assigning a side to itself must keep its bytes.
  text->OldData.Assign(text->OldData);
  EXPECT_EQ(BytesOf(text->OldData.Content), "a\nb");
}

TEST(TMyFileDataTest, AssignFromOrToAnotherClassFails) {
  auto item = TListItemData::CreateForFile(nullptr);
  TOtherPersistent other;
  const struct {
    std::function<void()> assign;
    const char* message;
  } cases[] = {
      {[&] { item->OldData.Assign(other); }, "Cannot assign a TOtherPersistent to a TMyFileData"},
      {[&] { other.Assign(item->OldData); }, "Cannot assign a TMyFileData to a TOtherPersistent"},
  };
  for (const auto& c : cases) {
    try {
      c.assign();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Exception& e) {
      // Each message names the source class first and the destination class second.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// ---------------------------------------------------------------- items

TEST(TListItemDataTest, CreateForFileStartsEmpty) {
  // CreateForFile(nullptr) leaves the item as an addition with no name, no partner, zero digests
  // and no comparer options set.
  auto item = TListItemData::CreateForFile(nullptr);
  EXPECT_EQ(item->FileObject, nullptr);
  EXPECT_EQ(item->State, lsAdded);
  EXPECT_FALSE(item->IsText);
  EXPECT_EQ(item->Name(), "");
  EXPECT_EQ(item->Partner, nullptr);
  EXPECT_EQ(item->OldHash, TContentDigest{});
  EXPECT_EQ(item->NewHash, TContentDigest{});
  EXPECT_EQ(item->OldData.Owner, item.get());
  EXPECT_EQ(item->NewData.Owner, item.get());
  EXPECT_EQ(item->OldData.Content.Size(), 0);
  EXPECT_EQ(
      item->Comparer.IgnoreCase || item->Comparer.IgnoreAllSpace || item->Comparer.CompressSpace,
      false);
}

TEST(TListItemDataTest, DigestsFollowTheBytes) {
  auto item = TListItemData::CreateForFile(nullptr);
  item->HashBoth();
  EXPECT_EQ(item->OldHash, TContentDigest{});  // empty content: all zeros
  EXPECT_TRUE(item->HashesEqual());

  SetBytes(item->OldData.Content, "abc");
  item->HashOld();
  // Expected digest of the three bytes "abc".
  const TContentDigest abc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                              0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                              0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(item->OldHash, abc);
  EXPECT_FALSE(item->HashesEqual());

  SetBytes(item->NewData.Content, "abc");
  item->HashNew();
  // HashesEqual compares the stored OldHash and NewHash, which change only when HashOld, HashNew
  // or HashBoth runs.
  EXPECT_TRUE(item->HashesEqual());
  SetBytes(item->NewData.Content, "abd");
  item->HashNew();
  EXPECT_FALSE(item->HashesEqual());
}

TEST(TListItemDataTest, CompareLinesIgnoresLineEndsAndStartsAfresh) {
  auto item = TListItemData::CreateForFile(nullptr);
  item->IsText = true;
  TMemoryStream crlf, lf, edited;
  SetBytes(crlf, "a\r\nb");
  SetBytes(lf, "a\nb\n");
  SetBytes(edited, "a\nB\n");

  item->OldData.LoadFromStream(crlf);
  item->NewData.LoadFromStream(edited);
  item->CompareLines();
  EXPECT_TRUE(item->HasLineChanges());
  // CompareLines sets the comparer's match threshold to 50.
  EXPECT_EQ(item->Comparer.MatchThreshold, 50);

  item->NewData.LoadFromStream(lf);
  item->HashBoth();
  EXPECT_FALSE(item->HashesEqual());
  item->CompareLines();
  // The bytes differ in line ends and in the trailing LF, so the digests differ, but the split
  // lines match and CompareLines finds no change.
  EXPECT_FALSE(item->HasLineChanges());
}

TEST(TListItemDataTest, DeletionAndAdditionStates) {
  // The numeric values 0 to 8 are checked as well. Only the two deleted states count as deletions,
  // and only the two added states count as additions.
  const struct {
    TListItemState state;
    uint8_t value;
    bool deletion, addition;
  } cases[] = {
      {lsAdded, 0, false, true},           {lsAddedChanged, 1, false, true},
      {lsDeleted, 2, true, false},         {lsDeletedStaged, 3, true, false},
      {lsModified, 4, false, false},       {lsModifiedChanged, 5, false, false},
      {lsRenamedNew, 6, false, false},     {lsRenamedOld, 7, false, false},
      {lsRenamedChanged, 8, false, false},
  };
  auto item = TListItemData::CreateForFile(nullptr);
  for (const auto& c : cases) {
    item->State = c.state;
    EXPECT_EQ(static_cast<uint8_t>(c.state), c.value);
    EXPECT_EQ(item->IsDeletion(), c.deletion) << int(c.value);
    EXPECT_EQ(item->IsAddition(), c.addition) << int(c.value);
  }
}

// ---------------------------------------------------------------- list

TListItemData* AddNamed(TQuarvDataList& list, const std::string& name) {
  auto item = TListItemData::CreateForFile(nullptr);
  item->SetName(name);
  // The list takes ownership and returns a raw pointer to the item it now holds.
  return list.Add(std::move(item));
}

TEST(TQuarvDataListTest, FindsByNameWithoutRegardToAsciiCase) {
  TQuarvDataList list;
  TListItemData* a = AddNamed(list, "a.txt");
  TListItemData* file = AddNamed(list, "Sub\\File.TXT");
  TListItemData* again = AddNamed(list, "sub\\file.txt");
  AddNamed(list, "\xc3\xa9.txt");

  // Position starts at 7 to show that FindByName overwrites it.
  int position = 7;
  EXPECT_EQ(list.FindByName("sub\\file.txt", &position), file);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(list.FindByName("A.TXT"), a);
  // Both names fold to the same key; searching from index 2 skips index 1 and finds the later
  // entry.
  EXPECT_EQ(list.FindByNameFrom("SUB\\FILE.txt", 2, &position), again);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(list.FindByName("\xc3\x89.txt", &position), nullptr);  // only ASCII letters fold
  EXPECT_EQ(position, -1);
  // Matching is on the whole name, so a prefix such as "sub" finds nothing.
  EXPECT_EQ(list.FindByName("sub", &position), nullptr);
  EXPECT_EQ(position, -1);
  // A start at or past Count (4 here) gives nullptr and sets position to -1.
  for (int beyond : {4, 5, 100}) {
    EXPECT_EQ(list.FindByNameFrom("a.txt", beyond, &position), nullptr);
    EXPECT_EQ(position, -1);
  }
  // From index 3 only the last entry remains, and it does not match.
  EXPECT_EQ(list.FindByNameFrom("sub\\file.txt", 3), nullptr);
}

TEST(TQuarvDataListTest, IndexOfItemGoesByIdentity) {
  TQuarvDataList list, other;
  TListItemData* first = AddNamed(list, "same");
  TListItemData* second = AddNamed(list, "same");
  TListItemData* elsewhere = AddNamed(other, "same");
  EXPECT_EQ(list.IndexOfItem(first), 0);
  EXPECT_EQ(list.IndexOfItem(second), 1);
  EXPECT_EQ(list.IndexOfItem(second, 1), 1);
  // Lookup is by pointer, not by name. A start past an item's index misses it even though an item
  // with the same name follows.
  EXPECT_EQ(list.IndexOfItem(first, 1), -1);
  EXPECT_EQ(list.IndexOfItem(second, 2), -1);
  EXPECT_EQ(list.IndexOfItem(elsewhere), -1);
  EXPECT_EQ(list.IndexOfItem(nullptr), -1);
}

TEST(TQuarvDataListTest, DetachedItemsLeaveTheIndexAndCanMoveToAnotherList) {
  TQuarvDataList changes, staged;
  AddNamed(changes, "a");
  TListItemData* b = AddNamed(changes, "b");
  // Detach hands the item back with ownership and drops it from the list and its name index.
  std::unique_ptr<TListItemData> detached = changes.Detach(changes.IndexOfItem(b));
  EXPECT_EQ(changes.FindByName("b"), nullptr);
  EXPECT_EQ(changes.IndexOfItem(b), -1);
  detached->SetName("B2");  // no longer concerns changes
  // Renaming a detached item must not put its new name into the list it left.
  EXPECT_EQ(changes.FindByName("b2"), nullptr);
  staged.Add(std::move(detached));
  // After Add, the staged list finds the item under its new name.
  EXPECT_EQ(staged.FindByName("b2"), b);
  EXPECT_EQ(staged.IndexOfItem(b), 0);
  // Delete removes and destroys the item, leaving the list empty.
  changes.Delete(0);
  EXPECT_EQ(changes.FindByName("a"), nullptr);
  EXPECT_TRUE(changes.Empty());
}

// A plain linear reading of the lookups, to hold the indexed list against.
struct Reference {
  // Folds only ASCII a to z by subtracting 32, so non-ASCII bytes compare exactly as they are.
  static std::string Upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c -= 32;
    return s;
  }
  // A negative start is clamped to 0, and a start past the end yields -1.
  static int FindFrom(const TQuarvDataList& list, const std::string& name, int start) {
    for (int i = std::max(start, 0); i < list.Count(); ++i)
      if (Upper(list[i]->Name()) == Upper(name)) return i;
    return -1;
  }
  static int IndexOf(const TQuarvDataList& list, const TListItemData* item, int start) {
    for (int i = std::max(start, 0); i < list.Count(); ++i)
      if (list[i] == item) return i;
    return -1;
  }
};

// Random edits of every kind, each followed by every lookup compared with the
// linear reading: the index must stay in step whatever the order of edits.
TEST(TQuarvDataListTest, IndexStaysInStepWithEveryEdit) {
  const std::vector<std::string> names = {"a.txt", "A.TXT", "b\\c", "B\\C", "d", "e.bin"};
  // A fixed seed makes every run perform the same edits.
  std::mt19937 random(20240517);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  TQuarvDataList list;
  std::vector<std::unique_ptr<TListItemData>> outside;  // detached items
  for (int step = 0; step < 3000; ++step) {
    // Actions 0 to 4 add, 5 to 7 insert, 8 and 9 detach, 10 deletes, 11 re-adds, 12 to 15 rename,
    // 16 and 17 sort, and 18 renames a detached item; the rest clear with one chance in ten. When
    // a branch's list or outside is empty, the action falls through to the later branches.
    const int action = pick(20);
    auto fresh = [&] {
      auto item = TListItemData::CreateForFile(nullptr);
      item->SetName(names[static_cast<size_t>(pick(static_cast<int>(names.size())))]);
      return item;
    };
    if (action < 5) {
      list.Add(fresh());
    } else if (action < 8) {
      // The insert position may equal Count, which appends.
      list.Insert(pick(list.Count() + 1), fresh());
    } else if (action < 10 && !list.Empty()) {
      outside.push_back(list.Detach(pick(list.Count())));
    } else if (action < 11 && !list.Empty()) {
      list.Delete(pick(list.Count()));
    } else if (action < 12 && !outside.empty()) {
      list.Add(std::move(outside.back()));
      outside.pop_back();
    } else if (action < 16 && !list.Empty()) {
      list[pick(list.Count())]->SetName(
          names[static_cast<size_t>(pick(static_cast<int>(names.size())))]);
    } else if (action < 18) {
      // Sorting reorders items by a case-sensitive name comparison, so the index must follow the
      // new positions.
      list.Sort([](const TListItemData& a, const TListItemData& b) { return a.Name() < b.Name(); });
    } else if (action < 19 && !outside.empty()) {
      // Renaming an item held outside the list must leave the list's lookups unchanged.
      outside.back()->SetName("x");
    } else if (pick(10) == 0) {
      list.Clear();
    }
    for (const std::string& name : names) {
      // Starts run from -1 to Count + 1, covering negative and past-the-end values.
      for (int start = -1; start <= list.Count() + 1; ++start) {
        // Setting -2 beforehand catches a call that fails to write the position.
        int position = -2;
        TListItemData* found = list.FindByNameFrom(name, start, &position);
        const int expected = Reference::FindFrom(list, name, start);
        ASSERT_EQ(position, expected) << "step " << step << " " << name << " from " << start;
        ASSERT_EQ(found, expected < 0 ? nullptr : list[expected]);
        // The overload without a position must find the same item.
        ASSERT_EQ(list.FindByNameFrom(name, start), found);
      }
    }
    for (int i = 0; i < list.Count(); ++i) {
      const int start = pick(list.Count() + 1);
      ASSERT_EQ(list.IndexOfItem(list[i], start), Reference::IndexOf(list, list[i], start))
          << "step " << step;
    }
    // No detached item may still be found by identity in the list.
    for (const auto& item : outside) ASSERT_EQ(list.IndexOfItem(item.get()), -1);
  }
}

}  // namespace
}  // namespace pellmor
