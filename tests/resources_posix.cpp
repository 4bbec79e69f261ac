#include <dirent.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/resources.h"

namespace kc::test {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

// The names in a directory, without "." and "..".
std::vector<std::string> Entries(const std::string& path) {
  const std::unique_ptr<DIR, DirectoryCloser> directory(opendir(path.c_str()));
  if (!directory) throw std::runtime_error("cannot list " + path);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory.get())) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  return names;
}

std::size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;  // in kB
  }
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

}  // namespace

ResourceUse CurrentResourceUse() {
  ResourceUse use;
  use.handles = Entries("/proc/self/fd").size() - 1;  // less the one that listed them
  use.memoryBytes = ResidentBytes();
  for (const std::string& task : Entries("/proc/self/task")) {
    ++use.threads;
    // Each thread lists the children it started, zombies included.
    std::ifstream children("/proc/self/task/" + task + "/children");
    std::string pid;
    while (children >> pid) {
      ++use.children;
      std::ifstream name("/proc/" + pid + "/comm");
      std::string comm;
      std::getline(name, comm);
      use.childNames += " " + pid + ":" + comm;
    }
  }
  return use;
}

bool ProcessRunning(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return errno != ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text{std::istreambuf_iterator<char>(stat), {}};
  // The name is in parentheses and may hold any character; the state follows the last ')'.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::size_t SoakRuns(std::size_t planned) { return planned; }

}  // namespace kc::test
