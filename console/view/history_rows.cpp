#include "console/view/history_rows.h"

#include <utility>

namespace kc {
namespace {

std::string Runs(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " run" : " runs");
}

}  // namespace

HistoryRows::HistoryRows(const std::deque<HistoryEntry>& entries, LocalTimeOf localTime,
                         std::optional<std::size_t> shown, const HistoryMatches* matches)
    : localTime_(std::move(localTime)), filtered_(matches != nullptr) {
  std::size_t runs = 0;
  if (matches) {
    rows_.reserve(matches->entries.size());
    for (std::size_t entry : matches->entries) rows_.push_back(entries[entry]);
  } else {
    rows_.assign(entries.begin(), entries.end());
  }
  // The shown entry's row, or the newest's.
  initial_ = rows_.empty() ? 0 : rows_.size() - 1;
  for (std::size_t row = 0; shown && row < rows_.size(); ++row) {
    if ((matches ? matches->entries[row] : row) == *shown) initial_ = row;
  }
  for (const HistoryEntry& entry : rows_) runs += entry.Repeats();
  auto when = [&](std::size_t entry) {
    return TimeWords(localTime_(entries[entry].Ending().started));
  };
  if (!matches) {
    summary_ = std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries") +
               " kept, " + Runs(runs);
  } else if (rows_.empty()) {
    summary_ = "No kept run holds it.";
  } else {
    summary_ = "First " + when(matches->First()) + ", last " + when(matches->Last()) + ": " +
               std::to_string(rows_.size()) + " of " + std::to_string(entries.size()) +
               (entries.size() == 1 ? " entry" : " entries") + ", " + Runs(runs);
  }
}

const char* HistoryRows::Heading(HistoryColumn column) {
  switch (column) {
    case HistoryColumn::Time:
      return "Time";
    case HistoryColumn::Duration:
      return "Duration";
    case HistoryColumn::Ending:
      return "Ended";
    case HistoryColumn::Added:
      return "Added";
    case HistoryColumn::Removed:
      return "Removed";
    case HistoryColumn::Repeats:
      return "Runs";
  }
  return "";
}

bool HistoryRows::Numeric(HistoryColumn column) {
  return column != HistoryColumn::Time && column != HistoryColumn::Ending;
}

int HistoryRows::Width(HistoryColumn column) {
  switch (column) {
    case HistoryColumn::Time:
      return 20;
    case HistoryColumn::Ending:
      return 24;
    case HistoryColumn::Duration:
      return 11;
    default:
      return 8;
  }
}

std::string HistoryRows::Cell(std::size_t row, HistoryColumn column) const {
  const HistoryEntry& entry = rows_[row];
  switch (column) {
    case HistoryColumn::Time:
      return TimeWords(localTime_(entry.Ending().started));
    case HistoryColumn::Duration:
      return DurationWords(entry.Ending().duration);
    case HistoryColumn::Ending:
      return EndingWords(entry);
    case HistoryColumn::Added:
      return std::to_string(entry.AddedLines());
    case HistoryColumn::Removed:
      return std::to_string(entry.RemovedLines());
    case HistoryColumn::Repeats:
      return std::to_string(entry.Repeats());
  }
  return {};
}

}  // namespace kc
