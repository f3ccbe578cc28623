// The signals that ask a program to end from outside: Ctrl-C (SIGINT),
// SIGTERM and a hang-up (SIGHUP: the terminal it was started from closed).
// Both programs catch them so that a conversion run under way stops after
// the commit under way, with the working folder back at HEAD, instead of
// ending at once with the folder at an old commit.
//
// The rules both share: the first signal is handed to the program's own
// handler; a second Ctrl-C or SIGTERM ends the process at once, as the
// default action would; a hang-up is never taken for that second signal (it
// reaches a job more than once, from the shell that lost its terminal and
// from the kernel when that shell ends, and after it no one can ask for
// anything). A signal that was ignored when the handler was put in place
// (SIGHUP under nohup, SIGINT in a background job of a script) stays
// ignored.
#pragma once

#include <signal.h>

namespace pellmor {

class TStopSignalHandler {
 public:
  // Puts onFirst in place for the first of the signals (called in the
  // signal handler: only async-signal-safe calls; errno is kept for it).
  // One object at a time; the earlier handlers come back when it is
  // destroyed.
  explicit TStopSignalHandler(void (*onFirst)(int signal));
  ~TStopSignalHandler();
  TStopSignalHandler(const TStopSignalHandler&) = delete;
  TStopSignalHandler& operator=(const TStopSignalHandler&) = delete;

  // The first signal caught since the object was made, or 0.
  static int First();
};

}  // namespace pellmor
