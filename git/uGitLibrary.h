// Access to the Git repository through libgit2: the once-per-process
// initialisation, the commit walk (oldest first, reachable from HEAD and from
// no tag), reading one commit, and checking a commit's tree out.
//
// Every libgit2 handle is held by an owner that frees it (no leaks on any
// path). Failures that end a command raise Exception with a message naming
// the folder or commit and carrying libgit2's own error text. Nothing here
// uses Qt; the commit listing of the window and the conversion run share it.
#pragma once

#include <git2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pellmor {

class TTreeChecker;

// Initialises libgit2 once per process (thread-safe); later calls return at
// once. libgit2 is linked, so this cannot fail. libgit2 is never shut down:
// its state lives until the process ends.
void LoadGitLibrary();

// libgit2's message for the last failure on this thread, given that
// failure's result code; when libgit2 left none, "libgit2 error <result>".
std::string GitErrorText(int result);

// Owners of libgit2 handles.
struct TGitRepositoryFree {
  void operator()(git_repository* repository) const { git_repository_free(repository); }
};
struct TGitCommitFree {
  void operator()(git_commit* commit) const { git_commit_free(commit); }
};
struct TGitTreeFree {
  void operator()(git_tree* tree) const { git_tree_free(tree); }
};
using TGitRepository = std::unique_ptr<git_repository, TGitRepositoryFree>;
using TGitCommit = std::unique_ptr<git_commit, TGitCommitFree>;
using TGitTree = std::unique_ptr<git_tree, TGitTreeFree>;

// A repository and its commit walk, read whole when it was opened. Owns the
// repository.
class TCommitWalk {
 public:
  TCommitWalk(TGitRepository repository, std::vector<git_oid> commits, size_t hiddenByTags = 0,
              std::string newestHidingTag = "");

  // Writes the next commit id into id and returns true; false at the end of
  // the history.
  bool Next(git_oid& id);

  // Borrowed; valid while this walk lives.
  git_repository* Repository() const { return repository_.get(); }

  // How many commits reachable from the walk's start it leaves out because
  // a tag reaches them, and the tag of the newest of the tagged commits the
  // start reaches ("" when none is left out).
  size_t HiddenByTags() const { return hiddenByTags_; }
  const std::string& NewestHidingTag() const { return newestHidingTag_; }

 private:
  TGitRepository repository_;
  std::vector<git_oid> commits_;
  size_t next_ = 0;
  size_t hiddenByTags_;
  std::string newestHidingTag_;
};

// Where a walk starts and what it leaves out.
struct TWalkStart {
  // A branch, tag, remote-tracking branch or commit id, as git rev-parse
  // takes it, to walk the history of instead of HEAD's ("": HEAD).
  std::string Ref;
  // Walk the commits that tags reach too.
  bool Tagged = false;
};

// Opens the repository at path, passed to libgit2 exactly as given (flags 0,
// no ceiling folders, so a folder inside a working tree finds the repository
// that holds it), and walks it whole: topological order, reversed (parents
// before children, oldest first), from HEAD (or start.Ref), hiding every
// commit that a tag reaches (unless start.Tagged). A HEAD that names no
// commit yet (an unborn branch: an empty repository) gives an empty walk.
//
// The commits are walked from their own headers (WalkCommitHeaders), in
// libgit2's order, so that a commit libgit2 refuses to parse whole (an
// author line without an e-mail) is walked too, and a missing object is
// named with the commit that names it. Every failure ends the walk before it
// yields a commit: raises "Cannot open Git repository "<path>". <libgit2
// text>", or "Cannot walk the commits of Git repository "<path>". <what>"
// for a shallow clone (its history is cut short: "... git fetch
// --unshallow ..."), a HEAD or tag that names an object the repository does
// not hold or that is no commit, a start.Ref that names no commit ("'<ref>'
// names no commit of it ..."), and a commit or parent that cannot be read
// (naming it and the commit that names it).
std::unique_ptr<TCommitWalk> OpenCommitWalk(const std::string& path, const TWalkStart& start = {});

// How many hex digits of an id the program shows as a commit's short id.
inline constexpr int kShortIdLength = 9;

// The first min(n, 40) characters of the id's 40 lowercase hex digits.
std::string OidToText(const git_oid& id, int n);

// Days since 1899-12-30 00:00 with the time of day as fraction, for a Git
// time: seconds since 1970-01-01 00:00 UTC shifted by offset minutes, i.e.
// the wall-clock time of the zone that the offset names. The value carries no zone.
double GitTimeToDateTime(int64_t seconds, int offsetMinutes);

// What the program reads of one commit. The date-time is the committer's
// (wall-clock, in the committer's zone); name and e-mail are the author's.
struct TGitCommitInfo {
  git_oid Id{};
  git_oid Tree{};
  std::string ShortId;       // first 9 hex digits of the id
  std::string Message;       // UTF-8, see DecodeCommitMessage
  double DateTime = 0;       // GitTimeToDateTime of the committer time and zone
  std::string AuthorName;    // as libgit2 returns it
  std::string AuthorEmail;   // as libgit2 returns it
  int64_t CommitTime = 0;    // committer time, seconds since 1970-01-01 00:00 UTC
  int CommitTimeOffset = 0;  // committer zone's offset from UTC, minutes
  // false for a commit libgit2 refuses to parse, read from its header.
  bool Parsed = true;
};

// Reads the commit with exactly this id (all 40 digits must match) through
// libgit2. A commit libgit2 refuses to parse is read from its own header
// (ReadCommitHeader): what its author line holds of a name and an e-mail
// (an author line without "<e-mail>" gives the name alone), the committer's
// time. Raises "Cannot read commit <40-digit id>. <reason>" when the
// repository does not hold it, it is no commit, or its header cannot be read.
TGitCommitInfo ReadCommit(git_repository* repository, const git_oid& id);

// The commit's tree. Raises "Cannot read the tree of commit <short id>.
// <libgit2 text>".
TGitTree LookupTree(git_repository* repository, const TGitCommitInfo& commit);

// How long a checkout waits for another Git process to release the index.
inline constexpr std::chrono::milliseconds kIndexLockWait{10000};

// What a checkout does with Git's index once the folder is written: writes
// it to its file (.git/index); only updates the repository's index in memory,
// which the next checkout through the same repository object takes as its
// baseline (a run of checkouts writes it at its last one: each write costs a
// file and a digest of every entry); or leaves the file as it is and reads
// it again into memory, so that the index stays what another Git process
// last wrote (a commit made beside a run).
enum class IndexWrite { kWrite, kInMemory, kLeaveFile };

// The paths a checkout was to write or remove ('/' between folders).
struct TCheckoutPaths {
  std::vector<std::string> Paths;
  // Every file of the tree was written: the first checkout into the folder,
  // or one whose attribute files differ from the previous commit's.
  bool Whole = false;
};

// Makes the working folder match the commit's tree, overwriting local changes
// (checkout options of version 1, strategy force), and updates the index to
// it (IndexWrite); only files that differ from the index are written. HEAD
// and the branch are left as they are. Returns what it was to write or remove.
// Raises "Cannot check out commit <short id>. <libgit2 text>".
//
// Every checkout passes the tree check first (trees.Check): nothing of a
// tree that could write outside the folder, into ".git" or into the store is
// written.
//
// previous: the commit this function checked out last through the same
// repository object, which nothing has changed since; then only the paths
// whose entries differ between the two trees are looked at and written,
// instead of every file of the folder (nothing at all when the trees are
// equal). Its baseline is then the index as the last checkout left it in
// memory, never the index file read again: another Git process (a "git
// status" beside the run) may have rewritten that file, for another commit.
//
// A checkout writes files under the attribute files (.gitattributes) it finds
// in the folder and the index, and passes over a file whose blob the index
// holds already. So without previous, or when the attribute files differ
// from previous's, every file of the tree is written once more after it,
// under the commit's own attributes, now in place.
//
// Before it, RefuseLinksInTheWay raises its error for a symbolic link on the
// way to a path the checkout writes or removes. Afterwards ConfirmCheckout holds the
// folder against the tree at every path the checkout was to write or remove
// (the differing paths; without previous, every file of the tree and every
// path the index held) and raises its error for a path that is not as the
// commit holds it.
// A file the checkout writes where a file is already is written as a new file
// in its place, never rewritten where it is (a reader of the old one, such as
// a "git status" beside it, keeps what it reads). Another Git process (a "git
// status" of a shell prompt, say) may hold the index lock for a moment: the
// checkout is then tried again until lockWait has passed, and fails with
// "Cannot check out commit <short id>. The Git index is locked: another Git
// process holds '<repository>/.git/index.lock' ...". Each file the checkout
// writes is a crash point (foundation/Platform.h).
TCheckoutPaths CheckoutCommit(git_repository* repository, TTreeChecker& trees,
                              const TGitCommitInfo& commit,
                              const TGitCommitInfo* previous = nullptr,
                              std::chrono::milliseconds lockWait = kIndexLockWait,
                              IndexWrite indexWrite = IndexWrite::kWrite);

// Writes paths ('/' between folders) of the commit that CheckoutCommit
// checked out last into the folder once more, as that checkout wrote them,
// whatever another program did to them since (deleted, rewritten, mode
// changed), and confirms them as CheckoutCommit does. The index stays in
// memory. Raises CheckoutCommit's errors.
void RewritePaths(git_repository* repository, const TGitCommitInfo& commit,
                  const std::vector<std::string>& paths,
                  std::chrono::milliseconds lockWait = kIndexLockWait);

// Waits until no other Git process holds the index lock, at most lockWait;
// then raises "The Git index is locked: another Git process holds
// '<repository>/.git/index.lock' (waited <s> s). When no Git process runs in
// the repository any more, delete that file."
void WaitForIndexUnlocked(git_repository* repository,
                          std::chrono::milliseconds lockWait = kIndexLockWait);

// The path of the repository's index lock file (<git folder>/index.lock).
std::string IndexLockFileName(git_repository* repository);

}  // namespace pellmor
