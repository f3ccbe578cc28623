/*
 * Runs functions on a pool of threads. Start queues shared task state and wakes one thread. Run
 * takes tasks in order and marks each running, then ended. Withdraw removes a task that is still
 * queued, or waits for a running one to end. One mutex guards the queue, the counters and the
 * stages; queued_ wakes idle threads, and ended_ announces thread starts and task ends.
 */
#include "foundation/WorkerThreads.h"

#include <algorithm>

#include "foundation/FileCalls.h"

namespace pellmor {

struct TWorkerTask::TState {
  enum class Stage { kQueued, kRunning, kEnded };
  std::function<void()> Work;  // run, then cleared, by the thread that took it
  Stage At = Stage::kQueued;   // under the threads' mutex
};

TWorkerTask::TWorkerTask(TWorkerTask&& other) noexcept
    : threads_(other.threads_), state_(std::move(other.state_)) {
  // The moved-from task is left with no state, so its Withdraw does nothing.
  other.threads_ = nullptr;
}

TWorkerTask& TWorkerTask::operator=(TWorkerTask&& other) noexcept {
  if (this != &other) {
    Withdraw();
    threads_ = other.threads_;
    state_ = std::move(other.state_);
    other.threads_ = nullptr;
  }
  return *this;
}

void TWorkerTask::Withdraw() {
  if (!state_) return;
  threads_->Withdraw(state_);
  state_.reset();
  threads_ = nullptr;
}

TWorkerThreads& TWorkerThreads::Shared() {
  // A process made by fork has none of its parent's threads, and the
  // parent's queue may be locked or awaited by them for good: it gets
  // threads of its own. Neither is ever ended: their threads end with the
  // process.
  static TMutex mutex;
  static TWorkerThreads* shared = nullptr;
  static pid_t owner = 0;
  const TMutexLock lock(mutex);
  if (shared == nullptr || owner != FileCalls().ProcessId()) {
    shared = new TWorkerThreads(
        static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, kMostShared)));
    owner = FileCalls().ProcessId();
  }
  return *shared;
}

TWorkerThreads::TWorkerThreads(int threads) {
  threads_.reserve(static_cast<size_t>(std::max(threads, 1)));
  try {
    for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { Run(); });
    TMutexLock lock(mutex_);
    while (started_ != threads_.size()) lock.Wait(ended_);
  } catch (...) {
    // Joins the threads already started before passing the failure on; a joinable std::thread
    // destroyed during unwinding would terminate the process.
    Stop();
    throw;
  }
}

TWorkerThreads::~TWorkerThreads() { Stop(); }

void TWorkerThreads::Stop() {
  {
    const TMutexLock lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

TWorkerTask TWorkerThreads::Start(std::function<void()> work) {
  auto state = std::make_shared<TWorkerTask::TState>();
  state->Work = std::move(work);
  {
    const TMutexLock lock(mutex_);
    queue_.push_back(state);
  }
  queued_.notify_one();
  return TWorkerTask(this, std::move(state));
}

size_t TWorkerThreads::Pending() {
  const TMutexLock lock(mutex_);
  return queue_.size() + running_;
}

void TWorkerThreads::Run() {
  using Stage = TWorkerTask::TState::Stage;
  TMutexLock lock(mutex_);
  ++started_;
  ended_.notify_all();
  for (;;) {
    while (!stopping_ && queue_.empty()) lock.Wait(queued_);
    // Stopping takes priority over the queue, so tasks still queued at that point are never run.
    if (stopping_) return;
    const std::shared_ptr<TWorkerTask::TState> state = std::move(queue_.front());
    queue_.pop_front();
    state->At = Stage::kRunning;
    ++running_;
    // The mutex is released while the work runs, so other tasks can be started, finished or
    // withdrawn meanwhile; the lock object still owns it and relies on the relock below.
    mutex_.Unlock();
    state->Work();
    mutex_.Lock();
    --running_;
    state->At = Stage::kEnded;
    // Clearing Work releases whatever the function captured as soon as it ends, even while a
    // TWorkerTask still holds the state.
    state->Work = nullptr;
    ended_.notify_all();
  }
}

void TWorkerThreads::Withdraw(const std::shared_ptr<TWorkerTask::TState>& state) {
  using Stage = TWorkerTask::TState::Stage;
  TMutexLock lock(mutex_);
  if (state->At == Stage::kQueued) {
    // A task in the queued stage is always still in the queue, so find cannot return end here.
    queue_.erase(std::find(queue_.begin(), queue_.end(), state));
    state->At = Stage::kEnded;
    return;
  }
  while (state->At != Stage::kEnded) lock.Wait(ended_);
}

}  // namespace pellmor
