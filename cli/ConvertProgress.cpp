/*
 * Implements the callbacks a conversion run reports through, for `quarv convert`. Planned must
 * come first, since it sets the run's total that CommitBegun and CommitDone count against. On a
 * terminal each commit only redraws the bar; elsewhere each converted commit gets one line.
 * Finish, called after the run, ends the bar and writes the summary, timed from when this object
 * was built.
 */
#include "cli/ConvertProgress.h"

#include <utility>

#include "convert/ConversionPlan.h"
#include "foundation/Exception.h"
#include "foundation/ShownText.h"

namespace pellmor {

namespace {

// The message's first line, for the one-line report of a commit.
std::string Subject(const std::string& message) {
  // With no line break, find_first_of gives npos and substr keeps the whole message; "Fix
  // bug\r\nMore" gives "Fix bug".
  return message.substr(0, message.find_first_of("\r\n"));
}

}  // namespace

TConvertProgress::TConvertProgress(std::ostream& out, const std::string& folder, bool terminal,
                                   int width, bool force, std::function<bool()> stopRequested)
    : out_(out), folder_(folder), force_(force), stopRequested_(std::move(stopRequested)) {
  if (terminal) bar_.emplace(out, width);
}

void TConvertProgress::Planned(const TConversionPlan& plan) {
  total_ = plan.ToConvert();
  for (const std::string& warning : plan.Warnings()) out_ << "Warning: " << warning << '\n';
  // Commits of the history already in the store: 10 commits with 7 to convert gives 3, so the
  // resume line appears only when both counts are above zero.
  const int converted = plan.CommitCount() - total_;
  if (converted > 0 && total_ > 0)
    out_ << Format("%d of %d commits are in the store already; converting the other %d.\n",
                   converted, plan.CommitCount(), total_);
  if (const std::string tags = plan.TagsText(); !tags.empty()) out_ << tags << '\n';
  // Untracked files matter only when something is converted, so nothing is said of them on a run
  // with no work.
  if (const std::string untracked = plan.UntrackedText(); total_ > 0 && !untracked.empty())
    out_ << untracked << '\n';
  out_.flush();
}

bool TConvertProgress::ConfirmOverwrite(const std::vector<std::string>& files) {
  // Never returns false: without force the run ends here with the error.
  if (force_) return true;
  throw Exception(
      "The working folder holds uncommitted changes that converting would overwrite:\n" +
      OverwrittenFilesText(files) + "Commit or stash them, or convert with --force.");
}

void TConvertProgress::CommitBegun(int number, int, const TGitCommitInfo&) {
  // The commit under way is not done yet, so commit 3 of 7 draws 2 of 7.
  if (bar_) bar_->Draw(number - 1, total_);
}

void TConvertProgress::CommitDone(int number, const TGitCommitInfo& commit, int revision) {
  if (bar_) {
    bar_->Draw(number, total_);
    // On a terminal the bar stands for the per-commit line.
    return;
  }
  // Revision 0 means the commit recorded nothing, shown as "unchanged".
  const std::string recorded = revision != 0 ? Format("revision %d", revision) : "unchanged";
  out_ << Format("%d/%d  %s  %s  ", number, total_, commit.ShortId.c_str(), recorded.c_str())
       << Subject(commit.Message) << '\n';
}

void TConvertProgress::Finish(const TConversionSummary& summary) {
  if (bar_) bar_->End(summary.Commits, total_);
  // A cancelled run gets the bar's end but no summary.
  if (summary.Cancelled) return;
  if (summary.CleanedUp)
    out_ << "Removed what an interrupted run had left in the working folder.\n";
  // Time since this object was built, before the first commit.
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const std::string converted =
      Format("%d commit%s into %d revision%s in %.1f s", summary.Commits, Plural(summary.Commits),
             summary.Revisions, Plural(summary.Revisions), seconds);
  if (summary.Stopped) {
    const int left = summary.Remaining();
    out_ << "Stopped: converted " << converted << "; the working folder is back at HEAD.\n"
         << Format("%d commit%s left to convert: run 'quarv convert %s' again to go on.\n", left,
                   Plural(left), folder_.c_str());
  } else if (summary.Total > 0 && summary.Commits == 0) {
    out_ << Format("Nothing to convert: all %d commit%s of the history %s in the store already.\n",
                   summary.Total, Plural(summary.Total), summary.Total == 1 ? "is" : "are");
  } else {
    out_ << "Converted " << converted << ".\n";
  }
  out_.flush();
}

}  // namespace pellmor
