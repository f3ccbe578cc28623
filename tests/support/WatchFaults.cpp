/*
 * Lists named inotify fault rules for the failing file-call layer. Each rule is built by Fault
 * from one call, one errno and one effect.
 */
#include "tests/support/WatchFaults.h"

#include <cerrno>

namespace pellmor::test {

namespace {

using TCall = TFailingFileCalls::TCall;
using TEffect = TFailingFileCalls::TEffect;

// Each rule targets a single call. The effect defaults to Error and Nth defaults to 0; only the
// third-folder rule sets Nth.
WatchFault Fault(const char* what, TCall call, int error, TEffect effect = TEffect::Error,
                 int64_t nth = 0) {
  WatchFault fault;
  fault.What = what;
  fault.Rule.Calls = {call};
  fault.Rule.Errno = error;
  fault.Rule.Effect = effect;
  fault.Rule.Nth = nth;
  return fault;
}

}  // namespace

// There are seven faults. Only the overflow rule has errno 0 and the Overflow effect.
std::vector<WatchFault> WatchFaults() {
  return {
      Fault("no inotify: too many open files", TCall::WatchInit, EMFILE),
      Fault("no inotify in the kernel", TCall::WatchInit, ENOSYS),
      Fault("the watch limit reached", TCall::AddWatch, ENOSPC),
      Fault("the third folder's watch refused", TCall::AddWatch, ENOSPC, TEffect::Error, 3),
      Fault("the queue overflowing at every read", TCall::Read, 0, TEffect::Overflow),
      Fault("the queue unreadable", TCall::Read, EIO),
      Fault("watches that cannot be removed", TCall::RemoveWatch, EINVAL),
  };
}

}  // namespace pellmor::test
