// A mutex and its lock that clang's thread-safety analysis (-Wthread-safety)
// follows: a member marked PELLMOR_GUARDED_BY(m) may be read or written only
// with m held, a function marked PELLMOR_REQUIRES(m) called only with m held,
// and the build fails where code breaks either rule. Other compilers read the
// marks as nothing.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define PELLMOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PELLMOR_THREAD_ANNOTATION(x)
#endif

#define PELLMOR_CAPABILITY(x) PELLMOR_THREAD_ANNOTATION(capability(x))
#define PELLMOR_SCOPED_CAPABILITY PELLMOR_THREAD_ANNOTATION(scoped_lockable)
#define PELLMOR_GUARDED_BY(x) PELLMOR_THREAD_ANNOTATION(guarded_by(x))
#define PELLMOR_PT_GUARDED_BY(x) PELLMOR_THREAD_ANNOTATION(pt_guarded_by(x))
#define PELLMOR_REQUIRES(...) PELLMOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define PELLMOR_EXCLUDES(...) PELLMOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define PELLMOR_ACQUIRE(...) PELLMOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PELLMOR_RELEASE(...) PELLMOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace pellmor {

class PELLMOR_CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  // For a function that holds the mutex on entry (PELLMOR_REQUIRES) and lets
  // it go for a while: Unlock, then Lock again before it returns.
  void Lock() PELLMOR_ACQUIRE() { mutex_.lock(); }
  void Unlock() PELLMOR_RELEASE() { mutex_.unlock(); }

 private:
  friend class TMutexLock;
  std::mutex mutex_;
};

// Holds a TMutex from its construction to its end, except while it waits on
// a condition (and while a function it calls lets the mutex go).
class PELLMOR_SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) PELLMOR_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~TMutexLock() PELLMOR_RELEASE() {}
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  // Lets the mutex go until the condition is notified (or the wait ends
  // without cause), then holds it again: callers test what they wait for in
  // a loop.
  void Wait(std::condition_variable& condition) { condition.wait(lock_); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace pellmor
