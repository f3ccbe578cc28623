// A file layer for tests of the readers: every read goes on to the system but
// takes at most a few bytes, and every other read is first refused as
// interrupted (EINTR), as a signal, a file system of its own ways or Linux's
// cap on one read (2,147,479,552 bytes) can make any read. A reader that
// takes a short read for the end of the file, or an interruption for a
// failure, is caught out at once. Reads may come from several threads.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/FileCalls.h"

namespace pellmor::test {

class TShortReadFileCalls : public TFileCalls {
 public:
  // piece: the most bytes one read delivers (at least 1).
  explicit TShortReadFileCalls(size_t piece) : piece_(piece) {}

  ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override;

  // How many reads delivered bytes, in pieces of at most `piece`.
  int64_t Pieces() const { return pieces_; }

 private:
  const size_t piece_;
  std::atomic<int64_t> calls_{0};
  std::atomic<int64_t> pieces_{0};
};

}  // namespace pellmor::test
