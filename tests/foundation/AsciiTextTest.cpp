#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/AsciiText.h"

namespace pellmor {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// The order names are sorted in: their upper-case forms byte by byte, each
// byte unsigned, a name before every longer name it begins.
int UpperCaseOrder(const std::string& a, const std::string& b) {
  const std::string x = UpperCaseAscii(a);
  const std::string y = UpperCaseAscii(b);
  const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
  if (c != 0) return Sign(c);
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// Differences on either side of an eight-byte boundary, in letter case only
// or in the bytes, bytes above 0x7f, one name the start of the other.
TEST(CompareNamesAsciiTest, OrdersByTheUpperCaseFormsByteByByte) {
  const struct {
    std::string a, b;
    int want;
  } cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"src/mod00/part0/file", "SRC/MOD00/PART0/FILE", 0},
      {"src/mod00/part0/filea", "SRC/MOD00/PART0/FILEB", -1},
      {"abcdefgh", "abcdefgH", 0},
      {"abcdefgh", "abcdefgi", -1},
      {"abcdefghi", "abcdefgh", 1},
      {"abcdefghijklmnop_", "ABCDEFGHIJKLMNOP", 1},
      {"abcdefghijklmnop_", "abcdefghijklmnopa", 1},   // '_' is above 'A', below 'a'
      {"folder/\xc3\xa9t\xc3\xa9", "folder/zeta", 1},  // 0xc3 above 'Z'
      {"folder/\x7f", "folder/\x80", -1},
      {"same/prefix/", "same/prefix/x", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(Sign(CompareNamesAscii(c.a, c.b)), c.want);
    EXPECT_EQ(Sign(CompareNamesAscii(c.b, c.a)), -c.want);
    EXPECT_EQ(UpperCaseOrder(c.a, c.b), c.want);
  }
}

TEST(CompareNamesAsciiTest, AgreesWithTheUpperCaseFormsOnRandomNames) {
  std::mt19937 random(5);
  const std::string letters = "aAbB/_.z\x80\xff";
  const auto name = [&] {
    std::string text = "src/module/part";
    const int length = static_cast<int>(random() % 20);
    for (int i = 0; i < length; ++i) text += letters[random() % letters.size()];
    return text;
  };
  for (int i = 0; i < 5000; ++i) {
    const std::string a = name();
    const std::string b = random() % 4 == 0 ? UpperCaseAscii(a) : name();
    ASSERT_EQ(Sign(CompareNamesAscii(a, b)), UpperCaseOrder(a, b)) << a << " | " << b;
  }
}

}  // namespace
}  // namespace pellmor
