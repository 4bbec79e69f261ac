#pragma once

// The plainest ways to do the runner's jobs, one file per platform, timed by the caller.

#include <cstddef>
#include <optional>
#include <string>

namespace kc::bench {

// Starts `commandLine` with standard output and error on two new pipes, reads both to their
// end, waits for it; `runs` times. Returns false if a start failed.
bool BareSpawnLoop(const std::string& commandLine, int runs);

// Starts `commandLine` and reads its standard output in 255-byte reads into one growing
// buffer until the end; standard error goes nowhere. Returns the bytes, or nothing.
std::optional<std::string> BareRead255(const std::string& commandLine);

// The pipe's own limit: `commandLine`'s standard output through a pipe into `cat` writing to
// the null device. False where there is no such thing.
bool PipeThroughCat(const std::string& commandLine);

}  // namespace kc::bench
