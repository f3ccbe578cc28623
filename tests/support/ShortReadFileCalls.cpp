/*
 * Alternates refused and shortened reads, counting the reads that delivered bytes.
 */
#include "tests/support/ShortReadFileCalls.h"

#include <algorithm>
#include <cerrno>

namespace pellmor::test {

ssize_t TShortReadFileCalls::PRead(int fd, void* buffer, size_t count, off_t offset) {
  // Calls 0, 2, 4 and so on fail with EINTR; calls 1, 3, 5 read at most piece_ bytes.
  if (calls_++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  const ssize_t n = TFileCalls::PRead(fd, buffer, std::min(count, piece_), offset);
  if (n > 0) ++pieces_;
  return n;
}

}  // namespace pellmor::test
