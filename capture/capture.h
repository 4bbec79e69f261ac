#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_stream.h"
#include "base/string_list.h"
#include "process/output_bound.h"

namespace kc {

class RunAbort;

// How a run ended.
enum class RunEnd : std::uint8_t {
  Exited,      // the command ended by itself: RunEnding::status is its exit status
  Signalled,   // Linux: a signal ended it (not ours): RunEnding::status is the signal
  NotStarted,  // it could not be started: RunEnding::whyNot says why
  TooLarge,    // its output passed the bound and the run was ended there
  Stopped,     // the user stopped it (RunAbort::Stop); its output is what it printed until then
  Abandoned,   // the run was abandoned (RunAbort::Abort, the window closing)
};

struct RunEnding {
  RunEnd end = RunEnd::Exited;
  int status = 0;
  std::string whyNot;
  std::chrono::system_clock::time_point started;  // the wall clock when it was started
  std::chrono::nanoseconds duration{0};           // until it ended (steady clock)
  // The standard output's bytes from its first NUL on, which its lines do not hold (the split
  // ends there); 0 for output with no NUL, or read by a rule of the caller's.
  std::uint64_t hiddenAfterNul = 0;
  bool operator==(const RunEnding&) const = default;
  // Whether two runs ended alike, whenever they ran.
  bool SameEnd(const RunEnding& other) const {
    return end == other.end && status == other.status && whyNot == other.whyNot;
  }
};

// The rule that makes a run's standard output into lines: takes the bytes collected (the
// stream positioned at their start) and replaces the list's contents.
using OutputLineRule = std::function<void(TMemoryStream&&, TStringList&)>;

struct CaptureOptions {
  RunAbort* abort = nullptr;                 // may end the run from another thread
  std::size_t maxBytes = kMaxCapturedBytes;  // both pipes together
  // Added to the environment the command inherits, each over a variable of the same name
  // (e.g. FORCE_COLOR=1 to ask for colours). A name that is empty, holds '=' or a NUL, or a
  // value with a NUL, and the command is not started.
  std::vector<std::pair<std::string, std::string>> environment;
  OutputLineRule outputLines;  // null: SplitLines
  // Past the bound: true keeps what was collected until then (the lists get it, the call
  // returns true, the ending is TooLarge); false throws OutputTooLarge as the other overloads
  // do, the lists untouched and `ending` already filled in.
  bool keepWhenTooLarge = false;
};
// Runs `commandLine` as a hidden process with no standard input, collects its standard output
// and standard error apart to their end, waits for it to end and replaces the two lists with
// the lines of each. Returns false, leaving both lists untouched, when it cannot be started.
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines);

// The same, and when the command cannot be started `whyNot` says why, in the system's words
// where it gives any (the lists are left untouched, as above).
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, std::string& whyNot);

// The same, and `abort` may end the run from another thread: it ends the command and
// everything it started and makes the call return promptly.
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, RunAbort& abort);

// As above with a bound of our choice; for tests of the bound that need not move 512 MiB.
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, RunAbort* abort, std::size_t maxBytes);

// Runs `commandLine` as above with `options`, and fills in `ending` however it ends: with the
// reason when it cannot be started (the result false, the lists untouched), and before an
// OutputTooLarge leaves the call.
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, const CaptureOptions& options,
                          RunEnding& ending);

}  // namespace kc
