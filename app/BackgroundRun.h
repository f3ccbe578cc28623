// A conversion run on a worker thread, shown by the window: the window's
// thread keeps its event loop going for the whole run, so that the window
// answers at every moment (a long checkout or a large commit included).
#pragma once

#include <atomic>
#include <string>

#include "convert/uConversionRun.h"

class QObject;

namespace pellmor {

// What the window asks of a run on the worker thread, set from either thread.
struct TRunControl {
  // Stop at the next commit boundary.
  std::atomic<bool> Stop{false};
  // Wait at the next commit boundary while set: the user is being asked
  // whether to stop, and the commit under way is the one the question meant.
  std::atomic<bool> Hold{false};
};

// Runs RunConversion(folder, ...) on a worker thread while the calling
// thread (the window's) runs its event loop, and returns when the run has
// ended: its summary, or its error raised again here. Every call of the
// run's progress goes to shown on the calling thread, in order, through
// context's event loop; the run waits for Planned (shown may read the plan
// then, and only then), for ConfirmOverwrite's answer and for each
// CommitBegun, so that a stop asked for while the window shows a commit
// stops after that commit. control says when to stop (and when to wait).
TConversionSummary RunConversionInBackground(QObject* context, const std::string& folder,
                                             TConversionProgress& shown,
                                             const TRunControl& control);

}  // namespace pellmor
