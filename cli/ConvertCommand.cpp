#include "cli/ConvertCommand.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/ConvertProgress.h"
#include "cli/DryRun.h"
#include "cli/StopSignals.h"
#include "convert/StoreFolder.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "git/uGitWorkingFolder.h"

namespace pellmor {

namespace {

struct TConvertOptions {
  std::string Folder;
  bool Force = false;
  TWalkStart Start;
  bool DryRun = false;
  bool Json = false;
};

// The columns of the terminal on standard output, or 80 when it says none.
int TerminalWidth() {
  const int columns = StandardOutputColumns();
  return columns > 0 ? columns : 80;
}

}  // namespace

void RegisterConvertCommand(CLI::App& app) {
  auto options = std::make_shared<TConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert",
      "Convert the Git history of FOLDER into the Quarv store FOLDER/.Quarv: every commit "
      "reachable from HEAD and from no tag, oldest first, one revision each");
  command->add_option("FOLDER", options->Folder, "The working folder of the Git repository")
      ->required();
  command->add_flag("--force", options->Force,
                    "Convert even when tracked files hold uncommitted changes, which the "
                    "checkouts overwrite");
  command->add_flag("--tagged", options->Start.Tagged,
                    "Convert the commits that tags reach too (left out without it)");
  command
      ->add_option("--ref", options->Start.Ref,
                   "Convert the history of REF (a branch, tag, remote-tracking branch or "
                   "commit id) instead of HEAD's; the folder goes back to HEAD at the end. "
                   "Example: quarv convert ~/src/shop --ref origin/release")
      ->type_name("REF");
  CLI::Option* dryRun = command->add_flag(
      "--dry-run", options->DryRun,
      "Print what a run would convert (commits, authors, files Git does not track, size) and "
      "write nothing");
  command->add_flag("--json", options->Json, "With --dry-run: print it as one JSON object")
      ->needs(dryRun);
  command->callback([options] {
    if (options->DryRun) {
      DryRunConversion(options->Folder, options->Start, options->Json, std::cout);
      return;
    }
    // A reader of the output that went away (a pipe closed) must not end the
    // run with the folder at an old commit, nor end the tool before its exit
    // status tells how the run ended: the writes fail instead, as they do on
    // a terminal that hung up, and what they held is lost.
    ::signal(SIGPIPE, SIG_IGN);
    const bool terminal = StandardOutputIsTerminal();
    const TStopSignals signals;
    const TConversionSummary summary = ConvertFolder(
        options->Folder, options->Force, std::cout, terminal, terminal ? TerminalWidth() : 80,
        [] { return TStopSignals::Received() != 0; }, options->Start);
    if (summary.Stopped) throw CLI::RuntimeError(128 + TStopSignals::Received());
  });
}

TConversionSummary ConvertFolder(const std::string& pathText, bool force, std::ostream& out,
                                 bool terminal, int width,
                                 const std::function<bool()>& stopRequested,
                                 const TWalkStart& start) {
  const std::string folder = RepositoryFolder(pathText);
  if (!HasGitFolder(folder)) throw Exception(NoRepositoryText(folder), ekNotFound);
  PrepareStoreFolder(folder);
  TConvertProgress progress(out, folder, terminal, width, force, stopRequested);
  const TConversionSummary summary = RunConversion(folder, progress, start);
  progress.Finish(summary);
  return summary;
}

}  // namespace pellmor
