#pragma once

#include <cstddef>
#include <ostream>
#include <string>

// What this process holds of the system, for the soak tests; one file per platform answers it.
namespace kc::test {

struct ResourceUse {
  std::size_t handles = 0;  // open descriptors (Windows: handles)
  std::size_t threads = 0;
  std::size_t memoryBytes = 0;  // resident set (Linux), private bytes (Windows)
  std::size_t children = 0;     // processes we started that are not yet reaped or still run
  std::string childNames;       // their ids and names, for the messages

  friend std::ostream& operator<<(std::ostream& os, const ResourceUse& use) {
    return os << use.handles << " handles, " << use.threads << " threads, "
              << use.memoryBytes / 1024 << " KiB, " << use.children << " children"
              << use.childNames;
  }
};

ResourceUse CurrentResourceUse();

// Whether the process of that id still runs (a zombie does not).
bool ProcessRunning(long pid);

// How many runs a soak makes of one planned at `planned`: all of them where starting a
// process is cheap, fewer where it is not (see the platform's file).
std::size_t SoakRuns(std::size_t planned);

}  // namespace kc::test
