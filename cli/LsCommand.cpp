/*
 * Lists one revision's entries from their records. RunLs picks the revision (0 means the newest),
 * keeps live entries or all of them, and asks the reader for each kept entry's stored size.
 * WriteText or WriteJson then pairs sizes[i] with entries[i]. ChangeKindText and the two attribute
 * tests are shared by both outputs, so text and JSON agree on kind, symbolic-link and executable.
 * Text pads names by display width; JSON gives names slashed and the attributes as a raw number.
 */
#include "cli/LsCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <memory>

#include "cli/JsonWriter.h"
#include "cli/NameForms.h"
#include "cli/ReadingArguments.h"
#include "foundation/DisplayWidth.h"
#include "foundation/Platform.h"
#include "store/QuarvReader.h"
#include "store/uMyFS.h"

namespace pellmor {

namespace {

// A reparse-point attribute marks a symbolic link, the same test the export uses for mode 120000.
bool IsSymlink(const TMyFile& entry) { return (entry.Attributes & kAttrReparsePoint) != 0; }
bool IsExecutable(const TMyFile& entry) {
  // The archive bit means executable only for a non-link, so a link carrying that bit is never
  // flagged x.
  return !IsSymlink(entry) && (entry.Attributes & kAttrArchive) != 0;
}

// d deleted, r one side of a rename, l symbolic link, x executable,
// z stored compressed; "-" for none.
std::string Flags(const TMyFile& entry, const TQuarvReader::TStoredSize& size) {
  // Letters always come in the order d r l x z. Example: a deleted side of a rename stored
  // compressed gives "drz".
  std::string flags;
  if (entry.Deleted) flags += 'd';
  if (entry.IsLink) flags += 'r';
  if (IsSymlink(entry)) flags += 'l';
  if (IsExecutable(entry)) flags += 'x';
  if (size.Compressed) flags += 'z';
  return flags.empty() ? "-" : flags;
}

void WriteText(const std::vector<TMyFile*>& entries,
               const std::vector<TQuarvReader::TStoredSize>& sizes, std::ostream& out) {
  // Names one line each, control bytes escaped, padded to the columns a
  // terminal gives them (a letter of two bytes takes one, an ideograph two).
  std::vector<std::string> names;
  std::vector<size_t> widths;
  // nameWidth is the largest display width, so nameWidth - widths[i] never underflows. Example:
  // names "a" (1) and two ideographs (4) pad "a" with three spaces. An empty list writes nothing.
  size_t nameWidth = 0;
  for (const TMyFile* entry : entries) {
    names.push_back(ShownName(entry->Name()));
    widths.push_back(DisplayWidth(names.back()));
    nameWidth = std::max(nameWidth, widths.back());
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const TMyFile& entry = *entries[i];
    // Size is right-aligned in 10 columns and the kind left-aligned in 9, as wide as "unchanged".
    // std::right and std::left persist on out, so both are set again on each line, and out keeps
    // std::left afterwards.
    out << names[i] << std::string(nameWidth - widths[i], ' ') << "  " << std::right
        << std::setw(10) << sizes[i].Size << "  " << std::left << std::setw(9)
        << ChangeKindText(entry) << "  v" << entry.Version << "  r" << entry.DataRevision << "  "
        << Flags(entry, sizes[i]);
    // The deleted side of a rename names where the file went; the live side names where it came
    // from.
    if (entry.IsLink)
      out << (entry.Deleted ? "  renamed to " : "  renamed from ") << ShownName(entry.LinkName);
    out << '\n';
  }
}

void WriteJson(const std::vector<TMyFile*>& entries,
               const std::vector<TQuarvReader::TStoredSize>& sizes, std::ostream& out) {
  TJsonWriter json(out);
  json.BeginArray();
  for (size_t i = 0; i < entries.size(); ++i) {
    const TMyFile& entry = *entries[i];
    json.BeginObject();
    // In JSON, names are slashed but not quoted; the writer escapes them as JSON needs.
    json.StringMember("name", SlashedName(entry.Name()));
    json.NumberMember("stored_size", sizes[i].Size);
    json.BoolMember("compressed", sizes[i].Compressed);
    json.StringMember("change_kind", ChangeKindText(entry));
    json.NumberMember("version", entry.Version);
    json.NumberMember("data_revision", entry.DataRevision);
    json.BoolMember("deleted", entry.Deleted);
    json.BoolMember("symbolic_link", IsSymlink(entry));
    json.BoolMember("executable", IsExecutable(entry));
    // The attribute word is given as stored, besides the two flags drawn from it.
    json.NumberMember("attributes", entry.Attributes);
    // Both rename keys are always present: at most one holds a name, chosen by which side of the
    // rename the entry is, and the other is null.
    json.Key("renamed_from");
    if (entry.IsLink && !entry.Deleted)
      json.String(SlashedName(entry.LinkName));
    else
      json.Null();
    json.Key("renamed_to");
    if (entry.IsLink && entry.Deleted)
      json.String(SlashedName(entry.LinkName));
    else
      json.Null();
    json.EndObject();
  }
  json.EndArray();
  json.Finish();
}

}  // namespace

std::string ChangeKindText(const TMyFile& entry) {
  // A deleted entry keeps the kind it was staged with (unchanged, or none),
  // which says nothing about the deletion.
  if (entry.Deleted) return "deleted";
  switch (entry.ChangeKind) {
    case ckNone:
      return "none";
    case ckModified:
      return "modified";
    case ckAdded:
      return "added";
    case ckUnchanged:
      return "unchanged";
    default:
      // A value outside the four known kinds is shown as its number, for example "kind 7".
      return "kind " + std::to_string(entry.ChangeKind);
  }
}

void RegisterLsCommand(CLI::App& app) {
  auto options = std::make_shared<TLsOptions>();
  CLI::App* command = AddReadingCommand(
      app, "ls",
      "List the files of revision REV (default: the newest) of the store in FOLDER: name "
      "(with / between folders), stored size, change kind (added, modified, unchanged, "
      "deleted), version (v), data revision (r) and flags (d deleted, r renamed, "
      "l symbolic link, x executable, z compressed)",
      options->Folder);
  AddRevisionArgument(*command, options->Revision);
  command->add_flag("--all", options->All, "Include deleted entries");
  command->add_flag("--json", options->Json,
                    "Print a JSON array for scripts: the same fields, names with / between "
                    "folders too, every other byte as stored");
  command->callback([options] { RunLs(*options, std::cout); });
}

void RunLs(const TLsOptions& options, std::ostream& out) {
  const TQuarvReader reader(options.Folder);
  // A Revision of 0 means the newest revision the store holds.
  const int32_t number = options.Revision != 0 ? options.Revision : reader.Newest();
  const std::unique_ptr<TMyContaner> revision = reader.ReadRevision(number, lpRecords);
  std::vector<TMyFile*> entries;
  for (const auto& entry : revision->Files)
    if (options.All || !entry->Deleted) entries.push_back(entry.get());
  // Both writers index sizes by the same position as entries, so they rely on one size per kept
  // entry in the same order.
  const std::vector<TQuarvReader::TStoredSize> sizes = reader.ReadStoredSizes(*revision, entries);
  if (options.Json)
    WriteJson(entries, sizes, out);
  else
    WriteText(entries, sizes, out);
}

}  // namespace pellmor
