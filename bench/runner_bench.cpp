// Figures of the runner, each beside its plainest baselines in the same process. One round per
// call; the driver calls it again for more rounds, so that every round holds each candidate.
//   bench_runner spawn RUNS COMMAND     microseconds per run: runner, bare loop
//   bench_runner throughput COMMAND     MiB/s: runner, 255-byte reads, cat to the null device
//   bench_runner peak MIB NAME COMMAND  peak memory in MiB of COMMAND, as candidate NAME
//   bench_runner copysplit COMMAND      the runner's old way, measured by `peak` beside the
//                                       capture tool: COMMAND's output collected into a
//                                       std::string, split into lines by copying, written out
// Each figure is printed as "sample FIGURE CANDIDATE VALUE".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/baselines.h"
#include "bench/measure.h"
#include "capture/capture.h"
#include "capture/line_split.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<bool()>& job) {
  const auto start = Clock::now();
  if (!job()) {
    std::fputs("bench_runner: a run could not be started\n", stderr);
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Sample(const char* figure, const char* candidate, double value) {
  std::printf("sample %s %s %.6g\n", figure, candidate, value);
  std::fflush(stdout);
}

bool RunnerLoop(const std::string& command, int runs) {
  kc::TStringList output;
  kc::TStringList errors;
  for (int run = 0; run < runs; ++run) {
    if (!kc::CaptureCommandOutput(command, output, errors)) return false;
  }
  return true;
}

void Spawn(int runs, const std::string& command) {
  // Warm both paths (page cache, the loader) before either is timed.
  RunnerLoop(command, 20);
  kc::bench::BareSpawnLoop(command, 20);
  // In turns of a tenth each, so that a drift of the machine's speed falls on both alike.
  const int turn = std::max(runs / 10, 1);
  double runner = 0;
  double bare = 0;
  for (int done = 0; done < runs; done += turn) {
    runner += SecondsOf([&] { return RunnerLoop(command, turn); });
    bare += SecondsOf([&] { return kc::bench::BareSpawnLoop(command, turn); });
  }
  const double counted = static_cast<double>((runs + turn - 1) / turn * turn);
  Sample("spawn", "runner", runner * 1e6 / counted);
  Sample("spawn", "bare", bare * 1e6 / counted);
}

void Throughput(const std::string& command) {
  std::size_t bytes = 0;
  kc::TStringList output;
  kc::TStringList errors;
  // The lists are released after the clock stops: the call ends when they are filled.
  const double runner = SecondsOf([&] {
    if (!kc::CaptureCommandOutput(command, output, errors)) return false;
    for (std::string_view line : output) bytes += line.size() + 1;
    return true;
  });
  output = {};
  std::size_t bareBytes = 0;
  std::vector<std::string> bareLines;
  // The plain way to the same lines: all bytes first, then a cut at each LF.
  const double bare = SecondsOf([&] {
    std::optional<std::string> got = kc::bench::BareRead255(command);
    if (!got) return false;
    bareBytes = got->size();
    std::size_t pos = 0;
    while (pos < got->size()) {
      std::size_t end = got->find('\n', pos);
      if (end == std::string::npos) end = got->size();
      bareLines.emplace_back(*got, pos, end - pos);
      pos = end + 1;
    }
    return true;
  });
  const double mib = static_cast<double>(bareBytes) / (1024.0 * 1024.0);
  // The runner's lines do not say whether the last one had its line end.
  if (bytes != bareBytes && bytes != bareBytes + 1) {
    std::fprintf(stderr, "bench_runner: the runner saw %zu bytes, the bare loop %zu\n", bytes,
                 bareBytes);
    std::exit(1);
  }
  Sample("throughput", "runner", mib / runner);
  Sample("throughput", "read255", mib / bare);
  // Only where a `cat` exists.
  const auto start = Clock::now();
  if (kc::bench::PipeThroughCat(command)) {
    Sample("throughput", "cat", mib / std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void Peak(const std::string& mib, const std::string& candidate, const std::string& command) {
  std::optional<long long> kib = kc::bench::PeakResidentKiB(command);
  if (!kib) {
    std::fputs("bench_runner: the peak could not be measured\n", stderr);
    std::exit(1);
  }
  Sample(("peak" + mib).c_str(), candidate.c_str(), static_cast<double>(*kib) / 1024.0);
}

// What the capture tool did before its lines lived in the collected bytes: a buffer that
// doubles (and for a moment holds the old bytes beside the new), then a copy for the lines.
int CopySplit(const std::string& command) {
  std::optional<std::string> collected = kc::bench::BareRead255(command);
  if (!collected) return 1;
  kc::TStringList lines;
  kc::SplitLines(*collected, lines);
  for (std::string_view line : lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "spawn" && argc == 4) {
      Spawn(std::stoi(argv[2]), argv[3]);
    } else if (mode == "throughput" && argc == 3) {
      Throughput(argv[2]);
    } else if (mode == "peak" && argc == 5) {
      Peak(argv[2], argv[3], argv[4]);
    } else if (mode == "copysplit" && argc == 3) {
      return CopySplit(argv[2]);
    } else {
      std::fputs(
          "usage: bench_runner spawn RUNS COMMAND | throughput COMMAND | peak MIB NAME COMMAND |"
          " copysplit COMMAND\n",
          stderr);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_runner: %s\n", e.what());
    return 1;
  }
  return 0;
}
