// The commands of a git fast-import stream (git-fast-import(1)) as the
// export writes them: `feature done` first, so that fast-import refuses a
// stream that was cut short; blobs under marks; commits and the changes of
// their trees; and `done` at the end. Data blocks carry exact byte
// counts, so any bytes pass.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace pellmor {

// How Git keeps a file of a tree.
enum class TGitFileMode { Regular, Executable, Symlink };

// What a commit says besides its tree.
struct TFastImportCommit {
  std::string Ref;      // the branch, a full reference name: refs/heads/main
  uint64_t Mark = 0;    // the commit's own mark
  std::string Name;     // the author's name, the committer's too
  std::string Email;    // the author's e-mail, the committer's too
  int64_t Seconds = 0;  // the author's and committer's time: since 1970, UTC
  std::string Message;  // the bytes as Git keeps them
  std::string From;     // the commit it continues ("refs/heads/main^0"), or "": the branch's tip
};

class TFastImportStream {
 public:
  // out is borrowed; writes "feature done".
  explicit TFastImportStream(std::ostream& out);

  // Opens the blob of a file's size bytes, under mark: the bytes follow
  // (BlobBytes), exactly size of them, then EndBlob.
  void BeginBlob(uint64_t mark, uint64_t size);
  void BlobBytes(const char* bytes, size_t count);
  void EndBlob();
  // Opens a commit, whose tree starts as the tree of the commit it continues
  // (none for a new branch): its changes follow (DeleteAll, Delete, File),
  // then EndCommit.
  void BeginCommit(const TFastImportCommit& commit);
  // Empties the open commit's tree.
  void DeleteAll();
  // Removes the file (or folder) at path from the open commit's tree.
  void Delete(const std::string& path);
  // Puts the blob under mark at path ('/' between folders, as Git names it)
  // into the open commit's tree. Paths here and in Delete that hold a control
  // byte or start with a double quote are written in double quotes with C
  // escapes (QuoteName), which fast-import reads back to the same bytes.
  void File(TGitFileMode mode, uint64_t mark, const std::string& path);
  void EndCommit();
  // Ends the stream: "done", without which fast-import takes none of it.
  void Done();

 private:
  std::ostream& out_;
};

}  // namespace pellmor
