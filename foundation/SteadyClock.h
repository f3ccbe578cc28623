// The clock that measures time spent (CLOCK_MONOTONIC, which no one can set),
// read through the system-call table (foundation/FileCalls.h), and waiting on
// it. TSteadyClock meets the standard's clock requirements, so it stands
// wherever std::chrono::steady_clock would.
#pragma once

#include <chrono>

namespace pellmor {

struct TSteadyClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<TSteadyClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
};

// Waits for the span to pass, however often a signal cuts the wait short.
void SleepFor(std::chrono::nanoseconds span);

}  // namespace pellmor
