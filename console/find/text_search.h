#pragma once

// One search of the console view's text, on threads of its own (what matches, and what is
// kept of a search: console/find/search_result.h).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/find/search_match.h"
#include "console/find/search_result.h"
#include "console/text/text_model.h"

namespace kc {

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
              std::vector<std::uint64_t>& counts, std::vector<std::vector<LineNumber>>& lines);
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
