// A commit read from its object's own bytes, as leniently as Git's log reads
// it. libgit2 refuses a whole commit for one person line it cannot parse (an
// author line without "<e-mail>" fails with "malformed e-mail"), and its
// commit walk stops there too; such a commit is read here instead: its tree
// and parents as they stand, and of each person line what can be read.
#pragma once

#include <git2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pellmor {

struct TCommitHeader {
  git_oid Tree{};
  std::vector<git_oid> Parents;
  // Of the first author line: the text before "<e-mail>", trimmed, and the
  // e-mail (up to the time when its ">" is missing); a line without "<"
  // gives the text before its time as the name and no e-mail.
  std::string AuthorName;
  std::string AuthorEmail;
  // The committer's time and zone; the author's when no committer line
  // holds a time.
  int64_t CommitTime = 0;
  int CommitTimeOffset = 0;  // minutes east of UTC
  std::string Encoding;      // the "encoding" header; "" without one
  // The bytes after the blank line that ends the header, without the
  // newlines they start with, up to a NUL (as libgit2 gives a message).
  std::string Message;
};

// Reads the commit object with this id. Raises "Cannot read commit <40-digit
// id>. <reason>" when the repository does not hold it (of kind ekNotFound),
// it is another kind of object, its first line names no tree, a parent line
// names no commit id, or neither person line holds a time.
TCommitHeader ReadCommitHeader(git_repository* repository, const git_oid& id);

}  // namespace pellmor
