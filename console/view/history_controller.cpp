/*
 * Keeps the finished runs under a lock and steps the console view back and forth through them. The
 * recorder answers each run with the newest entry and the oldest serial still kept, and Arrived
 * uses these to bring the controller's own list in step, taking no lock itself. The last entry in
 * that list is the live run, and an empty `shown_` means the view is on it. The stepping methods
 * check that the step is possible, then go through Show or ShowLive, which set that state before
 * the view and its strip are refreshed.
 */
#include "console/view/history_controller.h"

#include <algorithm>
#include <string>

#include "console/run/run_words.h"

namespace kc {

HistoryUpdate RunRecorder::Record(const RunEnding& ending, const TStringList& output,
                                  const TStringList& error,
                                  std::shared_ptr<const LineSource> outputSource) {
  // Held until the returned pair is built, so the newest entry and the oldest serial describe the
  // same state of the history.
  std::lock_guard lock(mutex_);
  history_.Record(ending, output, error, std::move(outputSource));
  return {history_.Newest(), history_.At(0).Serial()};
}

std::size_t RunRecorder::Bytes() const {
  std::lock_guard lock(mutex_);
  return history_.Bytes();
}

bool RunFailed(const HistoryEntry& entry) {
  // A run that ended in another way than exiting has failed whatever its status says.
  return entry.End() != RunEnd::Exited || entry.Ending().status != 0;
}

// --- Which run is in sight -------------------------------------------------------------------

std::optional<std::size_t> HistoryController::ShownIndex() const {
  if (!shown_) return std::nullopt;
  const std::uint64_t serial = shown_->Serial();
  // Looked up by serial, since positions shift when old entries are dropped. The serials ascend,
  // so with 5, 6, 7 kept a wanted 3 lands on 5, and the comparison below turns that into no index.
  auto found = std::lower_bound(
      entries_.begin(), entries_.end(), serial,
      [](const HistoryEntry& entry, std::uint64_t wanted) { return entry.Serial() < wanted; });
  if (found == entries_.end() || found->Serial() != serial) return std::nullopt;
  return static_cast<std::size_t>(found - entries_.begin());
}

void HistoryController::Show(std::size_t index) {
  // A copy, so the run in sight stays readable after its entry leaves the list.
  shown_ = entries_[index];
  view_.ShowEntry(*shown_, errorOutput_, Before(index));
  view_.StripChanged();
}

void HistoryController::ShowLive() {
  shown_.reset();
  if (!entries_.empty()) {
    view_.ShowEntry(entries_.back(), errorOutput_, Before(entries_.size() - 1));
  }
  view_.StripChanged();
}

// The newest entry is the live run: the kept runs to step to are the ones before it.
bool HistoryController::CanStepBack() const {
  if (!shown_) return entries_.size() >= 2;
  // One that has gone was older than every kept run.
  const std::optional<std::size_t> index = ShownIndex();
  return index && *index > 0;
}

bool HistoryController::CanStepOldest() const {
  // Live and a run that has gone both have no index, which differs from 0, so both can step to the
  // oldest.
  return entries_.size() >= 2 && ShownIndex() != std::optional<std::size_t>(0);
}

bool HistoryController::StepBack() {
  if (!CanStepBack()) return false;
  // Of four entries, live is index 3, so the first step back shows index 2.
  Show(shown_ ? *ShownIndex() - 1 : entries_.size() - 2);
  return true;
}

bool HistoryController::StepForward() {
  if (!CanStepForward()) return false;
  const std::optional<std::size_t> index = ShownIndex();
  // A run that has gone was older than all that are kept, so the next one forward is the oldest
  // kept.
  const std::size_t next = index ? *index + 1 : 0;
  if (next + 1 >= entries_.size()) {
    ShowLive();
  } else {
    Show(next);
  }
  return true;
}

bool HistoryController::StepOldest() {
  if (!CanStepOldest()) return false;
  Show(0);
  return true;
}

bool HistoryController::StepLive() {
  if (!CanStepLive()) return false;
  ShowLive();
  return true;
}

bool HistoryController::StepTo(std::size_t index) {
  if (index >= entries_.size()) return false;
  if (index + 1 == entries_.size()) {
    if (!shown_) return false;
    ShowLive();
  } else {
    Show(index);
  }
  return true;
}

// --- A run comes in --------------------------------------------------------------------------

bool HistoryController::Arrived(HistoryUpdate&& update, RunWatcher* watcher) {
  // Only the front needs looking at, as the serials ascend; `shown_` is left alone even if its
  // entry goes.
  while (!entries_.empty() && entries_.front().Serial() < update.oldestSerial) {
    entries_.pop_front();
  }
  const bool repeat = !entries_.empty() && entries_.back().Serial() == update.newest.Serial();
  // Taken before the push below changes the size. The first run has nothing to differ from, so it
  // never counts as changed.
  const bool hadBefore = repeat ? entries_.size() > 1 : !entries_.empty();
  if (repeat) {
    entries_.back() = std::move(update.newest);
  } else {
    entries_.push_back(std::move(update.newest));
  }
  const HistoryEntry& newest = entries_.back();
  // A run alike the one before is a repeat of its entry: nothing changed.
  const bool changed =
      !repeat && hadBefore && (newest.AddedLines() != 0 || newest.RemovedLines() != 0);
  const bool failed = RunFailed(newest);
  // A repeat can still stop the timed runs by failing, though not by changing.
  if (watcher != nullptr && ((stopWhenChanged_ && changed) || (stopOnFailure_ && failed))) {
    watcher->StopTimedRuns();
    watcher->AskForAttention();
  }
  view_.StripChanged();
  // True while the live run is in sight; the new entry is not shown from here.
  return !shown_;
}

// --- Options ---------------------------------------------------------------------------------

void HistoryController::SetShowErrorOutput(bool on) {
  if (errorOutput_ == on) return;
  errorOutput_ = on;
  if (shown_) {
    const std::optional<std::size_t> index = ShownIndex();
    view_.ShowEntry(*shown_, errorOutput_, index ? Before(*index) : nullptr);
    view_.StripChanged();
  } else {
    ShowLive();
  }
}

void HistoryController::SetRunStatus(bool on) {
  runStatus_ = on;
  view_.StripChanged();
}

// --- The strip -------------------------------------------------------------------------------

bool HistoryController::StripShown() const {
  return shown_ || errorOutput_ || (runStatus_ && !entries_.empty());
}

std::string HistoryController::StripText(
    const LocalTimeOf& localTime,
    std::optional<std::chrono::system_clock::time_point> nextRun) const {
  const std::optional<std::size_t> index = ShownIndex();
  const HistoryEntry* entry = shown_ ? &*shown_ : (entries_.empty() ? nullptr : &entries_.back());
  std::string text;
  if (shown_) {
    text = index ? "Run " + std::to_string(*index + 1) + " of " + std::to_string(entries_.size())
                 : "Run no longer kept";
  } else {
    text = "Live run";
  }
  if (entry == nullptr) return errorOutput_ ? text + " - error output" : text;
  text += " - " + TimeWords(localTime(entry->Ending().started)) + ", " +
          DurationWords(entry->Ending().duration) + ", " + EndingWords(*entry);
  text += " - +" + std::to_string(entry->AddedLines()) + " -" +
          std::to_string(entry->RemovedLines()) + " lines";
  if (entry->Repeats() > 1) {
    text += " - " + std::to_string(entry->Repeats()) + " runs alike, the last at " +
            TimeWords(localTime(entry->LastStarted()));
  }
  if (entry->ErrorLines() != 0) {
    text += " - " + std::to_string(entry->ErrorLines()) + " error line" +
            (entry->ErrorLines() == 1 ? "" : "s");
  }
  if (const std::uint64_t hidden = entry->Ending().hiddenAfterNul; hidden != 0) {
    text += " - cut at a NUL byte, " + std::to_string(hidden) + " byte" + (hidden == 1 ? "" : "s") +
            " not shown";
  }
  if (errorOutput_) text += " - showing error output";
  if (!shown_ && nextRun) {
    // Whole seconds, cut toward zero: 4.9 s left reads as 4, and a time already past reads as 0.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        *nextRun - std::chrono::system_clock::now());
    text += " - next run in " + std::to_string(std::max<long long>(0, left.count())) + " s";
  }
  return text;
}

}  // namespace kc
