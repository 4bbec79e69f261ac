#include <sys/mman.h>
#include <unistd.h>

#include "base/byte_buffer.h"

namespace kc::address_space {

std::size_t ReserveGranularity() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t CommitGranularity() { return ReserveGranularity(); }

char* Reserve(std::size_t bytes) {
  // Address space only: no access, and kept out of the commit charge until committed, so that
  // a reservation for the whole bound costs nothing also where the system does not overcommit.
  void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return base == MAP_FAILED ? nullptr : static_cast<char*>(base);
}

bool Commit(char* base, std::size_t from, std::size_t to) {
  // The system still backs a page only once it is first written.
  return mprotect(base + from, to - from, PROT_READ | PROT_WRITE) == 0;
}

void Release(char* base, std::size_t bytes) noexcept { munmap(base, bytes); }

}  // namespace kc::address_space
