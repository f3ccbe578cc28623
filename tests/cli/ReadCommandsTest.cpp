// quarv log, ls, cat and checkout on a store of three revisions written
// through the store engine: an executable, a symbolic link, a compressed
// file, a modification, a deletion and a rename; their output held against
// what each revision holds, JSON parsed back, and the errors for revisions,
// files and containers that are not there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "cli/CatCommand.h"
#include "cli/CheckoutCommand.h"
#include "cli/LogCommand.h"
#include "cli/LsCommand.h"
#include "foundation/DisplayWidth.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "store/uMyFS.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FolderImage.h"
#include "tests/support/RunProgram.h"
#include "tests/support/StoreWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZone.h"

namespace pellmor {
namespace {

namespace fs = std::filesystem;

// Records a test failure when the text is not valid JSON or not an array, yet still returns the
// array so the caller can go on.
QJsonArray ParseArray(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  EXPECT_TRUE(document.isArray());
  return document.array();
}

// A revision's files as test::FolderImage shows a checkout of them.
std::map<std::string, std::string> TreeImage(const test::SampleTree& tree) {
  // Keys are the names as DiskPath lays them out; a symbolic link shows as "-> " and its target,
  // and any other file as its bytes with "*" added when it has the archive attribute.
  std::map<std::string, std::string> image;
  for (const auto& [name, file] : tree) {
    const std::string path = DiskPath("", name);
    if (file.Attributes & kAttrReparsePoint)
      image[path] = "-> " + file.Bytes;
    else
      image[path] = file.Bytes + ((file.Attributes & kAttrArchive) ? "*" : "");
  }
  return image;
}

class ReadCommandsTest : public ::testing::Test {
 protected:
  // The sample history holds three revisions, which the expected outputs below spell out.
  void SetUp() override { test::RecordSampleHistory(writer_); }

  std::string Log(bool reverse, bool json) {
    std::ostringstream out;
    RunLog({dir_.Path(), reverse, json}, out);
    return out.str();
  }
  // Revision 0 asks for the newest revision.
  std::string Ls(int32_t revision, bool all, bool json) {
    std::ostringstream out;
    RunLs({dir_.Path(), revision, all, json}, out);
    return out.str();
  }
  std::string Cat(int32_t revision, const std::string& name) {
    std::ostringstream out;
    RunCat({dir_.Path(), revision, name}, out);
    return out.str();
  }
  // Returns the number of files written, which the checkout test compares against the size of each
  // revision's tree.
  int Checkout(int32_t revision, const std::string& dest, bool force = false) {
    std::ostringstream out;
    return RunCheckout({dir_.Path(), revision, dest, force}, out);
  }
  // The length of a file's content block in a container, as the file holds it.
  int32_t BlockLength(int number, const std::string& name) const {
    // Loads only the records to find the entry's content offset, then reads the four bytes stored
    // there in host byte order; the name must be present in that container.
    TMyContaner records;
    records.LoadFromFile(Container(number), lpRecords);
    const std::string bytes = test::ReadFile(Container(number));
    int32_t length = -1;
    std::memcpy(&length, bytes.data() + records.Files.FindByName(name)->ContentOffset, 4);
    return length;
  }
  std::string Container(int number) const {
    return dir_ / (".Quarv/Objects/" + std::to_string(number) + ".dat");
  }

  // A zone with summer time, so the November dates below show +01:00.
  const test::ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  test::TempDir dir_;
  // Destination folders for checkouts, kept apart from the store.
  test::TempDir out_;
  test::StoreWriter writer_{dir_.Path()};
};

TEST_F(ReadCommandsTest, LogShowsEachRevisionNewestFirstWithItsCounts) {
  // Each revision's date is one hour after the one before; the blank lines inside a message
  // survive, and each message line is indented by four spaces.
  EXPECT_EQ(Log(false, false),
            "revision 3\n"
            "Date:    2023-11-15T01:13:20+01:00\n"
            "Author:  Ann Author <ann@example.com>\n"
            "Changes: 1 added, 0 modified, 0 deleted, 1 renamed\n"
            "\n"
            "    add and rename\n"
            "\n"
            "revision 2\n"
            "Date:    2023-11-15T00:13:20+01:00\n"
            "Author:  Bo <bo@example.com>\n"
            "Changes: 0 added, 1 modified, 1 deleted, 0 renamed\n"
            "\n"
            "    edit and delete\n"
            "\n"
            "revision 1\n"
            "Date:    2023-11-14T23:13:20+01:00\n"
            "Author:  Ann Author <ann@example.com>\n"
            "Changes: 5 added, 0 modified, 0 deleted, 0 renamed\n"
            "\n"
            "    first\n"
            "\n"
            "    second line\n"
            "\n");
  // With reverse set, the oldest comes first; only the order is checked here.
  const std::string reversed = Log(true, false);
  EXPECT_LT(reversed.find("revision 1\n"), reversed.find("revision 2\n"));
  EXPECT_LT(reversed.find("revision 2\n"), reversed.find("revision 3\n"));
}

TEST_F(ReadCommandsTest, LogJsonParsesBackToTheSameFields) {
  const QJsonArray revisions = ParseArray(Log(false, true));
  ASSERT_EQ(revisions.size(), 3);
  // Newest first, so index 2 is revision 1; in JSON its message keeps its CR LF line ends as
  // stored.
  const QJsonObject first = revisions[2].toObject();
  EXPECT_EQ(first["revision"].toInt(), 1);
  EXPECT_EQ(first["date"].toString(), "2023-11-14T23:13:20+01:00");
  EXPECT_EQ(first["author"].toString(), "Ann Author");
  EXPECT_EQ(first["email"].toString(), "ann@example.com");
  EXPECT_EQ(first["message"].toString(), "first\r\n\r\nsecond line\r\n");
  EXPECT_EQ(first["added"].toInt(), 5);
  const QJsonObject second = revisions[1].toObject();
  EXPECT_EQ(second["modified"].toInt(), 1);
  EXPECT_EQ(second["deleted"].toInt(), 1);
  EXPECT_EQ(revisions[0].toObject()["renamed"].toInt(), 1);
  EXPECT_EQ(ParseArray(Log(true, true))[0].toObject()["revision"].toInt(), 1);
}

TEST_F(ReadCommandsTest, LsListsTheLiveFilesOfTheNewestRevision) {
  // Columns: name, stored size, change kind, version, revision that holds the data, and flags (z
  // compressed, l the link, x the executable, d deleted, r on both sides of the rename, - none).
  // data.bin's size is its compressed block length, read with BlockLength, rather than its 300
  // bytes.
  EXPECT_EQ(Ls(0, false, false),
            "a.txt                 10  unchanged  v2  r2  -\n"
            "c.txt                  4  added      v1  r3  -\n"
            "data.bin      " +
                Format("%10d", BlockLength(1, "data.bin")) +
                "  unchanged  v1  r1  z\n"
                "link                   5  unchanged  v1  r1  l\n"
                "tools/run.sh          18  none       v0  r3  rx  renamed from run.sh\n");
  // Deleted entries are called so, whatever kind their records carry (none
  // for the old side of a rename, unchanged for sub\b.txt).
  const std::string all = Ls(0, true, false);
  EXPECT_NE(all.find("run.sh                 0  deleted    v0  r3  dr  renamed to tools/run.sh\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("sub/b.txt              0  deleted    v0  r2  d\n"), std::string::npos) << all;
  // In revision 1 the file is still live.
  EXPECT_NE(Ls(1, false, false).find("\nsub/b.txt  "), std::string::npos) << "revision 1 holds it";
}

TEST_F(ReadCommandsTest, LsJsonParsesBack) {
  const QJsonArray files = ParseArray(Ls(3, true, true));
  // Seven entries: the five live files of revision 3 and the two deleted ones.
  ASSERT_EQ(files.size(), 7);
  std::map<QString, QJsonObject> byName;
  for (const auto& file : files) byName[file.toObject()["name"].toString()] = file.toObject();
  const QJsonObject data = byName["data.bin"];
  EXPECT_TRUE(data["compressed"].toBool());
  EXPECT_EQ(data["data_revision"].toInt(), 1);
  EXPECT_EQ(data["change_kind"].toString(), "unchanged");
  // stored_size counts the compressed block, which for these 300 bytes is smaller than 300.
  EXPECT_GT(data["stored_size"].toInt(), 0);
  EXPECT_LT(data["stored_size"].toInt(), 300);
  EXPECT_TRUE(byName["link"]["symbolic_link"].toBool());
  EXPECT_EQ(byName["link"]["attributes"].toInt(), 0x400);
  // The renamed file keeps change kind none, links back to its old name and has no renamed_to.
  const QJsonObject moved = byName["tools/run.sh"];
  EXPECT_TRUE(moved["executable"].toBool());
  EXPECT_EQ(moved["renamed_from"].toString(), "run.sh");
  EXPECT_TRUE(moved["renamed_to"].isNull());
  EXPECT_EQ(moved["change_kind"].toString(), "none");
  EXPECT_TRUE(byName["run.sh"]["deleted"].toBool());
  EXPECT_EQ(byName["run.sh"]["change_kind"].toString(), "deleted");
  EXPECT_EQ(byName["run.sh"]["renamed_to"].toString(), "tools/run.sh");
  EXPECT_TRUE(byName["sub/b.txt"]["deleted"].toBool());
  EXPECT_EQ(byName["sub/b.txt"]["change_kind"].toString(), "deleted");
  EXPECT_EQ(byName["a.txt"]["version"].toInt(), 2);
}

// A name's letters of two or three bytes take one column, an ideograph two:
// the columns after the names line up on a terminal whatever the names hold.
TEST_F(ReadCommandsTest, LsLinesUpItsColumnsByTheColumnsNamesTakeOnATerminal) {
  // Four ideographs of two columns each, a slash and ".txt" make 13 columns, the widest name here;
  // the stored name below uses a backslash and is listed with a slash.
  const std::string wide = "\xe8\xb3\x87\xe6\x96\x99/\xe6\xbc\xa2\xe5\xad\x97.txt";  // 13 columns
  // The other three names take 8, 7 and 8 columns: the combining accent takes no column, and the
  // lone 0xE9 byte takes one.
  writer_.Record({.Written = {{"caf\xc3\xa9.txt", {"x"}},  // precomposed e acute
                              {"cafe\xcc\x81.md", {"x"}},  // e and a combining accent
                              {"\xe8\xb3\x87\xe6\x96\x99\\\xe6\xbc\xa2\xe5\xad\x97.txt", {"x"}},
                              {"caf\xe9.ini", {"x"}}}});  // Windows-1252: a byte a column
  const std::string listing = Ls(4, false, false);
  std::istringstream lines(listing);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // The name, then two spaces and the size right-aligned in 10 columns.
    EXPECT_EQ(DisplayWidth(line.substr(0, line.find("  v"))), 13u + 2 + 10 + 2 + 9) << line;
  }
  // Nine lines: revision 3's five live files and the four added here.
  EXPECT_EQ(count, 9) << listing;
  EXPECT_NE(listing.find("\n" + wide + "           1  added      v1  r4  -\n"), std::string::npos)
      << listing;
}

TEST_F(ReadCommandsTest, CatWritesTheBytesAFileHadInThatRevision) {
  // Names are matched regardless of case and with a backslash as separator; a link's bytes are its
  // target text.
  const struct {
    int32_t revision;
    std::string name;
    std::string bytes;
  } cases[] = {
      {1, "a.txt", "alpha\n"},
      {2, "A.TXT", "alpha two\n"},
      {3, "data.bin", test::PatternBytes(300)},  // carried: fetched from revision 1, decompressed
      {1, "sub/b.txt", "bee\n"},
      {3, "tools\\run.sh", "#!/bin/sh\necho hi\n"},
      {3, "link", "a.txt"},
  };
  // Every case must give the exact bytes; data.bin is unchanged in revision 3, so its bytes come
  // from revision 1's container and are inflated.
  for (const auto& c : cases) EXPECT_EQ(Cat(c.revision, c.name), c.bytes) << c.name;
}

TEST_F(ReadCommandsTest, OutputTheToolCannotWriteFailsTheCommand) {
  // Standard output on a full disk: the tool says so, instead of ending as
  // if everything had been written.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The store path is single-quoted for the shell.
  const std::string folder = " '" + dir_.Path() + "'";
  for (const std::string& command :
       {"log" + folder, "ls" + folder, "cat" + folder + " 3 data.bin", "verify" + folder}) {
    SCOPED_TRACE(command);
    std::string out, err;
    // sh does the redirection, so the program's own standard output is /dev/full.
    const int status =
        test::RunProgram({"sh", "-c", test::BuiltProgram("quarv") + " " + command + " > /dev/full"},
                         "/", {}, out, err);
    EXPECT_EQ(status, 1);
    // Exit status 1 and this single line is all that stderr holds.
    EXPECT_EQ(err, "Cannot write to standard output\n");
  }
}

TEST_F(ReadCommandsTest, CatAndLsReportWhatIsNotThere) {
  const struct {
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {[&] { Cat(9, "a.txt"); }, "Revision 9 does not exist in the store '" + dir_.Path() + "'"},
      {[&] { Ls(4, false, false); },
       "Revision 4 does not exist in the store '" + dir_.Path() + "'"},
      {[&] { Cat(1, "nope.txt"); }, "No file 'nope.txt' in revision 1"},
      {[&] { Cat(2, "sub\\b.txt"); }, "File 'sub/b.txt' is deleted in revision 2"},
      {[&] {
         // The folder does not exist, so the error comes before anything is written to std::cout.
         RunLs({out_ / "nothing", 0, false, false}, std::cout);
       },
       "No Quarv store in '" + out_ / "nothing/'"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::ErrorOf(c.action), c.message);
}

TEST_F(ReadCommandsTest, DamagedOrMissingContainersGiveErrorsNamingTheFile) {
  // Cut revision 2 in the middle of its entry records.
  fs::resize_file(Container(2), 120);
  for (const auto& action :
       std::vector<std::function<void()>>{[&] { Ls(2, false, false); }, [&] { Cat(2, "a.txt"); },
                                          [&] { Cat(3, "a.txt"); }, [&] { Log(false, false); }}) {
    const std::string error = test::ErrorOf(action);
    // rfind at position 0 checks that the message starts with this prefix.
    EXPECT_EQ(error.rfind("Container '" + Container(2) + "' is damaged: ", 0), 0u) << error;
  }
  fs::remove(Container(1));
  // data.bin's bytes live only in revision 1's container, so the error must name that file.
  const std::string missing = test::ErrorOf([&] { Cat(3, "data.bin"); });
  EXPECT_NE(missing.find(Container(1)), std::string::npos) << missing;
}

// A history that was lost (deleted or emptied) while the containers stay
// must not read as a store without revisions.
TEST_F(ReadCommandsTest, LogOfALostHistoryWithContainersSaysSo) {
  const std::string history = dir_ / ".Quarv/History.txt";
  const std::string message = "History.txt of the store in '" + dir_.Path() +
                              "' lists no revision, but its Objects folder holds 3 container "
                              "files: the history was lost, or the store's first recording was "
                              "cut short. Run 'quarv verify' to check the store.";
  // An empty History.txt and a missing one must give the same message, since the three containers
  // remain.
  test::WriteFile(history, "");
  EXPECT_EQ(test::ErrorOf([&] { Log(false, false); }), message) << "emptied";
  fs::remove(history);
  EXPECT_EQ(test::ErrorOf([&] { Log(true, true); }), message) << "deleted";
  for (const int number : {1, 2, 3}) fs::remove(Container(number));
  // Once the containers are gone too, the store simply has no revisions and log prints nothing.
  EXPECT_EQ(Log(false, false), "") << "a store without revisions is empty";
}

TEST_F(ReadCommandsTest, CheckoutOfEveryRevisionWritesItsFilesModesLinksAndTimes) {
  for (int revision = 1; revision <= 3; ++revision) {
    // Each revision goes to its own new folder, and its image must match that revision's tree,
    // links and archive marks included.
    const std::string dest = out_ / ("rev" + std::to_string(revision));
    EXPECT_EQ(Checkout(revision, dest), static_cast<int>(writer_.Trees()[revision - 1].size()));
    EXPECT_EQ(test::FolderImage(dest), TreeImage(writer_.Trees()[revision - 1])) << revision;
  }
  struct stat script {};
  // Modification times are restored to the nanosecond: 1500000000 seconds and 250000000
  // nanoseconds.
  ASSERT_EQ(::stat((out_ / "rev3/tools/run.sh").c_str(), &script), 0);
  EXPECT_EQ(script.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(script.st_mtim.tv_nsec, 250000000);
}

TEST_F(ReadCommandsTest, CheckoutIntoAFolderThatIsNotEmptyNeedsForce) {
  const std::string dest = out_ / "dest";
  // A file that revision 1 also holds and one it does not.
  test::WriteFile(dest + "/a.txt", "mine");
  test::WriteFile(dest + "/other.txt", "keep");
  EXPECT_EQ(test::ErrorOf([&] { Checkout(1, dest); }),
            "Folder '" + dest + "' is not empty (--force writes into it)");
  // The refusal comes before anything is written, so the file keeps its own bytes.
  EXPECT_EQ(test::ReadFile(dest + "/a.txt"), "mine");
  Checkout(1, dest, true);
  EXPECT_EQ(test::ReadFile(dest + "/a.txt"), "alpha\n");
  // --force overwrites the store's files but leaves files the revision does not name.
  EXPECT_EQ(test::ReadFile(dest + "/other.txt"), "keep");
}

TEST_F(ReadCommandsTest, ForcedCheckoutNeverFollowsALinkThatTheFolderHeld) {
  const std::string dest = out_ / "dest";
  fs::create_directories(out_ / "elsewhere");
  fs::create_directories(dest);
  // dest/sub is a link to another folder; revision 1 holds sub/b.txt, so following the link would
  // write outside dest.
  fs::create_directory_symlink(out_ / "elsewhere", dest + "/sub");
  const std::string error = test::ErrorOf([&] { Checkout(1, dest, true); });
  EXPECT_NE(error.find("It is a symbolic link"), std::string::npos) << error;
  // Nothing got through the link.
  EXPECT_TRUE(fs::is_empty(out_ / "elsewhere"));
}

TEST_F(ReadCommandsTest, CheckoutRefusesUnsafeNamesBeforeWritingAnything) {
  // A fourth revision as someone might craft it: a link out of the folder and
  // a file written through it, and a name that climbs out.
  writer_.Record({.Written = {{"escape", {"/tmp", kAttrReparsePoint}},
                              {"escape\\owned.txt", {"x"}},
                              {"..\\..\\owned.txt", {"x"}}}});
  const std::string dest = out_ / "dest";
  const std::string error = test::ErrorOf([&] { Checkout(4, dest); });
  // The whole revision is refused, and the error names the '..' entry.
  EXPECT_EQ(error,
            "Refusing to check out revision 4: '..\\..\\owned.txt' cannot be written safely (its "
            "name holds a '..' component)");
  // The names are checked before the destination folder is created.
  EXPECT_FALSE(fs::exists(dest)) << "not even the destination is created";
  EXPECT_FALSE(fs::exists(out_ / "owned.txt"));
}

}  // namespace
}  // namespace pellmor
