#include "base/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>

namespace kc {

namespace {

// Commits come in steps of at least this, so that a run of small appends does not ask the
// system for every page; at most an eighth more than held, so that the overshoot stays small.
constexpr std::size_t kMinCommitStep = std::size_t{64} * 1024;
constexpr std::size_t kMaxCommitStep = std::size_t{8} * 1024 * 1024;

// `value` rounded up to a multiple of `unit`, or 0 if that does not fit.
std::size_t RoundUp(std::size_t value, std::size_t unit) {
  const std::size_t rest = value % unit;
  if (rest == 0) return value;
  if (value > std::numeric_limits<std::size_t>::max() - (unit - rest)) return 0;
  return value + (unit - rest);
}

}  // namespace

ByteBuffer::ByteBuffer(std::size_t bound) {
  const std::size_t bytes = RoundUp(bound, address_space::ReserveGranularity());
  if (bytes == 0) return;
  base_ = address_space::Reserve(bytes);
  if (base_ != nullptr) reserved_ = bytes;
}

ByteBuffer::~ByteBuffer() { Release(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      committed_(std::exchange(other.committed_, 0)),
      reserved_(std::exchange(other.reserved_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    committed_ = std::exchange(other.committed_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
  }
  return *this;
}

void ByteBuffer::Release() noexcept {
  if (base_ != nullptr) address_space::Release(base_, reserved_);
  base_ = nullptr;
  size_ = committed_ = reserved_ = 0;
}

void ByteBuffer::Commit(std::size_t bytes) {
  if (bytes <= committed_) return;
  const std::size_t step = std::clamp(committed_ / 8, kMinCommitStep, kMaxCommitStep);
  const std::size_t rounded =
      RoundUp(std::max(bytes, committed_ + step), address_space::CommitGranularity());
  const std::size_t target = rounded == 0 ? reserved_ : std::min(rounded, reserved_);
  if (!address_space::Commit(base_, committed_, target)) throw std::bad_alloc();
  committed_ = target;
}

void ByteBuffer::Reserve(std::size_t capacity) {
  if (capacity <= reserved_) return;
  // Twice the old reservation, so that growing by moving costs a constant per byte.
  const std::size_t doubled =
      reserved_ > std::numeric_limits<std::size_t>::max() / 2 ? capacity : 2 * reserved_;
  std::size_t bytes = RoundUp(std::max(capacity, doubled), address_space::ReserveGranularity());
  if (bytes == 0) bytes = RoundUp(capacity, address_space::ReserveGranularity());
  if (bytes == 0) throw std::bad_alloc();
  ByteBuffer moved;
  moved.base_ = address_space::Reserve(bytes);
  if (moved.base_ == nullptr) throw std::bad_alloc();
  moved.reserved_ = bytes;
  moved.Commit(size_);
  if (size_ != 0) std::memcpy(moved.base_, base_, size_);
  moved.size_ = size_;
  *this = std::move(moved);
}

void ByteBuffer::Append(const void* data, std::size_t count) {
  if (count == 0) return;
  if (count > std::numeric_limits<std::size_t>::max() - size_) throw std::bad_alloc();
  const std::size_t wanted = size_ + count;
  auto source = static_cast<const char*>(data);
  if (wanted > reserved_) {
    // Bytes of this buffer are found again at their offset once moved.
    const bool inside = base_ != nullptr && std::greater_equal<const char*>()(source, base_) &&
                        std::less<const char*>()(source, base_ + size_);
    const std::size_t offset = inside ? static_cast<std::size_t>(source - base_) : 0;
    Reserve(wanted);
    if (inside) source = base_ + offset;
  }
  Commit(wanted);
  std::memmove(base_ + size_, source, count);
  size_ = wanted;
}

void ByteBuffer::Overwrite(std::size_t offset, const void* data, std::size_t count) {
  if (count != 0) std::memmove(base_ + offset, data, count);
}

}  // namespace kc
