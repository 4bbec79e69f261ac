#pragma once

// Reading UTF-16 a code point at a time. Text here may hold lone surrogates (an edit or a
// paste keeps what it is given): each stands for itself, one unit long.

#include <cstddef>
#include <string_view>
#include <utility>

namespace kc {

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// The code point at `offset` (< text.size()) and how many units it takes.
constexpr std::pair<char32_t, std::size_t> CodePointAt(std::u16string_view text,
                                                       std::size_t offset) {
  const char32_t unit = text[offset];
  if (IsHighSurrogate(unit) && offset + 1 < text.size() && IsLowSurrogate(text[offset + 1])) {
    return {0x10000 + ((unit - 0xD800) << 10) + (text[offset + 1] - 0xDC00), 2};
  }
  return {unit, 1};
}

}  // namespace kc
