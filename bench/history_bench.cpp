// The history of runs (console/run/run_history.h): what it holds and what storing a run costs,
// each beside the plain way of keeping the same runs.
//   bench_history day CHILD DIR RUNS     H1: a day of a small run each second
//   bench_history large LINES RUNS PLACES H2: large runs, 1 % of lines changed between runs
//                                        (PLACES "same": the same lines each run, "random":
//                                        others each run)
//   bench_history level RUNS             H7: runs enough to reach the default bound, and on
//   bench_history find RUNS              H6: find in H1's day of runs, beside searching each
//                                        entry's lines one by one
// Prints "sample FIGURE CANDIDATE VALUE" lines.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/listing_lines.h"
#include "bench/measure.h"
#include "bench/sample.h"
#include "capture/capture.h"
#include "capture/line_split.h"
#include "console/find/history_find.h"
#include "console/run/run_history.h"

namespace {

using Clock = std::chrono::steady_clock;

using kc::bench::Sample;

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// What one run costs kept whole, as the runner hands it over: its bytes with their line ends
// in one buffer and the list's index of where each line lies.
double WholeBytes(const kc::TStringList& lines, std::size_t lineEndBytes) {
  return static_cast<double>(lines.BytesBefore(lines.Count()) + lines.Count() * lineEndBytes +
                             lines.IndexBytes());
}

kc::RunEnding Ended(std::uint64_t second) {
  kc::RunEnding ending;
  ending.started = std::chrono::system_clock::time_point(std::chrono::seconds(1798985981 + second));
  ending.duration = std::chrono::milliseconds(2);
  return ending;
}

// A status listing of 40 lines, 2.5 KiB in all, like `netstat -e` prints: its one line of
// bytes received and sent holds the two numbers that change from second to second.
std::string DayOutput(std::uint64_t second) {
  std::string text;
  for (int line = 0; line < 40; ++line) {
    std::string row;
    if (line == 4) {
      const std::uint64_t received = 1798985981 + second * 1523 + kc::bench::SplitMix(second) % 977;
      const std::uint64_t sent = 178003555 + second * 311 + kc::bench::SplitMix(~second) % 97;
      row = "Bytes                          " + std::to_string(received) + "         " +
            std::to_string(sent);
    } else {
      row = "Counter " + std::to_string(line) +
            " of the interface statistics: " + std::to_string(kc::bench::SplitMix(line) % 100000);
    }
    row.resize(63, ' ');
    text += row + '\n';
  }
  return text;
}

void Day(const std::string& child, const std::string& dir, std::uint64_t runs) {
  // The runner's time for one such run: the child prints it from a file.
  const std::string path = dir + "/day.txt";
  {
    std::ofstream file(path, std::ios::binary);
    file << DayOutput(0);
    if (!file.flush()) throw std::runtime_error("could not write " + path);
  }
  std::vector<double> runner;
  kc::TStringList captured;
  for (int run = 0; run < 300; ++run) {
    kc::TStringList errors;
    const auto started = Clock::now();
    if (!kc::CaptureCommandOutput(child + " file:" + path, captured, errors)) {
      throw std::runtime_error("could not start " + child);
    }
    runner.push_back(MicrosecondsSince(started));
  }
  if (captured.Count() != 40) throw std::runtime_error("the child printed something else");

  const long long residentBefore = kc::bench::ResidentKiB();
  kc::RunHistory history(std::size_t{1} << 40);
  std::vector<double> store;
  store.reserve(runs);
  double whole = 0;
  double wholeBytesOnly = 0;
  const kc::TStringList noErrors;
  for (std::uint64_t second = 0; second < runs; ++second) {
    kc::TStringList output;
    const std::string text = DayOutput(second);
    kc::SplitLines(text, output);
    whole += WholeBytes(output, 1);
    wholeBytesOnly += static_cast<double>(text.size());
    const auto started = Clock::now();
    history.Record(Ended(second), output, noErrors);
    store.push_back(MicrosecondsSince(started));
  }
  if (history.Count() != runs) throw std::runtime_error("runs were coalesced or dropped");
  kc::TStringList expected;
  kc::SplitLines(DayOutput(runs - 1), expected);
  const kc::TStringList newest = history.Newest().Output();
  if (newest.Count() != 40 || newest[4] != expected[4]) {
    throw std::runtime_error("the newest run reads back wrong");
  }
  double mean = 0;
  for (double s : store) mean += s;
  mean /= static_cast<double>(store.size());
  Sample("h1", "runs", static_cast<double>(runs));
  Sample("h1", "history", static_cast<double>(history.Bytes()));
  Sample("h1", "whole", whole);
  Sample("h1", "whole-bytes", wholeBytesOnly);
  Sample("h1", "resident-growth",
         static_cast<double>(kc::bench::ResidentKiB() - residentBefore) * 1024);
  Sample("h1", "store-median-us", Median(store));
  Sample("h1", "store-mean-us", mean);
  Sample("h1", "runner-median-us", Median(runner));
}

// The next run of a listing of `grown.size()` lines: one line in a hundred changed from the run
// before, the same lines each run (a counter in each) or others each run.
void NextLargeRun(std::vector<std::uint64_t>& grown, std::uint64_t run, bool samePlaces,
                  std::mt19937_64& random, kc::TStringList& out) {
  const std::uint64_t lines = grown.size();
  if (run > 0) {
    for (std::uint64_t n = 0; n < lines / 100; ++n) {
      grown[samePlaces ? n * 100 : random() % lines] += run;
    }
  }
  std::string text;
  text.reserve(lines * 72);
  for (std::uint64_t i = 0; i < lines; ++i) {
    text += kc::bench::ListingLine(i, grown[i]);
    text += '\n';
  }
  kc::SplitLines(text, out);
}

void Large(std::uint64_t lines, std::uint64_t runs, const std::string& places) {
  const bool same = places == "same";
  const std::string figure = "h2-" + places;
  kc::RunHistory history(std::size_t{1} << 40);
  double one = 0;
  std::vector<double> store;
  std::vector<std::uint64_t> grown(lines, 0);
  std::mt19937_64 random(2);
  for (std::uint64_t run = 0; run < runs; ++run) {
    kc::TStringList output;
    NextLargeRun(grown, run, same, random, output);
    if (run == 0) one = WholeBytes(output, 1);
    const auto started = Clock::now();
    history.Record(Ended(run), output, kc::TStringList());
    store.push_back(MicrosecondsSince(started) / 1000);
    if (run + 1 == runs && history.Newest().Output().Count() != lines) {
      throw std::runtime_error("the newest run reads back wrong");
    }
  }
  Sample(figure, "runs", static_cast<double>(history.Count()));
  Sample(figure, "history", static_cast<double>(history.Bytes()));
  Sample(figure, "one-run", one);
  Sample(figure, "store-median-ms", Median(store));
  Sample(figure, "stretches", static_cast<double>(history.Newest().OutputStretches()));
}

// Runs of 200 lines each, every line new in every run, until `runs` runs are stored; the level
// of the history's bytes and of the process's memory, sampled every 1,000 runs once the bound
// was first reached.
void Level(std::uint64_t runs) {
  kc::RunHistory history;
  bool reached = false;
  std::vector<double> bytes;
  std::vector<double> resident;
  for (std::uint64_t run = 0; run < runs; ++run) {
    std::string text;
    for (int line = 0; line < 200; ++line) {
      text += kc::bench::ListingLine(run * 200 + static_cast<std::uint64_t>(line)) + '\n';
    }
    kc::TStringList output;
    kc::SplitLines(text, output);
    history.Record(Ended(run), output, kc::TStringList());
    if (!reached && history.Count() < run + 1) reached = true;
    if (reached && run % 1000 == 0) {
      bytes.push_back(static_cast<double>(history.Bytes()));
      resident.push_back(static_cast<double>(kc::bench::ResidentKiB()) * 1024);
    }
  }
  if (bytes.size() < 2) throw std::runtime_error("the bound was not reached");
  const auto [bytesLow, bytesHigh] = std::minmax_element(bytes.begin(), bytes.end());
  const auto [low, high] = std::minmax_element(resident.begin(), resident.end());
  Sample("h7", "runs", static_cast<double>(runs));
  Sample("h7", "bound", static_cast<double>(history.Bound()));
  Sample("h7", "kept", static_cast<double>(history.Count()));
  Sample("h7", "bytes-low", *bytesLow);
  Sample("h7", "bytes-high", *bytesHigh);
  Sample("h7", "resident-low", *low);
  Sample("h7", "resident-high", *high);
}

// Each entry's lines searched one by one, as one would without the shared blocks: the lines
// of its stretches, in place, no copy.
std::size_t FindEachRun(const kc::RunHistory& history, std::string_view query) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < history.Count(); ++i) {
    bool holds = false;
    auto search = [&](const kc::LineStretch& stretch) {
      for (std::size_t line = stretch.first; !holds && line < stretch.first + stretch.count;
           ++line) {
        holds = stretch.block->Line(line).find(query) != std::string_view::npos;
      }
    };
    history.At(i).VisitOutput(search);
    if (!holds) history.At(i).VisitError(search);
    found += holds ? 1 : 0;
  }
  return found;
}

// H1's day of runs, stored; then each query found in it, the median of some rounds, beside the
// baseline in the same rounds. The queries: a number of one run only, a word of every run's
// shared lines, and one that is nowhere.
void Find(std::uint64_t runs) {
  kc::RunHistory history(std::size_t{1} << 40);
  const kc::TStringList noErrors;
  for (std::uint64_t second = 0; second < runs; ++second) {
    kc::TStringList output;
    kc::SplitLines(DayOutput(second), output);
    history.Record(Ended(second), output, noErrors);
  }
  kc::TStringList middle;
  kc::SplitLines(DayOutput(runs / 2), middle);
  const std::string_view bytesLine = middle[4];
  const std::string one(bytesLine.substr(bytesLine.find_first_of("0123456789"), 10));
  struct Query {
    const char* name;
    std::string text;
    std::size_t least;  // entries it is to be found in
    std::size_t most;
  };
  const std::vector<Query> queries = {
      {"one", one, 1, 1}, {"every", "interface", runs, runs}, {"none", "no such text", 0, 0}};
  for (const Query& query : queries) {
    const std::u16string wide(query.text.begin(), query.text.end());
    std::vector<double> found;
    std::vector<double> each;
    std::size_t count = 0;
    std::size_t baseline = 0;
    for (int round = 0; round < 7; ++round) {
      auto started = Clock::now();
      count = kc::FindInHistory(history, {wide, true}).Count();
      found.push_back(MicrosecondsSince(started) / 1000);
      started = Clock::now();
      baseline = FindEachRun(history, query.text);
      each.push_back(MicrosecondsSince(started) / 1000);
    }
    if (count != baseline || count < query.least || count > query.most) {
      throw std::runtime_error("find found " + std::to_string(count) + " entries of " + query.text +
                               ", the baseline " + std::to_string(baseline));
    }
    const std::string figure = std::string("h6-") + query.name;
    Sample(figure, "runs", static_cast<double>(history.Count()));
    Sample(figure, "found", static_cast<double>(count));
    Sample(figure, "find-ms", Median(found));
    Sample(figure, "each-run-ms", Median(each));
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "day") {
      Day(args[1], args[2], std::stoull(args[3]));
    } else if (args.size() == 4 && args[0] == "large") {
      Large(std::stoull(args[1]), std::stoull(args[2]), args[3]);
    } else if (args.size() == 2 && args[0] == "level") {
      Level(std::stoull(args[1]));
    } else if (args.size() == 2 && args[0] == "find") {
      Find(std::stoull(args[1]));
    } else {
      std::fprintf(stderr,
                   "usage: bench_history day CHILD DIR RUNS | large LINES RUNS same|random |"
                   " level RUNS | find RUNS\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_history: %s\n", e.what());
    return 1;
  }
  return 0;
}
