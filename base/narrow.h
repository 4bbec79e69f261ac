#pragma once

// Narrowing to the int that the toolkits' and the platforms' calls take: clamped, never
// wrapped.

#include <algorithm>
#include <climits>
#include <concepts>
#include <cstdint>

namespace kc {

// A count or an offset, at most INT_MAX: a text longer than that is told up to there.
template <std::unsigned_integral T>
constexpr int ToInt(T value) {
  return static_cast<int>(std::min<std::uintmax_t>(value, INT_MAX));
}

// A position in pixels, within half of int's range either way, so that the sum or the
// difference of two is an int too.
constexpr int ToInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN / 2, INT_MAX / 2));
}

}  // namespace kc
