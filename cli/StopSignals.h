// Ctrl-C (SIGINT), SIGTERM and a hang-up (SIGHUP: the terminal closed)
// while `quarv convert` runs: the first asks the run to stop at the next
// commit boundary, so that it keeps every commit converted so far and puts
// the working folder back at HEAD, and says so on standard error (a write
// that fails, the terminal gone, is dropped); a second Ctrl-C or SIGTERM
// ends the process at once, which leaves a whole store (every write of it
// is atomic) and a marker from which the next run cleans up. The rules are
// TStopSignalHandler's.
#pragma once

#include "foundation/StopSignalHandler.h"

namespace pellmor {

class TStopSignals {
 public:
  // Catches SIGINT, SIGTERM and SIGHUP until destroyed, when the earlier
  // handlers come back. One object at a time.
  TStopSignals();

  // The first signal received, or 0.
  static int Received();

 private:
  TStopSignalHandler handler_;
};

}  // namespace pellmor
