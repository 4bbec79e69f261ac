#include "console/run_diff.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace kc {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;
// Each run's lines are indexed in 32 bits, with room for kNone and for one past the last.
constexpr std::size_t kMaxLines = std::size_t{1} << 31;

// Lines taken together by one thread at a time in the passes over all lines.
constexpr std::size_t kGrain = std::size_t{1} << 14;
// A region of this many lines of both runs or more finds its anchors on every thread.
constexpr std::size_t kParallelLines = std::size_t{1} << 16;
// A region this small goes to Myers' diff at once: a table would cost more.
constexpr std::size_t kSmallRegion = 64;
// Work beyond the per-line budget: a small stretch may be settled at any cost of its own.
constexpr std::int64_t kLeafSlack = 256;
constexpr std::int64_t kPoolSlack = 4096;
// The bytes of two lines are diffed within this much work per byte of both, so that pairs of
// lines that share little cost about what reading them does.
constexpr std::int64_t kByteWork = 2;
constexpr std::int64_t kByteSlack = 64;

bool IsCancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// --- Hashing ------------------------------------------------------------------------------

std::uint64_t Rotl(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

std::uint64_t Load64(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// 64 bits of a line: equal lines hash alike, and unequal ones collide too rarely to cost
// anything but a line marked that need not be (a match is always checked byte for byte).
std::uint64_t HashLine(std::string_view line) {
  constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87;
  constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4F;
  constexpr std::uint64_t kP3 = 0x165667B19E3779F9;
  const char* p = line.data();
  std::size_t left = line.size();
  std::uint64_t h = kP3 + line.size() * kP1;
  for (; left >= 8; p += 8, left -= 8) h = Rotl(h + Load64(p) * kP2, 31) * kP1;
  if (left > 0) {
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, left);
    h = Rotl(h + tail * kP2, 31) * kP1;
  }
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

// --- Threads ------------------------------------------------------------------------------

// Calls job(begin, end) for each block [k * grain, (k + 1) * grain) of [0, count), on up to
// `threads` threads, the caller's among them, each taking the next block as it is done with
// one. Rethrows the first exception a block threw, once every thread has stopped.
template <class Job>
void ParallelBlocks(std::size_t count, std::size_t grain, unsigned threads, const Job& job) {
  const std::size_t blocks = (count + grain - 1) / grain;
  if (blocks == 0) return;
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t block; (block = next.fetch_add(1)) < blocks;) {
        job(block * grain, std::min(count, (block + 1) * grain));
      }
    } catch (...) {
      std::lock_guard lock(failureLock);
      if (!failure) failure = std::current_exception();
      next.store(blocks);
    }
  };
  const std::size_t helpersWanted = std::min<std::size_t>(threads, blocks) - 1;
  std::vector<std::thread> helpers;
  helpers.reserve(helpersWanted);
  try {
    for (std::size_t i = 0; i < helpersWanted; ++i) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those there are, the caller's included, do every block.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// --- Myers' diff, bounded -----------------------------------------------------------------

struct MyersScratch {
  std::vector<std::int64_t> forward;
  std::vector<std::int64_t> backward;
};

// Myers' O(ND) diff of A[a0, a1) and B[b0, b1) in linear space: the middle of an optimal path
// found from both ends, then each half alike. `equal(i, j)` compares A[i] with B[j]. Reports
// to `sink`, in order, Same(a, b, count) for each run of matched elements and
// Apart(a0, a1, b0, b1) for each stretch between (one side may be empty). Each step takes a
// unit of `work`; a stretch whose middle is not found when the work runs out is reported Apart
// whole, and so is every stretch after it, but their common ends still match.
template <class Equal, class Sink>
class BoundedMyers {
 public:
  BoundedMyers(const Equal& equal, Sink& sink, std::int64_t& work, const std::atomic<bool>* cancel,
               MyersScratch& scratch)
      : equal_(equal), sink_(sink), work_(work), cancel_(cancel), scratch_(scratch) {}

  // False when a stretch was given up.
  bool Run(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    Diff(a0, a1, b0, b1);
    return complete_;
  }

 private:
  void Diff(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    std::size_t prefix = 0;
    while (a0 + prefix < a1 && b0 + prefix < b1 && equal_(a0 + prefix, b0 + prefix)) ++prefix;
    if (prefix > 0) sink_.Same(a0, b0, prefix);
    a0 += prefix;
    b0 += prefix;
    std::size_t suffix = 0;
    while (a1 - suffix > a0 && b1 - suffix > b0 && equal_(a1 - suffix - 1, b1 - suffix - 1)) {
      ++suffix;
    }
    a1 -= suffix;
    b1 -= suffix;
    if (a0 == a1 || b0 == b1) {
      if (a0 != a1 || b0 != b1) sink_.Apart(a0, a1, b0, b1);
    } else {
      std::size_t x = 0;
      std::size_t y = 0;
      if (complete_ && Split(a0, a1, b0, b1, x, y)) {
        Diff(a0, x, b0, y);
        Diff(x, a1, y, b1);
      } else {
        complete_ = false;
        sink_.Apart(a0, a1, b0, b1);
      }
    }
    if (suffix > 0) sink_.Same(a1, b1, suffix);
  }

  // A point (x, y) on an optimal path through the stretch, which has no common ends, with
  // edits on either side of it; false when the work ran out first.
  bool Split(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, std::size_t& x,
             std::size_t& y) {
    const auto n = static_cast<std::int64_t>(a1 - a0);
    const auto m = static_cast<std::int64_t>(b1 - b0);
    // Step d of both searches takes at least 2d + 2 units: the work bounds how far they go,
    // and so the arrays.
    if (work_ <= 0) return false;
    const auto reach = static_cast<std::int64_t>(std::sqrt(static_cast<double>(work_))) + 1;
    const std::int64_t limit = std::min((n + m + 1) / 2, reach);
    const std::int64_t offset = limit + 1;
    const std::int64_t length = 2 * limit + 3;
    std::vector<std::int64_t>& forward = scratch_.forward;
    std::vector<std::int64_t>& backward = scratch_.backward;
    forward.assign(static_cast<std::size_t>(length), -1);
    backward.assign(static_cast<std::size_t>(length), -1);
    forward[offset + 1] = 0;
    backward[offset + 1] = 0;
    const std::int64_t delta = n - m;
    const bool oddDelta = (delta & 1) != 0;
    // Diagonals that ran off the grid are not searched again.
    std::int64_t forwardStart = 0;
    std::int64_t forwardEnd = 0;
    std::int64_t backwardStart = 0;
    std::int64_t backwardEnd = 0;
    auto found = [&](std::int64_t fx, std::int64_t fy) {
      // A point on the stretch's edge would leave the whole stretch to one side.
      if ((fx == 0 && fy == 0) || (fx == n && fy == m)) return false;
      x = a0 + static_cast<std::size_t>(fx);
      y = b0 + static_cast<std::size_t>(fy);
      return true;
    };
    for (std::int64_t d = 0; d <= limit; ++d) {
      if (work_ <= 0 || IsCancelled(cancel_)) return false;
      for (std::int64_t k = -d + forwardStart; k <= d - forwardEnd; k += 2) {
        --work_;
        const std::int64_t at = offset + k;
        std::int64_t fx = (k == -d || (k != d && forward[at - 1] < forward[at + 1]))
                              ? forward[at + 1]
                              : forward[at - 1] + 1;
        std::int64_t fy = fx - k;
        while (fx < n && fy < m &&
               equal_(a0 + static_cast<std::size_t>(fx), b0 + static_cast<std::size_t>(fy))) {
          ++fx;
          ++fy;
          --work_;
        }
        forward[at] = fx;
        if (fx > n) {
          forwardEnd += 2;
        } else if (fy > m) {
          forwardStart += 2;
        } else if (oddDelta) {
          const std::int64_t other = offset + delta - k;
          if (other >= 0 && other < length && backward[other] != -1 && fx >= n - backward[other]) {
            return found(fx, fy);
          }
        }
      }
      for (std::int64_t k = -d + backwardStart; k <= d - backwardEnd; k += 2) {
        --work_;
        const std::int64_t at = offset + k;
        std::int64_t bx = (k == -d || (k != d && backward[at - 1] < backward[at + 1]))
                              ? backward[at + 1]
                              : backward[at - 1] + 1;
        std::int64_t by = bx - k;
        while (
            bx < n && by < m &&
            equal_(a1 - 1 - static_cast<std::size_t>(bx), b1 - 1 - static_cast<std::size_t>(by))) {
          ++bx;
          ++by;
          --work_;
        }
        backward[at] = bx;
        if (bx > n) {
          backwardEnd += 2;
        } else if (by > m) {
          backwardStart += 2;
        } else if (!oddDelta) {
          const std::int64_t other = offset + delta - k;
          if (other >= 0 && other < length && forward[other] != -1) {
            const std::int64_t fx = forward[other];
            if (fx >= n - bx) return found(fx, fx - (other - offset));
          }
        }
      }
    }
    return false;
  }

  const Equal& equal_;
  Sink& sink_;
  std::int64_t& work_;
  const std::atomic<bool>* cancel_;
  MyersScratch& scratch_;
  bool complete_ = true;
};

// --- Lines unique to both runs ------------------------------------------------------------

// An open-addressing table of one side's lines, kept as indices into its hashes, with how
// often each line occurs on either side (0, 1, or 2 for more). One word a slot, updated
// atomically, so that every thread fills and reads it at once. A slot:
//   bits 0-31   the index of the line's first occurrence seen, plus one (0: the slot is empty)
//   bits 32-33  occurrences on the table's side
//   bits 34-35  occurrences on the other side
//   bits 36-63  28 bits of the hash, so that most probes need not read the hashes
class LineTable {
 public:
  LineTable(const std::uint64_t* hashes, std::size_t lines, unsigned threads)
      : hashes_(hashes),
        capacity_(lines + lines * 3 / 7 + 8),
        slots_(std::make_unique_for_overwrite<std::uint64_t[]>(capacity_)) {
    ParallelBlocks(capacity_, kGrain * 16, threads, [this](std::size_t begin, std::size_t end) {
      std::fill(slots_.get() + begin, slots_.get() + end, std::uint64_t{0});
    });
  }

  void Insert(std::uint64_t hash, std::uint32_t index) {
    const std::uint64_t tag = TagOf(hash);
    for (std::size_t slot = Home(hash);; slot = Next(slot)) {
      std::atomic_ref<std::uint64_t> cell(slots_[slot]);
      std::uint64_t seen = cell.load(std::memory_order_relaxed);
      for (;;) {
        if (seen == 0) {
          const std::uint64_t made = tag | (std::uint64_t{1} << kOwnShift) | (index + 1ULL);
          if (cell.compare_exchange_weak(seen, made, std::memory_order_relaxed)) return;
          continue;  // `seen` is what another thread put there
        }
        if (!Holds(seen, tag, hash)) break;
        if (Own(seen) >= 2 ||
            cell.compare_exchange_weak(seen, seen + (std::uint64_t{1} << kOwnShift),
                                       std::memory_order_relaxed)) {
          return;
        }
      }
    }
  }

  // The slot of the line with `hash`, or kNotFound.
  static constexpr std::size_t kNotFound = ~std::size_t{0};
  std::size_t Find(std::uint64_t hash) const {
    const std::uint64_t tag = TagOf(hash);
    for (std::size_t slot = Home(hash);; slot = Next(slot)) {
      const std::uint64_t seen =
          std::atomic_ref<std::uint64_t>(slots_[slot]).load(std::memory_order_relaxed);
      if (seen == 0) return kNotFound;
      if (Holds(seen, tag, hash)) return slot;
    }
  }

  // Counts an occurrence of the slot's line on the other side.
  void CountOther(std::size_t slot) {
    std::atomic_ref<std::uint64_t> cell(slots_[slot]);
    std::uint64_t seen = cell.load(std::memory_order_relaxed);
    while (Other(seen) < 2 &&
           !cell.compare_exchange_weak(seen, seen + (std::uint64_t{1} << kOtherShift),
                                       std::memory_order_relaxed)) {
    }
  }

  // Whether the slot's line occurs once on either side, and where on the table's.
  bool UniqueInBoth(std::size_t slot, std::uint32_t& index) const {
    const std::uint64_t seen =
        std::atomic_ref<std::uint64_t>(slots_[slot]).load(std::memory_order_relaxed);
    index = static_cast<std::uint32_t>((seen & 0xFFFFFFFF) - 1);
    return Own(seen) == 1 && Other(seen) == 1;
  }

 private:
  static constexpr int kOwnShift = 32;
  static constexpr int kOtherShift = 34;
  static constexpr int kTagShift = 36;

  static std::uint64_t TagOf(std::uint64_t hash) { return hash << kTagShift; }
  static std::uint64_t Own(std::uint64_t slot) { return (slot >> kOwnShift) & 3; }
  static std::uint64_t Other(std::uint64_t slot) { return (slot >> kOtherShift) & 3; }
  bool Holds(std::uint64_t slot, std::uint64_t tag, std::uint64_t hash) const {
    return (slot >> kTagShift) == (tag >> kTagShift) && hashes_[(slot & 0xFFFFFFFF) - 1] == hash;
  }
  // The hash's high half spread over the slots (the tag takes its low bits).
  std::size_t Home(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash >> 32) * capacity_) >> 32);
  }
  std::size_t Next(std::size_t slot) const { return slot + 1 == capacity_ ? 0 : slot + 1; }

  const std::uint64_t* hashes_;
  std::size_t capacity_;  // below 2^32: lines are fewer than 2^31
  std::unique_ptr<std::uint64_t[]> slots_;
};

// --- The line diff ------------------------------------------------------------------------

// Matches the new run's lines with lines of the run before: for each new line, the index of
// its old line, or kNone; the matched old lines increase.
class LineMatcher {
 public:
  LineMatcher(const TStringList& before, const TStringList& after, const RunDiffOptions& options,
              unsigned threads)
      : before_(before),
        after_(after),
        n_(before.Count()),
        m_(after.Count()),
        workPerLine_(options.workPerLine),
        pool_(static_cast<std::int64_t>(options.workPerLine) * static_cast<std::int64_t>(n_ + m_) +
              kPoolSlack),
        cancel_(options.cancel),
        threads_(threads) {}

  // False when cancelled.
  bool Run() {
    hashesA_ = std::make_unique_for_overwrite<std::uint64_t[]>(n_);
    hashesB_ = std::make_unique_for_overwrite<std::uint64_t[]>(m_);
    match_ = std::make_unique_for_overwrite<std::uint32_t[]>(m_);
    ParallelBlocks(n_ + m_, kGrain, threads_, [this](std::size_t begin, std::size_t end) {
      if (IsCancelled(cancel_)) return;
      for (std::size_t i = begin; i < std::min(end, n_); ++i) hashesA_[i] = HashLine(before_[i]);
      for (std::size_t i = std::max(begin, n_); i < end; ++i) {
        hashesB_[i - n_] = HashLine(after_[i - n_]);
        match_[i - n_] = kNone;
      }
    });
    if (IsCancelled(cancel_)) return false;
    Solve({0, static_cast<std::uint32_t>(n_), 0, static_cast<std::uint32_t>(m_)});
    hashesA_.reset();
    hashesB_.reset();
    return !IsCancelled(cancel_);
  }

  std::unique_ptr<std::uint32_t[]> TakeMatch() { return std::move(match_); }
  bool GaveUp() const { return gaveUp_; }

 private:
  struct Region {
    std::uint32_t a0, a1, b0, b1;
  };
  struct Found {
    std::size_t anchors = 0;
    std::size_t common = 0;  // the other side's lines that occur on the table's side
  };

  // Each region: its common ends matched; then its lines unique to both sides as anchors, and
  // the stretches between them as regions of their own; where none is unique but some line
  // is common, Myers' diff within the budget.
  void Solve(Region whole) {
    std::vector<Region> todo{whole};
    while (!todo.empty() && !IsCancelled(cancel_)) {
      Region r = todo.back();
      todo.pop_back();
      Trim(r);
      const std::size_t na = r.a1 - r.a0;
      const std::size_t nb = r.b1 - r.b0;
      if (na == 0 || nb == 0) continue;
      if (pool_ <= 0) {
        gaveUp_ = true;
        continue;
      }
      if (na + nb <= kSmallRegion) {
        Myers(r);
        continue;
      }
      pool_ -= static_cast<std::int64_t>(na + nb);
      const Found found = FindAnchors(r);
      if (found.anchors == 0) {
        if (found.common > 0) Myers(r);
        continue;
      }
      KeepIncreasing(r);
      std::uint32_t a = r.a0;  // the first old and new lines after the last anchor
      std::uint32_t b = r.b0;
      for (std::uint32_t j = r.b0; j < r.b1; ++j) {
        const std::uint32_t i = match_[j];
        if (i == kNone) continue;
        if (i > a && j > b) todo.push_back({a, i, b, j});
        a = i + 1;
        b = j + 1;
      }
      if (a < r.a1 && b < r.b1) todo.push_back({a, r.a1, b, r.b1});
    }
  }

  void Trim(Region& r) {
    while (r.a0 < r.a1 && r.b0 < r.b1 && hashesA_[r.a0] == hashesB_[r.b0]) {
      match_[r.b0++] = r.a0++;
    }
    while (r.a0 < r.a1 && r.b0 < r.b1 && hashesA_[r.a1 - 1] == hashesB_[r.b1 - 1]) {
      match_[--r.b1] = --r.a1;
    }
  }

  void Myers(const Region& r) {
    struct Sink {
      std::uint32_t* match;
      void Same(std::size_t a, std::size_t b, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) match[b + i] = static_cast<std::uint32_t>(a + i);
      }
      void Apart(std::size_t, std::size_t, std::size_t, std::size_t) {}
    };
    const std::uint64_t* a = hashesA_.get();
    const std::uint64_t* b = hashesB_.get();
    auto equal = [a, b](std::size_t i, std::size_t j) { return a[i] == b[j]; };
    const std::int64_t allowed =
        std::min(pool_, static_cast<std::int64_t>(workPerLine_) *
                                static_cast<std::int64_t>(r.a1 - r.a0 + r.b1 - r.b0) +
                            kLeafSlack);
    std::int64_t work = allowed;
    Sink sink{match_.get()};
    BoundedMyers<decltype(equal), Sink> myers(equal, sink, work, cancel_, scratch_);
    if (!myers.Run(r.a0, r.a1, r.b0, r.b1)) gaveUp_ = true;
    pool_ -= allowed - work;
  }

  // Writes the pairs of lines unique to both sides of `r` into match_, on every thread when the
  // region is large. The table holds the smaller side's lines.
  Found FindAnchors(const Region& r) {
    const std::size_t na = r.a1 - r.a0;
    const std::size_t nb = r.b1 - r.b0;
    const unsigned threads = na + nb >= kParallelLines ? threads_ : 1;
    const bool tableOfA = na <= nb;
    const std::uint64_t* own = tableOfA ? hashesA_.get() : hashesB_.get();
    const std::uint64_t* other = tableOfA ? hashesB_.get() : hashesA_.get();
    const std::uint32_t ownFirst = tableOfA ? r.a0 : r.b0;
    const std::uint32_t otherFirst = tableOfA ? r.b0 : r.a0;
    const std::size_t ownCount = tableOfA ? na : nb;
    const std::size_t otherCount = tableOfA ? nb : na;
    LineTable table(own, ownCount, threads);
    ParallelBlocks(ownCount, kGrain, threads, [&](std::size_t begin, std::size_t end) {
      if (IsCancelled(cancel_)) return;
      for (std::size_t i = begin; i < end; ++i) {
        const auto index = static_cast<std::uint32_t>(ownFirst + i);
        table.Insert(own[index], index);
      }
    });
    std::atomic<std::size_t> common{0};
    ParallelBlocks(otherCount, kGrain, threads, [&](std::size_t begin, std::size_t end) {
      if (IsCancelled(cancel_)) return;
      std::size_t seen = 0;
      for (std::size_t i = begin; i < end; ++i) {
        const std::size_t slot = table.Find(other[otherFirst + i]);
        if (slot == LineTable::kNotFound) continue;
        table.CountOther(slot);
        ++seen;
      }
      common += seen;
    });
    std::atomic<std::size_t> anchors{0};
    ParallelBlocks(otherCount, kGrain, threads, [&](std::size_t begin, std::size_t end) {
      if (IsCancelled(cancel_)) return;
      std::size_t made = 0;
      for (std::size_t i = begin; i < end; ++i) {
        const auto index = static_cast<std::uint32_t>(otherFirst + i);
        const std::size_t slot = table.Find(other[index]);
        std::uint32_t ownIndex = 0;
        if (slot == LineTable::kNotFound || !table.UniqueInBoth(slot, ownIndex)) continue;
        if (tableOfA) {
          match_[index] = ownIndex;
        } else {
          match_[ownIndex] = index;
        }
        ++made;
      }
      anchors += made;
    });
    return {anchors.load(), common.load()};
  }

  // Keeps of the anchors in `r` the longest chain whose old lines increase with the new ones
  // (patience sorting), and forgets the rest.
  void KeepIncreasing(const Region& r) {
    bool increasing = true;
    std::uint32_t last = 0;
    bool any = false;
    for (std::uint32_t j = r.b0; j < r.b1 && increasing; ++j) {
      const std::uint32_t i = match_[j];
      if (i == kNone) continue;
      increasing = !any || i > last;
      last = i;
      any = true;
    }
    if (increasing) return;  // the usual case: nothing moved
    const std::uint32_t first = r.b0;
    auto before = std::make_unique_for_overwrite<std::uint32_t[]>(r.b1 - r.b0);
    std::vector<std::uint32_t> ends;       // the new line ending the best chain of each length
    std::vector<std::uint32_t> endValues;  // and its old line
    for (std::uint32_t j = r.b0; j < r.b1; ++j) {
      const std::uint32_t i = match_[j];
      if (i == kNone) continue;
      const std::size_t at =
          endValues.empty() || i > endValues.back()
              ? endValues.size()
              : static_cast<std::size_t>(std::lower_bound(endValues.begin(), endValues.end(), i) -
                                         endValues.begin());
      before[j - first] = at == 0 ? kNone : ends[at - 1];
      if (at == ends.size()) {
        ends.push_back(j);
        endValues.push_back(i);
      } else {
        ends[at] = j;
        endValues[at] = i;
      }
    }
    std::uint32_t keep = ends.back();
    for (std::uint32_t j = r.b1; j-- > r.b0;) {
      if (match_[j] == kNone) continue;
      if (j == keep) {
        keep = before[j - first];
      } else {
        match_[j] = kNone;
      }
    }
  }

  const TStringList& before_;
  const TStringList& after_;
  const std::size_t n_;
  const std::size_t m_;
  const std::uint32_t workPerLine_;
  std::int64_t pool_;  // the work left for the whole diff
  const std::atomic<bool>* cancel_;
  const unsigned threads_;
  std::unique_ptr<std::uint64_t[]> hashesA_;
  std::unique_ptr<std::uint64_t[]> hashesB_;
  std::unique_ptr<std::uint32_t[]> match_;
  MyersScratch scratch_;
  bool gaveUp_ = false;
};

// --- Bytes within a line ------------------------------------------------------------------

bool IsContinuation(std::string_view line, std::size_t at) {
  return (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80;
}

// What one thread needs to compare lines.
struct ByteScratch {
  MyersScratch myers;
  std::vector<ByteRange> pieces;
};

// The bytes of `after` that are not in `before`, appended to `out` sorted, apart and on UTF-8
// sequence boundaries; false, leaving `out` as it was, when the two share too little to be
// called one line changed (less than half of the longer one).
bool ChangedBytes(std::string_view before, std::string_view after, std::vector<ByteRange>& out,
                  ByteScratch& scratch) {
  if (before.empty() || after.empty()) return false;
  if (before.size() >= kNone || after.size() >= kNone) return false;
  struct Sink {
    std::vector<ByteRange>& pieces;
    std::size_t same = 0;
    void Same(std::size_t, std::size_t, std::size_t count) { same += count; }
    void Apart(std::size_t, std::size_t, std::size_t b0, std::size_t b1) {
      pieces.push_back({static_cast<std::uint32_t>(b0), static_cast<std::uint32_t>(b1)});
    }
  };
  scratch.pieces.clear();
  Sink sink{scratch.pieces};
  auto equal = [&](std::size_t i, std::size_t j) { return before[i] == after[j]; };
  std::int64_t work =
      kByteWork * static_cast<std::int64_t>(before.size() + after.size()) + kByteSlack;
  BoundedMyers<decltype(equal), Sink> myers(equal, sink, work, nullptr, scratch.myers);
  myers.Run(0, before.size(), 0, after.size());
  if (2 * sink.same < std::max(before.size(), after.size())) return false;
  const std::size_t size = after.size();
  const std::size_t first = out.size();
  for (ByteRange piece : scratch.pieces) {
    std::size_t begin = piece.begin;
    std::size_t end = piece.end;
    if (begin == end) {  // bytes taken out: the character after the gap, or the one before
      if (end < size) {
        ++end;
      } else {
        --begin;
      }
    }
    // A UTF-8 sequence has at most three continuation bytes.
    for (int i = 0; i < 3 && begin > 0 && IsContinuation(after, begin); ++i) --begin;
    for (int i = 0; i < 3 && end < size && IsContinuation(after, end); ++i) ++end;
    if (out.size() > first && begin <= out.back().end) {
      out.back().end = std::max(out.back().end, static_cast<std::uint32_t>(end));
    } else {
      out.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
    }
  }
  return true;
}

}  // namespace

// --- The marks ----------------------------------------------------------------------------

// Turns the line match into the new run's marks, part by part on every thread: new lines
// between two matched ones are paired, the i-th with the i-th old line between the same
// matches, and a pair that shares enough is marked Changed with its bytes; a matched line is
// checked byte for byte.
class RunDiffBuilder {
 public:
  static std::optional<RunDiff> Build(const TStringList& before, const TStringList& after,
                                      const std::uint32_t* match, bool gaveUp,
                                      const std::atomic<bool>* cancel, unsigned threads) {
    const std::size_t n = before.Count();
    const std::size_t m = after.Count();
    constexpr std::size_t kPart = RunDiff::kPartLines;
    const std::size_t parts = (m + kPart - 1) / kPart;
    // Around each part: the last matched line before it, the first at or after its start.
    std::vector<std::int64_t> firstMatched(parts + 1, static_cast<std::int64_t>(m));
    std::vector<std::int64_t> lastMatched(parts, -1);
    ParallelBlocks(m, kPart, threads, [&](std::size_t begin, std::size_t end) {
      const std::size_t part = begin / kPart;
      for (std::size_t j = begin; j < end; ++j) {
        if (match[j] == kNone) continue;
        firstMatched[part] = std::min(firstMatched[part], static_cast<std::int64_t>(j));
        lastMatched[part] = static_cast<std::int64_t>(j);
      }
    });
    std::vector<std::int64_t> previous(parts, -1);
    for (std::size_t part = 1; part < parts; ++part) {
      previous[part] = lastMatched[part - 1] >= 0 ? lastMatched[part - 1] : previous[part - 1];
    }
    for (std::size_t part = parts; part-- > 0;) {
      if (firstMatched[part] == static_cast<std::int64_t>(m)) {
        firstMatched[part] = firstMatched[part + 1];
      }
    }

    RunDiff diff;
    diff.parts_.resize(parts);
    diff.lineCount_ = m;
    diff.gaveUp_ = gaveUp;
    std::atomic<std::size_t> unchanged{0};
    std::atomic<std::size_t> added{0};
    std::atomic<std::size_t> changed{0};
    ParallelBlocks(m, kPart, threads, [&](std::size_t begin, std::size_t end) {
      const std::size_t part = begin / kPart;
      RunDiff::Part& out = diff.parts_[part];
      ByteScratch scratch;
      std::size_t same = 0;
      std::size_t fresh = 0;
      std::size_t altered = 0;
      auto markNew = [&](std::size_t j) {
        ++fresh;
        if (!out.entries.empty()) {
          RunDiff::Entry& last = out.entries.back();
          const std::uint32_t rangesBefore =
              out.entries.size() > 1 ? out.entries[out.entries.size() - 2].rangesEnd : 0;
          if (last.rangesEnd == rangesBefore && last.line + last.count == j) {
            ++last.count;
            return;
          }
        }
        out.entries.push_back(
            {static_cast<std::uint32_t>(j), 1, static_cast<std::uint32_t>(out.ranges.size())});
      };
      auto pair = [&](std::size_t i, std::size_t j) {
        const std::string_view old = before[i];
        const std::string_view now = after[j];
        if (old == now) {
          ++same;
        } else if (ChangedBytes(old, now, out.ranges, scratch)) {
          ++altered;
          out.entries.push_back(
              {static_cast<std::uint32_t>(j), 1, static_cast<std::uint32_t>(out.ranges.size())});
        } else {
          markNew(j);
        }
      };
      std::size_t j = begin;
      while (j < end) {
        if ((j & 4095) == 0 && IsCancelled(cancel)) return;
        if (match[j] != kNone) {
          pair(match[j], j);
          ++j;
          continue;
        }
        // New lines [j, stop), within the gap between the matches around them.
        const std::int64_t runStart =
            j == begin ? previous[part] + 1 : static_cast<std::int64_t>(j);
        const std::int64_t oldBefore =
            runStart == 0 ? -1 : static_cast<std::int64_t>(match[runStart - 1]);
        std::size_t stop = j;
        while (stop < end && match[stop] == kNone) ++stop;
        const std::int64_t next =
            stop < end ? static_cast<std::int64_t>(stop) : firstMatched[part + 1];
        const std::int64_t oldAfter = next == static_cast<std::int64_t>(m)
                                          ? static_cast<std::int64_t>(n)
                                          : static_cast<std::int64_t>(match[next]);
        const std::int64_t oldLines = oldAfter - oldBefore - 1;
        for (; j < stop; ++j) {
          if ((j & 4095) == 0 && IsCancelled(cancel)) return;
          const std::int64_t k = static_cast<std::int64_t>(j) - runStart;
          if (k < oldLines) {
            pair(static_cast<std::size_t>(oldBefore + 1 + k), j);
          } else {
            markNew(j);
          }
        }
      }
      out.entries.shrink_to_fit();
      out.ranges.shrink_to_fit();
      unchanged += same;
      added += fresh;
      changed += altered;
    });
    if (IsCancelled(cancel)) return std::nullopt;
    diff.newLines_ = added;
    diff.changedLines_ = changed;
    diff.removedLines_ = n - unchanged - changed;
    std::uint64_t end = 0;  // one past the last marked line so far
    bool first = true;
    for (const RunDiff::Part& part : diff.parts_) {
      for (const RunDiff::Entry& entry : part.entries) {
        if (first || entry.line != end) diff.changeStarts_.push_back(entry.line);
        first = false;
        end = std::uint64_t{entry.line} + entry.count;
      }
    }
    diff.changeStarts_.shrink_to_fit();
    return diff;
  }
};

std::optional<LineMark> RunDiff::MarkOf(std::size_t line) const {
  if (line >= lineCount_) return std::nullopt;
  const Part& part = parts_[line / kPartLines];
  auto after = std::upper_bound(part.entries.begin(), part.entries.end(), line,
                                [](std::size_t at, const Entry& entry) { return at < entry.line; });
  if (after == part.entries.begin()) return std::nullopt;
  const Entry& entry = *(after - 1);
  if (line >= std::size_t{entry.line} + entry.count) return std::nullopt;
  const std::uint32_t rangesBegin = after - 1 == part.entries.begin() ? 0 : (after - 2)->rangesEnd;
  if (rangesBegin == entry.rangesEnd) return LineMark{LineChange::New, {}};
  return LineMark{LineChange::Changed, std::span<const ByteRange>(part.ranges.data() + rangesBegin,
                                                                  entry.rangesEnd - rangesBegin)};
}

std::optional<std::size_t> RunDiff::NextChange(std::size_t line) const {
  auto next = std::upper_bound(changeStarts_.begin(), changeStarts_.end(), line,
                               [](std::size_t at, std::uint32_t start) { return at < start; });
  if (next == changeStarts_.end()) return std::nullopt;
  return *next;
}

std::optional<std::size_t> RunDiff::PreviousChange(std::size_t line) const {
  auto at = std::lower_bound(changeStarts_.begin(), changeStarts_.end(), line,
                             [](std::uint32_t start, std::size_t at) { return start < at; });
  if (at == changeStarts_.begin()) return std::nullopt;
  return *(at - 1);
}

std::optional<RunDiff> DiffRuns(const TStringList& before, const TStringList& after,
                                const RunDiffOptions& options) {
  if (before.Count() >= kMaxLines || after.Count() >= kMaxLines) {
    throw std::length_error("DiffRuns: a run of more than 2^31 lines");
  }
  if (IsCancelled(options.cancel)) return std::nullopt;
  unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
  threads = std::max(threads, 1U);
  LineMatcher matcher(before, after, options, threads);
  if (!matcher.Run()) return std::nullopt;
  std::unique_ptr<std::uint32_t[]> match = matcher.TakeMatch();
  return RunDiffBuilder::Build(before, after, match.get(), matcher.GaveUp(), options.cancel,
                               threads);
}

}  // namespace kc
