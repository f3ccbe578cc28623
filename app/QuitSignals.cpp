#include "app/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <memory>

#include "foundation/FileCalls.h"

namespace pellmor {

namespace {

// The pipe from the handler to the event loop: a signal's number is one
// byte written to [1], which the notifier sees readable at [0].
int wake[2] = {-1, -1};

void OnFirstQuitSignal(int signal) {
  const char number = static_cast<char>(signal);
  const ssize_t written = FileCalls().Write(wake[1], &number, 1);
  (void)written;  // a full pipe holds a signal to come already
}

}  // namespace

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent) {
  if (FileCalls().MakePipe(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    qFatal("cannot make a pipe for the signals");
  notifier_ = new QSocketNotifier(wake[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TQuitSignals::ReadSignals);
  handler_ = std::make_unique<TStopSignalHandler>(OnFirstQuitSignal);
}

TQuitSignals::~TQuitSignals() {
  handler_.reset();
  delete notifier_;
  FileCalls().Close(wake[0]);
  FileCalls().Close(wake[1]);
  wake[0] = wake[1] = -1;
}

int TQuitSignals::First() { return TStopSignalHandler::First(); }

void TQuitSignals::ReadSignals() {
  char numbers[16];
  ssize_t count;
  while ((count = FileCalls().Read(wake[0], numbers, sizeof numbers)) > 0)
    for (ssize_t i = 0; i < count; ++i) emit Received(numbers[i]);
}

}  // namespace pellmor
