#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <string>
#include <vector>

#include "bench/measure.h"

namespace kc::bench {

namespace {

double Seconds(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return static_cast<double>(ticks.QuadPart) / 1e7;
}

}  // namespace

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return Seconds(kernel) + Seconds(user);
}

namespace {

PROCESS_MEMORY_COUNTERS SelfCounters() {
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters;
}

}  // namespace

long long ResidentKiB() { return static_cast<long long>(SelfCounters().WorkingSetSize / 1024); }

long long PeakResidentSelfKiB() {
  return static_cast<long long>(SelfCounters().PeakWorkingSetSize / 1024);
}

std::optional<long long> PeakResidentKiB(const std::string& commandLine) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &security, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
  PROCESS_INFORMATION info{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  const bool started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  CloseHandle(null);
  if (!started) return std::nullopt;
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  PROCESS_MEMORY_COUNTERS counters{};
  DWORD code = 1;
  const bool measured = GetProcessMemoryInfo(info.hProcess, &counters, sizeof counters) &&
                        GetExitCodeProcess(info.hProcess, &code) && code == 0;
  CloseHandle(info.hProcess);
  if (!measured) return std::nullopt;
  return static_cast<long long>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace kc::bench
