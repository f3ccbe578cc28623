/*
 * Checks the revision container format and the engine and name index around it. Hand-built
 * little-endian images are compared with what TMyContaner writes. Written images are loaded back
 * field by field and damaged on purpose, and every damaged load must end in EDamagedContainer
 * naming the fault. TMyFS_Engine is checked on loading containers listed in a history and on
 * reading a revision number from a header. Every list change is checked against a linear scan, so
 * FindByName, FindLink, IndexOf and sorting must agree with the list's actual order at every step.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/AsciiText.h"
#include "foundation/Platform.h"
#include "foundation/uMyStreamUtils.h"
#include "store/ContentPacking.h"
#include "store/uMyFS.h"
#include "store/uMyHistory.h"
#include "tests/support/ErrorText.h"
#include "tests/support/RawContainer.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

// Little-endian bytes written by hand, to hold the writer against the format.
struct Bytes {
  std::string data;
  // Each writer appends the value's bytes as they lie in memory through Raw and returns *this, so
  // a whole header can be built in one chained expression.
  Bytes& I32(int32_t v) { return Raw(&v, 4); }
  Bytes& I64(int64_t v) { return Raw(&v, 8); }
  Bytes& U8(uint8_t v) { return Raw(&v, 1); }
  // A string is a 32-bit byte count followed by the bytes, with no terminator, so Str("hi") adds 6
  // bytes.
  Bytes& Str(const std::string& s) {
    I32(static_cast<int32_t>(s.size()));
    data += s;
    return *this;
  }
  Bytes& Raw(const void* p, size_t n) {
    data.append(static_cast<const char*>(p), n);
    return *this;
  }
  // Overwrites eight bytes in place; used to fill an offset slot once the position of the block it
  // points to is known.
  void PatchI64(size_t at, int64_t v) { std::memcpy(data.data() + at, &v, 8); }
  size_t Size() const { return data.size(); }
};

// Copies every byte of the stream, zero bytes included, so images compare exactly.
std::string Text(const TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size());
}

void SetText(TMemoryStream& stream, const std::string& text) {
  stream.Assign(text.data(), text.size());
}

// Gives the whole image SaveToStream writes, for comparing against hand-built bytes or loading
// back.
std::string Saved(TMyContaner& container) {
  TMemoryStream stream;
  container.SaveToStream(stream);
  return Text(stream);
}

// Loads an image from memory; by default every part, blocks included, is read.
void Load(TMyContaner& container, const std::string& image, TLoadParts parts = lpEverything) {
  TMemoryStream stream;
  SetText(stream, image);
  container.LoadFromStream(stream, parts);
}

TContentDigest DigestOf(const std::string& text) {
  TMemoryStream stream;
  SetText(stream, text);
  TContentDigest digest;
  ContentDigest(stream, digest);
  return digest;
}

// The zlib stream of text, as the compression layer makes it.
std::string Compressed(const std::string& text) {
  TMemoryStream stream;
  SetText(stream, text);
  // The same stream is passed as source and destination, so the text is replaced by its compressed
  // form.
  CompressMemoryStream(stream, stream);
  return Text(stream);
}

// A small revision 2: one file with its bytes here, one renamed file whose
// bytes live in revision 1.
void FillSmallRevision(TMyContaner& c) {
  c.Number = 2;
  c.PreviousNumber = 1;
  c.NextNumber = 0;
  c.Author = "ann";
  c.Email = "a@b";
  c.Comment = "hi";
  // Eight distinct bytes, so a wrong byte order or a 32-bit truncation of Date changes the image.
  c.Date = 0x0102030405060708ULL;
  TMyFile* a = c.Files.Add();
  a->SetName("a.txt");
  SetText(a->Content, "xyz");
  a->ComputeHash();
  a->Version = 1;
  a->ChangeKind = ckAdded;
  // DataRevision equals Number, so a.txt's bytes are written into this container's blocks.
  a->DataRevision = 2;
  a->Attributes = 0x20;
  a->LastWriteTime = 11;
  a->CreationTime = 12;
  a->LastAccessTime = 13;
  TMyFile* b = c.Files.Add();
  b->SetName("d\\b.txt");
  // The content is in memory, but DataRevision 1 differs from Number 2, so the writer must leave
  // its block empty.
  SetText(b->Content, "bytes of revision 1, not written here");
  b->Version = 4;
  b->ChangeKind = ckUnchanged;
  b->DataRevision = 1;
  // As a link, this record gets a LinkName string after its three times; a.txt's record has none.
  b->IsLink = true;
  b->LinkName = "old.txt";
  b->Deleted = true;
}

TEST(TMyContanerFormatTest, SmallRevisionIsWrittenByteForByte) {
  TMyContaner c;
  FillSmallRevision(c);

  Bytes want;
  // Magic string, FormatVersion 1, then Number, PreviousNumber, NextNumber, the three strings,
  // Date and the entry count of 2.
  want.Str("Quarv").I32(1).I32(2).I32(1).I32(0).Str("ann").Str("a@b").Str("hi");
  want.I64(0x0102030405060708LL).I32(2);
  const TContentDigest hashA = DigestOf("xyz");
  // Name, Version, then one byte each for Deleted, IsLink, Compressed (0: "xyz" has 3 bytes, at
  // most 255) and ChangeKind (the test expects 2 for ckAdded), then DataRevision, the 32-byte hash
  // and Attributes.
  want.Str("a.txt").I32(1).U8(0).U8(0).U8(0).U8(2).I32(2).Raw(hashA.data(), 32).I32(0x20);
  want.I64(11).I64(12).I64(13);  // no LinkName: not a link
  const size_t slotA = want.Size();
  // The offset slot: written as a placeholder here and patched below once the block's position is
  // known.
  want.I64(0);
  const TContentDigest zeros{};
  // b.txt was never hashed, so its 32 hash bytes are zero; Deleted and IsLink are 1, Compressed 0,
  // and the test expects 3 for ckUnchanged.
  want.Str("d\\b.txt").I32(4).U8(1).U8(1).U8(0).U8(3).I32(1).Raw(zeros.data(), 32).I32(0);
  want.I64(0).I64(0).I64(0).Str("old.txt");
  const size_t slotB = want.Size();
  want.I64(0);
  // Blocks follow all records, in entry order; each block is a 32-bit length followed by the
  // stored bytes.
  const size_t blockA = want.Size();
  want.Str("xyz");
  const size_t blockB = want.Size();
  want.I32(0);  // bytes in another revision: an empty block whatever memory holds
  // Each slot holds the absolute position of its block's length prefix, not of the bytes after it.
  want.PatchI64(slotA, static_cast<int64_t>(blockA));
  want.PatchI64(slotB, static_cast<int64_t>(blockB));

  const std::string image = Saved(c);
  EXPECT_EQ(image, want.data);
  // Saving also leaves in each entry where its slot and its block lie in the image.
  EXPECT_EQ(c.Files[0]->OffsetSlotPos, static_cast<int64_t>(slotA));
  EXPECT_EQ(c.Files[0]->ContentOffset, static_cast<int64_t>(blockA));
  EXPECT_EQ(c.Files[1]->ContentOffset, static_cast<int64_t>(blockB));
  // The fields that Commit patches and ReadContainerNumber reads.
  int32_t number = 0, next = 0;
  // Number follows the 9 bytes of the magic string and the 4 of FormatVersion, so
  // kContainerNumberOffset is 13; NextNumber is read the same way.
  std::memcpy(&number, image.data() + kContainerNumberOffset, 4);
  std::memcpy(&next, image.data() + kContainerNextNumberOffset, 4);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(next, 0);
}

TEST(TMyContanerFormatTest, CompressionStartsAbove255Bytes) {
  struct Case {
    size_t size;
    bool compressed;
  } cases[] = {{0, false}, {1, false}, {255, false}, {256, true}, {5000, true}};
  for (const Case& k : cases) {
    std::string content(k.size, 'q');
    // A letter every seventh byte keeps the content from being a single repeated byte.
    for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + i % 26);
    TMyContaner c;
    c.Number = 3;
    TMyFile* f = c.Files.Add();
    f->SetName("f.bin");
    f->DataRevision = 3;
    SetText(f->Content, content);
    const std::string image = Saved(c);
    // Saving sets the entry's Compressed flag from its content size.
    EXPECT_EQ(f->Compressed, k.compressed) << k.size;

    // The only entry is the last one, so its block runs from ContentOffset to the end of the
    // image.
    const std::string block = image.substr(static_cast<size_t>(f->ContentOffset));
    int32_t length = 0;
    std::memcpy(&length, block.data(), 4);
    const std::string stored = block.substr(4);
    ASSERT_EQ(static_cast<size_t>(length), stored.size()) << "the file ends with the block";
    if (k.compressed) {
      EXPECT_EQ(stored, Compressed(content)) << k.size;
      // The first two stored bytes are compared with the header the compression layer writes.
      EXPECT_EQ(stored.substr(0, 2), "\x78\xDA");
    } else {
      EXPECT_EQ(stored, content) << k.size;
    }
    // Loading back must give the original bytes and the same flag for every size.
    TMyContaner back;
    Load(back, image);
    EXPECT_EQ(Text(back.Files[0]->Content), content) << k.size;
    EXPECT_EQ(back.Files[0]->Compressed, k.compressed);
  }
}

// A content too large to compress beforehand is compressed as its block is
// written: one zlib stream at level 9 like any other, and every block after
// it where its record says (the empty blocks of entries whose bytes another
// revision holds too), whether the container is written whole or its
// records and blocks apart (as a revision is, straight to its file).
TEST(TMyContanerFormatTest, ALargeContentCompressedAsItIsWrittenReadsBack) {
  // One byte above kStreamedContent, so this content takes the path that compresses while writing.
  std::string large(static_cast<size_t>(kStreamedContent) + 1, 'x');
  // A letter every 4099 bytes breaks up the runs of 'x'.
  for (size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>('a' + i % 26);
  // Names starting with "old" are entries of an earlier revision's bytes.
  const std::vector<std::pair<std::string, std::string>> files = {{"a.txt", std::string(300, 'a')},
                                                                  {"b.bin", large},
                                                                  {"old1.txt", ""},
                                                                  {"old2.txt", ""},
                                                                  {"c.txt", "see"},
                                                                  {"d.txt", std::string(400, 'd')},
                                                                  {"e.bin", large + "e"},
                                                                  {"f.txt", "f"},
                                                                  {"old3.txt", ""}};
  // The same entries are written both ways and must give blocks at the same offsets that read back
  // the same.
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "records and blocks apart" : "whole");
    TMyContaner c;
    c.Number = 3;
    for (const auto& [name, bytes] : files) {
      TMyFile* f = c.Files.Add();
      f->SetName(name);
      // rfind with position 0 tests for the prefix: "old" entries get DataRevision 2 and so an
      // empty block.
      f->DataRevision = name.rfind("old", 0) == 0 ? 2 : 3;
      SetText(f->Content, bytes);
    }
    std::string image;
    if (apart) {
      // Contents are packed ahead of writing; Finish gives one packed result per entry, and the
      // large entry has none.
      TContentPacking packing(c, nullptr);
      const TPackedContents packed = packing.Finish();
      EXPECT_EQ(packed[1], nullptr) << "compressed beforehand";
      TMemoryStream records, blocks;
      // The entries WriteRecords reports as having bytes are the ones WriteBlocks is then given.
      const std::vector<int> withBytes = c.WriteRecords(records, packed);
      // The records are copied first, so each block lands at the offset its record already names.
      blocks.WriteBuffer(records.Memory(), static_cast<size_t>(records.Size()));
      c.WriteBlocks(blocks, packed, withBytes);
      image.assign(reinterpret_cast<const char*>(blocks.Memory()),
                   static_cast<size_t>(blocks.Size()));
    } else {
      image = Saved(c);
    }
    const TMyFile& b = *c.Files[1];
    EXPECT_TRUE(b.Compressed);
    // Even when compressed while written, the large block starts with the same zlib header as any
    // compressed block.
    EXPECT_EQ(image.substr(static_cast<size_t>(b.ContentOffset) + 4, 2), "\x78\xDA");
    TMyContaner back;
    Load(back, image);
    ASSERT_EQ(back.Files.Count(), static_cast<int>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
      const TMyFile& read = *back.Files[static_cast<int>(i)];
      EXPECT_EQ(read.Name(), files[i].first);
      EXPECT_TRUE(Text(read.Content) == files[i].second) << files[i].first;
      // The offsets read back are the ones the writer put in the entries.
      EXPECT_EQ(read.ContentOffset, c.Files[static_cast<int>(i)]->ContentOffset) << files[i].first;
      if (read.DataRevision != 3) {
        // An empty block: a length of 0, the next block right after it.
        const auto at = static_cast<size_t>(read.ContentOffset);
        // The carried entry's length prefix is four zero bytes.
        EXPECT_EQ(image.substr(at, 4), std::string(4, '\0')) << files[i].first;
        const int64_t next = i + 1 < files.size()
                                 ? back.Files[static_cast<int>(i + 1)]->ContentOffset
                                 : static_cast<int64_t>(image.size());
        EXPECT_EQ(next, read.ContentOffset + 4) << files[i].first;
      }
    }
  }
}

TEST(TMyContanerFormatTest, EmptyContainerEndsRightAfterTheCount) {
  TMyContaner c;
  Bytes want;
  // With no entries the header ends with a count of 0, and nothing follows it.
  want.Str("Quarv").I32(1).I32(0).I32(0).I32(0).Str("").Str("").Str("").I64(0).I32(0);
  EXPECT_EQ(Saved(c), want.data);
  TMyFile* empty = c.Files.Add();
  empty->SetName("e");
  empty->ComputeHash();
  EXPECT_EQ(empty->Hash, TContentDigest{});
  // An entry with no content still gets a block: its length prefix of 0 is the last four bytes.
  const std::string image = Saved(c);
  EXPECT_EQ(image.substr(image.size() - 4), std::string(4, '\0')) << "an empty content block";
}

TEST(TMyContanerFormatTest, EveryStoredFieldRoundTrips) {
  TMyContaner c;
  FillSmallRevision(c);
  // A comment of multi-byte UTF-8 bytes must come back byte for byte, its length counted in bytes.
  c.Comment =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x9C\x93";
  c.NextNumber = 7;
  TMyFile* a = c.Files[0];
  // A value with the high bit set, and a time of all ones, show whether these fields lose bits or
  // sign.
  a->Attributes = 0x80000421u;
  a->LastWriteTime = 0xFFFFFFFFFFFFFFFFULL;
  a->Seen = true;
  a->Untouched = false;
  // ChangeKind 5 and Version -2 are values outside the usual range that must still be stored as
  // given.
  a->ChangeKind = 5;
  a->Version = -2;
  TMyFile* b = c.Files[1];
  b->Hash = DigestOf("something");
  const std::string image = Saved(c);

  TMyContaner back;
  Load(back, image);
  // A load of lpEverything marks the container Loaded.
  EXPECT_TRUE(back.Loaded);
  EXPECT_EQ(back.FormatVersion, 1);
  EXPECT_EQ(back.Number, 2);
  EXPECT_EQ(back.PreviousNumber, 1);
  EXPECT_EQ(back.NextNumber, 7);
  EXPECT_EQ(back.Author, "ann");
  EXPECT_EQ(back.Email, "a@b");
  EXPECT_EQ(back.Comment, c.Comment);
  EXPECT_EQ(back.Date, c.Date);
  ASSERT_EQ(back.Files.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const TMyFile& want = *c.Files[i];
    const TMyFile& got = *back.Files[i];
    EXPECT_EQ(got.Name(), want.Name());
    EXPECT_EQ(got.UpperName(), want.UpperName());
    EXPECT_EQ(got.Version, want.Version);
    EXPECT_EQ(got.Deleted, want.Deleted);
    EXPECT_EQ(got.IsLink, want.IsLink);
    EXPECT_EQ(got.LinkName, want.LinkName);
    EXPECT_EQ(got.Compressed, want.Compressed);
    EXPECT_EQ(got.ChangeKind, want.ChangeKind);
    EXPECT_EQ(got.DataRevision, want.DataRevision);
    EXPECT_EQ(got.Hash, want.Hash);
    EXPECT_EQ(got.Attributes, want.Attributes);
    EXPECT_EQ(got.LastWriteTime, want.LastWriteTime);
    EXPECT_EQ(got.CreationTime, want.CreationTime);
    EXPECT_EQ(got.LastAccessTime, want.LastAccessTime);
    EXPECT_EQ(got.ContentOffset, want.ContentOffset);
    EXPECT_FALSE(got.Seen) << "memory-only";
    EXPECT_TRUE(got.Untouched) << "memory-only";
  }
  EXPECT_EQ(Text(back.Files[0]->Content), "xyz");
  EXPECT_EQ(back.Files[1]->Content.Size(), 0) << "its bytes live in revision 1";
  // Saving the loaded container must give the same image again, byte for byte.
  EXPECT_EQ(Saved(back), image) << "saving what was read gives the same file";

  // A record without the link flag has no LinkName on disk and reads none.
  TMyContaner reuse;
  Load(reuse, image);
  // With the flag cleared the writer omits LinkName, so the reload must find it empty.
  reuse.Files[1]->IsLink = false;
  TMyContaner noLink;
  Load(noLink, Saved(reuse));
  EXPECT_EQ(noLink.Files[1]->LinkName, "");
}

TEST(TMyContanerFormatTest, RecordsOnlyLoadAndOneContentLater) {
  test::TempDir dir;
  TMyContaner c;
  FillSmallRevision(c);
  // 1000 bytes is above 255, so a.txt's block is compressed.
  SetText(c.Files[0]->Content, std::string(1000, 'z'));
  c.SaveToFile(dir / "2.dat");

  TMyContaner records;
  // lpRecords reads the header and records only: Loaded stays false and no content is read.
  records.LoadFromFile(dir / "2.dat", lpRecords);
  EXPECT_FALSE(records.Loaded);
  ASSERT_EQ(records.Files.Count(), 2);
  EXPECT_EQ(records.Author, "ann");
  EXPECT_EQ(records.Files[0]->Content.Size(), 0);
  // The Compressed flag comes from the record, so it is known before any block is read.
  EXPECT_TRUE(records.Files[0]->Compressed);
  // Reads the block of this one entry and unpacks it into its Content.
  records.LoadContentFromFile(dir / "2.dat", *records.Files[0]);
  EXPECT_EQ(Text(records.Files[0]->Content), std::string(1000, 'z'));
}

TEST(TMyContanerFormatTest, FormatVersionBelowOneLoadsEmpty) {
  Bytes image;
  // FormatVersion 0; the bytes after it are never read.
  image.Str("Quarv").I32(0).I32(9).Str("garbage that is never read");
  TMyContaner c;
  // The stale entry shows that loading replaces the entries already held.
  c.Files.Add()->SetName("stale");
  Load(c, image.data);
  EXPECT_EQ(c.Files.Count(), 0);
  EXPECT_EQ(c.FormatVersion, 0);
}

TEST(TMyContanerFormatTest, OversizeContentIsRefusedBeforeTheFileIsTouched) {
  test::TempDir dir;
  test::WriteFile(dir / "5.dat", "previous bytes");
  TMyContaner c;
  c.Number = 5;
  TMyFile* big = c.Files.Add();
  big->SetName("big.iso");
  big->DataRevision = 5;
  big->Content.SetSize(kMaxContentSize + 1);  // never touched, so never really allocated
  try {
    // The size is refused before the file is opened for writing, so the previous bytes stay.
    c.SaveToFile(dir / "5.dat");
    FAIL() << "an oversize content was written";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("File 'big.iso' is too large to store"), std::string::npos)
        << e.what();
  }
  // The earlier file is untouched by the failed save.
  EXPECT_EQ(test::ReadFile(dir / "5.dat"), "previous bytes");
  big->DataRevision = 4;  // bytes kept elsewhere: nothing of them is written
  // With DataRevision 4 the block is empty, so the oversize content no longer matters and the save
  // succeeds.
  c.SaveToFile(dir / "5.dat");
}

// ---- damaged containers ----

class DamagedContainerTest : public ::testing::Test {
 protected:
  // The image has three entries: a.txt, d\b.txt whose bytes are in revision 1, and z.bin last, so
  // z.bin's block ends the file.
  void SetUp() override {
    TMyContaner c;
    FillSmallRevision(c);
    TMyFile* big = c.Files.Add();
    big->SetName("z.bin");
    big->DataRevision = 2;
    std::string content(3000, '\0');
    // i * i % 251 gives varied bytes; 3000 of them are compressed, so z.bin's block holds zlib
    // data.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * i % 251);
    SetText(big->Content, content);
    image_ = Saved(c);
    // z.bin's block position is the start of its length prefix; its compressed bytes begin 4 bytes
    // later.
    compressedOffset_ = static_cast<size_t>(big->ContentOffset);
    slotA_ = static_cast<size_t>(c.Files[0]->OffsetSlotPos);
    blockA_ = static_cast<size_t>(c.Files[0]->ContentOffset);
    blockB_ = static_cast<size_t>(c.Files[1]->ContentOffset);
    slotZ_ = static_cast<size_t>(big->OffsetSlotPos);
    // d\b.txt's record follows a.txt's offset: its name, Version, Deleted, IsLink.
    compressedFlagB_ = slotA_ + 8 + 4 + c.Files[1]->Name().size() + 4 + 1 + 1;
  }

  // Loads bytes from a file and returns the error message ("" when it loaded).
  std::string LoadError(const std::string& bytes) {
    // Writes the bytes to a real file, so the message names that path.
    test::WriteFile(path_, bytes);
    TMyContaner c;
    try {
      c.LoadFromFile(path_);
    } catch (const EDamagedContainer& e) {
      const std::string message = e.what();
      // Every damage message starts with the container's path and "is damaged: ".
      EXPECT_EQ(message.rfind("Container '" + path_ + "' is damaged: ", 0), 0u) << message;
      return message;
    }
    return "";
  }

  // Each variant copies the good image and overwrites one field, so the cases stay independent.
  std::string WithI32(size_t at, int32_t value) {
    std::string bytes = image_;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  }
  std::string WithI64(size_t at, int64_t value) {
    std::string bytes = image_;
    std::memcpy(bytes.data() + at, &value, 8);
    return bytes;
  }

  test::TempDir dir_;
  std::string path_ = dir_ / "2.dat";
  std::string image_;
  size_t compressedOffset_ = 0;
  size_t slotA_ = 0;
  size_t blockA_ = 0;
  size_t blockB_ = 0;  // the block of d\b.txt, whose bytes are in revision 1
  size_t slotZ_ = 0;
  size_t compressedFlagB_ = 0;
};

// The undamaged image must load, so a failure below comes from the change each case makes.
TEST_F(DamagedContainerTest, TheWholeImageLoads) { EXPECT_EQ(LoadError(image_), ""); }

TEST_F(DamagedContainerTest, EveryTruncationIsReported) {
  // Losing only the last byte, inside z.bin's compressed data, must already be reported.
  EXPECT_NE(LoadError(image_.substr(0, image_.size() - 1)), "");
  // Every prefix, from the empty file up to one byte short, must throw EDamagedContainer.
  for (size_t size = 0; size < image_.size(); ++size) {
    TMyContaner c;
    EXPECT_THROW(Load(c, image_.substr(0, size)), EDamagedContainer) << "cut at " << size;
  }
}

TEST_F(DamagedContainerTest, LengthsAndOffsetsOutsideTheFile) {
  const size_t count = 53;  // header: 9 + 16 + 7 + 7 + 6 + 8 bytes before the count
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"magic length", WithI32(0, 0x7FFFFFFF), "cannot read its header"},
      {"author length", WithI32(25, 0x40000000), "cannot read its header"},
      {"entry count", WithI32(count, 0x7FFFFFFF), "entry count 2147483647 does not fit"},
      {"negative count", WithI32(count, -1), "entry count -1 does not fit"},
      {"name length", WithI32(count + 4, 0x7FFFFFF0), "cannot read the record of entry 1 of 3"},
      {"offset past the end", WithI64(slotA_, 1 << 20), "the content of 'a.txt' lies outside"},
      {"negative offset", WithI64(slotA_, -8), "the content of 'a.txt' lies outside"},
      // Read as 32 bits this offset would find a.txt's block: it must not.
      {"offset beyond 4 GiB", WithI64(slotA_, (int64_t{1} << 32) + static_cast<int64_t>(blockA_)),
       "the content of 'a.txt' lies outside"},
      {"block length", WithI32(blockA_, 0x7FFFFFFF), "content block of 'a.txt'"},
  };
  // Offset 25 is the author's length, after the 9 bytes of the magic string and 16 of the four
  // numbers; count + 4 is the first record's name length, and the message counts three entries
  // because SetUp adds z.bin.
  for (const Case& c : cases) {
    const std::string message = LoadError(c.bytes);
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
  }
}

TEST_F(DamagedContainerTest, BadCompressedDataIsReported) {
  std::string bytes = image_;
  // Overwrites the first byte after z.bin's 4-byte length prefix.
  bytes[compressedOffset_ + 4] = 0x00;  // the zlib header's first byte
  EXPECT_NE(LoadError(bytes).find("the content of 'z.bin' is not valid compressed data"),
            std::string::npos);
  bytes = image_;
  bytes[bytes.size() - 1] ^= 0x55;  // the Adler-32 checksum at the end
  // The flipped last byte lies in z.bin's block, so the message must name that entry.
  EXPECT_NE(LoadError(bytes).find("'z.bin'"), std::string::npos);
}

// A block keeps the format's rules on its length: the block of a file whose
// bytes are in another revision is empty, and a block is compressed exactly
// when its content has more than 255 bytes. A container that breaks them is
// damaged, even where every byte can be read; the records alone do not show
// it, a load in full and streaming the blocks do.
TEST_F(DamagedContainerTest, BlocksThatBreakTheFormatsRulesAreReported) {
  // d\b.txt's block holds three bytes, z.bin's block three bytes further on.
  std::string carriedBytes = image_;
  // Three bytes inserted after d\b.txt's length prefix, which is then set to 3, so the image is
  // readable apart from the rule.
  carriedBytes.insert(blockB_ + 4, "abc");
  std::memcpy(carriedBytes.data() + blockB_, "\x03\0\0\0", 4);
  // z.bin's block moved 3 bytes along, so its slot is rewritten to the new position.
  const int64_t shiftedZ = static_cast<int64_t>(compressedOffset_) + 3;
  std::memcpy(carriedBytes.data() + slotZ_, &shiftedZ, 8);
  std::string compressedFlag = image_;
  // d\b.txt's Compressed byte set to 1 though its block is empty.
  compressedFlag[compressedFlagB_] = 1;
  // 24 bytes, below the 256 at which compression starts.
  const std::string small = "fits in a block as it is";
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"a carried entry's block length that is not 0", WithI32(blockB_, 16711680),
       "'d\\b.txt' has a content block of 16711680 bytes, though its bytes are in revision 1"},
      {"bytes in the block of a carried entry", carriedBytes,
       "'d\\b.txt' has a content block of 3 bytes, though its bytes are in revision 1"},
      {"an empty block marked compressed", compressedFlag,
       "the content of 'd\\b.txt' is marked compressed, but its block is empty"},
      {"more than 255 bytes stored as they are",
       test::RawContainer(2, 1, 0,
                          {{.Name = "raw.bin",
                            .Block = std::string(256, 'r'),
                            .Hash = DigestOf(std::string(256, 'r'))}}),
       "the content of 'raw.bin' (256 bytes) is stored as it is, though more than 255 bytes are "
       "stored compressed"},
      {"a compressed block of 255 bytes or fewer",
       test::RawContainer(2, 1, 0,
                          {{.Name = "small.txt",
                            .Block = Compressed(small),
                            .Compressed = true,
                            .Hash = DigestOf(small)}}),
       "the content of 'small.txt' is stored compressed, though it has only " +
           std::to_string(small.size()) + " bytes"},
  };
  // Each case must fail the full load with its own reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = LoadError(c.bytes);
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // Streaming the blocks judges them as loading them whole does.
    TMyContaner records;
    // A records-only load of the same file must not throw; only the blocks break the rules.
    records.LoadFromFile(path_, lpRecords);
    std::vector<TMyFile*> entries;
    for (const auto& entry : records.Files) entries.push_back(entry.get());
    const std::string streamed = test::ErrorOf([&] {
      // The sink discards every byte, so any error comes from judging the blocks, and it must
      // match the full load's message.
      records.StreamContentsFromFile(
          path_, entries, [](TMyFile&) { return [](const uint8_t*, size_t) {}; }, [](TMyFile&) {});
    });
    EXPECT_EQ(streamed, message);
  }
}

// Every single-byte change either still loads or is reported; nothing else
// (a crash, a read outside the file, a huge allocation) may happen.
TEST_F(DamagedContainerTest, FlippedBytesNeverEscapeTheReader) {
  // A fixed seed gives the same changes on every run.
  std::mt19937 random(7);
  for (size_t at = 0; at < image_.size(); ++at) {
    std::string bytes = image_;
    // XOR with a value from 1 to 255 always changes the byte, so every position is really damaged.
    bytes[at] = static_cast<char>(bytes[at] ^ (1 + random() % 255));
    TMemoryStream stream;
    SetText(stream, bytes);
    TMyContaner c;
    try {
      c.LoadFromStream(stream);
    } catch (const EDamagedContainer& e) {
      // A stream load names its source "(memory stream)" in the message.
      EXPECT_NE(std::string(e.what()).find("(memory stream)"), std::string::npos);
    }
  }
}

// A block of zeros that expands past what a content can hold: 2049 MiB in
// about 2 MiB of zlib data. It is refused once the bound is passed, saying
// so, before it takes that memory.
TEST(ContentBoundTest, AnExpansionPastTheLargestContentIsRefusedSayingSo) {
  test::TempDir dir;
  const std::string path = dir / "1.dat";
  test::WriteFile(path, test::RawContainer(1, 0, 0,
                                           {{.Name = "bomb.bin",
                                             .Block = test::ZerosZlibStream(2049),
                                             .Compressed = true,
                                             .Hash = test::ZerosDigest(2049)}}));
  // The peak resident size is read before and after, to see how much memory the refusal took.
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  TMyContaner whole;
  try {
    whole.LoadFromFile(path, lpEverything);
    ADD_FAILURE() << "no error";
  } catch (const EDamagedContainer& e) {
    EXPECT_EQ(std::string(e.what()),
              "Container '" + path +
                  "' is damaged: the content of 'bomb.bin' expands to more than 2147483647 bytes, "
                  "more than a stored content can hold");
  }
  ::getrusage(RUSAGE_SELF, &after);
  // ru_maxrss counts kilobytes here, so the limit is 512 MiB, far below the 2049 MiB the block
  // expands to.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 512 * 1024) << "kilobytes taken by the refusal";
  // 1000 bytes give 1032000; 2 MiB (2097152) at that rate would be 2164260864, past 2147483647,
  // and the bound returned is kMaxContentSize instead.
  EXPECT_EQ(TMyFile::ContentBound(2 << 20), kMaxContentSize);
  EXPECT_EQ(TMyFile::ContentBound(1000), 1032000);
}

// What the sink raises is its own failure, not damage of the container.
TEST(ContentBoundTest, ASinksFailurePassesThroughUnchanged) {
  test::TempDir dir;
  const std::string path = dir / "1.dat";
  test::WriteFile(path, test::RawContainer(1, 0, 0,
                                           {{.Name = "zeros.bin",
                                             .Block = test::ZerosZlibStream(2),
                                             .Compressed = true,
                                             .Hash = test::ZerosDigest(2)}}));
  TMyContaner records;
  records.LoadFromFile(path, lpRecords);
  EXPECT_EQ(
      test::ErrorOf([&] {
        // ErrorOf gives the text of what the call throws; the sink's exception must arrive with
        // its message unchanged, not wrapped as damage.
        records.StreamContentsFromFile(
            path, {records.Files[0]},
            [](TMyFile&) { return [](const uint8_t*, size_t) { throw Exception("disk full"); }; },
            [](TMyFile&) {});
      }),
      "disk full");
}

TEST(ReadContainerNumberTest, ReadsTheFourBytesAtOffset13) {
  test::TempDir dir;
  TMyContaner c;
  c.Number = 42;
  c.Author = std::string(100, 'x');
  c.SaveToFile(dir / "x.dat");
  // A 100-byte author lengthens the header, and the number is still read from its fixed offset.
  EXPECT_EQ(TMyFS_Engine::ReadContainerNumber(dir / "x.dat"), 42);

  // Just long enough: the number is the last four bytes, little-endian.
  test::WriteFile(dir / "least.dat", std::string(13, 'h') + std::string("\x01\x02\x00\x80", 4));
  // The bytes 01 02 00 80, read little-endian, give 0x80000201, a negative int32.
  EXPECT_EQ(TMyFS_Engine::ReadContainerNumber(dir / "least.dat"),
            static_cast<int32_t>(0x80000201u));

  // Files of 0, 13 and 16 bytes all end before the four bytes at offset 13 do; 17 bytes is the
  // least that works.
  for (const size_t size : {size_t{0}, size_t{13}, size_t{16}}) {
    SCOPED_TRACE(size);
    test::WriteFile(dir / "short.dat", std::string(size, '\0'));
    try {
      TMyFS_Engine::ReadContainerNumber(dir / "short.dat");
      FAIL();
    } catch (const EDamagedContainer& e) {
      EXPECT_STREQ(e.what(), ("Container '" + dir / "short.dat" +
                              "' is damaged: it is too short to hold a container header")
                                 .c_str());
    }
  }
  // A directory fails on open, with the system's text for EISDIR in the message.
  std::filesystem::create_directory(dir / "folder.dat");
  try {
    TMyFS_Engine::ReadContainerNumber(dir / "folder.dat");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + dir / "folder.dat" + "\". " + std::strerror(EISDIR));
  }
  // A FIFO opens at once and refuses the read, as any file that is not one.
  ASSERT_EQ(::mkfifo((dir / "fifo.dat").c_str(), 0666), 0);
  // The FIFO's open succeeds, and the check for a regular file refuses it before anything is read.
  EXPECT_EQ(test::ErrorOf([&] { TMyFS_Engine::ReadContainerNumber(dir / "fifo.dat"); }),
            "Cannot open file \"" + dir / "fifo.dat" + "\". It is not a regular file");
  try {
    // For a missing file only the start of the message is checked; the rest is the system's text.
    TMyFS_Engine::ReadContainerNumber(dir / "missing.dat");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + dir / "missing.dat" + "\".", 0),
              0u)
        << e.what();
  }
}

TEST(TMyFS_EngineTest, LoadContainersSkipsMissingFilesAndLoadsTheNewest) {
  test::TempDir dir;
  // Containers live under .Quarv/Objects below the root this engine is given.
  TMyFS_Engine fs(dir.Path());
  ForceDirectories(fs.ObjectsFolder());
  for (int n : {3, 1}) {
    TMyContaner c;
    c.Number = n;
    c.Files.Add()->SetName("f" + std::to_string(n));
    c.SaveToFile(dir / (".Quarv/Objects/" + std::to_string(n) + ".dat"));
  }
  TMyHistoryData history;
  history.Add("1.dat", 1);
  history.Add("2.dat", 2);
  history.Add("3.dat", 3);
  // 2.dat is listed but absent and is skipped; only the newest container is loaded in full.
  fs.LoadContainers(history);
  ASSERT_EQ(fs.Containers.Count(), 2);
  EXPECT_EQ(fs.Containers[0]->Number, 1);
  // An older container is neither marked loaded nor given its entries by LoadContainers.
  EXPECT_FALSE(fs.Containers[0]->Loaded);
  EXPECT_EQ(fs.Containers[0]->Files.Count(), 0);
  EXPECT_EQ(fs.Containers.Last()->Number, 3);
  EXPECT_TRUE(fs.Containers.Last()->Loaded);
  EXPECT_EQ(fs.Containers.Last()->Files[0]->Name(), "f3");
  // NextFreeNumber is one past the highest number loaded: 3 gives 4.
  EXPECT_EQ(fs.NextFreeNumber(), 4);
  EXPECT_EQ(fs.FindByNumber(2), nullptr);
  EXPECT_EQ(fs.FindByNumber(3), fs.Containers.Last());
  EXPECT_EQ(fs.Containers.Last()->GetFileName(), dir / ".Quarv/Objects/3.dat");

  // FindPrevious goes by PreviousNumber; container 1 has none, so it gives nullptr.
  fs.Containers.Last()->PreviousNumber = 1;
  EXPECT_EQ(fs.Containers.FindPrevious(*fs.Containers.Last()), fs.Containers[0]);
  EXPECT_EQ(fs.Containers.FindPrevious(*fs.Containers[0]), nullptr);

  // An empty history leaves no containers, and numbering starts at 1.
  fs.LoadContainers(TMyHistoryData());
  EXPECT_EQ(fs.Containers.Count(), 0);
  EXPECT_EQ(fs.NextFreeNumber(), 1);
}

TEST(TMyFS_EngineTest, NewestFileHoldingAnotherRevisionIsReported) {
  test::TempDir dir;
  TMyFS_Engine fs(dir.Path());
  ForceDirectories(fs.ObjectsFolder());
  TMyContaner c;
  c.Number = 1;
  c.SaveToFile(dir / ".Quarv/Objects/1.dat");
  c.Number = 2;
  c.SaveToFile(dir / ".Quarv/Objects/2.dat");
  // 2.dat's header claims revision 1 once its Number bytes are changed.
  std::string bytes = test::ReadFile(dir / ".Quarv/Objects/2.dat");
  // 2.dat's header now holds 9 where the history lists it as 2.
  bytes[kContainerNumberOffset] = 9;
  test::WriteFile(dir / ".Quarv/Objects/2.dat", bytes);
  // A 9.dat is present too, and the mismatch is still reported.
  test::WriteFile(dir / ".Quarv/Objects/9.dat", test::ReadFile(dir / ".Quarv/Objects/1.dat"));
  TMyHistoryData history;
  history.Add("1.dat", 1);
  history.Add("2.dat", 2);
  EXPECT_THROW(fs.LoadContainers(history), EDamagedContainer);
}

// ---- entries and the name index ----

TEST(TMyFileListTest, LookupsIgnoreAsciiCaseOnly) {
  TMyContaner c;
  // FindOrAdd keeps the name's case and indexes its upper-case form.
  TMyFile* readme = c.Files.FindOrAdd("Readme.txt");
  EXPECT_EQ(readme->UpperName(), "README.TXT");
  EXPECT_EQ(c.Files.FindByName("README.TXT"), readme);
  EXPECT_EQ(c.Files.FindOrAdd("readme.TXT"), readme);
  TMyFile* umlaut = c.Files.FindOrAdd("\xC3\xA4.txt");
  // Only a-z are folded, so these two multi-byte names are different entries.
  EXPECT_NE(c.Files.FindOrAdd("\xC3\x84.txt"), umlaut) << "letters outside a-z differ";
  EXPECT_EQ(c.Files.Count(), 3);
  int position = 7;
  // A failed lookup sets the position to -1, whatever it held before.
  EXPECT_EQ(c.Files.FindByName("nothing", &position), nullptr);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(readme->Container(), &c);
  EXPECT_EQ(readme->Owner(), &c.Files);
}

// A linear reference for the index: what FindByName and FindLink must answer.
TMyFile* FirstByName(const TMyFileList& list, const std::string& upper) {
  // Gives the first match in list order, the answer the index must give when a name repeats.
  for (const auto& e : list)
    if (e->UpperName() == upper) return e.get();
  return nullptr;
}
// A link matches on name and on its Deleted flag both.
TMyFile* FirstLink(const TMyFileList& list, const std::string& upper, bool deleted) {
  for (const auto& e : list)
    if (e->UpperName() == upper && e->IsLink && e->Deleted == deleted) return e.get();
  return nullptr;
}

// Random adds, renames, copies, removals, sorts and clears over a pool of
// names; after every step each lookup (of every name, or of probes names
// drawn from the pool) must give what a linear scan gives.
void CheckIndexThroughRandomChanges(const std::vector<std::string>& names, int steps, unsigned seed,
                                    size_t probes = 0) {
  // One generator drives the operations, the list positions and the probes, so a seed replays the
  // same run.
  std::mt19937 random(seed);
  TMyContaner c;
  TMyFileList& list = c.Files;
  // pick(n) gives a value from 0 to n - 1.
  auto pick = [&](size_t n) { return static_cast<int>(random() % n); };
  for (int step = 0; step < steps; ++step) {
    const std::string& name = names[static_cast<size_t>(pick(names.size()))];
    // Eleven operations, chosen evenly, matching cases 0 to 10.
    switch (pick(11)) {
      case 0:
        list.Add()->SetName(name);
        break;
      case 1:
        list.FindOrAdd(name);
        break;
      case 2:
        // AddCopy duplicates a name already present, so lookups must still find the first of the
        // two.
        if (!list.Empty()) list.AddCopy(*list[pick(list.Count())]);
        break;
      case 3:
        if (!list.Empty()) list[pick(list.Count())]->SetName(name);
        break;
      case 4:
        if (!list.Empty()) list.Delete(pick(list.Count()));
        break;
      case 5:
        if (!list.Empty()) {
          // A detached entry has no owner; it is put back at the end half the time.
          std::unique_ptr<TMyFile> out = list.Detach(pick(list.Count()));
          EXPECT_EQ(out->Owner(), nullptr);
          if (pick(2) == 0) list.Add(std::move(out));
        }
        break;
      case 6:
        // Sorting runs in a quarter of these steps, so most lookups see an unsorted list.
        if (pick(4) == 0) {
          // The order a stable sort by upper-case name gives, however the
          // list came to be as it is.
          std::vector<TMyFile*> want;
          for (const auto& e : list) want.push_back(e.get());
          std::stable_sort(want.begin(), want.end(), [](const TMyFile* a, const TMyFile* b) {
            return a->UpperName() < b->UpperName();
          });
          list.SortByName();
          for (int i = 0; i < list.Count(); ++i)
            ASSERT_EQ(list[i], want[static_cast<size_t>(i)]) << "step " << step << " at " << i;
        }
        break;
      case 7:
        // Clearing is rare, one in fifty of these steps, so the list can grow long.
        if (pick(50) == 0) list.Clear();
        break;
      case 8:
        if (!list.Empty()) {
          TMyFile* e = list[pick(list.Count())];
          e->IsLink = pick(2) == 0;
          e->Deleted = pick(2) == 0;
        }
        break;
      case 9: {
        TMyContaner other;
        TMyFile* source = other.Files.Add();
        source->SetName(name);
        source->Version = step;
        // Whether a copy must be refused is decided by the lookup before the call.
        const bool present = list.FindByName(name) != nullptr;
        TMyFile* copy = list.AddCopyUnlessPresent(*source);
        ASSERT_EQ(copy == nullptr, present) << "step " << step << " name '" << name << "'";
        if (copy != nullptr) {
          ASSERT_EQ(copy, list.Last());
          ASSERT_EQ(copy->Name(), name);
          ASSERT_EQ(copy->Version, step);
        }
        break;
      }
      case 10: {
        // Entries of another list, sorted or not, moved or copied over: the
        // way a revision takes those it carries over.
        TMyContaner other;
        for (int k = pick(8); k > 0; --k)
          other.Files.Add()->SetName(names[static_cast<size_t>(pick(names.size()))]);
        // A sorted source in half the cases, since the bulk moves and copies may treat sorted
        // input apart.
        if (pick(2) == 0) other.Files.SortByName();
        if (pick(3) == 0)
          list.AddCopiesUnlessPresent(other.Files);
        else
          list.MoveEntriesUnlessPresent(other.Files);
        break;
      }
    }
    // IndexOf must track every position change, removals and sorts included.
    for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.IndexOf(list[i]), i) << "step " << step;
    std::vector<std::string> drawn;
    for (size_t k = 0; k < probes; ++k)
      drawn.push_back(names[static_cast<size_t>(pick(names.size()))]);
    // With no probe count every name of the pool is checked after each step.
    for (const std::string& probe : probes == 0 ? names : drawn) {
      std::string up = probe;
      for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // -2 is neither a position nor -1, so a lookup that never writes it fails the check.
      int position = -2;
      TMyFile* found = list.FindByName(probe, &position);
      ASSERT_EQ(found, FirstByName(list, up)) << "step " << step << " name '" << probe << "'";
      ASSERT_EQ(position, found ? list.IndexOf(found) : -1);
      for (bool deleted : {false, true})
        ASSERT_EQ(list.FindLink(probe, deleted), FirstLink(list, up, deleted))
            << "step " << step << " link '" << probe << "'";
    }
  }
}

TEST(TMyFileListTest, IndexAgreesWithALinearScanThroughEveryChange) {
  // The pool mixes case variants, an empty name and backslash paths.
  CheckIndexThroughRandomChanges({"a", "A", "b", "B.txt", "b.TXT", "", "c\\d", "C\\D"}, 4000,
                                 20240611);
}

// Enough names for the index to grow several times and to remove names from
// the middle of long runs of colliding slots.
TEST(TMyFileListTest, IndexAgreesWithALinearScanOverManyNames) {
  std::vector<std::string> names;
  // 300 names, each with an upper-case twin that falls on the same index key.
  for (int i = 0; i < 150; ++i) {
    names.push_back("dir\\f" + std::to_string(i));
    names.push_back("DIR\\F" + std::to_string(i));
  }
  // 24 probes a step keep the run short with this many names.
  CheckIndexThroughRandomChanges(names, 3000, 7, 24);
}

TEST(TMyFileListTest, SortIsOrdinalOnUpperCaseNames) {
  TMyContaner c;
  // Ordinal on upper case: '.' comes before '\', 'Z' before '_', and the multi-byte name sorts
  // last because bytes compare as unsigned.
  for (const char* name : {"b.txt", "B.txt", "_x", "a.txt", "Z", "\xC3\xA4", "a\\b"})
    c.Files.Add()->SetName(name);
  TMyFile* firstB = c.Files[0];
  // SortFiles sorts the container's entries by name.
  c.SortFiles();
  std::vector<std::string> order;
  for (const auto& e : c.Files) order.push_back(e->Name());
  EXPECT_EQ(order,
            (std::vector<std::string>{"a.txt", "a\\b", "b.txt", "B.txt", "Z", "_x", "\xC3\xA4"}));
  // B.txt and b.txt share an upper-case name, so the first added stays first and is the one found.
  EXPECT_EQ(c.Files.FindByName("B.TXT"), firstB) << "equal names keep their order";
}

// Copying a whole list at once, or moving its entries over, gives what
// copying it entry by entry gives, names repeated (in either list, in any
// case), empty or not; the new entries are found by name afterwards like any
// entry. A moved entry is left as a copy would be (no rename link, no
// content block), and the source keeps, in order and found by name, the
// entries whose names the list already held.
TEST(TMyFileListTest, AddCopiesAndMoveEntriesUnlessPresentMatchCopyingOneByOne) {
  std::mt19937 random(5);
  const std::vector<std::string> pool = {"a", "A", "b", "c\\d", "C\\D", "e", ""};
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TMyContaner source, moveSource, bulk, moved, single;
    // Up to 5 source entries and up to 3 target entries, names drawn with repeats from a small
    // pool.
    const int sourceCount = static_cast<int>(random() % 6);
    for (int i = 0; i < sourceCount; ++i) {
      const std::string& name = pool[random() % pool.size()];
      for (TMyContaner* c : {&source, &moveSource}) {
        TMyFile* entry = c->Files.Add();
        entry->SetName(name);
        entry->Version = i + 1;
        entry->IsLink = true;
        entry->LinkName = "elsewhere";
        entry->Compressed = true;
        // Link, compressed flag and offset are set so a copy or move can be seen to clear them.
        entry->ContentOffset = 40 + i;
      }
    }
    const int targetCount = static_cast<int>(random() % 4);
    for (int i = 0; i < targetCount; ++i) {
      const std::string& name = pool[random() % pool.size()];
      for (TMyContaner* c : {&bulk, &moved, &single}) {
        TMyFile* entry = c->Files.Add();
        entry->SetName(name);
        entry->IsLink = random() % 2 == 0;
      }
    }
    // The callback is applied to each entry added, so added entries carry ckUnchanged and the
    // original ones ckNone.
    const auto unchanged = [](TMyFile& entry) { entry.ChangeKind = ckUnchanged; };
    // Both bulk calls are expected to return the count the target held before.
    EXPECT_EQ(bulk.Files.AddCopiesUnlessPresent(source.Files, unchanged), targetCount);
    EXPECT_EQ(moved.Files.MoveEntriesUnlessPresent(moveSource.Files, unchanged), targetCount);
    // The one-by-one reference the bulk calls must match.
    for (const auto& entry : source.Files) single.Files.AddCopyUnlessPresent(*entry);
    for (TMyContaner* c : {&bulk, &moved}) {
      ASSERT_EQ(c->Files.Count(), single.Files.Count());
      for (int i = 0; i < c->Files.Count(); ++i) {
        const TMyFile& entry = *c->Files[i];
        EXPECT_EQ(entry.Name(), single.Files[i]->Name());
        EXPECT_EQ(entry.Version, single.Files[i]->Version);
        // Positions below targetCount hold the original entries; the rest were added.
        EXPECT_EQ(entry.ChangeKind, i < targetCount ? ckNone : ckUnchanged);
        if (i < targetCount) continue;
        EXPECT_FALSE(entry.IsLink);
        EXPECT_EQ(entry.LinkName, "");
        EXPECT_FALSE(entry.Compressed);
        EXPECT_EQ(entry.ContentOffset, 0);
      }
    }
    // What did not move stays in the source, in order, found by name: the
    // entries whose names the list held by then, or all of them when the
    // source repeats a name that is not empty (then copies are made).
    std::set<std::string> held, sourceNames;
    for (int i = 0; i < targetCount; ++i) held.insert(single.Files[i]->UpperName());
    // A repeated non-empty name in the source means nothing is moved.
    bool repeats = false;
    for (const auto& entry : source.Files)
      repeats =
          repeats || (!entry->Name().empty() && !sourceNames.insert(entry->UpperName()).second);
    std::vector<std::string> stayed;
    // held.insert fails when the name is already in the target or an earlier source entry took it,
    // so that entry stays.
    for (const auto& entry : source.Files)
      if (repeats || !held.insert(entry->UpperName()).second) stayed.push_back(entry->Name());
    std::vector<std::string> left;
    for (const auto& entry : moveSource.Files) left.push_back(entry->Name());
    EXPECT_EQ(left, stayed);
    for (const std::string& name : pool)
      EXPECT_EQ(moveSource.Files.FindByName(name),
                FirstByName(moveSource.Files, UpperCaseAscii(name)));
    for (TMyContaner* c : {&bulk, &moved})
      for (const std::string& name : pool) {
        TMyFile* found = c->Files.FindByName(name);
        EXPECT_EQ(found, FirstByName(c->Files, UpperCaseAscii(name)));
        // The index counts every entry of a name: a link after the first is found.
        TMyFile* link = nullptr;
        for (const auto& entry : c->Files)
          if (link == nullptr && entry->IsLink && !entry->Deleted &&
              entry->UpperName() == UpperCaseAscii(name))
            link = entry.get();
        EXPECT_EQ(c->Files.FindLink(name, false), link);
        // The entry is found or added as name + "x" and renamed at once, so the index must follow
        // the rename.
        c->Files.FindOrAdd(name + "x")->SetName(name);  // renamed while indexed
        EXPECT_EQ(c->Files.FindByName(name), FirstByName(c->Files, UpperCaseAscii(name)));
      }
  }
}

// Lists shaped like the ones the store sorts (a few changed entries before a
// long sorted run, wholly sorted, reversed, shuffled with repeated names)
// end in the order of a stable sort by upper-case name.
TEST(TMyFileListTest, SortAgreesWithAStableSortOfTheUpperCaseNames) {
  std::mt19937 random(11);
  std::vector<std::string> pool;
  // 60 names over 40 numbers, every third with "F", so equal upper-case names repeat.
  for (int i = 0; i < 60; ++i) pool.push_back((i % 3 ? "f" : "F") + std::to_string(i % 40));
  pool.push_back("");
  std::vector<std::string> sorted = pool;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> shuffled = pool;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
  std::vector<std::string> changedThenSorted = {"zz", "a", "f7"};
  changedThenSorted.insert(changedThenSorted.end(), sorted.begin(), sorted.end());
  std::vector<std::string> repeatedThenSorted = {"f1", "zz", "F1", ""};
  repeatedThenSorted.insert(repeatedThenSorted.end(), sorted.begin(), sorted.end());
  std::vector<std::string> sortedThenChanged = sorted;
  sortedThenChanged.push_back("b");
  // The empty list and a single entry are cases too.
  for (const auto& names :
       {sorted, shuffled, reversed, changedThenSorted, repeatedThenSorted, sortedThenChanged,
        std::vector<std::string>{}, std::vector<std::string>{"x"}}) {
    TMyContaner c;
    std::vector<TMyFile*> want;
    for (const std::string& name : names) {
      TMyFile* entry = c.Files.Add();
      entry->SetName(name);
      want.push_back(entry);
    }
    // The reference is a stable sort of the same pointers, so equal names keep their order of
    // addition.
    std::stable_sort(want.begin(), want.end(), [](const TMyFile* a, const TMyFile* b) {
      return a->UpperName() < b->UpperName();
    });
    c.SortFiles();
    ASSERT_EQ(c.Files.Count(), static_cast<int>(want.size()));
    for (int i = 0; i < c.Files.Count(); ++i) {
      ASSERT_EQ(c.Files[i], want[static_cast<size_t>(i)]) << "position " << i;
      ASSERT_EQ(c.Files.IndexOf(c.Files[i]), i);
    }
    for (const std::string& name : names)
      EXPECT_EQ(c.Files.FindByName(name), FirstByName(c.Files, UpperCaseAscii(name))) << name;
  }
}

TEST(TMyFileTest, AssignCopiesTheEntryButNotItsLinkOrBytes) {
  TMyContaner c;
  FillSmallRevision(c);
  TMyFile* from = c.Files[1];
  // Memory-only flags set on the source show which of them a copy takes.
  from->Seen = true;
  from->Untouched = false;
  from->Compressed = true;
  from->OffsetSlotPos = 5;
  from->ContentOffset = 6;
  TMyContaner other;
  TMyFile* to = other.Files.AddCopy(*from);
  EXPECT_EQ(to->Name(), "d\\b.txt");
  EXPECT_EQ(other.Files.FindByName("D\\B.TXT"), to);
  EXPECT_EQ(to->Version, 4);
  EXPECT_EQ(to->DataRevision, 1);
  EXPECT_TRUE(to->Deleted);
  EXPECT_TRUE(to->Seen);
  EXPECT_FALSE(to->Untouched);
  EXPECT_EQ(to->ChangeKind, ckUnchanged);
  // The copy is not a link and has no compressed flag, offsets or content, whatever the source
  // held.
  EXPECT_FALSE(to->IsLink);
  EXPECT_EQ(to->LinkName, "");
  EXPECT_FALSE(to->Compressed);
  EXPECT_EQ(to->OffsetSlotPos, 0);
  EXPECT_EQ(to->ContentOffset, 0);
  EXPECT_EQ(to->Content.Size(), 0);

  try {
    // Assigning a container to an entry throws with a message naming both types.
    to->Assign(c);
    FAIL() << "a container was assigned to an entry";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TMyContaner to a TMyFile");
  }
}

TEST(TMyContanerTest, AssignCopiesEntriesWithContentButNoHeader) {
  TMyContaner from;
  FillSmallRevision(from);
  TMyContaner to;
  to.Number = 9;
  to.Files.Add()->SetName("old");
  // Assign replaces the entries with copies of the source's, content included, and keeps the
  // header fields of the target.
  to.Assign(from);
  EXPECT_EQ(to.Number, 9);
  EXPECT_EQ(to.Author, "");
  ASSERT_EQ(to.Files.Count(), 2);
  // The entry held before Assign is gone from the index too.
  EXPECT_EQ(to.Files.FindByName("old"), nullptr);
  EXPECT_EQ(Text(to.Files[0]->Content), "xyz");
  EXPECT_EQ(to.Files[1]->Owner(), &to.Files);
  // The reverse type mix throws as well.
  EXPECT_THROW(to.Assign(*from.Files[0]), Exception);
}

}  // namespace
}  // namespace pellmor
