#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdint>

#include "convert/RunRate.h"
#include "foundation/Exception.h"

namespace pellmor {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string ProgressBarText(int done, int total, double seconds, int width) {
  const std::string figures = Format("  %d/%d  ", done, total) + RunRateText(done, total, seconds);
  // "[" + bar + "]" in front of the figures, when at least a little bar fits.
  const int bar_width = std::min(40, width - static_cast<int>(figures.size()) - 2);
  if (bar_width < 5) return figures.substr(2, static_cast<size_t>(std::max(width, 0)));
  const int filled =
      total > 0 ? static_cast<int>(int64_t{bar_width} * std::clamp(done, 0, total) / total) : 0;
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(bar_width - filled), '-') + "]" + figures;
}

TProgressBar::TProgressBar(std::ostream& out, int width) : out_(out), width_(width) {}

void TProgressBar::Draw(int done, int total, bool force) {
  const Clock::time_point now = Clock::now();
  if (!force && shown_ && now - drawn_ < kRedrawInterval) return;
  drawn_ = now;
  shown_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Back to the line's start, the bar, then clear what a longer bar left.
  out_ << '\r' << ProgressBarText(done, total, seconds, width_) << "\x1b[K";
  out_.flush();
}

void TProgressBar::End(int done, int total) {
  if (!shown_) return;
  Draw(done, total, true);
  out_ << '\n';
  out_.flush();
  shown_ = false;
}

}  // namespace pellmor
