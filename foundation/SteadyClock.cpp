/*
 * Reads the monotonic clock through the system-call table, and sleeps for a span, retrying after
 * interruptions.
 */
#include "foundation/SteadyClock.h"

#include <cerrno>
#include <ctime>

#include "foundation/FileCalls.h"

namespace pellmor {

TSteadyClock::time_point TSteadyClock::now() noexcept {
  timespec now{};
  FileCalls().ReadClock(CLOCK_MONOTONIC, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

void SleepFor(std::chrono::nanoseconds span) {
  if (span <= std::chrono::nanoseconds::zero()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  // A span of 1.5 s splits into {1, 500000000}.
  timespec left{static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
  // Sleep writes the time not yet slept back into left, so a retry after EINTR waits only for the
  // rest.
  while (FileCalls().Sleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace pellmor
