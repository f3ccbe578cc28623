// How large a commit's tree is: its files and their bytes, as a dry run of
// a conversion tells the size of what each revision records.
#pragma once

#include <git2.h>

#include <cstdint>
#include <functional>
#include <string>

namespace pellmor {

struct TTreeSize {
  int64_t Files = 0;  // blobs and links, in every folder
  int64_t Bytes = 0;  // their sizes added up
};

// The size of the tree with this id, its objects' sizes read from their
// headers (no blob is read); with counted, only the files (by path, '/'
// between folders) it says yes to. Raises "Cannot read tree <id>. <libgit2
// text>", and what counted raises.
TTreeSize TreeSize(git_repository* repository, const git_oid& tree,
                   const std::function<bool(const std::string&)>& counted = {});

}  // namespace pellmor
