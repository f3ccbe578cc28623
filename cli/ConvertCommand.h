// `quarv convert FOLDER [options]`: what the window's Prepare and Convert do
// together, without a display. Checks FOLDER for a ".git" folder, makes Git
// ignore the store folder, creates it, and converts every commit of the walk
// that the store does not hold yet (convert/uConversionRun.h). Ctrl-C,
// SIGTERM or a hang-up stop the run at the next commit boundary
// (cli/StopSignals.h); the tool then exits with 128 + the signal's number
// (130, 143, 129). Output that can no longer be written (a terminal hung up,
// a pipe no one reads) is dropped; the run goes on.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "convert/uConversionRun.h"

namespace CLI {
class App;
}

namespace pellmor {

// Adds the "convert" command to the tool.
void RegisterConvertCommand(CLI::App& app);

// The authors map a run is given (--authors FILE, --mailmap, --keep-unmapped).
struct TAuthorChoice {
  std::string File;           // "": none given (the store's own applies)
  bool Mailmap = false;       // add what the repository's .mailmap says
  bool KeepUnmapped = false;  // record authors the map does not name as they are
};

// Runs the command on the folder as typed. Progress goes to out: a live bar
// when terminal is set (width columns), else a line per commit; a summary
// ends it. stopRequested is asked at each commit boundary. start: the
// history to convert (--ref, --tagged). authors: what to add to the map
// the store records authors by (never changing whom a commit already in the
// store was recorded as), and whether authors it does not name are kept
// (else the run is refused, listing them). fileMap: the file map's file
// (--filemap; "": the store's own, if any), kept in the store; a store that
// holds revisions already takes only the map it was converted with. Raises
// the run's errors, and refuses uncommitted changes of tracked files unless
// force is set.
TConversionSummary ConvertFolder(const std::string& pathText, bool force, std::ostream& out,
                                 bool terminal, int width,
                                 const std::function<bool()>& stopRequested,
                                 const TWalkStart& start = {}, const TAuthorChoice& authors = {},
                                 const std::string& fileMap = "");

}  // namespace pellmor
