// The authors map: every line form it takes (comments, blanks, spaces around
// the '=', a later line for the same author), the lines it refuses with
// their number, and the store's copy, which reads back as the same map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/AuthorMap.h"
#include "foundation/Platform.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"

namespace pellmor {
namespace {

TEST(AuthorMapTest, ReadsEveryLineFormAndALaterLineWins) {
  const test::TempDir dir;
  const std::string path = dir / "authors.txt";
  test::WriteFile(path,
                  "# who is who\n"
                  "\n"
                  "Ann <ann@old.example> = Ann Lindqvist <ann@example.org>\n"
                  "  raj <raj@laptop>=Raj Patel <raj@example.org>  \r\n"
                  "Ann <ann@old.example> = Ann L. <ann@example.org>\n"
                  "Nobody <> = Someone <someone@example.org>\n");
  std::vector<std::string> warnings;
  const TAuthorMap map = TAuthorMap::Load(path, &warnings);
  const struct {
    std::string name, email, mappedName, mappedEmail;
    bool named;
  } cases[] = {
      {"Ann", "ann@old.example", "Ann L.", "ann@example.org", true},
      {"raj", "raj@laptop", "Raj Patel", "raj@example.org", true},
      {"Nobody", "", "Someone", "someone@example.org", true},
      {"ann", "ann@old.example", "ann", "ann@old.example", false},  // as Git has it, exactly
      {"Zoe", "zoe@example.org", "Zoe", "zoe@example.org", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map.Names(c.name, c.email), c.named);
    const TAuthorMap::TPerson mapped = map.Apply(c.name, c.email);
    EXPECT_EQ(mapped.Name, c.mappedName);
    EXPECT_EQ(mapped.Email, c.mappedEmail);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{path + ": line 5 maps 'Ann <ann@old.example>' "
                                                      "again (line 3 did too); line 5 holds."});

  // The store's copy is the same map.
  test::WriteFile(dir / ".Quarv/keep", "");
  map.SaveToStore(dir.Path());
  EXPECT_TRUE(TAuthorMap::OfStore(dir.Path()) == map);
  EXPECT_TRUE(TAuthorMap::OfStore(dir / "other/").Empty());
}

TEST(AuthorMapTest, ALineItCannotReadIsNamedWithItsNumber) {
  for (const char* line :
       {"Ann <ann@example.org>", "Ann <ann@example.org> =", "= Ann <ann@example.org>",
        "Ann = Ann Lindqvist <ann@example.org>", "Ann <ann@example.org> = Ann Lindqvist",
        "Ann <a> = B <b> <c>", "Ann <ann@example.org = B <b>"}) {
    SCOPED_TRACE(line);
    const test::TempDir dir;
    const std::string path = dir / "authors.txt";
    test::WriteFile(path, std::string("# first\nA <a> = B <b>\n") + line + "\n");
    EXPECT_EQ(test::ErrorOf([&] { TAuthorMap::Load(path); }),
              "Cannot read the authors map '" + path +
                  "': line 3 is not 'Name <e-mail> = Name <e-mail>'");
  }
}

}  // namespace
}  // namespace pellmor
