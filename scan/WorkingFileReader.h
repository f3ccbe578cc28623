// Reads a known sequence of working files ahead of their use, on a few of the
// process's worker threads (TWorkerThreads): each file whole into one buffer,
// hashed in place (a file of more bytes than a content of the store can hold,
// kMaxContentSize, is a read error). The caller takes the files strictly in
// the planned order and gets each file's bytes, digest and read error exactly
// as a read at that moment would have given them, so that results and errors
// keep their order. While the file it asks for is not ready, the caller reads
// the next files itself, so a busy machine costs little more than reading
// alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Mutex.h"
#include "foundation/Streams.h"
#include "foundation/WorkerThreads.h"
#include "foundation/uMyHash.h"

namespace pellmor {

class TWorkingFileReader {
 public:
  // Hands at most `threads` workers (at least one) to the worker threads, to
  // read the disk paths in order.
  // Files finished but not yet taken are kept to at most maxFilesAhead files
  // and maxBytesAhead bytes (the next file to take is always read).
  TWorkingFileReader(std::vector<std::string> paths, int threads, int maxFilesAhead,
                     int64_t maxBytesAhead);
  TWorkingFileReader(const TWorkingFileReader&) = delete;
  TWorkingFileReader& operator=(const TWorkingFileReader&) = delete;
  // Stops the workers (a read under way is finished) and waits for them;
  // workers no thread has started never run.
  ~TWorkingFileReader();

  // The next file of the sequence, which must be `path`: waits until it is
  // read, then bytes := its bytes (taken over, position 0; bytes' former
  // buffer is kept for a later file or freed) and digest := their content
  // digest. Raises the file's
  // read error (ReadFileContent's messages, naming the file).
  void Take(const std::string& path, TMemoryStream& bytes, TContentDigest& digest)
      PELLMOR_EXCLUDES(mutex_);

  // The number of worker threads a reader of the working folder uses.
  static int DefaultThreads();

 private:
  // A slot's fields belong to the one thread that picked its file up (under
  // the mutex) until it marks the slot ready (under the mutex), and to the
  // caller from then on.
  struct Slot {
    TMemoryStream bytes;
    TContentDigest digest{};
    std::exception_ptr error;
    bool ready = false;
  };

  void Work() PELLMOR_EXCLUDES(mutex_);
  void Stop() PELLMOR_EXCLUDES(mutex_);
  // Reads the next file no one has picked up into its slot, with the mutex
  // let go while it reads.
  void ReadNext() PELLMOR_REQUIRES(mutex_);
  // Whether a worker may start on the next file.
  bool HasRoom() const PELLMOR_REQUIRES(mutex_);

  const std::vector<std::string> paths_;
  std::vector<Slot> slots_;
  const int maxFilesAhead_;
  const int64_t maxBytesAhead_;

  TMutex mutex_;
  std::condition_variable fileReady_;  // the caller waits on it
  std::condition_variable spaceFree_;  // workers wait on it for room
  // The next file a worker picks up.
  size_t next_ PELLMOR_GUARDED_BY(mutex_) = 0;
  // The next file the caller takes.
  size_t taken_ PELLMOR_GUARDED_BY(mutex_) = 0;
  // Bytes of files read and not yet taken.
  int64_t bytesAhead_ PELLMOR_GUARDED_BY(mutex_) = 0;
  // Workers waiting on spaceFree_.
  int waitingForRoom_ PELLMOR_GUARDED_BY(mutex_) = 0;
  bool callerWaiting_ PELLMOR_GUARDED_BY(mutex_) = false;
  bool stopping_ PELLMOR_GUARDED_BY(mutex_) = false;
  // Buffers given back by Take.
  std::vector<std::unique_ptr<TMemoryStream>> spare_ PELLMOR_GUARDED_BY(mutex_);
  std::vector<TWorkerTask> workers_;
};

}  // namespace pellmor
