/*
 * Builds the texts for a run's ending, its duration and a local time from the arguments alone,
 * with a history entry's ending worded by the same switch as loose values.
 */
#include "console/run/run_words.h"

#include <cstdio>

#include "console/run/run_history.h"

namespace kc {

std::string EndingWords(RunEnd end, int status, const std::string& whyNot) {
  switch (end) {
    case RunEnd::Exited:
      return "exit status " + std::to_string(status);
    case RunEnd::Signalled:
      return "signal " + std::to_string(status);
    case RunEnd::NotStarted:
      return whyNot.empty() ? "not started" : "not started: " + whyNot;
    case RunEnd::TooLarge:
      return "output too large";
    case RunEnd::Stopped:
      return "stopped";
    case RunEnd::Abandoned:
      return "abandoned";
  }
  // Reached only by a value no case names; without a default label, compilers can warn when a new
  // RunEnd lacks words.
  return "ended";
}

std::string EndingWords(const HistoryEntry& entry) {
  RunEnding ending = entry.Ending();
  return EndingWords(ending.end, ending.status, ending.whyNot);
}

std::string DurationWords(std::chrono::nanoseconds duration) {
  // Truncates toward zero: 1,999,999 ns counts as 1 ms.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  char text[48];
  // The zero padding keeps the fraction right: 2045 ms splits into 2 and 45, shown as "2.045 s",
  // not "2.45 s".
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

std::string TimeWords(const std::tm& local) {
  char text[64];
  // std::tm counts years from 1900 and months from 0: 124 and 0 print as "2024-01".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace kc
