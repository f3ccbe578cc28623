// How `quarv convert` shows a run: what it resumes and what it found, then
// on a terminal one live progress bar (commits done of the run's total,
// commits per second, time left) redrawn in place, anywhere else one plain
// line per converted commit; and at the end what was converted, or how to go
// on after a stop.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "cli/ProgressBar.h"
#include "convert/uConversionRun.h"
#include "foundation/SteadyClock.h"

namespace pellmor {

class TConvertProgress : public TConversionProgress {
 public:
  // out is borrowed. folder: the working folder, as the way to go on names
  // it. terminal: draw the bar (width columns) instead of lines. force: go
  // on over uncommitted changes instead of refusing. stopRequested: asked at
  // each commit boundary.
  TConvertProgress(std::ostream& out, const std::string& folder, bool terminal, int width,
                   bool force, std::function<bool()> stopRequested);

  // Warns of converted commits HEAD no longer reaches and of revisions no
  // commit matches, says what is converted already and what tags leave
  // out of the history, and, when there is
  // anything to convert, how many files Git does not track every revision
  // records.
  void Planned(const TConversionPlan& plan) override;
  // Raises, unless force was given, an error that lists the files.
  bool ConfirmOverwrite(const std::vector<std::string>& files) override;
  void CommitBegun(int number, int position, const TGitCommitInfo& commit) override;
  void CommitDone(int number, const TGitCommitInfo& commit, int revision) override;
  bool StopRequested() override { return stopRequested_(); }
  // Ends the bar's line (terminal) and writes the summary: what the run
  // converted, that there was nothing to convert, or (stopped) what is left
  // and how to go on.
  void Finish(const TConversionSummary& summary);

 private:
  using Clock = TSteadyClock;

  std::ostream& out_;
  std::string folder_;
  int total_ = 0;
  std::optional<TProgressBar> bar_;  // on a terminal only
  bool force_;
  std::function<bool()> stopRequested_;
  Clock::time_point start_ = Clock::now();
};

}  // namespace pellmor
