#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/ui/ui_support.h"

extern char** environ;

namespace kc::test {

long CurrentProcessId() { return static_cast<long>(getpid()); }

void BinaryStdio() {}

bool ProcessAlive(long pid) {
  // A zombie is not alive: only its parent's wait is missing.
  if (kill(static_cast<pid_t>(pid), 0) != 0) return errno != ESRCH;
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = std::fopen(stat.c_str(), "r");
  if (file == nullptr) return false;
  char state = '?';
  int scanned = std::fscanf(file, "%*d %*s %c", &state);
  std::fclose(file);
  return scanned == 1 && state != 'Z';
}

void SpawnDetachedCopy(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
}

std::string NativePath(const std::string& path) { return path; }

void SearchFirstIn(const std::string& dir) {
  // Only the latest folder goes first: earlier tests' folders leave the search.
  static const std::string original = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  SetEnvironment("PATH", dir + ":" + original);
}

std::string ProgramSuffix() { return ""; }

void SetEnvironment(const std::string& name, const std::string& value) {
  if (setenv(name.c_str(), value.c_str(), 1) != 0) throw std::runtime_error("setenv failed");
}

std::string NewTempDir() {
  std::string pattern = "/tmp/kc-ui-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace kc::test
