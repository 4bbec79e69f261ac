#pragma once

#include <cstddef>
#include <string_view>

namespace kc {

// Bytes in one span of address space that is reserved up front and backed with memory only as
// it fills, so that growing within the reservation moves nothing. A buffer that doubles and
// copies instead would briefly hold about twice its bytes, which is what a large run costs.
// Past its reservation it still grows, by moving to one twice as large.
class ByteBuffer {
 public:
  ByteBuffer() noexcept = default;
  // Address space for `bound` bytes, with no memory behind it yet. Should the system refuse so
  // much, the buffer starts empty and grows by moving.
  explicit ByteBuffer(std::size_t bound);
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  const char* Data() const { return base_; }
  char* Data() { return base_; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // How many bytes fit before growing moves the bytes.
  std::size_t Reserved() const { return reserved_; }
  std::string_view View() const { return std::string_view(base_, size_); }

  // Adds `count` bytes at the end. `data` may lie in this buffer. Throws std::bad_alloc,
  // leaving the buffer as it was, when memory runs out.
  void Append(const void* data, std::size_t count);
  // Overwrites `count` bytes at `offset`, which with `count` lies within Size().
  void Overwrite(std::size_t offset, const void* data, std::size_t count);
  // Room for `capacity` bytes in all without moving.
  void Reserve(std::size_t capacity);
  // Forgets the bytes; the memory stays for the next ones.
  void Clear() { size_ = 0; }

 private:
  // Makes the first `bytes` of the reservation usable; throws std::bad_alloc.
  void Commit(std::size_t bytes);
  void Release() noexcept;

  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t committed_ = 0;
  std::size_t reserved_ = 0;
};

// The system's side of it, one file per platform.
namespace address_space {

// What reservations are rounded up to.
std::size_t ReserveGranularity();
// What committed memory is rounded up to.
std::size_t CommitGranularity();
// Address space for `bytes` (a multiple of ReserveGranularity), not usable until committed;
// nullptr if refused.
char* Reserve(std::size_t bytes);
// Makes [base + from, base + to) of a reservation readable and writable; false if refused.
// Both ends are multiples of CommitGranularity.
bool Commit(char* base, std::size_t from, std::size_t to);
// Gives back a whole reservation of `bytes`.
void Release(char* base, std::size_t bytes) noexcept;

}  // namespace address_space

}  // namespace kc
