#include <gtest/gtest.h>

#include <string>

#include "foundation/DisplayWidth.h"

namespace pellmor {
namespace {

TEST(DisplayWidthTest, CountsTheColumnsATerminalGivesEachCodePoint) {
  const struct {
    const char* text;
    size_t width;
    const char* what;
  } cases[] = {
      {"", 0, "nothing"},
      {"src/main.c", 10, "ASCII"},
      {"caf\xc3\xa9", 4, "precomposed e acute: two bytes, one column"},
      {"cafe\xcc\x81", 4, "e and a combining acute accent"},
      {"\xe2\x83\x9d", 0, "an enclosing circle (Me)"},
      {"a\xe2\x80\x8b"
       "b",
       2, "a zero width space (Cf)"},
      {"\xc2\xad", 1, "the soft hyphen, which is shown"},
      {"\xe6\xbc\xa2\xe5\xad\x97.txt", 8, "two CJK ideographs"},
      {"\xea\xb0\x80", 2, "a Hangul syllable"},
      {"\xe1\x84\x80\xe1\x85\xa1", 2, "a Hangul leading consonant and the vowel joined to it"},
      {"\xef\xbc\xa1", 2, "a fullwidth A"},
      {"\xef\xbd\xb6", 1, "a halfwidth katakana"},
      {"\xf0\x9f\x98\x80", 2, "an emoji"},
      {"\xe3\x82\x99", 0, "a combining kana voicing mark, wide and a mark"},
      {"\xf0\xa0\x80\x80", 2, "an ideograph beyond the BMP"},
      {"\xce\xa9\xd0\x96", 2, "Greek and Cyrillic letters"},
      {"caf\xe9", 4, "Windows-1252: one column a byte"},
      {"\xe6\xbc", 2, "a sequence cut short"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.what;
}

// The edges of the generated ranges: a lookup that is one off shows here.
TEST(DisplayWidthTest, TheRangesIncludeTheirFirstAndLastCodePoints) {
  const struct {
    const char* text;
    size_t width;
  } cases[] = {
      {"\xe1\x84\x80", 2},      // U+1100, first of the first wide range
      {"\xe1\x85\x9f", 2},      // U+115F, its last
      {"\xe1\x85\xa0", 0},      // U+1160, the first joining vowel
      {"\xcb\xbf", 1},          // U+02FF, before the first mark
      {"\xcc\x80", 0},          // U+0300, the first mark
      {"\xcd\xaf", 0},          // U+036F, the last of that range
      {"\xcd\xb0", 1},          // U+0370, after it
      {"\xf3\xa0\x87\xaf", 0},  // U+E01EF, the last variation selector, the last zero range
      {"\xf3\xa0\x87\xb0", 1},  // U+E01F0, beyond every range
      {"\xf4\x8f\xbf\xbf", 1},  // U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisplayWidth(c.text), c.width) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace pellmor
