/*
 * Lists the container's entries that need compressing and have no bytes in the packed cache,
 * sorted largest first. A worker thread and Finish's caller then take indices from the shared
 * atomic next_, each writing only its entry's slot of packed_. The first exception is kept under
 * errorMutex_, and failed_ stops both threads from taking more. Finish rethrows that exception
 * after waiting, then offers the newly compressed bytes to the cache.
 */
#include "store/ContentPacking.h"

#include <algorithm>

#include "foundation/uMyStreamUtils.h"

namespace pellmor {

TContentPacking::TContentPacking(TMyContaner& container, TWorkerThreads* threads,
                                 TPackedContentCache* cache)
    : container_(container), cache_(cache), packed_(static_cast<size_t>(container.Files.Count())) {
  for (int i = 0; i < container.Files.Count(); ++i) {
    container.Files.PrefetchAhead(i);
    const TMyFile& entry = *container.Files[i];
    if (!entry.StoresCompressed() || entry.StreamsCompressed()) continue;
    std::shared_ptr<TMemoryStream>& packed = packed_[static_cast<size_t>(i)];
    // A cache hit fills the slot now and keeps the entry out of order_, so it is neither
    // compressed nor put again.
    if (cache_ != nullptr) packed = cache_->Find(entry.Hash, entry.Content.Size());
    if (packed == nullptr) order_.push_back(i);
  }
  // The largest first, so that the threads end at about the same time.
  std::stable_sort(order_.begin(), order_.end(), [&container](int a, int b) {
    return container.Files[a]->Content.Size() > container.Files[b]->Content.Size();
  });
  // Started last, once order_ is final, because Work reads order_ and packed_ without a lock.
  if (threads != nullptr) task_ = threads->Start([this] { Work(); });
}

TContentPacking::~TContentPacking() { task_.Withdraw(); }

void TContentPacking::Work() noexcept {
  while (!failed_) {
    // Each increment hands an index to exactly one thread; an index past the end just ends that
    // thread's work.
    const size_t taken = next_++;
    if (taken >= order_.size()) return;
    const int i = order_[taken];
    try {
      TMyFile& entry = *container_.Files[i];
      entry.CheckContentSize();
      auto packed = std::make_unique<TMemoryStream>();
      CompressMemoryStream(entry.Content, *packed);
      packed_[static_cast<size_t>(i)] = std::move(packed);
    } catch (...) {
      const TMutexLock lock(errorMutex_);
      if (!error_) error_ = std::current_exception();
      failed_ = true;
    }
  }
}

TPackedContents TContentPacking::Finish() {
  Work();
  // Comes after this thread's own Work, so every slot taken by either thread is written before
  // packed_ is read or moved out.
  task_.Withdraw();
  std::exception_ptr error;
  {
    const TMutexLock lock(errorMutex_);
    error = error_;
  }
  if (error) std::rethrow_exception(error);
  if (cache_ != nullptr)
    for (const int i : order_) {
      const TMyFile& entry = *container_.Files[i];
      cache_->Put(entry.Hash, entry.Content.Size(), *packed_[static_cast<size_t>(i)]);
    }
  return std::move(packed_);
}

}  // namespace pellmor
