// Figures of find (console/find/text_search.h) in a view of a large run of short lines. The lines
// are made here, the same every time, and read back from a file as the runner would have collected
// them (one buffer, split in place), so that the search sees the layout it sees in the window.
//   bench_find make FILE MIB
//       writes MIB MiB of log-like lines of 30 to 80 bytes to FILE; about one in 200 holds
//       "timeout" (now and then "Timeout" or "TIMEOUT")
//   bench_find count FILE QUERY [i]
//       ms from the start of a search of the whole text to its final count (case-insensitive
//       with `i`), after one search untimed; also the count
//   bench_find lines FILE QUERY
//       ms from the start of a search of the whole text (the query's case) to the list of the
//       lines that hold a match, as Only Matching Lines asks for it, after one untimed; also how
//       many lines
//   bench_find window FILE QUERY
//       ms from a keystroke (the search before it cancelled, a new one started) until the
//       matches of the 60 lines in sight are known, for each prefix of QUERY as it is typed, in
//       sight at the top, middle and end
//   bench_find block FILE ROUNDS
//       the longest any call of the window's thread took (start, progress, result, cancel by
//       destroying) while whole searches ran, each polled every 2 ms and cancelled at a random
//       time or let finish; one sample a round
// Each figure is printed as "sample FIGURE CANDIDATE VALUE".

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/text_decode.h"
#include "bench/run_lines.h"
#include "console/find/text_search.h"
#include "console/run/run_lines.h"

namespace kc {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Sample(const char* figure, const char* candidate, double value) {
  std::printf("sample %s %s %.6g\n", figure, candidate, value);
  std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_find: %s\n", what.c_str());
  std::exit(1);
}

// --- The text -----------------------------------------------------------------------------

std::string MakeLine(std::mt19937_64& random) {
  static const char* const kLevels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
  static const char* const kParts[] = {"http", "db", "cache", "auth", "queue", "sched", "mail"};
  static const char* const kWhat[] = {
      "request served", "connection closed", "cache miss",    "retry scheduled",
      "session opened", "user logged in",    "flushed",       "queue drained",
      "lock acquired",  "commit done",       "upstream slow", "read 4096 bytes",
      "GET /api/items", "POST /api/login",   "pool resized",  "gc pause"};
  auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(random() % n); };
  char head[64];
  std::snprintf(head, sizeof head, "%02zu:%02zu:%02zu.%03zu %s [%s-%zu] ", pick(24), pick(60),
                pick(60), pick(1000), kLevels[pick(6)], kParts[pick(7)], pick(16));
  std::string line = head;
  const std::size_t roll = pick(2000);
  if (roll < 10) {
    line += "upstream timeout after 30 s";
  } else if (roll < 12) {
    line += "Timeout waiting for lock";
  } else if (roll < 13) {
    line += "TIMEOUT";
  } else {
    line += kWhat[pick(16)];
  }
  const std::size_t length = 30 + pick(51);
  while (line.size() < length) line += " id=" + std::to_string(random() % 100000);
  line.resize(length);
  return line;
}

void Make(const std::string& path, std::size_t mib) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(20240501);
  const std::size_t bytes = mib << 20;
  std::string block;
  std::size_t written = 0;
  while (written < bytes) {
    block.clear();
    while (block.size() < (1 << 20) && written + block.size() < bytes) {
      block += MakeLine(random);
      block += '\n';
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    written += block.size();
  }
  if (!out) Fail("could not write " + path);
}

// The file's lines in a view, kept as the runner keeps a run: its bytes in one buffer that
// the split takes over.
std::unique_ptr<TextModel> Load(const std::string& path) {
  TStringList lines;
  try {
    lines = bench::ReadRunFile(path);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  static const struct : CodePageDecoder {
    void Decode(std::string_view bytes, std::u16string& out) const override {
      out = Utf8ToUtf16Lossy(bytes);
    }
  } kUtf8;
  auto model = std::make_unique<TextModel>(kUtf8);
  model->Append(PrepareRun(std::move(lines), nullptr));
  return model;
}

// --- Searches -----------------------------------------------------------------------------

// A search and when it told what, as a window would see it.
class Watched {
 public:
  Watched(const TextModel& model, const std::u16string& query, bool matchCase, LineRange sight,
          bool lines = false)
      : started_(Clock::now()) {
    job_ = std::make_unique<SearchJob>(model.TextSnapshot(), query,
                                       SearchOptions{matchCase, false, lines}, sight,
                                       [this](const SearchJob::Progress& p) {
                                         std::lock_guard lock(mutex_);
                                         if (p.stage == SearchJob::Stage::Window) {
                                           window_ = MsSince(started_);
                                         } else if (p.stage != SearchJob::Stage::Progress) {
                                           finished_ = MsSince(started_);
                                           count_ = p.count;
                                         }
                                         told_.notify_all();
                                       });
  }
  double WindowMs() {
    std::unique_lock lock(mutex_);
    told_.wait(lock, [this] { return window_.has_value(); });
    return *window_;
  }
  double FinishedMs() {
    std::unique_lock lock(mutex_);
    told_.wait(lock, [this] { return finished_.has_value(); });
    return *finished_;
  }
  std::uint64_t Count() {
    FinishedMs();
    return count_;
  }
  SearchJob& Job() { return *job_; }
  // Destroys the job, as a new keystroke would: how long that took.
  double Destroy() {
    const auto start = Clock::now();
    job_.reset();
    return MsSince(start);
  }

 private:
  Clock::time_point started_;
  std::mutex mutex_;
  std::condition_variable told_;
  std::optional<double> window_, finished_;
  std::uint64_t count_ = 0;
  std::unique_ptr<SearchJob> job_;  // last: destroyed first, while the rest still lives
};

void Count(const std::string& path, const std::string& query, bool ignoreCase) {
  std::unique_ptr<TextModel> model = Load(path);
  const std::u16string q = Utf8ToUtf16Lossy(query);
  Watched(*model, q, !ignoreCase, {}).Count();  // warm: threads, caches
  Watched timed(*model, q, !ignoreCase, {});
  const double ms = timed.FinishedMs();
  const char* figure = ignoreCase ? "find-count-i" : "find-count";
  Sample(figure, "engine", ms);
  Sample((std::string(figure) + "-matches").c_str(), "engine", static_cast<double>(timed.Count()));
  Sample("find-lines", "count", static_cast<double>(model->LineCount()));
}

void Lines(const std::string& path, const std::string& query) {
  std::unique_ptr<TextModel> model = Load(path);
  const std::u16string q = Utf8ToUtf16Lossy(query);
  Watched(*model, q, true, {}, true).Count();  // warm: threads, caches
  Watched timed(*model, q, true, {}, true);
  const double ms = timed.FinishedMs();
  const std::shared_ptr<const SearchResult> result = timed.Job().Result();
  if (!result) Fail("the search did not finish");
  Sample("find-only-lines", "engine", ms);
  Sample("find-only-lines-lines", "engine", static_cast<double>(result->MatchingLines().size()));
}

void Window(const std::string& path, const std::string& query) {
  std::unique_ptr<TextModel> model = Load(path);
  const std::size_t lines = model->LineCount();
  constexpr std::size_t kSight = 60;
  const std::u16string q = Utf8ToUtf16Lossy(query);
  for (std::size_t top : {std::size_t{0}, lines / 2, lines - kSight}) {
    std::unique_ptr<Watched> previous;
    for (std::size_t typed = 1; typed <= q.size(); ++typed) {
      const auto key = Clock::now();
      if (previous) previous->Destroy();  // mid-count: the keystroke cancels it
      auto next = std::make_unique<Watched>(*model, q.substr(0, typed), false,
                                            LineRange{top, top + kSight});
      next->WindowMs();
      Sample("find-window", "engine", MsSince(key));
      previous = std::move(next);
    }
    previous->FinishedMs();
  }
}

void Block(const std::string& path, int rounds) {
  std::unique_ptr<TextModel> model = Load(path);
  std::mt19937 random(5);
  const char* const queries[] = {"timeout", "ERROR", "e", "id=4"};
  double worstCancel = 0;
  for (int round = 0; round < rounds; ++round) {
    double worst = 0;
    for (int i = 0; i < 8; ++i) {
      const std::u16string q = Utf8ToUtf16Lossy(queries[(round + i) % 4]);
      // Cancelled at a random point of its run, or (one in four) let finish.
      const bool finish = i % 4 == 3;
      const auto cancelAt = std::chrono::microseconds(random() % 60000);
      auto start = Clock::now();
      auto watched = std::make_unique<Watched>(*model, q, i % 2 == 0, LineRange{0, 60});
      worst = std::max(worst, MsSince(start));
      const auto began = Clock::now();
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        start = Clock::now();
        watched->Job().Current();
        const bool over = watched->Job().Result() != nullptr;
        worst = std::max(worst, MsSince(start));
        if (over || (!finish && Clock::now() - began >= cancelAt)) break;
      }
      const double cancel = watched->Destroy();
      worst = std::max(worst, cancel);
      worstCancel = std::max(worstCancel, cancel);
    }
    Sample("find-block", "engine", worst);
  }
  Sample("find-cancel", "engine", worstCancel);
}

}  // namespace
}  // namespace kc

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "make") {
    kc::Make(args[1], std::stoul(args[2]));
  } else if ((args.size() == 3 || args.size() == 4) && args[0] == "count") {
    kc::Count(args[1], args[2], args.size() == 4 && args[3] == "i");
  } else if (args.size() == 3 && args[0] == "lines") {
    kc::Lines(args[1], args[2]);
  } else if (args.size() == 3 && args[0] == "window") {
    kc::Window(args[1], args[2]);
  } else if (args.size() == 3 && args[0] == "block") {
    kc::Block(args[1], std::stoi(args[2]));
  } else {
    std::fputs(
        "usage: bench_find make FILE MIB | count FILE QUERY [i] | lines FILE QUERY |"
        " window FILE QUERY |"
        " block FILE ROUNDS\n",
        stderr);
    return 2;
  }
  return 0;
}
