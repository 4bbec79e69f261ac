// The diff of two runs of a command line, beside the runner's own time for the new run.
//   bench_diff FIGURE CHILD DIR LINES VARIANT ROUNDS
// Writes a listing of LINES lines and its run VARIANT (bench/listing_lines.h) to files in DIR,
// so that the child that prints them (`CHILD file:PATH`) is as fast as a writer gets and the
// runner's time is its own. Captures the listing once as the run before; then, each round,
// captures run VARIANT through the runner, timed, and diffs it against the run before, timed,
// with the CPU time of all threads and the most bytes it had allocated beyond what was live
// when it started (the two runs). Prints, each round,
//   sample FIGURE runner MS   the runner's time for the new run
//   sample FIGURE diff MS     the diff's, on the calling thread
//   sample FIGURE cpu MS      the diff's CPU time, all threads
//   sample FIGURE extra B     peak extra bytes a line of both runs
//   sample FIGURE marked N    the new run's lines marked (new or changed)
// and once "sample FIGURE lines N", the lines of both runs.

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/alloc_count.h"
#include "bench/listing_lines.h"
#include "bench/measure.h"
#include "bench/sample.h"
#include "capture/capture.h"
#include "console/diff/run_diff.h"

namespace {

using Clock = std::chrono::steady_clock;

using kc::bench::Sample;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Capture(const std::string& command, kc::TStringList& lines) {
  kc::TStringList errors;
  if (!kc::CaptureCommandOutput(command, lines, errors)) {
    throw std::runtime_error("could not start " + command);
  }
}

std::string Written(const std::string& dir, std::uint64_t lines, const std::string& variant) {
  const std::string path = dir + "/listing-" + std::to_string(lines) + "-" + variant + ".txt";
  std::ofstream file(path, std::ios::binary);
  const bool known =
      kc::bench::ListingRun(variant, lines, [&](const std::string& line) { file << line << '\n'; });
  if (!known) throw std::runtime_error("no listing run " + variant);
  if (!file.flush()) throw std::runtime_error("could not write " + path);
  return path;
}

void Run(const std::string& figure, const std::string& child, const std::string& dir,
         std::uint64_t lines, const std::string& variant, int rounds) {
  const std::string runBefore = child + " file:" + Written(dir, lines, "base");
  const std::string runAfter = child + " file:" + Written(dir, lines, variant);
  kc::TStringList before;
  Capture(runBefore, before);
  for (int round = 0; round < rounds; ++round) {
    kc::TStringList after;
    const auto captured = Clock::now();
    Capture(runAfter, after);
    const double runner = MillisecondsSince(captured);
    if (round == 0) Sample(figure, "lines", static_cast<double>(before.Count() + after.Count()));

    kc::bench::ResetPeakLiveBytes();
    const std::size_t live = kc::bench::LiveBytes();
    const double cpu = kc::bench::ProcessCpuSeconds();
    const auto started = Clock::now();
    std::optional<kc::RunDiff> diff = kc::DiffRuns(before, after);
    const double took = MillisecondsSince(started);
    const double cpuTook = (kc::bench::ProcessCpuSeconds() - cpu) * 1000;
    const std::size_t extra = kc::bench::PeakLiveBytes() - live;
    if (!diff) throw std::runtime_error("the diff returned nothing");

    Sample(figure, "runner", runner);
    Sample(figure, "diff", took);
    Sample(figure, "cpu", cpuTook);
    Sample(figure, "extra",
           static_cast<double>(extra) / static_cast<double>(before.Count() + after.Count()));
    Sample(figure, "marked", static_cast<double>(diff->NewLines() + diff->ChangedLines()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs("usage: bench_diff FIGURE CHILD DIR LINES VARIANT ROUNDS\n", stderr);
    return 2;
  }
  try {
    Run(argv[1], argv[2], argv[3], std::stoull(argv[4]), argv[5], std::stoi(argv[6]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_diff: %s\n", e.what());
    return 1;
  }
  return 0;
}
