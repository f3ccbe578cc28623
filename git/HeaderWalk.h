// The commit walk, read from the commits' own headers (ReadCommitHeader)
// rather than by libgit2's revwalk, which cannot walk a history that holds a
// commit it refuses to parse (and leaks memory when it meets one), nor tell
// which object is missing and which commit names it.
#pragma once

#include <git2.h>

#include <vector>

namespace pellmor {

// What a walk found: its commits, and what the hidden starts left out.
struct THeaderWalk {
  std::vector<git_oid> Commits;  // oldest first
  // How many commits reachable from head hidden reaches (left out).
  size_t Hidden = 0;
  // For each of hidden: whether head reaches it.
  std::vector<bool> HiddenReached;
};

// Every commit reachable from head and from none of hidden (commit ids), in
// the order of libgit2's reversed topological walk (oldest first): from
// head, each commit's parents are taken up, last parent first, as soon as
// every child of theirs is taken, and the order is turned round.
// Raises, for the first commit that cannot be read, "HEAD names commit
// <id>. <ReadCommitHeader's error>", or "Commit <id> names parent <id>.
// <ReadCommitHeader's error>" (of its kind).
THeaderWalk WalkCommitHeaders(git_repository* repository, const git_oid& head,
                              const std::vector<git_oid>& hidden);

}  // namespace pellmor
