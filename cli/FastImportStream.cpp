/*
 * Writes git fast-import commands as text to the borrowed stream, holding no state but that
 * stream, so the caller must keep the order. The constructor emits "feature done" at once, and
 * only Done writes "done": a stream cut off anywhere between them is refused whole. A blob takes
 * three calls (header with mark and byte count, the raw bytes, a closing LF). A commit takes
 * BeginCommit, then its tree changes, then EndCommit.
 */
#include "cli/FastImportStream.h"

#include "foundation/ShownText.h"

namespace pellmor {

namespace {

// Regular breaks out of the switch so that it, and any value outside the three, ends at 100644.
const char* ModeText(TGitFileMode mode) {
  switch (mode) {
    case TGitFileMode::Executable:
      return "100755";
    case TGitFileMode::Symlink:
      return "120000";
    case TGitFileMode::Regular:
      break;
  }
  return "100644";
}

void WriteData(std::ostream& out, const std::string& bytes) {
  out << "data " << bytes.size() << '\n';
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out << '\n';
}

// A name or e-mail without the bytes an ident line of fast-import cannot
// hold ('<', '>', LF and NUL), as Git itself drops them from an identity.
std::string IdentityText(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text)
    if (c != '<' && c != '>' && c != '\n' && c != '\0') kept += c;
  return kept;
}

}  // namespace

TFastImportStream::TFastImportStream(std::ostream& out) : out_(out) { out_ << "feature done\n"; }

void TFastImportStream::BeginBlob(uint64_t mark, uint64_t size) {
  // The count given here must equal the bytes later passed to BlobBytes, or fast-import reads the
  // rest of the stream out of step.
  out_ << "blob\nmark :" << mark << "\ndata " << size << '\n';
}

void TFastImportStream::BlobBytes(const char* bytes, size_t count) {
  out_.write(bytes, static_cast<std::streamsize>(count));
}

void TFastImportStream::EndBlob() { out_ << '\n'; }

void TFastImportStream::BeginCommit(const TFastImportCommit& commit) {
  const std::string name = IdentityText(commit.Name);
  // Example: name "Ann", e-mail "a@x", Seconds 86400 gives "Ann <a@x> 86400 +0000"; an empty name
  // drops the space too, leaving "<a@x> 86400 +0000". The zone is always +0000 because Seconds is
  // UTC.
  const std::string ident = (name.empty() ? "" : name + " ") + "<" + IdentityText(commit.Email) +
                            "> " + std::to_string(commit.Seconds) + " +0000\n";
  out_ << "commit " << commit.Ref << "\nmark :" << commit.Mark << "\nauthor " << ident
       << "committer " << ident;
  WriteData(out_, commit.Message);
  // The from line must follow the message's data block and precede any file change, so it is
  // written here rather than by the caller.
  if (!commit.From.empty()) out_ << "from " << commit.From << '\n';
}

void TFastImportStream::DeleteAll() { out_ << "deleteall\n"; }

void TFastImportStream::Delete(const std::string& path) { out_ << "D " << QuoteName(path) << '\n'; }

void TFastImportStream::File(TGitFileMode mode, uint64_t mark, const std::string& path) {
  out_ << "M " << ModeText(mode) << " :" << mark << ' ' << QuoteName(path) << '\n';
}

void TFastImportStream::EndCommit() { out_ << '\n'; }

void TFastImportStream::Done() { out_ << "done\n"; }

}  // namespace pellmor
