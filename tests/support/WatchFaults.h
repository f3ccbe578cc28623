// The ways inotify fails a program, as rules of the failing system-call
// layer (tests/support/FailingFileCalls.h): no inotify to be had, no watch
// left, a queue that overflows or cannot be read, watches that cannot be
// removed. A program that watches folders must see every change all the
// same.
#pragma once

#include <vector>

#include "tests/support/FailingFileCalls.h"

namespace pellmor::test {

struct WatchFault {
  const char* What;
  TFailingFileCalls::TRule Rule;
};

std::vector<WatchFault> WatchFaults();

}  // namespace pellmor::test
