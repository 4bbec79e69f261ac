// A command for the window tests: records when it runs, prints, sleeps, starts a copy of
// itself, writes past the runner's bound, or counts its runs in a file and prints the count
// between two lines that stay the same ("count: 0007"), and with fail:N fails (exit status 1)
// every Nth of those runs; ready:FILE is written once what it prints before its flood and its
// sleep is out.
//   ui_child [log:FILE] [pids:FILE] [spawn] [sleep:MS] [out:TEXT] [outhex:HEX] [err:TEXT]
//            [env:NAME]... [lines:N] [flood:MIB] [count:FILE] [fail:N] [ready:FILE]
// outhex writes the bytes given in hex after `out`; each env:NAME a line "NAME=VALUE", or
// "NAME unset".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/helper/hex.h"
#include "tests/ui/ui_support.h"

namespace {

long long Now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Log(const std::string& file, const char* what) {
  std::ofstream(file, std::ios::app) << what << ' ' << Now() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  kc::test::BinaryStdio();
  std::string log;
  std::string pids;
  bool spawn = false;
  int sleepMs = 0;
  std::string out;
  std::string err;
  long long floodMiB = 0;
  int lines = 0;
  std::string counter;
  long failEvery = 0;
  int status = 0;
  std::string ready;
  std::vector<std::string> variables;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view key) {
      return arg.substr(0, key.size()) == key ? std::string(arg.substr(key.size())) : std::string();
    };
    if (arg.starts_with("log:")) log = value("log:");
    if (arg.starts_with("pids:")) pids = value("pids:");
    if (arg == "spawn") spawn = true;
    if (arg.starts_with("sleep:")) sleepMs = std::stoi(value("sleep:"));
    if (arg.starts_with("out:")) out = value("out:");
    if (arg.starts_with("outhex:")) kc::test::FromHex(value("outhex:"), out);
    if (arg.starts_with("env:")) variables.push_back(value("env:"));
    if (arg.starts_with("err:")) err = value("err:");
    if (arg.starts_with("flood:")) floodMiB = std::stoll(value("flood:"));
    if (arg.starts_with("lines:")) lines = std::stoi(value("lines:"));
    if (arg.starts_with("count:")) counter = value("count:");
    if (arg.starts_with("fail:")) failEvery = std::stol(value("fail:"));
    if (arg.starts_with("ready:")) ready = value("ready:");
  }
  if (!log.empty()) Log(log, "start");
  if (!pids.empty()) std::ofstream(pids, std::ios::app) << kc::test::CurrentProcessId() << '\n';
  if (spawn)
    kc::test::SpawnDetachedCopy(argv[0], {"pids:" + pids, "sleep:" + std::to_string(sleepMs)});
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  for (const std::string& name : variables) {
    const char* variable = std::getenv(name.c_str());
    std::printf("%s%s%s\n", name.c_str(), variable != nullptr ? "=" : " unset",
                variable != nullptr ? variable : "");
  }
  for (int i = 1; i <= lines; ++i) std::printf("line %d\n", i);
  if (!counter.empty()) {
    long runs = 0;
    std::ifstream(counter) >> runs;
    ++runs;
    // Written whole before it is printed: whoever reads the file after the run sees this run.
    std::ofstream(counter, std::ios::trunc) << runs << '\n';
    std::printf("unchanged first\ncount: %04ld\nunchanged last\n", runs);
    if (failEvery > 0 && runs % failEvery == 0) status = 1;
  }
  std::fflush(stdout);
  if (!ready.empty()) std::ofstream(ready) << "printed\n";
  if (floodMiB > 0) {
    std::vector<char> block(1024 * 1024, 'x');
    for (long long i = 0; i < floodMiB; ++i) {
      if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) break;
    }
    std::fflush(stdout);
  }
  if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  if (!log.empty()) Log(log, "end");
  return status;
}
