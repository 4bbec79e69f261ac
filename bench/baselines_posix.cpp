#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bench/baselines.h"
#include "process/command_words.h"

extern char** environ;

namespace kc::bench {

namespace {

// argv for posix_spawnp; the words are kept alive by the caller.
std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

std::vector<std::string> Words(const std::string& commandLine) {
  return SplitCommandWords(commandLine).value_or(std::vector<std::string>{});
}

// Spawns with the given descriptors as standard output and error (-1: the null device).
pid_t Spawn(std::vector<std::string>& words, int in, int out, int err) {
  if (words.empty()) return -1;
  std::vector<char*> argv = Argv(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  auto wire = [&](int fd, int target) {
    if (fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    }
  };
  wire(out, STDOUT_FILENO);
  wire(err, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool BareSpawnLoop(const std::string& commandLine, int runs) {
  std::vector<std::string> words = Words(commandLine);
  for (int run = 0; run < runs; ++run) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    const pid_t pid = Spawn(words, -1, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) return false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) continue;
      for (pollfd& fd : fds) {
        if (fd.fd < 0 || fd.revents == 0) continue;
        if (read(fd.fd, buffer, sizeof buffer) <= 0) {
          close(fd.fd);
          fd.fd = -1;
          --open;
        }
      }
    }
    Reap(pid);
  }
  return true;
}

std::optional<std::string> BareRead255(const std::string& commandLine) {
  std::vector<std::string> words = Words(commandLine);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = Spawn(words, -1, out[1], -1);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string collected;
  char buffer[255];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    collected.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  Reap(pid);
  return collected;
}

bool PipeThroughCat(const std::string& commandLine) {
  std::vector<std::string> words = Words(commandLine);
  std::vector<std::string> cat = {"cat"};
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return false;
  const pid_t writer = Spawn(words, -1, pipe[1], -1);
  const pid_t reader = Spawn(cat, pipe[0], -1, -1);
  close(pipe[0]);
  close(pipe[1]);
  if (writer > 0) Reap(writer);
  if (reader > 0) Reap(reader);
  return writer > 0 && reader > 0;
}

}  // namespace kc::bench
