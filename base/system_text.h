#pragma once

// Text in the system's own narrow encoding, the one its process creation takes: the ANSI code
// page on Windows, UTF-8 on Linux. A type of its own, so that it is never taken for UTF-8 where
// it is not.

#include <string>

namespace kc {

struct SystemText {
  std::string bytes;
  bool operator==(const SystemText&) const = default;
};

}  // namespace kc
