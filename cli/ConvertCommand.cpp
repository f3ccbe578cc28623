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
#include "foundation/FileCalls.h"
#include "foundation/Platform.h"
#include "foundation/ShownText.h"
#include "git/uGitWorkingFolder.h"
#include "scan/FileMap.h"
#include "store/CommitRecord.h"
#include "store/QuarvReader.h"
#include "store/StoreLayout.h"

namespace pellmor {

namespace {

struct TConvertOptions {
  std::string Folder;
  bool Force = false;
  TWalkStart Start;
  bool DryRun = false;
  bool Json = false;
  std::string Authors;  // the authors map's file, or ""
  bool Mailmap = false;
  bool KeepUnmapped = false;
  std::string FileMap;  // the file map's file, or ""
};

// The columns of the terminal on standard output, or 80 when it says none.
int TerminalWidth() {
  const int columns = StandardOutputColumns();
  return columns > 0 ? columns : 80;
}

// Settles the authors map of the run: the store's own, grown by what is
// given (--authors FILE, --mailmap). What is given may add authors, but not
// change whom an author of a commit already in the store was recorded as.
// A run whose commits have authors the map does not name is refused,
// listing them, unless they are to be kept as they are (--keep-unmapped, or
// --mailmap, which leaves the authors it does not name as they are).
void SettleAuthorsMap(const std::string& folder, const TAuthorChoice& authors,
                      const TWalkStart& start, std::ostream& out) {
  const bool given = !authors.File.empty() || authors.Mailmap;
  // Without a map nothing more is read: the run costs what it costs.
  if (!given && (authors.KeepUnmapped || TAuthorMap::OfStore(folder).Empty())) return;
  const TConversionPlan plan(folder, start);
  TAuthorMap map = plan.Authors;
  if (given) {
    TAuthorMap added;
    if (authors.Mailmap) {
      std::vector<TAuthorMap::TPerson> people;
      for (const TPlannedCommit& commit : plan.Commits)
        people.push_back({commit.Info.AuthorName, commit.Info.AuthorEmail});
      added = TAuthorMap::FromMailmap(plan.Repository(), people);
    }
    if (!authors.File.empty()) {
      std::vector<std::string> warnings;
      added.Merge(TAuthorMap::Load(authors.File, &warnings));
      for (const std::string& warning : warnings) out << "Warning: " << warning << '\n';
    }
    map.Merge(added);
    for (const TPlannedCommit& commit : plan.Commits) {
      if (!commit.Converted()) continue;
      const TAuthorMap::TPerson was =
          plan.Authors.Apply(commit.Info.AuthorName, commit.Info.AuthorEmail);
      const TAuthorMap::TPerson is = map.Apply(commit.Info.AuthorName, commit.Info.AuthorEmail);
      if (was.Name == is.Name && was.Email == is.Email) continue;
      throw Exception(Format(
          "The authors map given would record '%s' as '%s', but the store holds commit %s of "
          "that author as '%s' already, so nothing is converted. A map may add authors, not "
          "change the ones the store holds; convert into a new store to change them.",
          EscapeControls(PersonText(commit.Info.AuthorName, commit.Info.AuthorEmail)).c_str(),
          EscapeControls(PersonText(is.Name, is.Email)).c_str(), commit.Info.ShortId.c_str(),
          EscapeControls(PersonText(was.Name, was.Email)).c_str()));
    }
    if (!(map == plan.Authors)) map.SaveToStore(folder);
  }
  if (map.Empty() || authors.KeepUnmapped || authors.Mailmap) return;
  std::set<std::string> unmapped;
  for (const TPlannedCommit& commit : plan.Commits)
    if (!commit.Converted() && !map.Names(commit.Info.AuthorName, commit.Info.AuthorEmail))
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

// Keeps the file map given (--filemap FILE) in the store, for this run and
// the later ones. A store that holds revisions (or commits recorded as
// unchanged) already was converted with the map it keeps, or with none, and
// takes no other: its revisions would not be what either map makes of the
// history.
void SettleFileMap(const std::string& folder, const std::string& file, std::ostream& out) {
  if (file.empty()) return;
  std::vector<std::string> warnings;
  const TFileMap given = TFileMap::Load(file, &warnings);
  for (const std::string& warning : warnings) out << "Warning: " << warning << '\n';
  const TFileMap kept = TFileMap::OfStore(folder);
  if (given == kept) return;
  const TStoreLayout layout(folder);
  if (!TQuarvReader(folder).Revisions().empty() ||
      !TCommitRecord::Load(layout.CommitRecordFileName()).Lines().empty())
    throw Exception(Format(
        "The store holds commits converted %s, so the file map '%s' is not applied and nothing "
        "is converted: the revisions would not be what either map makes of the history. Convert "
        "into a new store to apply another map.",
        kept.Empty() ? "without a file map" : "with another file map (.Quarv/FileMap.txt)",
        file.c_str()));
  if (given.Empty())
    RemoveFile(layout.FileMapFileName());
  else
    given.SaveToStore(folder);
}

}  // namespace

void RegisterConvertCommand(CLI::App& app) {
  auto options = std::make_shared<TConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert",
      "Convert the Git history of FOLDER into the Quarv store FOLDER/.Quarv: by default every "
      "commit reachable from HEAD and from no tag, oldest first, one revision each");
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
  command->add_flag("--mailmap", options->Mailmap,
                    "Record each author as the repository's own .mailmap names them (authors "
                    "it does not name are kept as they are); the store keeps the result");
  command->add_flag("--keep-unmapped", options->KeepUnmapped,
                    "Keep the authors the map does not name as they are, instead of listing "
                    "them and converting nothing");
  command
      ->add_option("--filemap", options->FileMap,
                   "Record only the files the map in FILE keeps, under its names: 'include "
                   "PATH', 'exclude PATH', 'rename FROM TO' a line (the longest path wins; "
                   "'rename DIR .' moves DIR to the top), # for comments. The store keeps the map "
                   "for later runs and verify. Example: quarv convert ~/src/shop --filemap "
                   "keep-docs.txt")
      ->type_name("FILE");
  CLI::Option* dryRun = command->add_flag(
      "--dry-run", options->DryRun,
      "Print what a run would convert (commits, authors, files Git does not track, size) and "
      "write nothing");
  command->add_flag("--json", options->Json, "With --dry-run: print it as one JSON object")
      ->needs(dryRun);
  command->callback([options] {
    if (options->DryRun) {
      DryRunConversion(options->Folder, options->Start, options->Authors, options->FileMap,
                       options->Json, std::cout);
      return;
    }
    // A reader of the output that went away (a pipe closed) must not end the
    // run with the folder at an old commit, nor end the tool before its exit
    // status tells how the run ended: the writes fail instead, as they do on
    // a terminal that hung up, and what they held is lost.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    FileCalls().SetSignalAction(SIGPIPE, &ignore, nullptr);
    const bool terminal = StandardOutputIsTerminal();
    const TStopSignals signals;
    const TConversionSummary summary = ConvertFolder(
        options->Folder, options->Force, std::cout, terminal, terminal ? TerminalWidth() : 80,
        [] { return TStopSignals::Received() != 0; }, options->Start,
        TAuthorChoice{options->Authors, options->Mailmap, options->KeepUnmapped}, options->FileMap);
    if (summary.Stopped) throw CLI::RuntimeError(128 + TStopSignals::Received());
  });
}

TConversionSummary ConvertFolder(const std::string& pathText, bool force, std::ostream& out,
                                 bool terminal, int width,
                                 const std::function<bool()>& stopRequested,
                                 const TWalkStart& start, const TAuthorChoice& authors,
                                 const std::string& fileMap) {
  const std::string folder = RepositoryFolder(pathText);
  if (!HasGitFolder(folder)) throw Exception(NoRepositoryText(folder), ekNotFound);
  PrepareStoreFolder(folder);
  SettleFileMap(folder, fileMap, out);
  SettleAuthorsMap(folder, authors, start, out);
  TConvertProgress progress(out, folder, terminal, width, force, stopRequested);
  const TConversionSummary summary = RunConversion(folder, progress, start);
  progress.Finish(summary);
  return summary;
}

}  // namespace pellmor
