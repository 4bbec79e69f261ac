#pragma once

#include <cstddef>
#include <string>

namespace kc::test {

// The bytes that kc_child's fill modes write: lines of 64 bytes, each its number in eight
// digits, letters that shift with the number, and LF, so that a lost, doubled or misplaced
// chunk shows as a wrong line.
inline constexpr std::size_t kFillLineBytes = 64;

inline char FillByte(std::size_t position) {
  const std::size_t line = position / kFillLineBytes;
  const std::size_t column = position % kFillLineBytes;
  if (column == kFillLineBytes - 1) return '\n';
  if (column < 8) {
    std::size_t digits = line;
    for (std::size_t i = column; i < 7; ++i) digits /= 10;
    return static_cast<char>('0' + digits % 10);
  }
  return static_cast<char>('a' + (line + column) % 26);
}

// The fill bytes at [offset, offset + count).
inline std::string FillBytes(std::size_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = FillByte(offset + i);
  return bytes;
}

}  // namespace kc::test
