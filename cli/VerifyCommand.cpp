#include "cli/VerifyCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/ReadingArguments.h"
#include "convert/GitComparison.h"
#include "foundation/Exception.h"
#include "foundation/FileLock.h"
#include "store/QuarvReader.h"
#include "store/StoreLayout.h"
#include "store/StoreVerifier.h"
#include "store/uMyFS.h"

namespace pellmor {

namespace {

// The exit status of a verify that did not read the store because a
// conversion run was writing it: EX_TEMPFAIL of <sysexits.h>, "try again
// later", so that no one takes it for the 1 of a damaged store.
constexpr int kStoreBusyStatus = 75;

// The conversion runs' lock on the store, taken shared for as long as it
// lives: no run writes the store meanwhile, and none starts. None when no
// run can take it either: a lock file that cannot be opened for reading nor
// created (a store on a read-only disk, a link where the file should be)
// cannot be opened for writing, as a run opens it. A store folder that is
// not there is reported here, where the lock would lie in it, so that a run
// that makes it next is not read half written.
std::optional<TFileLock> LockOutRuns(const TStoreLayout& layout) {
  try {
    return std::optional<TFileLock>(std::in_place, layout.RunLockFileName(), lmShared);
  } catch (const Exception& e) {
    if (e.Kind() == ekNotFound)
      throw Exception(Format("No Quarv store in '%s'", layout.Root().c_str()), ekNotFound);
    return std::nullopt;
  }
}

}  // namespace

void RegisterVerifyCommand(CLI::App& app) {
  auto options = std::make_shared<TVerifyOptions>();
  CLI::App* command = AddReadingCommand(
      app, "verify",
      "Check that the store in FOLDER is whole: every revision loads, every file's "
      "bytes are found and match their digest, the revisions link up with the history",
      options->Folder);
  command->add_flag("--git", options->Git,
                    "Also compare every revision with the Git commit it was recorded from");
  command->callback([options] {
    const TStoreLayout layout(options->Folder);
    const std::optional<TFileLock> lock = LockOutRuns(layout);
    if (lock && !lock->Held()) {
      std::cerr << "A conversion run is writing the store '" << layout.Folder()
                << "'; verify it once that run has ended.\n";
      throw CLI::RuntimeError(kStoreBusyStatus);
    }
    if (RunVerify(*options, std::cout) > 0) throw CLI::RuntimeError(1);
  });
}

int RunVerify(const TVerifyOptions& options, std::ostream& out) {
  const TQuarvReader reader(options.Folder);
  const TProblemSink print = [&out](const std::string& file, const std::string& text) {
    out << file << ": " << text << '\n';
  };
  TStoreVerifier verifier(reader, print);
  int gitProblems = 0;
  const TProblemSink countGit = [&](const std::string& file, const std::string& text) {
    ++gitProblems;
    print(file, text);
  };
  std::unique_ptr<TGitComparison> git;
  if (options.Git) git = std::make_unique<TGitComparison>(reader.RootPath(), countGit, print);
  // Without --git no revision needs its bytes held: they are only hashed.
  TStoreVerifier::TRevisionHook compare;
  if (git)
    compare = [&](TMyContaner& revision) {
      git->Compare(revision, reader.ContainerFileName(revision.Number));
    };
  const int read = verifier.Run(compare);
  if (git) git->Finish();
  const int problems = verifier.Problems() + gitProblems;
  out << "Checked " << read << (read == 1 ? " revision" : " revisions");
  if (options.Git) out << " against Git";
  if (problems == 0)
    out << ": the store is whole";
  else
    out << ": " << problems << (problems == 1 ? " problem" : " problems");
  // What a stopped run or new commits left: no problem.
  if (const int rest = git ? git->StillToConvert() : 0; rest > 0)
    out << "; the conversion is incomplete: " << rest << (rest == 1 ? " commit is" : " commits are")
        << " still to convert";
  out << '\n';
  return problems;
}

}  // namespace pellmor
