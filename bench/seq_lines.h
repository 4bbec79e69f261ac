#pragma once

// Lines as `seq 1 N` prints them: the numbers from 1 up, each ended by LF. The child prints
// them and the benchmarks build or count the same lines without running it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kc::bench {

// Bytes of lines 1..count, line ends included.
constexpr std::uint64_t SeqBytes(std::uint64_t count) {
  std::uint64_t bytes = 0;
  std::uint64_t first = 1;
  for (std::uint64_t digits = 1; first <= count; ++digits, first *= 10) {
    const std::uint64_t last = first * 10 - 1 < count ? first * 10 - 1 : count;
    bytes += (last - first + 1) * (digits + 1);
  }
  return bytes;
}

// The most lines from 1 on whose bytes, line ends included, fit in `bytes`.
constexpr std::uint64_t SeqLinesWithin(std::uint64_t bytes) {
  std::uint64_t lines = 0;
  std::uint64_t first = 1;
  for (std::uint64_t digits = 1;; ++digits, first *= 10) {
    const std::uint64_t span = first * 9;  // numbers of this many digits
    if (span * (digits + 1) > bytes) return lines + bytes / (digits + 1);
    bytes -= span * (digits + 1);
    lines += span;
  }
}

static_assert(SeqBytes(10) == 9 * 2 + 3);
static_assert(SeqLinesWithin(SeqBytes(3000000)) == 3000000);
static_assert(SeqLinesWithin(SeqBytes(3000000) - 1) == 2999999);

// The next line's number in decimal, without a number conversion per line.
class SeqCounter {
 public:
  // The number after the last one returned (1 first), without its line end.
  std::string_view Next() {
    std::size_t i = kDigits;
    while (i > first_ && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i == first_) {
      digits_[--first_] = '1';
    } else {
      ++digits_[i - 1];
    }
    return {digits_ + first_, kDigits - first_};
  }

 private:
  static constexpr std::size_t kDigits = 20;
  char digits_[kDigits] = {};
  std::size_t first_ = kDigits;  // the number so far is digits_[first_, kDigits): none yet, 0
};

}  // namespace kc::bench
