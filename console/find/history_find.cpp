#include "console/find/history_find.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "console/find/query_pattern.h"

namespace kc {
namespace {

using search_detail::BytePattern;

// A block the entries use: the lines of it they reach, and the ones found to match.
struct BlockScan {
  const LineBlock* block = nullptr;
  std::size_t reached = 0;
  std::vector<std::uint32_t> matched = {};  // line indices, ascending
};

// Searches lines [0, scan.reached) of the block, which lie one after the other in memory: the
// anchor is looked for over all of them at once, a hit then tried within its own line.
void Scan(BlockScan& scan, const BytePattern& pattern) {
  if (scan.reached == 0) return;
  const LineBlock& block = *scan.block;
  const char* base = block.Line(0).data();
  const auto* s = reinterpret_cast<const unsigned char*>(base);
  const std::string_view last = block.Line(scan.reached - 1);
  const std::size_t size = static_cast<std::size_t>(last.data() + last.size() - base);
  std::size_t line = 0;
  std::size_t lineBegin = 0;
  std::size_t lineEnd = block.Line(0).size();
  std::size_t from = 0;
  while (from < size) {
    const std::size_t hit = pattern.FindAnchor(s, from, size);
    if (hit >= size) break;
    while (lineEnd <= hit) {
      ++line;
      const std::string_view text = block.Line(line);
      lineBegin = static_cast<std::size_t>(text.data() - base);
      lineEnd = lineBegin + text.size();
    }
    std::size_t start = 0;
    std::size_t end = 0;
    if (pattern.MatchAt(s, lineBegin, lineEnd, hit, start, end)) {
      scan.matched.push_back(static_cast<std::uint32_t>(line));
      from = lineEnd;  // the line is found; on to the next
    } else {
      from = hit + 1;
    }
  }
}

bool Holds(const BlockScan& scan, std::size_t first, std::size_t count) {
  auto at = std::lower_bound(scan.matched.begin(), scan.matched.end(), first);
  return at != scan.matched.end() && *at < first + count;
}

template <class Entries>
HistoryMatches Find(const Entries& history, const HistoryQuery& query) {
  HistoryMatches matches;
  if (query.text.empty()) return matches;
  const std::optional<BytePattern> pattern = search_detail::Utf8Pattern(
      search_detail::CodePoints(query.text), query.matchCase, /*asciiOnly=*/false);
  if (!pattern) return matches;

  // The blocks the entries use and how far into each they reach.
  std::vector<BlockScan> scans;
  std::unordered_map<const LineBlock*, std::size_t> slotOf;
  auto note = [&](const LineStretch& stretch) {
    if (!stretch.block || stretch.count == 0) return;
    auto [at, added] = slotOf.try_emplace(stretch.block.get(), scans.size());
    if (added) scans.push_back({stretch.block.get()});
    BlockScan& scan = scans[at->second];
    scan.reached = std::max(scan.reached, stretch.first + stretch.count);
  };
  for (std::size_t i = 0; i < history.Count(); ++i) {
    history.At(i).VisitOutput(note);
    history.At(i).VisitError(note);
  }
  bool any = false;
  for (BlockScan& scan : scans) {
    Scan(scan, *pattern);
    any = any || !scan.matched.empty();
  }
  if (!any) return matches;

  for (std::size_t i = 0; i < history.Count(); ++i) {
    const HistoryEntry& entry = history.At(i);
    bool holds = false;
    auto test = [&](const LineStretch& stretch) {
      if (holds || !stretch.block || stretch.count == 0) return;
      const BlockScan& scan = scans[slotOf.find(stretch.block.get())->second];
      holds = Holds(scan, stretch.first, stretch.count);
    };
    entry.VisitOutput(test);
    if (!holds) entry.VisitError(test);
    if (holds) {
      matches.entries.push_back(i);
      matches.runs += entry.Repeats();
    }
  }
  return matches;
}

// The window's list read as the history is.
struct ListOf {
  const std::deque<HistoryEntry>& entries;
  std::size_t Count() const { return entries.size(); }
  const HistoryEntry& At(std::size_t index) const { return entries[index]; }
};

}  // namespace

HistoryMatches FindInHistory(const RunHistory& history, const HistoryQuery& query) {
  return Find(history, query);
}

HistoryMatches FindInHistory(const std::deque<HistoryEntry>& entries, const HistoryQuery& query) {
  return Find(ListOf{entries}, query);
}

}  // namespace kc
