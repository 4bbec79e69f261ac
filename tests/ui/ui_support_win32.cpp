#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include <stdexcept>

#include "tests/ui/ui_support.h"

namespace kc::test {

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void BinaryStdio() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool ProcessAlive(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

void SpawnDetachedCopy(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "\"" + program + "\"";
  for (const std::string& arg : args) line += " \"" + arg + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &info)) {
    throw std::runtime_error("cannot start " + program);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

std::string NativePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

// Programs in the current folder are found before the system's own.
void SearchFirstIn(const std::string& dir) {
  if (!SetCurrentDirectoryA(dir.c_str())) throw std::runtime_error("cannot enter " + dir);
}

std::string ProgramSuffix() { return ".exe"; }

void SetEnvironment(const std::string& name, const std::string& value) {
  if (_putenv_s(name.c_str(), value.c_str()) != 0) throw std::runtime_error("cannot set " + name);
}

std::string NewTempDir() {
  char base[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, base);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("no temp folder");
  for (unsigned i = GetTickCount();; ++i) {
    std::string dir = std::string(base) + "kc-ui-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(i);
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make " + dir);
  }
}

}  // namespace kc::test
