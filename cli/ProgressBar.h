// The live progress line of the tool's long commands (convert, export) on a
// terminal: "[####-----]  done/total  R commits/s  M:SS left", redrawn in
// place, so that both draw the same bar.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "foundation/SteadyClock.h"

namespace pellmor {

// The bar's text for `done` of `total` commits after `seconds`, at most
// `width` characters: "[####-----]  done/total  R commits/s  M:SS left".
// Rate and time left read "--" until one commit is done; the bar shrinks (to
// nothing) when the width is small.
std::string ProgressBarText(int done, int total, double seconds, int width);

class TProgressBar {
 public:
  // out is borrowed: a terminal `width` columns wide. The clock of the rate
  // starts now.
  TProgressBar(std::ostream& out, int width);

  // Draws `done` of `total` over the line, unless the bar was drawn less than
  // 100 ms ago and force is not set: redrawing more often only costs time.
  void Draw(int done, int total, bool force = false);
  // When the bar was drawn: draws it once more with the final figures and
  // ends its line, so that what follows starts on a line of its own.
  void End(int done, int total);

 private:
  using Clock = TSteadyClock;

  std::ostream& out_;
  int width_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};  // when the bar was last drawn
  bool shown_ = false;
};

}  // namespace pellmor
