// Looking an entry up (FileExists, DirectoryExists, ReadEntryInfo): a name
// that is not there is no entry, but a lookup the system cannot answer (an
// I/O error, a folder that may not be searched) is an error naming the
// entry: taken for a missing one, it would have a run start a store afresh
// or record a file as deleted.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/Platform.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/ScopedFileCalls.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

struct Lookup {
  const char* name;
  std::function<bool(const std::string&)> call;
};

const Lookup kLookups[] = {
    {"FileExists", [](const std::string& path) { return FileExists(path); }},
    {"DirectoryExists", [](const std::string& path) { return DirectoryExists(path); }},
    {"ReadEntryInfo",
     [](const std::string& path) {
       TEntryInfo info;
       return ReadEntryInfo(path, info);
     }},
};

TEST(EntryLookupTest, AnEntryIsThereOrNot) {
  const test::TempDir dir;
  test::WriteFile(dir / "file", "x");
  EXPECT_TRUE(FileExists(dir / "file"));
  EXPECT_FALSE(DirectoryExists(dir / "file"));
  EXPECT_TRUE(DirectoryExists(dir.Path()));
  EXPECT_FALSE(FileExists(dir.Path()));
  for (const Lookup& lookup : kLookups) {
    SCOPED_TRACE(lookup.name);
    EXPECT_FALSE(lookup.call(dir / "missing"));
    EXPECT_FALSE(lookup.call(dir / "file/below"));
  }
}

TEST(EntryLookupTest, ALookupTheSystemCannotAnswerIsAnErrorNotAMissingEntry) {
  const test::TempDir dir;
  test::WriteFile(dir / "file", "x");
  const std::string path = dir / "file";
  for (const Lookup& lookup : kLookups) {
    for (const int error : {EIO, EACCES, ENOMEM}) {
      SCOPED_TRACE(std::string(lookup.name) + ", " + std::strerror(error));
      test::TFailingFileCalls calls;
      test::TFailingFileCalls::TRule rule;
      rule.Calls = {test::TFailingFileCalls::TCall::Stat};
      rule.Errno = error;
      calls.Add(rule);
      const test::ScopedFileCalls installed(calls);
      EXPECT_EQ(test::ErrorOf([&] { lookup.call(path); }),
                "Cannot read the entry \"" + path + "\". " + std::strerror(error));
    }
  }
}

}  // namespace
}  // namespace pellmor
