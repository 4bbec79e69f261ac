#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/byte_buffer.h"

namespace kc {

// A growable byte buffer with a read/write position.
class TMemoryStream {
 public:
  TMemoryStream() = default;
  // Room for `bound` bytes reserved up front, so that filling it up to there copies nothing.
  explicit TMemoryStream(std::size_t bound) : bytes_(bound) {}

  // Writes at the position, growing the buffer as needed; returns the count written.
  std::size_t Write(const void* data, std::size_t count) {
    const std::size_t over = std::min(count, bytes_.Size() - position_);
    bytes_.Overwrite(position_, data, over);
    bytes_.Append(static_cast<const char*>(data) + over, count - over);
    position_ += count;
    return count;
  }
  void Rewind() { position_ = 0; }
  std::size_t Position() const { return position_; }
  std::size_t Size() const { return bytes_.Size(); }
  // The bytes from the position to the end.
  std::string_view Remaining() const {
    return bytes_.View().substr(std::min(position_, bytes_.Size()));
  }
  // Hands all the bytes over, leaving the stream empty.
  ByteBuffer TakeBytes() {
    position_ = 0;
    return std::exchange(bytes_, ByteBuffer());
  }

 private:
  ByteBuffer bytes_;
  std::size_t position_ = 0;
};

}  // namespace kc
