/*
 * Builds the stop-signal handler with a callback for the first signal, which writes one fixed note
 * to standard error: a hang-up gets its own wording, and any other signal gets the Ctrl-C one.
 */
#include "cli/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include "foundation/FileCalls.h"

namespace pellmor {

namespace {

void Note(const char* text, size_t length) {
  const ssize_t written = FileCalls().Write(STDERR_FILENO, text, length);
  (void)written;  // nothing to do when standard error is gone
}

void OnFirstStopSignal(int signal) {
  static const char kStopNote[] =
      "\nStopping after the commit under way; press Ctrl-C again to stop at once.\n";
  static const char kHangUpNote[] =
      "\nStopping after the commit under way: the terminal hung up.\n";
  // sizeof less one leaves out the array's closing NUL.
  if (signal == SIGHUP)
    Note(kHangUpNote, sizeof kHangUpNote - 1);
  else
    Note(kStopNote, sizeof kStopNote - 1);
}

}  // namespace

TStopSignals::TStopSignals() : handler_(OnFirstStopSignal) {}

int TStopSignals::Received() { return TStopSignalHandler::First(); }

}  // namespace pellmor
