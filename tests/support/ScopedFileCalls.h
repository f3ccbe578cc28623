// A file-call table put in place for a scope (foundation/FileCalls.h): the
// one it replaced comes back when the scope ends, however it ends.
#pragma once

#include "foundation/FileCalls.h"

namespace pellmor::test {

class ScopedFileCalls {
 public:
  explicit ScopedFileCalls(TFileCalls& calls) : previous_(ReplaceFileCalls(&calls)) {}
  ~ScopedFileCalls() { ReplaceFileCalls(previous_); }
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

 private:
  TFileCalls* previous_;
};

}  // namespace pellmor::test
