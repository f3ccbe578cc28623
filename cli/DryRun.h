// `quarv convert --dry-run`: what a run would do, and nothing done. The
// history is walked and the store read as a run would (up to its first
// checkout), and the folder, Git and the store are left untouched: no
// exclude line, no store folder, no lock.
#pragma once

#include <iosfwd>
#include <string>

#include "convert/AuthorMap.h"
#include "git/uGitLibrary.h"

namespace pellmor {

// Writes to out, as text or (json) as one JSON object: the commits of the
// history, those in the store already, those to convert and those tags
// leave out; the authors of the commits to convert, each with its count
// (with a map, given or the store's: whom each is recorded as, and those it
// does not name marked); the files Git does not track that every revision would record; and the
// files and bytes of the newest commit's tree. Raises what planning a run
// raises, and "Git repository is not founded. <reason>" for a folder that
// is not a Git working folder.
// authorsFile: the map given with --authors ("": the store's own, if any);
// fileMapFile: the file map given with --filemap (the same), which decides
// which untracked files and which files of the tree count.
void DryRunConversion(const std::string& pathText, const TWalkStart& start,
                      const std::string& authorsFile, const std::string& fileMapFile, bool json,
                      std::ostream& out);

}  // namespace pellmor
