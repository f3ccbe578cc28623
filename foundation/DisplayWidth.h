// The columns a text takes on a terminal, for lining up output in columns:
// a code point takes one, a combining mark or format character none, an East
// Asian wide or fullwidth one (a CJK ideograph, a fullwidth letter, most
// emoji) two. The ranges come from the Unicode Character Database
// (DisplayWidthTables.h, written by scripts/display-width-tables.py).
#pragma once

#include <cstddef>
#include <string>

namespace pellmor {

// The columns of text, taken as UTF-8: the sum of its code points' widths,
// and 1 for each byte that starts no well-formed sequence (a terminal shows
// one replacement character for it). A control character counts 1: output
// that shows one escapes it first (ShownText.h).
size_t DisplayWidth(const std::string& text);

}  // namespace pellmor
