#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace kc {

// A growable byte buffer with a read/write position.
class TMemoryStream {
 public:
  // Writes at the position, growing the buffer as needed; returns the count written.
  std::size_t Write(const void* data, std::size_t count) {
    if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
    std::copy_n(static_cast<const char*>(data), count, bytes_.data() + position_);
    position_ += count;
    return count;
  }
  void Rewind() { position_ = 0; }
  std::size_t Position() const { return position_; }
  std::size_t Size() const { return bytes_.size(); }
  // The bytes from the position to the end.
  std::string_view Remaining() const {
    return std::string_view(bytes_).substr(std::min(position_, bytes_.size()));
  }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

}  // namespace kc
