#include "cli/ConvertCommand.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <set>

#include "cli/ConvertProgress.h"
#include "cli/DryRun.h"
#include "cli/StopSignals.h"
#include "convert/AuthorMap.h"
#include "convert/ConversionPlan.h"
#include "convert/StoreFolder.h"
#include "foundation/Exception.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "git/uGitWorkingFolder.h"
#include "store/QuarvReader.h"

namespace pellmor {

namespace {

struct TConvertOptions {
  std::string Folder;
  bool Force = false;
  TWalkStart Start;
  bool DryRun = false;
  bool Json = false;
  std::string Authors;  // the authors map's file, or ""
  bool KeepUnmapped = false;
};

// The columns of the terminal on standard output, or 80 when it says none.
int TerminalWidth() {
  const int columns = StandardOutputColumns();
  return columns > 0 ? columns : 80;
}

// Makes the store's authors map the one given (a store that holds revisions
// keeps the map it was converted with: another one is refused), and refuses
// a run whose commits have authors the map does not name, listing them,
// unless they are to be kept as they are.
void SettleAuthorsMap(const std::string& folder, const TAuthorChoice& authors,
                      const TWalkStart& start, std::ostream& out) {
  if (!authors.File.empty()) {
    std::vector<std::string> warnings;
    const TAuthorMap given = TAuthorMap::Load(authors.File, &warnings);
    for (const std::string& warning : warnings) out << "Warning: " << warning << '\n';
    const TQuarvReader reader(folder);
    if (reader.Revisions().empty()) {
      given.SaveToStore(folder);
    } else if (!(given == TAuthorMap::OfStore(folder))) {
      throw Exception(Format(
          "The store '%s' was converted with %s: its revisions hold the authors that map gave "
          "them, so a run with the map '%s' is refused. Run without --authors to go on with "
          "the store's own map, or convert into a new store.",
          reader.Layout().Folder().c_str(),
          TAuthorMap::OfStore(folder).Empty() ? "no authors map" : "another authors map",
          authors.File.c_str()));
    }
  }
  // Without a map nothing more is read: the run costs what it costs.
  if (authors.KeepUnmapped || TAuthorMap::OfStore(folder).Empty()) return;
  const TConversionPlan plan(folder, start);
  std::set<std::string> unmapped;
  for (const TPlannedCommit& commit : plan.Commits)
    if (!commit.Converted() && !plan.Authors.Names(commit.Info.AuthorName, commit.Info.AuthorEmail))
      unmapped.insert(PersonText(commit.Info.AuthorName, commit.Info.AuthorEmail));
  if (unmapped.empty()) return;
  std::string list;
  for (const std::string& person : unmapped) list += "  " + EscapeControls(person) + "\n";
  throw Exception(
      Format("%zu author%s of the commits to convert %s not in the authors map, so "
             "nothing is converted:\n%sAdd them to the map, or convert with "
             "--keep-unmapped to record them as they are.",
             unmapped.size(), unmapped.size() == 1 ? "" : "s", unmapped.size() == 1 ? "is" : "are",
             list.c_str()));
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
  command
      ->add_option("--authors", options->Authors,
                   "Record each author as the map in FILE says: one 'Name <e-mail> = New Name "
                   "<new e-mail>' a line, # for comments. The store keeps the map for later "
                   "runs and verify. Example: quarv convert ~/src/shop --authors authors.txt")
      ->type_name("FILE");
  command->add_flag("--keep-unmapped", options->KeepUnmapped,
                    "Keep the authors the map does not name as they are, instead of listing "
                    "them and converting nothing");
  CLI::Option* dryRun = command->add_flag(
      "--dry-run", options->DryRun,
      "Print what a run would convert (commits, authors, files Git does not track, size) and "
      "write nothing");
  command->add_flag("--json", options->Json, "With --dry-run: print it as one JSON object")
      ->needs(dryRun);
  command->callback([options] {
    if (options->DryRun) {
      DryRunConversion(options->Folder, options->Start, options->Authors, options->Json, std::cout);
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
        [] { return TStopSignals::Received() != 0; }, options->Start,
        TAuthorChoice{options->Authors, options->KeepUnmapped});
    if (summary.Stopped) throw CLI::RuntimeError(128 + TStopSignals::Received());
  });
}

TConversionSummary ConvertFolder(const std::string& pathText, bool force, std::ostream& out,
                                 bool terminal, int width,
                                 const std::function<bool()>& stopRequested,
                                 const TWalkStart& start, const TAuthorChoice& authors) {
  const std::string folder = RepositoryFolder(pathText);
  if (!HasGitFolder(folder)) throw Exception(NoRepositoryText(folder), ekNotFound);
  PrepareStoreFolder(folder);
  SettleAuthorsMap(folder, authors, start, out);
  TConvertProgress progress(out, folder, terminal, width, force, stopRequested);
  const TConversionSummary summary = RunConversion(folder, progress, start);
  progress.Finish(summary);
  return summary;
}

}  // namespace pellmor
