/*
 * Checks, decodes and encodes UTF-8 one sequence at a time. Utf8SequenceLength validates the
 * sequence at a position and gives its length. Every other reader steps through the text by that
 * length, either handing each valid sequence to Utf8CodePoint or copying it. AppendUtf8 writes
 * code points back as bytes.
 */
#include "foundation/Utf8.h"

#include <cstdint>

namespace pellmor {

size_t Utf8SequenceLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  // Only the second byte's range depends on the lead. E0 and F0 raise its floor to shut out
  // overlong forms, ED lowers its ceiling to shut out surrogates, and F4 lowers it to stay at or
  // below U+10FFFF.
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 and above start no
    // sequence.
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed instead of being read past the
  // end.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

char32_t Utf8CodePoint(const std::string& text, size_t i, size_t length) {
  // The lead byte keeps 7, 5, 4 or 3 bits; each further byte 6.
  const auto lead = static_cast<uint8_t>(text[i]);
  // For a 3-byte sequence, 0x7F >> 3 keeps the lead's low 4 bits: E2 82 AC gives 0x2, then 0x82,
  // then 0x20AC.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k)
    code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
  return code;
}

bool IsWellFormedUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ToWellFormedUtf8(const std::string& text) {
  if (IsWellFormedUtf8(text)) return text;
  std::string result;
  result.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    // Only the one bad byte is replaced, and the scan resumes at the next byte, so C3 41 becomes
    // U+FFFD followed by A.
    if (length == 0) {
      AppendUtf8(result, 0xFFFD);
      ++i;
    } else {
      result.append(text, i, length);
      i += length;
    }
  }
  return result;
}

bool DecodeUtf8(const std::string& text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    out.push_back(Utf8CodePoint(text, i, length));
    i += length;
  }
  return true;
}

void AppendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace pellmor
