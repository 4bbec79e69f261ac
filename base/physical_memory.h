#pragma once

#include <cstddef>

namespace kc {

// The machine's physical memory in bytes, as the system tells it; 0 if it does not.
std::size_t PhysicalMemoryBytes();

}  // namespace kc
