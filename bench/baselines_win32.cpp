#include <windows.h>

#include <string>
#include <vector>

#include "bench/baselines.h"

namespace kc::bench {

namespace {

struct Handle {
  HANDLE handle = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
  }
};

// Starts the line with its standard output and error on the given handles (null: the null
// device) and returns its process handle.
bool Start(const std::string& commandLine, HANDLE out, HANDLE err, Handle& process) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  Handle null;
  null.handle = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &security, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null.handle;
  startup.hStdOutput = out != nullptr ? out : null.handle;
  startup.hStdError = err != nullptr ? err : null.handle;
  PROCESS_INFORMATION info{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  process.handle = info.hProcess;
  return true;
}

bool InheritablePipe(Handle& read, Handle& write) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  if (!CreatePipe(&read.handle, &write.handle, &security, 0)) return false;
  return SetHandleInformation(read.handle, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

bool BareSpawnLoop(const std::string& commandLine, int runs) {
  for (int run = 0; run < runs; ++run) {
    Handle outRead, outWrite, errRead, errWrite, process;
    if (!InheritablePipe(outRead, outWrite) || !InheritablePipe(errRead, errWrite)) return false;
    if (!Start(commandLine, outWrite.handle, errWrite.handle, process)) return false;
    outWrite.reset();
    errWrite.reset();
    // The command writes nothing to standard error, so one pipe after the other is enough.
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(outRead.handle, buffer, sizeof buffer, &count, nullptr)) {
    }
    while (ReadFile(errRead.handle, buffer, sizeof buffer, &count, nullptr)) {
    }
    WaitForSingleObject(process.handle, INFINITE);
  }
  return true;
}

std::optional<std::string> BareRead255(const std::string& commandLine) {
  Handle outRead, outWrite, process;
  if (!InheritablePipe(outRead, outWrite)) return std::nullopt;
  if (!Start(commandLine, outWrite.handle, nullptr, process)) return std::nullopt;
  outWrite.reset();
  std::string collected;
  char buffer[255];
  DWORD count = 0;
  while (ReadFile(outRead.handle, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    collected.append(buffer, count);
  }
  WaitForSingleObject(process.handle, INFINITE);
  return collected;
}

bool PipeThroughCat(const std::string& /*commandLine*/) { return false; }

}  // namespace kc::bench
