// The search's threads: the lead, which plans and reports, and the chunks' workers.

#include "console/find/text_search.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "console/find/search_plan.h"

namespace kc {

using search_detail::Mark;
using search_detail::Plan;

// --- SearchJob ----------------------------------------------------------------------------

SearchJob::SearchJob(std::shared_ptr<const TextModel::Snapshot> snapshot, std::u16string query,
                     SearchOptions options, LineRange window, Report report)
    : report_(std::move(report)) {
  // Started in the body, once every other member is ready for the thread to use. The lambda is
  // mutable so that its captures can be moved on into Lead.
  lead_ = std::thread(
      [this, snapshot = std::move(snapshot), query = std::move(query), options, window]() mutable {
        Lead(std::move(snapshot), std::move(query), options, window);
      });
}

SearchJob::~SearchJob() {
  Cancel();
  lead_.join();
}

// Three separate loads, so the numbers may come from slightly different moments. The stage is left
// at its default for the caller to set.
SearchJob::Progress SearchJob::Current() const {
  Progress now;
  now.count = found_.load(std::memory_order_relaxed);
  now.done = done_.load(std::memory_order_relaxed);
  now.total = total_.load(std::memory_order_relaxed);
  return now;
}

std::vector<SearchMatch> SearchJob::WindowMatches() const {
  std::lock_guard lock(mutex_);
  return window_;
}

std::shared_ptr<const SearchResult> SearchJob::Result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

std::exception_ptr SearchJob::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Must not be called from within `report`: over_ is set only after the last report has returned.
void SearchJob::Wait() const {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return over_; });
}

// Waits its turn, where a worker with mere progress gives up, so a stage is dropped only on
// cancel. mutex_ is not held here, which lets `report` call WindowMatches, Result or Error.
void SearchJob::Tell(Stage stage) {
  std::lock_guard lock(reportMutex_);
  if (cancelled_.load(std::memory_order_relaxed) || !report_) return;
  Progress progress = Current();
  progress.stage = stage;
  report_(progress);
}

void SearchJob::Lead(std::shared_ptr<const TextModel::Snapshot> snapshot, std::u16string query,
                     SearchOptions options, LineRange window) {
  try {
    // Has to come before MakePlan, which is given the snapshot by move.
    if (options.matchingLines &&
        TextModel::LineCountOf(*snapshot) > std::numeric_limits<LineNumber>::max()) {
      throw std::length_error("Too many lines to list the matching ones.");
    }
    std::shared_ptr<const Plan> plan = search_detail::MakePlan(std::move(snapshot), query, options);
    total_.store(plan->size, std::memory_order_relaxed);
    if (!cancelled_.load(std::memory_order_relaxed)) {
      std::vector<SearchMatch> matches = search_detail::MatchesOfLines(
          *plan, window, kWindowMatchCap,
          [this] { return cancelled_.load(std::memory_order_relaxed); });
      {
        std::lock_guard lock(mutex_);
        window_ = std::move(matches);
      }
      Tell(Stage::Window);
    }
    // Sized before any worker starts: each writes only the slots of its own chunk, so they need no
    // lock.
    std::vector<std::vector<Mark>> marks(plan->chunks.size());
    std::vector<std::uint64_t> counts(plan->chunks.size());
    // A list per chunk, made by whichever thread searches it, joined in order after.
    std::vector<std::vector<LineNumber>> lines(options.matchingLines ? plan->chunks.size() : 0);
    Search(*plan, marks, counts, lines);
    // A cancelled search leaves chunks unsearched. The flag is never cleared, so a stop that a
    // worker saw is seen here too.
    if (!cancelled_.load(std::memory_order_relaxed)) {
      // Each chunk's first mark at its start, then those within it, counted from the text's
      // start.
      std::vector<Mark> all;
      std::size_t size = plan->chunks.size();
      for (const std::vector<Mark>& within : marks) size += within.size();
      all.reserve(size);
      // With counts of 3, 0 and 5 the chunks start at 0, 3 and 3, a mark with 2 before it in the
      // last chunk becomes 5, and the sum ends as the total, 8.
      std::uint64_t before = 0;
      for (std::size_t c = 0; c < plan->chunks.size(); ++c) {
        all.push_back(Mark{plan->chunks[c].firstLine, 0, 0, before, c});
        for (Mark mark : marks[c]) {
          mark.before += before;
          all.push_back(mark);
        }
        before += counts[c];
      }
      std::vector<LineNumber> matching;
      std::size_t held = 0;
      for (const std::vector<LineNumber>& within : lines) held += within.size();
      matching.reserve(held);
      for (std::vector<LineNumber>& within : lines) {
        matching.insert(matching.end(), within.begin(), within.end());
        // The swap frees each list as soon as it is copied; clear() would keep its memory.
        std::vector<LineNumber>().swap(within);
      }
      auto result =
          std::make_shared<const SearchResult>(plan, std::move(all), before, std::move(matching));
      {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
      }
      found_.store(before, std::memory_order_relaxed);
      Tell(Stage::Finished);
    }
  } catch (...) {
    {
      // Stored before Failed is told, so that `report` finds it. What `report_` itself throws
      // lands here too.
      std::lock_guard lock(mutex_);
      error_ = std::current_exception();
    }
    try {
      Tell(Stage::Failed);
    } catch (...) {  // nothing more to tell it with; Error() has it
    }
  }
  {
    // Reached on every path, and set under the mutex so that Wait cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    over_ = true;
  }
  ended_.notify_all();
}

void SearchJob::Search(const Plan& plan, std::vector<std::vector<Mark>>& marks,
                       std::vector<std::uint64_t>& counts,
                       std::vector<std::vector<LineNumber>>& lines) {
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  auto stopping = [&] {
    return cancelled_.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed);
  };
  auto work = [&] {
    try {
      while (!stopping()) {
        // Gives each index to one thread. With 3 chunks and 2 threads, 0 to 2 are searched, and 3
        // and 4 end the loops. The counter is never reset, so a job can search only once.
        const std::size_t c = nextChunk_.fetch_add(1, std::memory_order_relaxed);
        if (c >= plan.chunks.size()) break;
        counts[c] = search_detail::SearchChunk(plan, c, marks[c],
                                               lines.empty() ? nullptr : &lines[c], stopping);
        done_.fetch_add(plan.chunks[c].size, std::memory_order_relaxed);
        found_.fetch_add(counts[c], std::memory_order_relaxed);
        // Now and then, by whichever thread is not already telling.
        std::unique_lock lock(reportMutex_, std::try_to_lock);
        const std::int64_t now = search_detail::NowNs();
        // `lock` is tested first because lastReport_ may be read only by its holder.
        if (lock && now - lastReport_ >= 15'000'000 && !stopping() && report_) {
          lastReport_ = now;
          Progress progress = Current();
          progress.stage = Stage::Progress;
          report_(progress);
        }
      }
    } catch (...) {
      std::lock_guard lock(errorMutex);
      if (!error) error = std::current_exception();
      // A flag apart from cancelled_, which would keep Tell from reporting the failure.
      failed.store(true, std::memory_order_relaxed);
    }
  };
  // hardware_concurrency may return 0. With 8 cores and 3 chunks there are 3 threads: this one and
  // 2 helpers.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, plan.chunks.size()));
  std::vector<std::thread> helpers;
  // Joins the helpers if something throws before the joins below: destroying a joinable thread
  // ends the program. Declared after the locals the workers use, so it runs before those go.
  struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner() {
      for (std::thread& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  } joiner{helpers};
  // Counted from here, so a search over within 15 ms tells no progress.
  lastReport_ = search_detail::NowNs();
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, the same search
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  // Read without errorMutex, as all helpers have been joined; Lead catches it.
  if (error) std::rethrow_exception(error);
}

}  // namespace kc
