#pragma once

// What the history's tests share: runs at fixed times read in UTC (so that what is written does
// not hang on the machine's zone), lists of lines, and a view that records the runs it is asked
// to show.

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "base/string_list.h"
#include "console/run/run_history.h"
#include "console/view/history_controller.h"

namespace kc::test {

inline std::tm Utc(std::chrono::system_clock::time_point when) {
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(when - day));
  std::tm tm{};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_hour = static_cast<int>(time.hours().count());
  tm.tm_min = static_cast<int>(time.minutes().count());
  tm.tm_sec = static_cast<int>(time.seconds().count());
  return tm;
}

// 2027-01-03 17:00:00 UTC, and `seconds` after it.
inline std::chrono::system_clock::time_point RunAt(int seconds) {
  using namespace std::chrono;
  return system_clock::time_point(sys_days(year(2027) / 1 / 3)) + hours(17) +
         std::chrono::seconds(seconds);
}

inline TStringList Lines(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

// The history's view: the entries it was asked to show, by their first line.
class ShownRuns final : public HistoryView {
 public:
  void ShowEntry(const HistoryEntry& entry, bool, const HistoryEntry*) override {
    const TStringList output = entry.Output();
    shown.push_back(output.Count() == 0 ? std::string() : std::string(output[0]));
  }
  void StripChanged() override {}
  std::vector<std::string> shown;
};

// Three runs a second apart, "run 0" to "run 2", the second failing with one more line,
// "disk full": what the list dialogs' cases list.
inline void RecordThreeRuns(RunRecorder& recorder, HistoryController& history) {
  for (int run = 0; run < 3; ++run) {
    RunEnding ending;
    ending.status = run == 1 ? 1 : 0;
    ending.started = RunAt(run);
    std::vector<std::string> lines = {"run " + std::to_string(run)};
    if (run == 1) lines.push_back("disk full");
    history.Arrived(recorder.Record(ending, Lines(lines), TStringList()), nullptr);
  }
}

// Runs "run <first>" to "run <first + count - 1>", one line each, a second apart, run i lasting
// i milliseconds: a long history whose rows each say which run they are.
inline void RecordRuns(RunRecorder& recorder, HistoryController& history, int first, int count) {
  for (int run = first; run < first + count; ++run) {
    RunEnding ending;
    ending.started = RunAt(run);
    ending.duration = std::chrono::milliseconds(run);
    history.Arrived(recorder.Record(ending, Lines({"run " + std::to_string(run)}), TStringList()),
                    nullptr);
  }
}

// A bound that keeps a few dozen of RecordRuns' runs.
inline constexpr std::size_t kFewRunsBound = 16 * 1024;

// RecordRuns' runs 3 to 402 into a history bounded by kFewRunsBound, after RecordThreeRuns: how
// many are kept, the oldest having gone (0 if none went, which fails the case).
inline std::size_t RecordPastTheBound(RunRecorder& recorder, HistoryController& history) {
  RecordRuns(recorder, history, 3, 400);
  return history.Count() < 300 && history.Count() > 8 ? history.Count() : 0;
}

}  // namespace kc::test
