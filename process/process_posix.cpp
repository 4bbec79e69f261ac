#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/unique_fd_posix.h"
#include "process/command_words.h"
#include "process/output_bound.h"
#include "process/process.h"
#include "process/spawn_posix.h"

extern char** environ;

namespace kc {

namespace {

// Each read asks for at most this much, into a buffer one byte larger.
constexpr std::size_t kReadChunk = 255;
// Reads from one pipe before polling again, so that Terminate and the other pipe are not kept
// waiting by a fast writer.
constexpr int kReadsPerWakeup = 64;
// Once terminated, what is left in a pipe is read up to this many reads: more than a pipe holds
// (64 KiB), yet a writer that escaped the process group cannot keep the run from ending.
constexpr int kReadsAfterTerminate = 1024;

// Moves a descriptor to 3 or above. Were a pipe end 0, 1 or 2 (our own standard streams
// closed), wiring up the child's standard streams would overwrite it before it was used.
UniqueFd AboveStandardStreams(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd = AboveStandardStreams(UniqueFd(ends[0]));
  writeEnd = AboveStandardStreams(UniqueFd(ends[1]));
  // Only our end: the write end's open file is shared with the child and stays blocking.
  return readEnd && writeEnd && fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) == 0;
}

bool ConfigureFileActions(SpawnFileActions& actions, const UniqueFd& outputWrite,
                          const UniqueFd& errorWrite) {
  return actions.ok() &&
         posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) ==
             0 &&
         posix_spawn_file_actions_adddup2(actions.get(), outputWrite.get(), STDOUT_FILENO) == 0 &&
         posix_spawn_file_actions_adddup2(actions.get(), errorWrite.get(), STDERR_FILENO) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) == 0;
}

bool ConfigureAttributes(SpawnAttributes& attributes) {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // A group of its own, so that Terminate reaches everything the command starts; and the
  // signal state a freshly started program expects, not whatever this process has set up.
  return attributes.ok() &&
         posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF) == 0 &&
         posix_spawnattr_setpgroup(attributes.get(), 0) == 0 &&
         posix_spawnattr_setsigmask(attributes.get(), &none) == 0 &&
         posix_spawnattr_setsigdefault(attributes.get(), &all) == 0;
}

// Our environment with `additions` over it, as "NAME=value" strings.
std::vector<std::string> EnvironmentWith(const EnvironmentAdditions& additions) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(additions.begin(), additions.end(),
                                      [&](const auto& addition) { return addition.first == name; });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : additions) entries.push_back(name + '=' + value);
  return entries;
}

}  // namespace

struct ChildProcess::Impl {
  // Also the process group's id. Until the destructor reaps it, the id cannot be reused, so
  // signals sent to it reach only our command and what it started.
  pid_t pid = -1;
  bool waited = false;
  UniqueFd outputRead;
  UniqueFd errorRead;
  // Terminate makes it readable, which wakes Drain even when some process that left the group
  // still holds the pipes open.
  UniqueFd wake;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
  if (impl_->pid <= 0) return;
  if (!impl_->waited) {
    kill(-impl_->pid, SIGKILL);
    kill(impl_->pid, SIGKILL);
  }
  while (waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& commandLine,
                                                  std::string* whyNot,
                                                  const EnvironmentAdditions* additions) {
  auto fail = [whyNot](std::string reason) -> std::unique_ptr<ChildProcess> {
    if (whyNot != nullptr) *whyNot = std::move(reason);
    return nullptr;
  };
  auto failWith = [&fail](int error) { return fail(std::generic_category().message(error)); };
  std::optional<std::vector<std::string>> words = SplitCommandWords(commandLine);
  if (!words) return fail("the command line has a quote that is not closed");
  if (words->empty()) return fail("the command line is empty");
  std::vector<char*> argv;
  for (std::string& word : *words) {
    // A NUL would cut the argument short, running something other than what was asked.
    if (word.find('\0') != std::string::npos) return fail("the command line holds a NUL byte");
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (additions != nullptr) {
    environment = EnvironmentWith(*additions);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  // Everything that can fail to allocate comes before the process exists.
  auto child = std::make_unique<ChildProcess>(std::make_unique<Impl>());
  Impl& impl = *child->impl_;
  UniqueFd outputWrite;
  UniqueFd errorWrite;
  if (!MakePipe(impl.outputRead, outputWrite) || !MakePipe(impl.errorRead, errorWrite)) {
    return failWith(errno);
  }
  impl.wake = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl.wake) return failWith(errno);
  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!ConfigureFileActions(actions, outputWrite, errorWrite) || !ConfigureAttributes(attributes)) {
    return fail("the process could not be set up");
  }

  // glibc reports a failed exec (not found, not executable, E2BIG...) as the result.
  pid_t pid;
  if (const int error =
          posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(),
                       additions != nullptr ? envp.data() : environ)) {
    return failWith(error);
  }
  impl.pid = pid;
  // From here on the pipes end only when every process holding a write end has closed it.
  outputWrite.reset();
  errorWrite.reset();
  return child;
}

// Reads what `fd` holds now, at most `reads` times, into `stream`; resets `fd` at its end.
// False, having kept nothing of the read that passed it, when `total` would pass `maxBytes`.
static bool ReadAvailable(UniqueFd& fd, TMemoryStream& stream, std::size_t& total,
                          std::size_t maxBytes, int reads = kReadsAfterTerminate) {
  char buffer[kReadChunk + 1];
  while (reads-- > 0) {
    const ssize_t got = read(fd.get(), buffer, kReadChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) {
      // The end, or an error, which ends this pipe's collection just the same.
      fd.reset();
      break;
    }
    const auto size = static_cast<std::size_t>(got);
    if (size > maxBytes - total) return false;
    total += size;
    stream.Write(buffer, size);
  }
  return true;
}

void ChildProcess::Drain(TMemoryStream& output, TMemoryStream& error, std::size_t maxBytes) {
  struct Source {
    UniqueFd& fd;
    TMemoryStream& stream;
  };
  Source sources[] = {{impl_->outputRead, output}, {impl_->errorRead, error}};
  std::size_t total = 0;

  for (;;) {
    pollfd fds[3];
    Source* polled[3] = {};
    nfds_t count = 0;
    fds[count++] = {impl_->wake.get(), POLLIN, 0};
    for (Source& source : sources) {
      if (!source.fd) continue;
      polled[count] = &source;
      fds[count++] = {source.fd.get(), POLLIN, 0};
    }
    if (count == 1) return;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (fds[0].revents != 0) {
      // Terminated: what the command wrote before it ended is still in the pipes.
      for (Source& source : sources) {
        if (source.fd) ReadAvailable(source.fd, source.stream, total, maxBytes);
      }
      return;
    }

    for (nfds_t i = 1; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Source& source = *polled[i];
      if (!ReadAvailable(source.fd, source.stream, total, maxBytes, kReadsPerWakeup)) {
        Terminate();
        throw OutputTooLarge();
      }
    }
  }
}

ProcessExit ChildProcess::Wait() {
  // WNOWAIT leaves the process unreaped, so its id stays ours until the destructor.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  impl_->waited = true;
  const bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
  return {signalled, info.si_status};
}

void ChildProcess::Terminate() {
  // Touches only what Start set up, so it is safe from any thread while the run lasts.
  // Never a signal to pid -1 or to our own group.
  if (impl_->pid <= 0) return;
  kill(-impl_->pid, SIGKILL);
  // Also the command itself, in case it moved to a group of its own.
  kill(impl_->pid, SIGKILL);
  const std::uint64_t one = 1;
  while (write(impl_->wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace kc
