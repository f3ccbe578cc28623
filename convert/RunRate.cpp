/*
 * Formats a run's pace in commits per second and the time it estimates is left.
 */
#include "convert/RunRate.h"

#include <algorithm>
#include <cmath>

#include "foundation/Exception.h"

namespace pellmor {

namespace {

std::string Duration(double seconds) {
  const long total = std::lround(seconds);
  // 3725 s gives "1:02:05"; 125 s gives "2:05".
  if (total >= 3600) return Format("%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return Format("%ld:%02ld", total / 60, total % 60);
}

}  // namespace

std::string RunRateText(int done, int total, double seconds) {
  if (done <= 0 || seconds <= 0) return "-- commits/s  -- left";
  const double rate = done / seconds;
  // 50 done in 20 s gives 2.5/s; with 80 in total, 30 are left, so "0:12". max keeps the count at
  // zero when done exceeds total.
  return Format("%.1f commits/s  %s left", rate,
                Duration(std::max(total - done, 0) / rate).c_str());
}

}  // namespace pellmor
