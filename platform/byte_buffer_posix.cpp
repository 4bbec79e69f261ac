#include <sys/mman.h>
#include <unistd.h>

#include "platform/byte_buffer.h"

namespace kc::address_space {

std::size_t ReserveGranularity() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t CommitGranularity() { return ReserveGranularity(); }

char* Reserve(std::size_t bytes) {
  // Readable and writable from the start, but the system backs a page only once it is first
  // written, and NORESERVE keeps the untouched rest out of the commit charge.
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return base == MAP_FAILED ? nullptr : static_cast<char*>(base);
}

bool Commit(char* /*base*/, std::size_t /*from*/, std::size_t /*to*/) {
  // Already usable: the first write to a page backs it.
  return true;
}

void Release(char* base, std::size_t bytes) noexcept { munmap(base, bytes); }

}  // namespace kc::address_space
