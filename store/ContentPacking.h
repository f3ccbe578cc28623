// The compression of a staged revision's new contents, shared out file by
// file between a worker thread and the committing thread, which takes the
// files still left when it comes to need them instead of waiting.
#pragma once

#include <atomic>
#include <exception>
#include <vector>

#include "foundation/Mutex.h"
#include "foundation/WorkerThreads.h"
#include "store/PackedContentCache.h"
#include "store/uMyFS.h"

namespace pellmor {

// Compresses every entry of a container that its saving stores compressed
// (TMyFile::StoresCompressed) and does not compress as it writes it
// (StreamsCompressed), the largest first, each by whichever thread takes it
// first. The container's entries are left alone meanwhile. Their Hash is
// set: an entry whose compressed bytes the cache keeps takes those.
class TContentPacking {
 public:
  // threads: one of them starts on it at once; null: Finish does it all.
  // cache, when given, outlives the packing and is used by this thread only.
  TContentPacking(TMyContaner& container, TWorkerThreads* threads,
                  TPackedContentCache* cache = nullptr);
  TContentPacking(const TContentPacking&) = delete;
  TContentPacking& operator=(const TContentPacking&) = delete;
  // Waits for the worker thread, when one has started on it, or withdraws
  // the work when none has.
  ~TContentPacking();

  // Compresses the entries no thread has taken yet, then waits for the rest:
  // the compressed bytes in the order of the container's Files (null for
  // entries stored as they are), the ones compressed now kept in the cache.
  // Raises the first error of any thread (a content too large, a failed
  // compression). Call once.
  TPackedContents Finish();

 private:
  // Takes entries one at a time until none is left or one failed.
  void Work() noexcept;

  TMyContaner& container_;
  TPackedContentCache* cache_;
  std::vector<int> order_;  // the entries to compress, largest first
  // Each entry's slot is written by the one thread that took the entry.
  TPackedContents packed_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> failed_{false};
  TMutex errorMutex_;
  std::exception_ptr error_ PELLMOR_GUARDED_BY(errorMutex_);
  TWorkerTask task_;  // last: started once the rest is set
};

}  // namespace pellmor
