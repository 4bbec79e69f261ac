#pragma once

// Find in history: the kept runs whose output holds a query, so that "when did this line first
// appear?" has an answer. Runs share their unchanged lines (console/run/run_history.h), so the
// lines are searched block by block, each line once however many runs hold it, and the lines
// found are then given to the entries whose stretches hold them: the cost is the lines kept
// plus the stretches, not the lines of every run.

#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

#include "console/run/run_history.h"

namespace kc {

struct HistoryQuery {
  std::u16string_view text;  // literal, as the find bar holds it
  bool matchCase = false;
};

struct HistoryMatches {
  // Indices of the entries that hold the query (0 the oldest kept), in order.
  std::vector<std::size_t> entries;
  // Runs in those entries, their repeats counted.
  std::size_t runs = 0;

  bool Empty() const { return entries.empty(); }
  std::size_t First() const { return entries.front(); }
  std::size_t Last() const { return entries.back(); }
  std::size_t Count() const { return entries.size(); }
};

// The entries whose standard output or error output holds the query within one line (the
// error output counts: the failure's message is what one looks for when a run failed, and Show
// Error Output shows it in the view). Lines are matched as UTF-8, as stored on Linux and by a
// UTF-8 run on Windows; a run in the console's code page matches an ASCII query alike. An empty
// query, or one UTF-8 cannot hold, matches nothing.
HistoryMatches FindInHistory(const RunHistory& history, const HistoryQuery& query);
// The same over a list of entries as the window keeps it (console/view/history_controller.h).
HistoryMatches FindInHistory(const std::deque<HistoryEntry>& entries, const HistoryQuery& query);

}  // namespace kc
