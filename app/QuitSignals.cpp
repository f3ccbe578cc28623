#include "app/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <memory>

namespace pellmor {

namespace {

// The pipe from the handler to the event loop: a signal's number is one
// byte written to [1], which the notifier sees readable at [0].
int wake[2] = {-1, -1};

void OnFirstQuitSignal(int signal) {
  const char number = static_cast<char>(signal);
  const ssize_t written = ::write(wake[1], &number, 1);
  (void)written;  // a full pipe holds a signal to come already
}

}  // namespace

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) qFatal("cannot make a pipe for the signals");
  notifier_ = new QSocketNotifier(wake[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TQuitSignals::ReadSignals);
  handler_ = std::make_unique<TStopSignalHandler>(OnFirstQuitSignal);
}

TQuitSignals::~TQuitSignals() {
  handler_.reset();
  delete notifier_;
  ::close(wake[0]);
  ::close(wake[1]);
  wake[0] = wake[1] = -1;
}

int TQuitSignals::First() { return TStopSignalHandler::First(); }

void TQuitSignals::ReadSignals() {
  char numbers[16];
  ssize_t count;
  while ((count = ::read(wake[0], numbers, sizeof numbers)) > 0)
    for (ssize_t i = 0; i < count; ++i) emit Received(numbers[i]);
}

}  // namespace pellmor
