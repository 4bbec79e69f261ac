#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/unique_handle_win32.h"
#include "tests/support.h"

namespace kc::test {

namespace {

using Clock = std::chrono::steady_clock;

DWORD MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

// Finishes an overlapped operation that ReadFile or ConnectNamedPipe left pending; cancels it
// when `deadline` passes first. False when it did not succeed in time.
bool FinishPending(HANDLE file, OVERLAPPED& overlapped, Clock::time_point deadline,
                   DWORD& transferred) {
  if (WaitForSingleObject(overlapped.hEvent, MillisecondsLeft(deadline)) != WAIT_OBJECT_0) {
    CancelIoEx(file, &overlapped);
    // The operation must be over before `overlapped` goes out of scope, cancelled or not.
    GetOverlappedResult(file, &overlapped, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(file, &overlapped, &transferred, FALSE) != FALSE;
}

std::chrono::microseconds FromFileTime(const FILETIME& time) {
  const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return std::chrono::microseconds(ticks / 10);  // 100 ns ticks
}

}  // namespace

std::string NativePath(const std::string& buildPath) {
  std::string path = buildPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  // A cross build names Unix paths; Wine shows the Unix root as drive Z:.
  if (!buildPath.empty() && buildPath.front() == '/') path = "Z:" + path;
  return path;
}

// Through the process's own environment block, the one that CreateProcess passes on (the C
// runtime's copy is not).
ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  const DWORD size = GetEnvironmentVariableA(name_.c_str(), nullptr, 0);
  if (size > 0) {
    std::string old(size, '\0');
    old.resize(GetEnvironmentVariableA(name_.c_str(), old.data(), size));
    old_ = std::move(old);
  }
  SetEnvironmentVariableA(name_.c_str(), value.c_str());
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableA(name_.c_str(), old_ ? old_->c_str() : nullptr); }

std::size_t OpenHandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  // Wine answers 0 there. It gives out the lowest free handle value, so the valid values among
  // the first few thousand are all of them. (Its system-wide handle list is no way out: listing
  // it while other processes exit can crash the Wine server.)
  constexpr std::uintptr_t kSlots = 4096;
  const auto valid = [](std::uintptr_t slot) {
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(slot * 4), &flags) != FALSE;
  };
  if (valid(kSlots)) throw std::runtime_error("more handles open than can be counted");
  std::size_t open = 0;
  for (std::uintptr_t slot = 1; slot < kSlots; ++slot) open += valid(slot) ? 1 : 0;
  return open;
}

std::size_t LazyHandleAllowance() { return 4; }

std::chrono::microseconds ProcessCpuTime() {
  FILETIME creation{};
  FILETIME exit{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
    throw std::runtime_error("GetProcessTimes failed");
  }
  return FromFileTime(kernel) + FromFileTime(user);
}

// The channel is a named pipe that the watched process opens as a file. Once it has reported
// its id, its end is seen on a process handle: the pipe may stay open in a grandchild that
// inherited it.
struct ProcessWatch::Impl {
  std::string name;
  UniqueHandle pipe;
  UniqueHandle event;
  UniqueHandle process;
  bool ended = false;
};

ProcessWatch::ProcessWatch() : impl_(std::make_unique<Impl>()) {
  // Unique among live watches: this process's id and this object's address.
  impl_->name = "\\\\.\\pipe\\kc-watch-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(impl_.get()));
  // Not inheritable, so that commands under test cannot hold it.
  impl_->pipe = UniqueHandle(CreateNamedPipeA(
      impl_->name.c_str(),
      PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0, nullptr));
  if (!impl_->pipe) throw std::runtime_error("cannot create the named pipe");
  impl_->event = UniqueHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!impl_->event) throw std::runtime_error("cannot create an event");
}

ProcessWatch::~ProcessWatch() {
  if (impl_->process && !impl_->ended) TerminateProcess(impl_->process.get(), 1);
}

std::string ProcessWatch::Path() const { return impl_->name; }

bool ProcessWatch::WaitStarted(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  HANDLE pipe = impl_->pipe.get();
  OVERLAPPED overlapped{};
  overlapped.hEvent = impl_->event.get();
  DWORD transferred = 0;
  if (!ConnectNamedPipe(pipe, &overlapped)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      if (!FinishPending(pipe, overlapped, deadline, transferred)) return false;
    } else if (error != ERROR_PIPE_CONNECTED && error != ERROR_NO_DATA) {
      // ERROR_NO_DATA is a client that came and went; what it wrote is still there to read.
      return false;
    }
  }
  std::string received;
  while (received.find('\n') == std::string::npos) {
    char buffer[64];
    overlapped = OVERLAPPED{};
    overlapped.hEvent = impl_->event.get();
    transferred = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;  // closed before reporting
    }
    if (!FinishPending(pipe, overlapped, deadline, transferred)) return false;
    received.append(buffer, transferred);
  }
  const auto id = static_cast<DWORD>(std::stoul(received));
  impl_->process = UniqueHandle(
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  // The id is only sure to be the reporter's while it holds the channel: checked afterwards,
  // since a process that reported and ended at once may be gone, its id free for another.
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) impl_->process.reset();
  if (!impl_->process) impl_->ended = true;
  return true;
}

bool ProcessWatch::WaitEnded(std::chrono::milliseconds limit) {
  if (impl_->ended) return true;
  if (!impl_->process) throw std::logic_error("WaitEnded before WaitStarted");
  const DWORD wait = static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
  impl_->ended = WaitForSingleObject(impl_->process.get(), wait) == WAIT_OBJECT_0;
  return impl_->ended;
}

}  // namespace kc::test
