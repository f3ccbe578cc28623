/*
 * Loads and saves the checked-container stamps as text lines of six decimal numbers: a container
 * number, then device, inode, size, modification and change times. Holds answers whether a
 * container's recorded stamp equals a given one. Load parses each line with TakeNumber and skips
 * any it cannot take whole. Save writes the map back in ascending container order through
 * ReplaceFile.
 */
#include "store/CheckedContainers.h"

#include <charconv>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Streams.h"
#include "foundation/TextLines.h"

namespace pellmor {

namespace {

// The longest line: a revision number and five 64-bit numbers, blanks between.
constexpr size_t kLongestLine = 10 + 5 * 20 + 5 + 2;

// Reads the decimal number at text's start into value and moves past it and
// one blank after it; false when none is there.
template <typename Number>
bool TakeNumber(std::string_view& text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no leading blank or plus sign and reports a value out of range for Number as
  // an error, so such a field rejects its line.
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  if (!text.empty()) {
    // Each number must be followed by exactly one blank or the end: "12x" fails, and "12  13"
    // fails when the second blank meets from_chars.
    if (text.front() != ' ') return false;
    text.remove_prefix(1);
  }
  return true;
}

}  // namespace

TCheckedContainers TCheckedContainers::Load(const std::string& path, size_t maxLines) {
  TCheckedContainers checked;
  TEntryInfo info;
  // The file may be at most maxLines longest lines long: with maxLines 1000, at most 1000 * 117 =
  // 117000 bytes.
  if (!ReadEntryInfo(path, info) || info.Type != EntryType::File ||
      static_cast<uint64_t>(info.Stamp.Size) > maxLines * kLongestLine)
    return checked;
  std::vector<std::string> lines;
  try {
    lines = ReadTextFile(path);
  } catch (const Exception&) {
    return checked;
  }
  for (const std::string& line : lines) {
    std::string_view text = line;
    int32_t number = 0;
    TFileStamp stamp;
    // Container numbers below 1 are refused, and the final text.empty() check refuses a seventh
    // field.
    if (!TakeNumber(text, number) || number < 1 || !TakeNumber(text, stamp.Device) ||
        !TakeNumber(text, stamp.Inode) || !TakeNumber(text, stamp.Size) ||
        !TakeNumber(text, stamp.ModifiedNs) || !TakeNumber(text, stamp.ChangedNs) || !text.empty())
      continue;
    // A container number that appears twice keeps the stamp of its later line.
    checked.stamps_[number] = stamp;
  }
  return checked;
}

void TCheckedContainers::Save(const std::string& path) const {
  std::vector<std::string> lines;
  lines.reserve(stamps_.size());
  for (const auto& [number, stamp] : stamps_)
    lines.push_back(
        Format("%d %llu %llu %lld %lld %lld", number, static_cast<unsigned long long>(stamp.Device),
               static_cast<unsigned long long>(stamp.Inode), static_cast<long long>(stamp.Size),
               static_cast<long long>(stamp.ModifiedNs), static_cast<long long>(stamp.ChangedNs)));
  ReplaceFile(path, [&](TStream& stream) { WriteTextLines(stream, lines); });
}

bool TCheckedContainers::Holds(int32_t number, const TFileStamp& stamp) const {
  const auto found = stamps_.find(number);
  // A container never set holds no stamp; otherwise every field of the stamp must be equal.
  return found != stamps_.end() && found->second == stamp;
}

void TCheckedContainers::Set(int32_t number, const TFileStamp& stamp) { stamps_[number] = stamp; }

bool StampOf(const std::string& path, TFileStamp& stamp) {
  TEntryInfo info;
  if (!ReadEntryInfo(path, info)) return false;
  stamp = info.Stamp;
  return true;
}

}  // namespace pellmor
