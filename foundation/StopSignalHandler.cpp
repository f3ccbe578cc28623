#include "foundation/StopSignalHandler.h"

#include <cerrno>

#include "foundation/FileCalls.h"

namespace pellmor {

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCaughtCount = sizeof kCaught / sizeof kCaught[0];

volatile sig_atomic_t first = 0;
void (*onFirst)(int) = nullptr;
struct sigaction previous[kCaughtCount];

void OnStopSignal(int signal) {
  if (first != 0) {
    if (signal == SIGHUP) return;  // a hang-up is never the second signal
    // The second time: at once, as the default action ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    FileCalls().SetSignalAction(signal, &fallback, nullptr);
    FileCalls().Raise(signal);
    return;
  }
  first = signal;
  const int error = errno;  // the interrupted code's
  onFirst(signal);
  errno = error;
}

}  // namespace

TStopSignalHandler::TStopSignalHandler(void (*handler)(int)) {
  first = 0;
  onFirst = handler;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // One handler at a time: a signal that comes while another is handled
  // waits, and is the second one then.
  sigemptyset(&action.sa_mask);
  for (const int signal : kCaught) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kCaughtCount; ++i) {
    FileCalls().SetSignalAction(kCaught[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN)
      FileCalls().SetSignalAction(kCaught[i], &action, nullptr);
  }
}

TStopSignalHandler::~TStopSignalHandler() {
  for (int i = 0; i < kCaughtCount; ++i)
    FileCalls().SetSignalAction(kCaught[i], &previous[i], nullptr);
}

int TStopSignalHandler::First() { return first; }

}  // namespace pellmor
