// The pace of a conversion run as the tool's progress bar and the window's
// status line show it.
#pragma once

#include <string>

namespace pellmor {

// "R commits/s  M:SS left" after `done` of `total` commits in `seconds`
// (H:MM:SS from an hour on); "-- commits/s  -- left" before the first is done.
std::string RunRateText(int done, int total, double seconds);

}  // namespace pellmor
