#include "foundation/DisplayWidth.h"

#include <algorithm>
#include <span>

#include "foundation/DisplayWidthTables.h"
#include "foundation/Utf8.h"

namespace pellmor {

namespace {

bool InRanges(std::span<const display_width::TCodeRange> ranges, char32_t code) {
  // The first range that does not end before code.
  const auto range =
      std::lower_bound(ranges.begin(), ranges.end(), code,
                       [](const display_width::TCodeRange& r, char32_t c) { return r.Last < c; });
  return range != ranges.end() && range->First <= code;
}

// 0, 1 or 2. A mark that is also wide (U+302A, U+3099) combines.
size_t CodePointWidth(char32_t code) {
  if (InRanges(display_width::kZeroWidth, code)) return 0;
  return InRanges(display_width::kDoubleWidth, code) ? 2 : 1;
}

}  // namespace

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      ++width;
      ++i;
      continue;
    }
    width += CodePointWidth(Utf8CodePoint(text, i, length));
    i += length;
  }
  return width;
}

}  // namespace pellmor
