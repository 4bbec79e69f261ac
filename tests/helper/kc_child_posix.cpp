#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "process/spawn_posix.h"
#include "tests/helper/kc_child_platform.h"

extern char** environ;

namespace kc_child {

using kc::SpawnAttributes;
using kc::SpawnFileActions;

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

long CurrentProcessId() { return static_cast<long>(getpid()); }

void KeepRunningOnBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void IgnoreTerminationRequests() {
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(number, SIG_IGN);
}

bool StartSelf(const std::vector<std::string>& args, bool leaveTree) {
  std::vector<std::string> words{"kc_child"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(words);
  SpawnAttributes attributes;
  if (!attributes.ok()) return false;
  if (leaveTree && posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID) != 0) {
    return false;
  }
  pid_t pid;
  return posix_spawn(&pid, "/proc/self/exe", nullptr, attributes.get(), argv.data(), environ) == 0;
}

bool StartDaemon(const std::vector<std::string>& args) {
  std::vector<std::string> words{"kc_child"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(words);
  // The classic way: a child that starts a session and forks the daemon, then ends, so the
  // daemon is no session leader and has lost its parent.
  const pid_t first = fork();
  if (first < 0) return false;
  if (first == 0) {
    if (setsid() < 0) _exit(1);
    const pid_t second = fork();
    if (second != 0) _exit(second < 0 ? 1 : 0);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status;
  while (waitpid(first, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RunAndWait(const std::vector<std::string>& command, const std::string& outputPath) {
  std::vector<std::string> words = command;
  std::vector<char*> argv = Argv(words);
  SpawnFileActions actions;
  pid_t pid;
  if (!actions.ok() ||
      posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, outputPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644) != 0 ||
      posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string SignalState() {
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  std::string ignored;
  std::string blockedList;
  for (int number = 1; number < SIGRTMIN; ++number) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      if (!ignored.empty()) ignored += ',';
      ignored += std::to_string(number);
    }
    if (sigismember(&blocked, number) == 1) {
      if (!blockedList.empty()) blockedList += ',';
      blockedList += std::to_string(number);
    }
  }
  return "ignored:" + ignored + " blocked:" + blockedList;
}

std::string OpenDescriptors() {
  const std::unique_ptr<DIR, DirectoryCloser> directory(opendir("/proc/self/fd"));
  if (!directory) return "";
  std::vector<int> fds;
  while (const dirent* entry = readdir(directory.get())) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(directory.get())) fds.push_back(fd);
  }
  std::sort(fds.begin(), fds.end());
  std::string list;
  for (const int fd : fds) {
    if (!list.empty()) list += ' ';
    list += std::to_string(fd);
  }
  return list;
}

}  // namespace kc_child
