#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/unique_fd_posix.h"
#include "tests/support.h"

namespace kc::test {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

// Waits for `fd` to become readable or hung up; false when `deadline` passed first.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) throw std::runtime_error("poll failed");
  }
}

}  // namespace

std::string NativePath(const std::string& buildPath) { return buildPath; }

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = getenv(name_.c_str())) old_ = old;
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::size_t OpenHandleCount() {
  const std::unique_ptr<DIR, DirectoryCloser> directory(opendir("/proc/self/fd"));
  if (!directory) throw std::runtime_error("cannot list /proc/self/fd");
  std::size_t count = 0;
  while (const dirent* entry = readdir(directory.get())) {
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(directory.get())) ++count;
  }
  return count;
}

std::size_t LazyHandleAllowance() { return 0; }

std::chrono::microseconds ProcessCpuTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto micros = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

struct ProcessWatch::Impl {
  std::filesystem::path directory;
  std::filesystem::path fifo;
  UniqueFd channel;
  // Kept from the report on, so that ending the process cannot hit a reused id.
  UniqueFd process;
  std::string received;
  bool ended = false;

  // Reads what is there; false once every writer has closed the channel.
  bool ReadAvailable() {
    char buffer[64];
    for (;;) {
      const ssize_t got = read(channel.get(), buffer, sizeof buffer);
      if (got > 0) {
        received.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        ended = true;
        return false;
      } else if (errno != EINTR) {
        return true;  // EAGAIN: nothing more for now
      }
    }
  }
};

ProcessWatch::ProcessWatch() : impl_(std::make_unique<Impl>()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kc-watch-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  impl_->directory = pattern;
  impl_->fifo = impl_->directory / "pid";
  if (mkfifo(impl_->fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Opened without blocking, so that the writer's open succeeds at once; no writer has come
  // yet, so poll reports nothing until one has.
  impl_->channel = UniqueFd(open(impl_->fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!impl_->channel) throw std::runtime_error("cannot open the FIFO");
}

ProcessWatch::~ProcessWatch() {
  if (impl_->process && !impl_->ended) {
    pidfd_send_signal(impl_->process.get(), SIGKILL, nullptr, 0);
  }
  impl_->channel.reset();
  std::error_code ignored;
  std::filesystem::remove_all(impl_->directory, ignored);
}

std::string ProcessWatch::Path() const { return impl_->fifo.string(); }

bool ProcessWatch::WaitStarted(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (impl_->received.find('\n') == std::string::npos) {
    if (impl_->ended || !WaitReadable(impl_->channel.get(), deadline)) return false;
    impl_->ReadAvailable();
  }
  const auto pid = static_cast<pid_t>(std::stol(impl_->received));
  impl_->process = UniqueFd(pidfd_open(pid, 0));
  return true;
}

bool ProcessWatch::WaitEnded(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!impl_->ended) {
    if (!WaitReadable(impl_->channel.get(), deadline)) return false;
    impl_->ReadAvailable();
  }
  return true;
}

}  // namespace kc::test
