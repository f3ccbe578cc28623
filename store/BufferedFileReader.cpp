/*
 * Serves reads of one file through a single read-ahead buffer that holds the file's bytes from
 * bufferStart_ on. Read copies from the buffer while position_ falls inside it. When at least
 * readAhead_ bytes are still wanted, it reads them straight into the caller's memory; otherwise it
 * refills the buffer at position_. SetPosition only moves position_, so the next Read decides
 * whether the buffer still covers it.
 */
#include "store/BufferedFileReader.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exception.h"

namespace pellmor {

TBufferedFileReader::TBufferedFileReader(const std::string& path, size_t readAhead)
    : file_(path, TFileStream::Mode::OpenRead), readAhead_(readAhead), size_(file_.Size()) {}

size_t TBufferedFileReader::Read(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count && position_ < size_) {
    // Negative, or at least bufferFill_, when position_ lies outside the buffer, as after a seek
    // back before bufferStart_ or on the first call, when bufferFill_ is 0.
    const int64_t offset = position_ - bufferStart_;
    if (offset >= 0 && offset < static_cast<int64_t>(bufferFill_)) {
      const size_t n = std::min(count - done, bufferFill_ - static_cast<size_t>(offset));
      std::memcpy(out + done, buffer_.data() + offset, n);
      done += n;
      position_ += static_cast<int64_t>(n);
      continue;
    }
    // Large reads (content blocks) go straight to the caller's memory.
    if (count - done >= readAhead_) {
      file_.SetPosition(position_);
      const size_t n = file_.Read(out + done, count - done);
      // A read that yields nothing before size_ ends the loop, so Read returns fewer than count
      // bytes instead of looping forever.
      if (n == 0) break;
      done += n;
      position_ += static_cast<int64_t>(n);
      continue;
    }
    buffer_.resize(readAhead_);
    file_.SetPosition(position_);
    bufferStart_ = position_;
    bufferFill_ = file_.Read(buffer_.data(), readAhead_);
    if (bufferFill_ == 0) break;
  }
  return done;
}

size_t TBufferedFileReader::Write(const void*, size_t) { return 0; }

void TBufferedFileReader::SetSize(int64_t) { throw Exception("Stream write error"); }

void TBufferedFileReader::SetPosition(int64_t position) {
  if (position < 0) throw Exception("Stream seek error");
  position_ = position;
}

}  // namespace pellmor
