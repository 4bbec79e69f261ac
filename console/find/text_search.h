#pragma once

// Find in the console view's text: a literal, in either case or in the query's, searched in the
// bytes each run collected (the query put into the run's encoding), not in decoded text, on all
// cores and off the window's thread. Lines the user edited are searched as their UTF-16 text.
//
// What matches: the query's characters in a row within one line; without "match case" letters
// match in either case (ASCII; Unicode's simple case folding in UTF-8 runs and edited lines; in
// a code-page run, the letters of its code page as its decoder reads single bytes, so
// multi-byte code pages are not searched correctly). Matches do not overlap: each is looked
// for after the end of the one before, as editors do ("aa" in "aaaa" twice). A query's U+FFFD
// matches a stored U+FFFD only, not bytes that show as one; a query a run's encoding cannot
// express matches nothing there; an empty query matches nothing.
//
// What is kept, whatever the text's size: the matches in a range of lines (the lines in sight,
// at most kWindowMatchCap), and, for every 256 KiB of stored bytes, a mark of how many matches
// lie before it. Everything else (the n-th match, next, previous, a match's index) is found by
// searching again from the nearest mark, at most 256 KiB of bytes (an edited line is searched
// whole).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/text/text_model.h"

namespace kc {

struct SearchOptions {
  bool matchCase = false;
};

// Where a match lies: its line, and its start and length in UTF-16 units of the line's text.
struct SearchMatch {
  std::size_t line = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
  auto operator<=>(const SearchMatch&) const = default;
};

// A match found from a place: which of all it is (from 0), and whether the search went past the
// text's end (or start, going back) to find it.
struct FoundMatch {
  SearchMatch match;
  std::uint64_t index = 0;
  bool wrapped = false;
};

// Lines [first, last).
struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;
};

// The most matches kept of a range of lines.
constexpr std::size_t kWindowMatchCap = 65536;

namespace search_detail {
struct Plan;
struct Mark;
}  // namespace search_detail

// The outcome of a whole search: the count and the marks. Immutable; any thread. Each call
// costs at most one stretch between marks (256 KiB of stored bytes).
class SearchResult {
 public:
  SearchResult(std::shared_ptr<const search_detail::Plan> plan,
               std::vector<search_detail::Mark> marks, std::uint64_t count);
  ~SearchResult();
  SearchResult(const SearchResult&) = delete;
  SearchResult& operator=(const SearchResult&) = delete;

  std::uint64_t Count() const { return count_; }
  // The n-th match (from 0); nothing past the last.
  std::optional<SearchMatch> Nth(std::uint64_t n) const;
  // The first match that starts at or after `from`; past the last one, the first (wrapped).
  std::optional<FoundMatch> Next(TextPos from) const;
  // The last match that starts before `before`; before the first one, the last (wrapped).
  std::optional<FoundMatch> Previous(TextPos before) const;
  // The index of the match that starts at `start`, if one does.
  std::optional<std::uint64_t> IndexAt(TextPos start) const;
  // The matches of `lines` in order, at most `cap`: costs those lines' bytes.
  std::vector<SearchMatch> MatchesIn(LineRange lines, std::size_t cap = kWindowMatchCap) const;
  // The memory the result holds beyond the snapshot: its marks and its plan of the text.
  std::size_t HeldBytes() const;

 private:
  std::size_t MarkAt(TextPos pos) const;
  // Calls `visit` with each match from mark `mark` on, and its index, while it returns true
  // and matches of the mark's stretch are left.
  void Walk(std::size_t mark,
            const std::function<bool(const SearchMatch&, std::uint64_t)>& visit) const;

  std::shared_ptr<const search_detail::Plan> plan_;
  std::vector<search_detail::Mark> marks_;
  std::uint64_t count_;
};

// The matches of `lines` at once, on the calling thread, without a search of the whole text:
// for the lines that come into sight while a search still counts. Costs those lines' bytes.
std::vector<SearchMatch> FindInLines(std::shared_ptr<const TextModel::Snapshot> snapshot,
                                     std::u16string_view query, SearchOptions options,
                                     LineRange lines, std::size_t cap = kWindowMatchCap);

// One search of a snapshot, from start to count on threads of its own: first the lines in sight,
// then the whole text on every core, then the result. Made, asked and destroyed on one thread
// (the window's); `report` is called on the search's threads, one call at a time, and should
// only post to the window's thread (it must not wait for it: the destructor waits for the
// search). Destroying the job cancels it within a few milliseconds and joins its threads; no
// call of `report` is made or running after that.
class SearchJob {
 public:
  enum class Stage : std::uint8_t {
    Window,    // the matches of the lines in sight are ready: WindowMatches
    Progress,  // `count` matches so far (at most every ~15 ms)
    Finished,  // `count` is the total: Result
    Failed,    // something was thrown (out of memory): Error
  };
  struct Progress {
    Stage stage = Stage::Progress;
    std::uint64_t count = 0;
    std::uint64_t done = 0;  // of `total`: bytes (units of edited lines) searched
    std::uint64_t total = 0;
  };
  using Report = std::function<void(const Progress&)>;

  SearchJob(std::shared_ptr<const TextModel::Snapshot> snapshot, std::u16string query,
            SearchOptions options, LineRange window, Report report);
  ~SearchJob();
  SearchJob(const SearchJob&) = delete;
  SearchJob& operator=(const SearchJob&) = delete;

  // What has been found so far; never waits.
  Progress Current() const;
  // After Stage::Window, else empty.
  std::vector<SearchMatch> WindowMatches() const;
  // After Stage::Finished, else null.
  std::shared_ptr<const SearchResult> Result() const;
  std::exception_ptr Error() const;
  // Asks the search to stop; it does within a few milliseconds, and reports nothing more.
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  // Waits until the search has finished, failed or, cancelled, stopped. For tests and tools:
  // the window's thread is told by `report` instead.
  void Wait() const;

 private:
  void Lead(std::shared_ptr<const TextModel::Snapshot> snapshot, std::u16string query,
            SearchOptions options, LineRange window);
  void Search(const search_detail::Plan& plan, std::vector<std::vector<search_detail::Mark>>& marks,
              std::vector<std::uint64_t>& counts);
  void Tell(Stage stage);

  Report report_;
  std::atomic<bool> cancelled_{false};
  std::atomic<std::uint64_t> found_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::size_t> nextChunk_{0};
  std::mutex reportMutex_;  // one call of report_ at a time
  std::int64_t lastReport_ = 0;
  mutable std::mutex mutex_;  // what follows
  mutable std::condition_variable ended_;
  bool over_ = false;
  std::vector<SearchMatch> window_;
  std::shared_ptr<const SearchResult> result_;
  std::exception_ptr error_;
  std::thread lead_;
};

}  // namespace kc
