/*
 * Turns names and free text into forms a person can read on one line. QuoteName leaves a plain
 * name as it is and otherwise wraps it in double quotes with C escapes. EscapeControls writes each
 * control byte except the tab as octal. Both share the same control-byte test and octal writer.
 */
#include "foundation/ShownText.h"

namespace pellmor {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendOctal(std::string& out, unsigned char c) {
  out += '\\';
  // Each digit takes three bits from the top down, so 0x1B gives \033; even a byte of 255 yields
  // three valid octal digits.
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

}  // namespace

std::string QuoteName(const std::string& name) {
  // A leading quote forces quoting even with no control byte, so the name "a comes out as "\"a".
  bool plain = name.empty() || name.front() != '"';
  for (const unsigned char c : name) plain = plain && !IsControl(c);
  if (plain) return name;
  std::string quoted = "\"";
  for (const unsigned char c : name) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\a':
        quoted += "\\a";
        break;
      case '\b':
        quoted += "\\b";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\v':
        quoted += "\\v";
        break;
      case '\f':
        quoted += "\\f";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        // Control bytes without a letter escape go to octal, such as 0x01 as \001 and 0x7F as
        // \177; bytes of 0x80 and above are copied unchanged.
        if (IsControl(c))
          AppendOctal(quoted, c);
        else
          quoted += static_cast<char>(c);
    }
  }
  return quoted + '"';
}

std::string EscapeControls(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const unsigned char c : text) {
    if (IsControl(c) && c != '\t')
      AppendOctal(shown, c);
    else
      shown += static_cast<char>(c);
  }
  return shown;
}

const char* Plural(int64_t count) { return count == 1 ? "" : "s"; }

}  // namespace pellmor
