#pragma once

// What the operating system accounts for a process, one file per platform.

#include <optional>
#include <string>

namespace kc::bench {

// CPU time, user and system, that this process has used so far, all threads together.
double ProcessCpuSeconds();

// This process's resident memory in KiB: now, and the most it has had since it started.
long long ResidentKiB();
long long PeakResidentSelfKiB();

// Runs `commandLine`, its standard output and error to the null device, and returns its peak
// resident memory in KiB (the largest of it and what it waited for); nothing if it could not
// be measured or the command failed.
std::optional<long long> PeakResidentKiB(const std::string& commandLine);

}  // namespace kc::bench
