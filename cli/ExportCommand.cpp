#include "cli/ExportCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/FastImportStream.h"
#include "cli/NameForms.h"
#include "cli/ProgressBar.h"
#include "cli/ReadingArguments.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "foundation/SteadyClock.h"
#include "foundation/uMyHash.h"
#include "git/RefName.h"
#include "store/CheckoutNames.h"
#include "store/QuarvReader.h"
#include "store/uMyFS.h"

namespace pellmor {

namespace {

// The message as the commit held it. The conversion ends every line of a
// commit's message in CR LF (RevisionComment): the CR before each LF goes,
// a CR of the commit's own stays.
std::string CommitMessage(const std::string& comment) {
  std::string message;
  message.reserve(comment.size());
  for (size_t i = 0; i < comment.size(); ++i)
    if (comment[i] != '\r' || i + 1 == comment.size() || comment[i + 1] != '\n')
      message += comment[i];
  return message;
}

// A content up to this size is held while it is read and written once its
// digest held: a data block states its length first, which no record keeps.
// A larger one is read twice, to count and check its bytes and then to write
// them, so that no content is held whole beyond this, whatever its block
// claims to expand to.
constexpr int64_t kHeldContent = int64_t{64} << 20;

// Appends bytes to a content held in pieces of at most kPiece bytes: a large
// one is held once, never copied into a larger buffer as it grows.
void AppendPieces(std::vector<std::string>& pieces, const uint8_t* bytes, size_t count) {
  constexpr size_t kPiece = size_t{1} << 20;
  while (count > 0) {
    if (pieces.empty() || pieces.back().size() == kPiece) {
      pieces.emplace_back();
      if (pieces.size() > 1) pieces.back().reserve(kPiece);
    }
    std::string& piece = pieces.back();
    const size_t taken = std::min(count, kPiece - piece.size());
    piece.append(reinterpret_cast<const char*>(bytes), taken);
    bytes += taken;
    count -= taken;
  }
}

TGitFileMode ModeOf(const TMyFile& entry) {
  if ((entry.Attributes & kAttrReparsePoint) != 0) return TGitFileMode::Symlink;
  if ((entry.Attributes & kAttrArchive) != 0) return TGitFileMode::Executable;
  return TGitFileMode::Regular;
}

// The revision's time in seconds since 1970; a time before then, which a
// commit cannot hold, as 1970 itself, with a warning.
int64_t CommitSeconds(const TMyContaner& revision, std::ostream& messages) {
  const int64_t seconds = FileTimeToUnixTime(revision.Date).Seconds;
  if (seconds >= 0) return seconds;
  messages << Format(
      "Warning: revision %d is dated before 1970, which a Git commit cannot hold: its commit "
      "is dated 1970-01-01T00:00:00Z.\n",
      revision.Number);
  return 0;
}

// A file of an exported commit's tree.
struct TTreeFile {
  TGitFileMode Mode;
  uint64_t Mark;
  bool operator==(const TTreeFile&) const = default;
};
// The tree of an exported commit, by Git path.
using TTree = std::unordered_map<std::string, TTreeFile>;

// The export of one store: the contents written so far, by digest, each
// under its mark, so that each goes into the stream once; and the tree of the
// commit written last, which the next one changes.
class TExport {
 public:
  TExport(const TQuarvReader& reader, TFastImportStream& stream, int32_t newest)
      : reader_(reader), stream_(stream), nextMark_(uint64_t(newest) + 1) {}

  // Writes the blobs revision needs that the stream lacks, then its commit:
  // the first of the stream with its whole tree, the others with what
  // differs from the tree before (fast-import takes those in about 20% less
  // time than whole trees, measured on zlib's and libarchive's histories).
  void Write(TMyContaner& revision, const TFastImportCommit& header);
  int64_t Blobs() const { return nextMark_ - firstMark_; }

 private:
  // Writes the blobs of the contents of entries (each once), those larger
  // than kHeldContent in a second read.
  void WriteBlobs(TMyContaner& revision, const std::vector<TMyFile*>& entries);
  // Writes the content of entry, size bytes checked already, as it is read
  // again.
  void WriteLargeBlob(TMyContaner& revision, TMyFile* entry, int64_t size);

  const TQuarvReader& reader_;
  TFastImportStream& stream_;
  std::unordered_map<TContentDigest, uint64_t, TContentDigestHash> marks_;
  TTree tree_;
  bool first_ = true;
  // Commits are marked by their revisions' numbers, contents after the newest.
  uint64_t nextMark_;
  const uint64_t firstMark_ = nextMark_;
};

void TExport::Write(TMyContaner& revision, const TFastImportCommit& header) {
  std::vector<TMyFile*> live;
  std::vector<const TMyFile*> names;
  for (const auto& entry : revision.Files) {
    if (entry->Deleted) continue;
    live.push_back(entry.get());
    names.push_back(entry.get());
  }
  // What a checkout could not write, Git cannot hold either.
  if (const std::vector<TNameProblem> problems = FindUnsafeNames(names); !problems.empty())
    throw Exception(
        Format("Cannot export revision %d: '%s' cannot be a path in Git (%s)", revision.Number,
               ShownName(problems.front().Name).c_str(), problems.front().Reason.c_str()),
        ekDamaged);

  std::vector<TMyFile*> unwritten;
  std::unordered_set<TContentDigest, TContentDigestHash> asked;
  for (TMyFile* entry : live)
    if (!marks_.count(entry->Hash) && asked.insert(entry->Hash).second) unwritten.push_back(entry);
  WriteBlobs(revision, unwritten);

  std::vector<std::pair<std::string, TTreeFile>> files;
  files.reserve(live.size());
  for (const TMyFile* entry : live)
    files.emplace_back(SlashedName(entry->Name()),
                       TTreeFile{ModeOf(*entry), marks_.at(entry->Hash)});
  TTree tree(files.begin(), files.end());
  stream_.BeginCommit(header);
  if (first_) stream_.DeleteAll();
  // Deletions first: a file that became a folder, or the other way round,
  // is removed before what replaces it is written.
  for (const auto& [path, file] : tree_)
    if (!tree.count(path)) stream_.Delete(path);
  for (const auto& [path, file] : files)
    if (const auto before = tree_.find(path); before == tree_.end() || before->second != file)
      stream_.File(file.Mode, file.Mark, path);
  stream_.EndCommit();
  tree_.swap(tree);
  first_ = false;
}

void TExport::WriteBlobs(TMyContaner& revision, const std::vector<TMyFile*>& entries) {
  std::vector<std::string> pieces;
  int64_t size = 0;
  std::vector<std::pair<TMyFile*, int64_t>> large;
  reader_.StreamContents(
      revision, entries,
      [&](const TMyFile&) -> TByteSink {
        pieces.clear();
        size = 0;
        return [&](const uint8_t* bytes, size_t count) {
          size += static_cast<int64_t>(count);
          if (size <= kHeldContent)
            AppendPieces(pieces, bytes, count);
          else if (!pieces.empty())
            std::vector<std::string>().swap(pieces);
        };
      },
      [&](const TMyFile& entry, bool matches) {
        if (!matches) return;
        if (size > kHeldContent) {
          const auto held = std::find(entries.begin(), entries.end(), &entry);
          large.emplace_back(*held, size);
          return;
        }
        stream_.BeginBlob(nextMark_, static_cast<uint64_t>(size));
        for (const std::string& piece : pieces) stream_.BlobBytes(piece.data(), piece.size());
        stream_.EndBlob();
        marks_.emplace(entry.Hash, nextMark_++);
      });
  for (const auto& [entry, bytes] : large) WriteLargeBlob(revision, entry, bytes);
}

void TExport::WriteLargeBlob(TMyContaner& revision, TMyFile* entry, int64_t size) {
  stream_.BeginBlob(nextMark_, static_cast<uint64_t>(size));
  int64_t written = 0;
  const auto differs = [&] {
    return Exception(Format("The bytes of '%s' in revision %d were not the same when read again "
                            "(container '%s')",
                            ShownName(entry->Name()).c_str(), revision.Number,
                            reader_.ContainerFileName(entry->DataRevision).c_str()),
                     ekDamaged);
  };
  reader_.StreamContents(
      revision, {entry},
      [&](const TMyFile&) -> TByteSink {
        return [&](const uint8_t* bytes, size_t count) {
          written += static_cast<int64_t>(count);
          if (written > size) throw differs();
          stream_.BlobBytes(reinterpret_cast<const char*>(bytes), count);
        };
      },
      [&](const TMyFile&, bool) {
        if (written != size) throw differs();
      });
  stream_.EndBlob();
  marks_.emplace(entry->Hash, nextMark_++);
}

// The options' check of a reference name, as CLI11 takes it.
std::string RefNameFault(const std::string& text) {
  if (IsFullRefName(text)) return "";
  return Format("'%s' is not a full reference name Git accepts (refs/heads/NAME)",
                QuoteName(text).c_str());
}

// The columns of the terminal on standard error, or 80 when it says none.
int ErrorTerminalWidth() {
  const int columns = StandardErrorColumns();
  return columns > 0 ? columns : 80;
}

}  // namespace

void RegisterExportCommand(CLI::App& app) {
  auto options = std::make_shared<TExportOptions>();
  CLI::App* command = AddReadingCommand(
      app, "export",
      "Write the revisions of the store in FOLDER, oldest first, as a git fast-import stream "
      "on standard output: one commit per revision, with its author, time, message and files. "
      "To make a Git repository of it: git init NEW && quarv export FOLDER | git -C NEW "
      "fast-import",
      options->Folder);
  AddRevisionOption(*command, "--since", options->Since,
                    "Export only the revisions after REV, the first continuing the branch's "
                    "tip, which an earlier export ended with revision REV");
  command
      ->add_option("--ref", options->Ref,
                   "The branch the commits go on, a full reference name (default "
                   "refs/heads/main)")
      ->type_name("REF")
      ->check(CLI::Validator(RefNameFault, "", "reference name"));
  command->callback([options] {
    std::optional<TProgressBar> bar;
    if (StandardErrorIsTerminal()) bar.emplace(std::cerr, ErrorTerminalWidth());
    const auto start = TSteadyClock::now();
    const TExportSummary summary = RunExport(*options, std::cout, std::cerr, bar ? &*bar : nullptr);
    if (!bar) return;
    std::cerr << Format("Exported %d revision%s (%lld distinct content%s) in %.1f s.\n",
                        summary.Revisions, Plural(summary.Revisions),
                        static_cast<long long>(summary.Blobs), Plural(summary.Blobs),
                        std::chrono::duration<double>(TSteadyClock::now() - start).count());
  });
}

TExportSummary RunExport(const TExportOptions& options, std::ostream& out, std::ostream& messages,
                         TProgressBar* bar) {
  // "feature done" comes first, so that whatever fails after it, fast-import
  // takes nothing.
  TFastImportStream stream(out);
  const TQuarvReader reader(options.Folder);
  reader.RefuseLostHistory();
  // The revision the export goes on from must be there.
  if (options.Since != 0) reader.ReadRevision(options.Since, lpHeader);
  std::vector<int32_t> numbers;
  for (const int32_t number : reader.SortedRevisions())
    if (number > options.Since) numbers.push_back(number);

  TExport exporter(reader, stream, numbers.empty() ? 0 : numbers.back());
  TExportSummary summary;
  const int total = static_cast<int>(numbers.size());
  int32_t previous = options.Since;
  try {
    for (const int32_t number : numbers) {
      const std::unique_ptr<TMyContaner> revision = reader.ReadRevision(number, lpRecords);
      // A revision the history lost between two others would leave the
      // exported history shorter, unseen.
      if (revision->PreviousNumber != previous)
        ThrowDamagedContainer(reader.ContainerFileName(number),
                              Format("its PreviousNumber is %d where the history makes it %d",
                                     revision->PreviousNumber, previous));
      TFastImportCommit header;
      header.Ref = options.Ref;
      header.Mark = static_cast<uint64_t>(number);
      header.Name = revision->Author;
      header.Email = revision->Email;
      header.Seconds = CommitSeconds(*revision, messages);
      header.Message = CommitMessage(revision->Comment);
      if (summary.Revisions == 0 && options.Since != 0) header.From = options.Ref + "^0";
      exporter.Write(*revision, header);
      if (!out) throw Exception("Cannot write to standard output");
      previous = number;
      ++summary.Revisions;
      if (bar != nullptr) bar->Draw(summary.Revisions, total);
    }
  } catch (...) {
    // The error's message goes on a line of its own.
    if (bar != nullptr) bar->End(summary.Revisions, total);
    throw;
  }
  if (bar != nullptr) bar->End(summary.Revisions, total);
  stream.Done();
  summary.Blobs = exporter.Blobs();
  return summary;
}

}  // namespace pellmor
