/*
 * Checks ProgressBarText against a table of cases, each giving commits done, commits counted,
 * seconds elapsed and the width, and the exact line expected: a bar filled in proportion, done
 * over total, the rate and the time left, with the bar narrowed and then dropped as the width
 * shrinks.
 */
#include <gtest/gtest.h>

#include "cli/ProgressBar.h"

namespace pellmor {
namespace {

TEST(ProgressBarTextTest, ShowsDoneOfTotalRateAndTimeLeftWithinTheWidth) {
  // At width 80 the bar is 40 cells between its brackets.
  const std::string empty40(40, '-');
  struct Case {
    const char* name;
    int done, total;
    double seconds;
    int width;
    std::string expected;
  };
  // Traced: 1 of 4 fills 10 of 40 cells, 1 commit in 2.0 s is 0.5/s, and 3 left at 0.5/s is 6 s,
  // shown 0:06. 9999 left at 1.0/s is 9999 s, 2:46:39, and with one cell fewer the line is exactly
  // 79 columns. Done above total gives a full bar and 0:00. At width 20 the bar goes and the line
  // is cut at 20 columns. Zero seconds gives -- for both rate and time.
  for (const Case& c : {
           Case{"nothing done yet", 0, 4, 0.0, 80, "[" + empty40 + "]  0/4  -- commits/s  -- left"},
           Case{"a quarter", 1, 4, 2.0, 80,
                "[" + std::string(10, '#') + std::string(30, '-') +
                    "]  1/4  0.5 commits/s  0:06 left"},
           Case{"hours left; the bar gives way to the figures", 1, 10000, 1.0, 79,
                "[" + std::string(39, '-') + "]  1/10000  1.0 commits/s  2:46:39 left"},
           Case{"more commits than counted", 5, 4, 1.0, 80,
                "[" + std::string(40, '#') + "]  5/4  5.0 commits/s  0:00 left"},
           Case{"no room for a bar", 2, 4, 1.0, 20, "2/4  2.0 commits/s  "},
           Case{"empty history", 0, 0, 0.0, 80, "[" + empty40 + "]  0/0  -- commits/s  -- left"},
       }) {
    EXPECT_EQ(ProgressBarText(c.done, c.total, c.seconds, c.width), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pellmor
