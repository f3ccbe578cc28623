// `quarv export FOLDER [--since REV] [--ref REF]`: the revisions of the store,
// oldest first, as a git fast-import stream on standard output, one commit
// per revision on one branch: the revision's author (its committer too), its
// time as the instant it is (UTC), its message as the commit held it, and its
// files (executable ones as mode 100755, symbolic links as 120000, names with
// '/' between folders). On a terminal, standard error shows a progress bar as
// convert's does.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace pellmor {

class TProgressBar;

struct TExportOptions {
  std::string Folder;                   // the working folder that holds .Quarv
  int32_t Since = 0;                    // export the revisions after this one; 0: all
  std::string Ref = "refs/heads/main";  // the branch the commits go on
};

struct TExportSummary {
  int Revisions = 0;  // commits written
  int64_t Blobs = 0;  // distinct contents written
};

// Adds the "export" command to the tool.
void RegisterExportCommand(CLI::App& app);

// Writes the stream to out: "feature done" before anything is read, then
// per revision the blobs of the contents no earlier one of the stream had
// (each checked against its digest before it is written) and, once all are
// read, its commit, marked with the revision's number (`:N`): the first with
// its whole tree (deleteall), each later one with what differs from the one
// before; "done" at the end. With Since, the first commit continues the
// branch's tip (`from REF^0`), which should be the commit of revision Since.
// A store that cannot be read whole raises the reader's error naming the
// file, with nothing more written: the stream has no "done", so fast-import
// takes none of it. Warnings (a time before 1970) go to messages; bar, when
// given, is drawn as revisions are written.
TExportSummary RunExport(const TExportOptions& options, std::ostream& out, std::ostream& messages,
                         TProgressBar* bar);

}  // namespace pellmor
