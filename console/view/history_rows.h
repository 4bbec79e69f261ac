#pragma once

// The History… list's rows, written once for both backends' native lists: a row for each kept
// run (or each that holds a find's query), its columns' text, and the line said above the list.
// A cell is formatted when the list asks for it, so that a day of runs opens at once. The rows
// hold their entries (values), so that runs coming in while the dialog is open change nothing.

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/find/history_find.h"
#include "console/run/run_history.h"
#include "console/run/run_words.h"

namespace kc {

enum class HistoryColumn : std::uint8_t { Time, Duration, Ending, Added, Removed, Repeats };
inline constexpr std::size_t kHistoryColumns = 6;

class HistoryRows {
 public:
  // Every entry of `entries`, oldest first, or with `matches` (found in `entries`) only those;
  // `shown` is the index of the entry in sight, if a kept one.
  HistoryRows(const std::deque<HistoryEntry>& entries, LocalTimeOf localTime,
              std::optional<std::size_t> shown = std::nullopt,
              const HistoryMatches* matches = nullptr);

  // The column's heading (UTF-8) and whether its text is a number, to be aligned right.
  static const char* Heading(HistoryColumn column);
  static bool Numeric(HistoryColumn column);
  // What a list of `characters` wide wants for the column, in characters.
  static int Width(HistoryColumn column);

  std::size_t Count() const { return rows_.size(); }
  // The text of a cell (UTF-8): the first run's local time, its duration, how it ended, the
  // lines added and removed against the entry before, the runs it stands for.
  std::string Cell(std::size_t row, HistoryColumn column) const;
  // The entry a row stands for: its Serial finds it for HistoryController::StepTo.
  const HistoryEntry& Entry(std::size_t row) const { return rows_[row]; }
  // The row to select first: the shown entry's, else the newest's (0 for an empty list).
  std::size_t InitialRow() const { return initial_; }
  // Said above the list: how many runs are kept; for a find, the first and last run that hold
  // the query and how many, or that none does.
  const std::string& Summary() const { return summary_; }
  // The dialog's title.
  const char* Title() const { return filtered_ ? "Runs That Hold the Query" : "History"; }

 private:
  LocalTimeOf localTime_;
  std::vector<HistoryEntry> rows_;
  std::size_t initial_ = 0;
  bool filtered_ = false;
  std::string summary_;
};

}  // namespace kc
