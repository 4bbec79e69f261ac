#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/unique_handle_win32.h"
#include "process/output_bound.h"
#include "process/process.h"

namespace kc {

namespace {

// CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE.
constexpr DWORD kCreationFlags =
    CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE;
static_assert(kCreationFlags == 0x04000030);
static_assert((STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW) == 0x101);

// CreateProcess takes at most 32767 UTF-16 units, the terminating null included.
constexpr int kMaxCommandLineUnits = 32767;

constexpr DWORD kReadChunk = 255;
constexpr DWORD kTerminatedExitCode = 1;

// Windows refuses a longer line itself; Wine accepts some, so the limit is checked here too.
bool FitsCommandLineLimit(const std::string& commandLine) {
  // No byte becomes more than one UTF-16 unit, so only long lines need converting.
  if (commandLine.size() < kMaxCommandLineUnits) return true;
  if (commandLine.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int units = MultiByteToWideChar(CP_ACP, 0, commandLine.data(),
                                        static_cast<int>(commandLine.size()), nullptr, 0);
  return units > 0 && units < kMaxCommandLineUnits;
}

// The system's text for an error code, without the line end and full stop it comes with.
std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

// The job holds the command and everything it starts, so that an abort reaches them all. It
// ends nothing by itself: what the command leaves running after a normal end goes on running.
UniqueHandle CreateRunJob() { return UniqueHandle(CreateJobObjectA(nullptr, nullptr)); }

// A variable's name: up to the first '=' after the first character (the system's entries for
// each drive's current directory start with one, "=C:=C:\\dir").
std::string_view NameOf(std::string_view entry) {
  return entry.substr(0, entry.find('=', 1));
}

// Names compared as the system sorts and matches them: without case.
int CompareNames(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int x = std::toupper(static_cast<unsigned char>(a[i]));
    const int y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Our environment with `additions` over it, as the block CreateProcessA takes: "NAME=value"
// strings each ending in a null, sorted by name without case, and one more null at the end.
std::vector<char> EnvironmentBlockWith(const EnvironmentAdditions& additions) {
  std::vector<std::string> entries;
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
      const std::string_view text(entry);
      const bool replaced =
          std::any_of(additions.begin(), additions.end(), [&](const auto& addition) {
            return CompareNames(addition.first, NameOf(text)) == 0;
          });
      if (!replaced) entries.emplace_back(text);
    }
    FreeEnvironmentStringsA(block);
  }
  for (const auto& [name, value] : additions) entries.push_back(name + '=' + value);
  std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return CompareNames(NameOf(a), NameOf(b)) < 0;
  });
  std::vector<char> result;
  for (const std::string& entry : entries) {
    result.insert(result.end(), entry.begin(), entry.end());
    result.push_back('\0');
  }
  // An empty block still needs its two nulls.
  if (result.empty()) result.push_back('\0');
  result.push_back('\0');
  return result;
}

}  // namespace

struct ChildProcess::Impl {
  // Declared so that destruction closes the pipe ends, then thread, process and job.
  UniqueHandle job;
  UniqueHandle process;
  UniqueHandle thread;
  UniqueHandle outputRead;
  UniqueHandle errorRead;
  bool finished = false;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
  if (!impl_->finished) Terminate();
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& commandLine,
                                                  std::string* whyNot,
                                                  const EnvironmentAdditions* additions) {
  auto fail = [whyNot](std::string reason) -> std::unique_ptr<ChildProcess> {
    if (whyNot != nullptr) *whyNot = std::move(reason);
    return nullptr;
  };
  // A NUL would silently cut the line short, running something other than what was asked.
  if (commandLine.find('\0') != std::string::npos) return fail("the command line holds a NUL byte");
  if (!FitsCommandLineLimit(commandLine)) return fail("the command line is too long");

  auto impl = std::make_unique<Impl>();
  impl->job = CreateRunJob();
  if (!impl->job) return fail(SystemMessage(GetLastError()));

  SECURITY_ATTRIBUTES security;
  std::memset(&security, 0, sizeof security);
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = TRUE;

  UniqueHandle outputWrite;
  UniqueHandle errorWrite;
  UniqueHandle input;
  auto releaseAll = [&] {
    impl->outputRead.reset();
    outputWrite.reset();
    impl->errorRead.reset();
    errorWrite.reset();
    input.reset();
  };
  // The system's reason is read before releasing, which may set another.
  auto failReleasing = [&] {
    std::string reason = SystemMessage(GetLastError());
    releaseAll();
    return fail(std::move(reason));
  };
  if (!CreatePipe(impl->outputRead.receive(), outputWrite.receive(), &security, 0)) {
    return failReleasing();
  }
  if (!CreatePipe(impl->errorRead.receive(), errorWrite.receive(), &security, 0)) {
    return failReleasing();
  }
  // A null standard input does not reach a command that gets a new console: the system gives
  // it the console's input instead, hidden, where a read never ends. The null device reads as
  // the end of input that "no input" means.
  input.reset(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                          OPEN_EXISTING, 0, nullptr));
  if (!input) return failReleasing();

  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = input.get();
  startup.hStdOutput = outputWrite.get();
  startup.hStdError = errorWrite.get();

  PROCESS_INFORMATION info;
  std::memset(&info, 0, sizeof info);

  // CreateProcessA may write into the line, so it gets a copy of its own.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  std::vector<char> environment;
  if (additions != nullptr) environment = EnvironmentBlockWith(*additions);

  // Started suspended so that it is in the job before it can start anything itself;
  // otherwise a grandchild started at once could escape the job and outlive an abort.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                      kCreationFlags | CREATE_SUSPENDED,
                      additions != nullptr ? environment.data() : nullptr, nullptr, &startup,
                      &info)) {
    return failReleasing();
  }
  impl->process.reset(info.hProcess);
  impl->thread.reset(info.hThread);

  // From here on only the process holds the write ends, so their end marks its end.
  outputWrite.reset();
  errorWrite.reset();
  input.reset();

  if (!AssignProcessToJobObject(impl->job.get(), impl->process.get())) {
    std::string reason = SystemMessage(GetLastError());
    TerminateProcess(impl->process.get(), kTerminatedExitCode);
    return fail(std::move(reason));
  }
  if (ResumeThread(impl->thread.get()) == static_cast<DWORD>(-1)) {
    std::string reason = SystemMessage(GetLastError());
    TerminateJobObject(impl->job.get(), kTerminatedExitCode);
    return fail(std::move(reason));
  }
  return std::make_unique<ChildProcess>(std::move(impl));
}

void ChildProcess::Drain(TMemoryStream& output, TMemoryStream& error, std::size_t maxBytes) {
  // Anonymous pipes cannot be waited on together, so the error pipe gets a thread of its own
  // while this thread reads the output pipe; neither can then stall the command.
  std::atomic<std::size_t> collected{0};
  std::atomic<bool> tooLarge{false};

  auto collect = [&](UniqueHandle& pipe, TMemoryStream& stream) {
    char buffer[256];
    DWORD count = 0;
    while (ReadFile(pipe.get(), buffer, kReadChunk, &count, nullptr)) {
      if (collected.fetch_add(count) + count > maxBytes) {
        tooLarge = true;
        // Ends the command, so the other pipe closes too.
        Terminate();
        break;
      }
      stream.Write(buffer, count);
    }
    pipe.reset();
  };

  std::exception_ptr readerFailure;
  std::thread reader([&] {
    try {
      collect(impl_->errorRead, error);
    } catch (...) {
      readerFailure = std::current_exception();
      Terminate();
    }
  });
  try {
    collect(impl_->outputRead, output);
  } catch (...) {
    // The reader returns only once the error pipe closes; ending the command closes it.
    Terminate();
    reader.join();
    throw;
  }
  reader.join();
  if (readerFailure) std::rethrow_exception(readerFailure);
  if (tooLarge) throw OutputTooLarge();
}

ProcessExit ChildProcess::Wait() {
  if (WaitForSingleObject(impl_->process.get(), INFINITE) == WAIT_OBJECT_0) {
    impl_->finished = true;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(impl_->process.get(), &code)) code = kTerminatedExitCode;
  // The status as the command's own C runtime gave it: a DWORD read as an int.
  return {false, static_cast<int>(code)};
}

void ChildProcess::Terminate() {
  // The job handle stays the same for the object's life, so this is safe from any thread.
  TerminateJobObject(impl_->job.get(), kTerminatedExitCode);
}

}  // namespace kc
