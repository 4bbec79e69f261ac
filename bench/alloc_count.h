#pragma once

// What the program has allocated through operator new: bytes live now, and the most live at
// once since the last reset. Counted by replacing the global operator new and delete, so that
// a figure of memory is the allocations' own, not what the system's allocator keeps around.

#include <cstddef>

namespace kc::bench {

std::size_t LiveBytes();
std::size_t PeakLiveBytes();
// Makes the peak what is live now.
void ResetPeakLiveBytes();

}  // namespace kc::bench
