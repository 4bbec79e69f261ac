#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_handle_win32.h"
#include "tests/resources.h"

namespace kc::test {

namespace {

// NtQuerySystemInformation's extended handle table (SYSTEM_HANDLE_INFORMATION_EX), which the
// SDK headers do not declare.
constexpr auto kSystemExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

struct HandleEntry {
  PVOID object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG handleAttributes;
  ULONG reserved;
};

struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry handles[1];
};

// GetProcessHandleCount answers 0 under Wine; the system's handle table has our entries on
// Windows and Wine alike. Looked up, not linked: ntdll's import library is no default.
std::size_t HandleCount() {
  using QueryFunction = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<QueryFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) throw std::runtime_error("no NtQuerySystemInformation");
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status = query(kSystemExtendedHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) break;
    if (status != kStatusInfoLengthMismatch) throw std::runtime_error("no handle table");
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
  }
  const auto& table = *reinterpret_cast<const HandleTable*>(buffer.data());
  const HandleEntry* first = &table.handles[0];
  return static_cast<std::size_t>(std::count_if(
      first, first + table.count,
      [](const HandleEntry& entry) { return entry.processId == GetCurrentProcessId(); }));
}

UniqueHandle Snapshot(DWORD what) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(what, 0));
  if (!snapshot) throw std::runtime_error("CreateToolhelp32Snapshot failed");
  return snapshot;
}

std::size_t ThreadCount() {
  const UniqueHandle snapshot = Snapshot(TH32CS_SNAPTHREAD);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  std::size_t count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  return count;
}

ULONGLONG CreationTime(HANDLE process) {
  FILETIME creation{};
  FILETIME exit{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

// A process names its parent by id, which the system reuses: one is ours only if it was
// created after we were.
void CountChildren(ResourceUse& use) {
  const ULONGLONG ourCreation = CreationTime(GetCurrentProcess());
  const UniqueHandle snapshot = Snapshot(TH32CS_SNAPPROCESS);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId()) continue;
    const UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (process && CreationTime(process.get()) >= ourCreation) {
      ++use.children;
      use.childNames += ' ';
      use.childNames += std::to_string(entry.th32ProcessID);
      use.childNames += ':';
      use.childNames += entry.szExeFile;
    }
  }
}

// Private bytes; the working set where the system gives no private bytes (Wine answers 0).
std::size_t MemoryBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(),
                               reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
    throw std::runtime_error("GetProcessMemoryInfo failed");
  }
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.WorkingSetSize;
}

}  // namespace

ResourceUse CurrentResourceUse() {
  ResourceUse use;
  use.handles = HandleCount();
  use.threads = ThreadCount();
  use.memoryBytes = MemoryBytes();
  CountChildren(use);
  return use;
}

bool ProcessRunning(long pid) {
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Under Wine a process start costs about 130 ms, not 1 ms: 10,000 runs would take over twenty
// minutes. 300 keep a soak near a minute, and 200 runs after the first 100 still show a leak
// of one handle or one thread per run.
std::size_t SoakRuns(std::size_t planned) { return std::min<std::size_t>(planned, 300); }

}  // namespace kc::test
