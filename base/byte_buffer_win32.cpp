/*
 * Backs ByteBuffer with VirtualAlloc: address space is reserved first, then committed piece by
 * piece as the buffer fills.
 */
#include <windows.h>

#include "base/byte_buffer.h"

namespace kc::address_space {

namespace {

const SYSTEM_INFO& System() {
  static const SYSTEM_INFO info = [] {
    SYSTEM_INFO result;
    GetSystemInfo(&result);
    return result;
  }();
  return info;
}

}  // namespace

std::size_t ReserveGranularity() { return System().dwAllocationGranularity; }

std::size_t CommitGranularity() { return System().dwPageSize; }

char* Reserve(std::size_t bytes) {
  return static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS));
}

bool Commit(char* base, std::size_t from, std::size_t to) {
  return VirtualAlloc(base + from, to - from, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// MEM_RELEASE demands a size of 0 and frees the whole reservation, committed pages included, so
// the byte count goes unused.
void Release(char* base, std::size_t /*bytes*/) noexcept { VirtualFree(base, 0, MEM_RELEASE); }

}  // namespace kc::address_space
