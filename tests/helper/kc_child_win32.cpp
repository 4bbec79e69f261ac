#include <windows.h>

#include <string>
#include <vector>

#include "base/unique_handle_win32.h"
#include "tests/helper/kc_child_platform.h"

namespace kc_child {

namespace {

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged.
std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only where a quote follows them.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + '"';
}

std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(word);
  }
  return line;
}

// The started process's handle; none when it could not be started.
kc::UniqueHandle Start(const std::vector<std::string>& words, DWORD flags, HANDLE output) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string line = CommandLine(words);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup, &process)) {
    return kc::UniqueHandle();
  }
  const kc::UniqueHandle thread(process.hThread);
  return kc::UniqueHandle(process.hProcess);
}

}  // namespace

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

// A write to a pipe without reader fails with an error here; nothing ends the process.
void KeepRunningOnBrokenPipe() {}

// Console control events (Ctrl+C, Ctrl+Break, closing the console) are the polite requests.
void IgnoreTerminationRequests() {
  SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
}

bool StartSelf(const std::vector<std::string>& args, bool leaveTree) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return false;
  std::vector<std::string> words{self};
  words.insert(words.end(), args.begin(), args.end());
  return static_cast<bool>(
      Start(words, leaveTree ? CREATE_BREAKAWAY_FROM_JOB : 0, GetStdHandle(STD_OUTPUT_HANDLE)));
}

// Windows has no sessions to leave; out of the job is as far as a process can get.
bool StartDaemon(const std::vector<std::string>& args) { return StartSelf(args, true); }

int RunAndWait(const std::vector<std::string>& command, const std::string& outputPath) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  kc::UniqueHandle file(CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return -1;
  const kc::UniqueHandle process = Start(command, 0, file.get());
  // Closed before the wait, or the file would stay open in our hands only.
  file.reset();
  if (!process) return -1;
  WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.get(), &status);
  return static_cast<int>(status);
}

std::string SignalState() { return ""; }

std::string OpenDescriptors() { return ""; }

}  // namespace kc_child
