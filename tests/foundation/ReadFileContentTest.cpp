// ReadFileContent and the other readers of the platform layer: whole files
// however the system delivers them, links read as their target text, and
// the errors that name the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/TextLines.h"
#include "tests/support/Contents.h"
#include "tests/support/ErrorText.h"
#include "tests/support/ScopedFileCalls.h"
#include "tests/support/ShortReadFileCalls.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

using test::BytesOf;
using test::TempDir;

// The cases are an empty file, a file with a NUL inside, one of 3 << 20 = 3,145,728 bytes, and two
// links. The links are expected to read as their target text: "small", and 307 bytes of 300 'x'
// plus "/target".
TEST(ReadFileContentTest, ReadsFilesWholeAndLinksAsTheirTarget) {
  TempDir dir;
  const std::string big(3 << 20, 'b');
  const std::string longTarget = std::string(300, 'x') + "/target";
  test::WriteFile(dir / "empty", "");
  // The explicit length keeps the NUL; built from the literal alone, the string would end after
  // "a".
  test::WriteFile(dir / "small", std::string("a\0b", 3));
  test::WriteFile(dir / "big", big);
  ASSERT_EQ(::symlink("small", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink(longTarget.c_str(), (dir / "long-link").c_str()), 0);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"small", std::string("a\0b", 3)},
               {"big", big},
               {"link", "small"},
               {"long-link", longTarget}};
  TMemoryStream content;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stale bytes and a position of 3 make sure the read replaces the whole stream rather than
    // appending to it or writing from the current position.
    content.Assign("stale", 5);
    content.SetPosition(3);
    ReadFileContent(dir / c.name, content);
    // The strings are compared with == so that a mismatch on the big file prints only its size,
    // not three megabytes.
    EXPECT_TRUE(BytesOf(content) == c.bytes) << content.Size() << " bytes";
    EXPECT_EQ(content.Position(), 0);
  }
}

TEST(ReadFileContentTest, EveryReaderTakesTheWholeFileHoweverTheSystemDealsItOut) {
  // Short reads and interruptions come through the file calls, as every read
  // of the program does: a reader that took a short read for the end would
  // lose the rest of the file (Linux cuts every read at 2,147,479,552 bytes),
  // one that took an interruption for a failure would stop.
  TempDir dir;
  // Each byte depends on its index, with a period of 253, so a lost or repeated 7-byte piece
  // shifts the bytes after it and the comparison fails. 10007 is 7 × 1429 + 4, so the last piece
  // is short.
  std::string bytes(10007, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 253);
  // A CRLF ending, an LF ending and a last line with no line break each have to come out as one
  // line.
  const std::string lines = "one\r\ntwo\nthree";
  test::WriteFile(dir / "file", bytes);
  test::WriteFile(dir / "lines.txt", lines);
  constexpr size_t kPiece = 7;
  const struct {
    const char* reader;
    std::function<std::string()> read;
    std::string expected;
  } cases[] = {
      {"ReadFileContent",
       [&] {
         TMemoryStream content;
         ReadFileContent(dir / "file", content);
         return BytesOf(content);
       },
       bytes},
      {"ReadFileContent up to its limit",
       [&] {
         TMemoryStream content;
         // A limit equal to the file's size is accepted.
         ReadFileContent(dir / "file", content, static_cast<int64_t>(bytes.size()));
         return BytesOf(content);
       },
       bytes},
      {"ReadFileAt",
       [&] {
         std::string part(5000, '-');
         part.resize(ReadFileAt(dir / "file", 100, part.data(), part.size()));
         return part;
       },
       bytes.substr(100, 5000)},
      {"ReadFileAt over the end",
       [&] {
         std::string tail(500, '-');
         // Offset 9807 leaves 200 bytes of the 500 asked for; the returned count trims the tail to
         // those 200.
         tail.resize(ReadFileAt(dir / "file", 9807, tail.data(), tail.size()));
         return tail;
       },
       bytes.substr(9807)},
      {"TFileStream",
       [&] {
         TFileStream file(dir / "file", TFileStream::Mode::OpenRead);
         std::string all(bytes.size(), '-');
         file.ReadBuffer(all.data(), all.size());
         return all;
       },
       bytes},
      {"ReadTextFile",
       [&] {
         std::string joined;
         for (const std::string& line : ReadTextFile(dir / "lines.txt")) joined += line + '|';
         return joined;
       },
       "one|two|three|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    // Fresh calls for each case, so Pieces counts only this reader's reads.
    test::TShortReadFileCalls calls(kPiece);
    std::string got;
    {
      // The calls stay installed only for the read, so the checks below run with the usual calls.
      test::ScopedFileCalls installed(calls);
      got = c.read();
    }
    EXPECT_TRUE(got == c.expected) << got.size() << " bytes of " << c.expected.size();
    // With at most 7 bytes per piece, N bytes need at least N / 7 pieces, e.g. 1429 for the whole
    // file. Fewer means some bytes did not come through the installed calls.
    EXPECT_GE(calls.Pieces(), static_cast<int64_t>(got.size() / kPiece)) << "read past the calls";
  }
}

TEST(ReadFileContentTest, AFileLongerThanTheLimitIsRefusedNamingIt) {
  TempDir dir;
  test::WriteFile(dir / "eleven", "eleven byte");
  test::WriteFile(dir / "empty", "");
  TMemoryStream content;
  // Eleven bytes under a limit of 11 pass; only more than the limit is refused.
  ReadFileContent(dir / "eleven", content, 11);
  EXPECT_EQ(BytesOf(content), "eleven byte");
  // The same stream is reused, so a size of 0 shows the earlier "eleven byte" was replaced.
  ReadFileContent(dir / "empty", content, 0);
  EXPECT_EQ(content.Size(), 0);
  for (const int64_t limit : {10, 0}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(test::ErrorOf([&] { ReadFileContent(dir / "eleven", content, limit); }),
              "Cannot read file \"" + (dir / "eleven") + "\". It holds more than " +
                  std::to_string(limit) + " bytes");
  }
}

TEST(ReadFileContentTest, ErrorsNameTheFile) {
  TempDir dir;
  test::WriteFile(dir / "sub/file", "f");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir / "missing",
       "Cannot open file \"" + (dir / "missing") + "\". No such file or directory"},
      {dir / "sub", "Cannot open file \"" + (dir / "sub") + "\". Is a directory"},
      {dir / "sub/file/x", "Cannot open file \"" + (dir / "sub/file/x") + "\". Not a directory"},
      // Put where the scan saw a file: refused at once, not waited on.
      {dir / "fifo", "Cannot open file \"" + (dir / "fifo") + "\". It is not a regular file"},
  };
  // The FIFO is made here, after the cases were listed, since each case's path is only a string.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  TMemoryStream content;
  for (const auto& c : cases) {
    try {
      ReadFileContent(c.path, content);
      // ADD_FAILURE rather than FAIL, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace pellmor
