#pragma once

// The words that say what a run was, written once for whoever shows a run or writes it out:
// the strip, the History… list, Save History….

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "capture/capture.h"

namespace kc {

class HistoryEntry;

// How a run ended: "exit status 0", "signal 9", "not started: REASON", "output too large",
// "stopped", "abandoned".
std::string EndingWords(RunEnd end, int status, const std::string& whyNot);
std::string EndingWords(const HistoryEntry& entry);
// A run's duration in seconds with milliseconds: "0.412 s", "3723.000 s".
std::string DurationWords(std::chrono::nanoseconds duration);
// A local time as "YYYY-MM-DD HH:MM:SS".
std::string TimeWords(const std::tm& local);

// The local time of a moment: the platform's part (localtime_r, localtime_s), handed in by the
// backend; a test hands in one of its own.
using LocalTimeOf = std::function<std::tm(std::chrono::system_clock::time_point)>;

}  // namespace kc
