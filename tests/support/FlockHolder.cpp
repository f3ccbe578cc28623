#include "tests/support/FlockHolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace pellmor::test {

FlockHolder::FlockHolder(const std::string& path, TLockMode mode) {
  int ready[2], release[2];
  // Not passed on to the programs a test starts meanwhile, which would keep
  // the release pipe open.
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe";
    return;
  }
  const int operation = (mode == lmShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  child_ = ::fork();
  if (child_ == 0) {
    // System calls alone: the test program may run other threads, whose
    // locks a forked child inherits held. Every descriptor but the two pipe
    // ends goes: a lock file the test holds open would stay locked while
    // this process lives, and the release pipe's writing end would never end.
    const int low = std::min(ready[1], release[0]), high = std::max(ready[1], release[0]);
    ::close_range(3, low - 1, 0);
    ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0U, 0);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const char state = fd < 0 ? 'e' : ::flock(fd, operation) == 0 ? '1' : '0';
    if (::write(ready[1], &state, 1) != 1) ::_exit(1);
    char end;
    while (::read(release[0], &end, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char state = 'e';
  if (child_ < 0 || ::read(ready[0], &state, 1) != 1 || state == 'e')
    ADD_FAILURE() << "no process could open " << path;
  ::close(ready[0]);
  held_ = state == '1';
}

void FlockHolder::Release() {
  if (release_ < 0) return;
  ::close(release_);  // the process reads the pipe's end and exits
  release_ = -1;
}

FlockHolder::~FlockHolder() {
  Release();
  if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

}  // namespace pellmor::test
