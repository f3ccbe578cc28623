/*
 * Counts the blob entries of one tree at any depth and adds up their sizes, read from object
 * headers so that no blob content is loaded. A pre-order libgit2 walk calls a capture-less
 * callback with a shared TWalk state; the optional path filter runs inside it, and anything it
 * throws is stored and rethrown after the walk. Lookup, header and walk failures become one
 * message naming the tree.
 */
#include "git/TreeSize.h"

#include <exception>
#include <memory>

#include "foundation/Exception.h"
#include "git/uGitLibrary.h"

namespace pellmor {

TTreeSize TreeSize(git_repository* repository, const git_oid& id,
                   const std::function<bool(const std::string&)>& counted) {
  // Cleared first so that GitErrorText reports this call's failure, not a stale message.
  git_error_clear();
  const auto fail = [&](int result) {
    return Exception(Format("Cannot read tree %s. %s", OidToText(id, GIT_OID_HEXSZ).c_str(),
                            GitErrorText(result).c_str()));
  };
  git_odb* raw_odb = nullptr;
  int result = git_repository_odb(&raw_odb, repository);
  const std::unique_ptr<git_odb, decltype(&git_odb_free)> odb(raw_odb, git_odb_free);
  if (result != 0) throw fail(result);
  git_tree* raw_tree = nullptr;
  result = git_tree_lookup(&raw_tree, repository, &id);
  const TGitTree tree(raw_tree);
  if (result != 0) throw fail(result);
  struct TWalk {
    git_odb* Odb;
    const std::function<bool(const std::string&)>* Counted;
    TTreeSize Size;
    int Result = 0;
    std::exception_ptr Failure;  // raised by Counted, which must not pass through libgit2
  } walk{odb.get(), counted ? &counted : nullptr, {}, 0, {}};
  const auto visit = [](const char* root, const git_tree_entry* entry, void* payload) -> int {
    auto* state = static_cast<TWalk*>(payload);
    const git_object_t type = git_tree_entry_type(entry);
    if (type != GIT_OBJECT_BLOB) return 0;  // folders are walked; submodules count nothing
    if (state->Counted != nullptr) {
      try {
        // root is the folder path ending in '/', empty at the top, so "src/" + "a.c" gives
        // "src/a.c".
        if (!(*state->Counted)(std::string(root) + git_tree_entry_name(entry))) return 0;
      } catch (...) {
        state->Failure = std::current_exception();
        return -1;
      }
    }
    size_t size = 0;
    git_object_t kind = GIT_OBJECT_INVALID;
    state->Result = git_odb_read_header(&size, &kind, state->Odb, git_tree_entry_id(entry));
    if (state->Result != 0) return -1;
    ++state->Size.Files;
    state->Size.Bytes += static_cast<int64_t>(size);
    return 0;
  };
  result = git_tree_walk(tree.get(), GIT_TREEWALK_PRE, visit, &walk);
  if (walk.Failure) std::rethrow_exception(walk.Failure);
  // A failed header read's own code is preferred over the walk's result.
  if (result != 0) throw fail(walk.Result != 0 ? walk.Result : result);
  return walk.Size;
}

}  // namespace pellmor
