#pragma once

// How a run's stored bytes read: what the diff, the text and find agree on without knowing each
// other.

#include <cstdint>

namespace kc {

enum class LineEncoding : std::uint8_t {
  Utf8,      // each byte that is not part of a well-formed sequence reads as U+FFFD
  CodePage,  // the backend's 8-bit code page (the console's on Windows)
};

}  // namespace kc
