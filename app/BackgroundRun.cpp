#include "app/BackgroundRun.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "foundation/SteadyClock.h"

namespace pellmor {

namespace {

// The run's progress on the worker thread: each call handed to shown on
// context's thread; the calls the run needs an answer or a plan for, and
// the beginning of each commit, waited for.
class TThreadProgress : public TConversionProgress {
 public:
  TThreadProgress(QObject* context, TConversionProgress& shown, const TRunControl& control)
      : context_(context), shown_(shown), control_(control) {}

  void Planned(const TConversionPlan& plan) override {
    QMetaObject::invokeMethod(
        context_, [&] { shown_.Planned(plan); }, Qt::BlockingQueuedConnection);
  }
  bool ConfirmOverwrite(const std::vector<std::string>& files) override {
    bool answer = false;
    QMetaObject::invokeMethod(
        context_, [&] { answer = shown_.ConfirmOverwrite(files); }, Qt::BlockingQueuedConnection);
    return answer;
  }
  // Waited for too: the run is never ahead of what the window shows by more
  // than the commit under way, which is the one a stop asked for then ends.
  void CommitBegun(int number, int position, const TGitCommitInfo& commit) override {
    QMetaObject::invokeMethod(
        context_, [&] { shown_.CommitBegun(number, position, commit); },
        Qt::BlockingQueuedConnection);
  }
  void CommitDone(int number, const TGitCommitInfo& commit, int revision) override {
    QMetaObject::invokeMethod(
        context_, [this, number, commit, revision] { shown_.CommitDone(number, commit, revision); },
        Qt::QueuedConnection);
  }
  bool StopRequested() override {
    while (control_.Hold && !control_.Stop) SleepFor(std::chrono::milliseconds(10));
    return control_.Stop;
  }

 private:
  QObject* context_;
  TConversionProgress& shown_;
  const TRunControl& control_;
};

}  // namespace

TConversionSummary RunConversionInBackground(QObject* context, const std::string& folder,
                                             TConversionProgress& shown,
                                             const TRunControl& control) {
  TThreadProgress progress(context, shown, control);
  std::optional<TConversionSummary> summary;
  std::exception_ptr error;
  const std::unique_ptr<QThread> worker(QThread::create([&] {
    try {
      summary = RunConversion(folder, progress);
    } catch (...) {
      error = std::current_exception();
    }
  }));
  QEventLoop loop;
  // Queued behind every call the run handed over: each has been shown once
  // the loop ends.
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit,
                   Qt::QueuedConnection);
  worker->start();
  loop.exec();
  worker->wait();
  if (error) std::rethrow_exception(error);
  return *summary;
}

}  // namespace pellmor
