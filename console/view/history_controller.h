#pragma once

// The runs kept to step back through, as the view shows them: which run is in sight (the live
// one or a kept one), Alt+Left/Right/Home/End and Esc, what the strip over the view says, Show
// Error Output, and the stops a run coming in may ask for. Written once for both backends; the
// history itself is console/run/run_history.h.
//
// Threads. A run is recorded on its worker (RunRecorder::Record, a short lock around the
// history's own calls), which gives a HistoryUpdate: the window's thread takes it with the run's
// lines (Arrived) and keeps its own list of the entries, values that stay readable after the
// history lets them go, so that asking never waits for a recording under way.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/string_list.h"
#include "capture/capture.h"
#include "console/run/run_history.h"
#include "console/run/run_words.h"
#include "console/text/piece_tree.h"

namespace kc {

// What a recording changed, for the window's list: the entry the run went to (a new one, or the
// newest with one more repeat) and the serial of the oldest entry still kept.
struct HistoryUpdate {
  HistoryEntry newest;
  std::uint64_t oldestSerial = 0;
  // The newest entry's output as the view shows a kept run, made on the worker where it has
  // many pieces (PrepareKeptText), so that the first step back to it costs the window little;
  // empty otherwise.
  PieceTree text = {};
};

// The history, recorded on a run's worker; any thread.
class RunRecorder {
 public:
  explicit RunRecorder(std::size_t boundBytes = DefaultHistoryBound()) : history_(boundBytes) {}
  // As RunHistory::Record.
  HistoryUpdate Record(const RunEnding& ending, const TStringList& output, const TStringList& error,
                       std::shared_ptr<const LineSource> outputSource = nullptr);
  std::size_t Bytes() const;

 private:
  mutable std::mutex mutex_;
  RunHistory history_;
};

// What the history's rules ask of the view they show runs in.
class HistoryView {
 public:
  virtual ~HistoryView() = default;
  // Shows a kept run's output, or its error output, in place of the text; `before` is the
  // entry before it (for Highlight Changes), if kept. Edits to the text go with it.
  virtual void ShowEntry(const HistoryEntry& entry, bool errorOutput,
                         const HistoryEntry* before) = 0;
  // The strip's text or its showing changed.
  virtual void StripChanged() = 0;
};

// What a run coming in asks of the window's owner (the form): per Timer cleared, and the
// platform's way of asking for the user's attention.
class RunWatcher {
 public:
  virtual ~RunWatcher() = default;
  virtual void StopTimedRuns() = 0;
  virtual void AskForAttention() = 0;
};

class HistoryController {
 public:
  explicit HistoryController(HistoryView& view) : view_(view) {}

  // --- The kept runs, as the window's thread knows them ---
  std::size_t Count() const { return entries_.size(); }
  // Entry `index`, 0 the oldest kept.
  const HistoryEntry& At(std::size_t index) const { return entries_[index]; }
  const std::deque<HistoryEntry>& Entries() const { return entries_; }

  // --- Which run is in sight ---
  // Whether the live run is in sight (the newest, or whatever the view was last given).
  bool ShowsLive() const { return !shown_; }
  // The kept run in sight, which stays readable while shown even once the history has let it
  // go; null while the live run is.
  const HistoryEntry* Shown() const { return shown_ ? &*shown_ : nullptr; }
  // Where the shown run is among the kept ones; none while live, or once it has gone.
  std::optional<std::size_t> ShownIndex() const;
  // The steps. Each shows a run through the view: a kept one, or the live one again (the newest
  // entry, as it came in). Whether the step was taken.
  bool StepBack();     // Alt+Left: the run before the shown one; from live, the one before it
  bool StepForward();  // Alt+Right: the next; past the newest, live
  bool StepOldest();   // Alt+Home
  bool StepLive();     // Alt+End, Esc
  bool StepTo(std::size_t index);  // the History… list's choice
  // Whether each step would be taken now: the strip's buttons are enabled by these.
  bool CanStepBack() const;
  bool CanStepForward() const { return shown_.has_value(); }
  bool CanStepOldest() const;
  bool CanStepLive() const { return shown_.has_value(); }

  // --- A run comes in (the window's thread, with its lines) ---
  // Keeps the update in the list; asks `watcher` for the stops that are on. Whether the view is
  // to show the run's lines (the live run is in sight).
  bool Arrived(HistoryUpdate&& update, RunWatcher* watcher);

  // --- Options, each a check item ---
  bool ShowsErrorOutput() const { return errorOutput_; }
  void SetShowErrorOutput(bool on);
  bool RunStatus() const { return runStatus_; }
  void SetRunStatus(bool on);
  bool StopWhenChanged() const { return stopWhenChanged_; }
  void SetStopWhenChanged(bool on) { stopWhenChanged_ = on; }
  bool StopOnFailure() const { return stopOnFailure_; }
  void SetStopOnFailure(bool on) { stopOnFailure_ = on; }

  // --- The strip over the view ---
  // Shown while a kept run is, or with Run Status on for the live one once a run has come in,
  // or while error output is shown.
  bool StripShown() const;
  // What it says (UTF-8), its times and durations in the History… list's words (run_words.h),
  // in the local time `localTime` gives. `nextRun`: with per Timer on, when the next run starts.
  std::string StripText(
      const LocalTimeOf& localTime,
      std::optional<std::chrono::system_clock::time_point> nextRun = std::nullopt) const;

 private:
  void Show(std::size_t index);
  void ShowLive();
  const HistoryEntry* Before(std::size_t index) const {
    return index > 0 && index <= entries_.size() ? &entries_[index - 1] : nullptr;
  }

  HistoryView& view_;
  std::deque<HistoryEntry> entries_;
  std::optional<HistoryEntry> shown_;
  bool errorOutput_ = false;
  bool runStatus_ = false;
  bool stopWhenChanged_ = false;
  bool stopOnFailure_ = false;
};

// Whether a run failed as Stop on Failure counts it: an exit status not 0, a signal, not
// started, too large.
bool RunFailed(const HistoryEntry& entry);

}  // namespace kc
