// How the runs are matched: lines unique to both runs anchor the match (their longest
// increasing chain); the stretches between anchors are diffed the same way, and where no line
// is unique, by Myers' diff within a budget of work. A stretch the budget cannot settle is
// marked as whole lines. New lines between two matched lines are compared with the old lines
// between the same two, the i-th with the i-th, token by token (a run of letters and digits is
// one token, any other character one of its own): a pair with two thirds of the longer line in
// common, changed in at most 8 places, is one line changed, and so is a pair of which one line
// is the other's start (a line that grew or was cut at its end); a number in place of a number
// counts as common where the lines share anything, a word or a character beyond ASCII in place
// of one alike where they share a third. A new line that is not one line with the old one in
// its place is compared with the next few old lines whose ends resemble it (those before taken
// out), and is taken for a line put in where the old one resembles one of the next few new
// lines; else it is new in place of the old. Whatever is not marked is byte for byte the line of
// the run before that it was matched with, and matched lines keep their order.

#include "console/diff/run_diff.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/text_decode.h"

namespace kc {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;
// Each run's lines are indexed in 32 bits, with room for kNone and for one past the last.
constexpr std::size_t kMaxLines = std::size_t{1} << 31;

// Lines taken together by one thread at a time in the passes over all lines.
constexpr std::size_t kGrain = std::size_t{1} << 14;
// A region of this many lines of both runs or more finds its anchors on every thread.
constexpr std::size_t kParallelLines = std::size_t{1} << 16;
// A region that large takes for anchors only the lines whose hash has these bits clear.
constexpr std::uint64_t kSample = std::uint64_t{0xF} << 24;
// A region whose sides' lines multiply to this or less goes to Myers' diff at once, which costs
// no more than that: a table would cost more.
constexpr std::size_t kSmallRegion = 64;
// Work beyond the per-line budget: a small region may be settled at any cost of its own.
constexpr std::int64_t kLeafSlack = 256;
// A sample of this many lines that has none in common tells that hardly any line is.
constexpr std::size_t kTellingSample = 64;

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

std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87;
  constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4F;
  return Rotl(h + word * kP2, 31) * kP1;
}

// 64 bits of a line: equal lines hash alike, and unequal ones collide too rarely to cost
// anything but a line marked that need not be (a match is always checked byte for byte). Two
// lanes of 8 bytes each, so that a line's words do not all wait on one another.
std::uint64_t HashLine(std::string_view line) {
  constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4F;
  constexpr std::uint64_t kP3 = 0x165667B19E3779F9;
  const std::size_t size = line.size();
  const char* p = line.data();
  std::uint64_t h1 = kP3 + size;
  std::uint64_t h2 = kP2 ^ size;
  std::size_t left = size;
  for (; left >= 16; p += 16, left -= 16) {
    h1 = Mix(h1, Load64(p));
    h2 = Mix(h2, Load64(p + 8));
  }
  if (left >= 8) {
    h1 = Mix(h1, Load64(p));
    p += 8;
    left -= 8;
  }
  if (left > 0) {
    // The last 8 bytes of the line, those before the tail too, where there are 8.
    std::uint64_t tail = 0;
    if (size >= 8) {
      tail = Load64(line.data() + size - 8);
    } else {
      std::memcpy(&tail, p, left);
    }
    h2 = Mix(h2, tail);
  }
  std::uint64_t h = h1 ^ Rotl(h2, 29);
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

// --- Threads ------------------------------------------------------------------------------

// Threads that take blocks of a job in turns with the caller's thread. Started when a job first
// has blocks for them and kept for the length of a diff, so that each pass over the lines does
// not pay for starting threads; they sleep between jobs.
class Workers {
 public:
  explicit Workers(unsigned threads) : threads_(std::max(threads, 1U)) {}
  ~Workers() {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Calls job(begin, end) for each block [k * grain, (k + 1) * grain) of [0, count), on up to
  // `threads` threads, the caller's among them (on the caller's alone when called from a
  // block of another job). Rethrows the first exception a block threw, once no thread is in
  // the job any more.
  template <class Job>
  void Blocks(std::size_t count, std::size_t grain, unsigned threads, const Job& job) {
    Batch batch;
    batch.blocks = (count + grain - 1) / grain;
    if (batch.blocks == 0) return;
    batch.grain = grain;
    batch.count = count;
    batch.job = &job;
    batch.run = [](const void* job, std::size_t begin, std::size_t end) {
      (*static_cast<const Job*>(job))(begin, end);
    };
    const std::size_t seats = std::min<std::size_t>({threads, threads_, batch.blocks}) - 1;
    bool shared = false;
    if (seats > 0) {
      std::lock_guard lock(lock_);
      if (current_ == nullptr) {
        Start(seats);
        batch.seats = std::min(seats, helpers_.size());
        shared = batch.seats > 0;
        if (shared) {
          current_ = &batch;
          ++generation_;
        }
      }
    }
    if (shared) wake_.notify_all();
    Take(batch);
    if (shared) {
      std::unique_lock lock(lock_);
      done_.wait(lock, [&] { return batch.active == 0; });
      current_ = nullptr;
    }
    if (batch.failure) std::rethrow_exception(batch.failure);
  }

 private:
  struct Batch {
    std::size_t blocks = 0;
    std::size_t grain = 0;
    std::size_t count = 0;
    const void* job = nullptr;
    void (*run)(const void*, std::size_t, std::size_t) = nullptr;
    std::atomic<std::size_t> next{0};
    std::size_t seats = 0;   // helpers still to join, under lock_
    std::size_t active = 0;  // helpers in it, under lock_
    std::mutex failureLock;
    std::exception_ptr failure;
  };

  // Under lock_: up to `wanted` helpers, as many as the system gives.
  void Start(std::size_t wanted) {
    try {
      while (helpers_.size() < wanted) helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      // Fewer threads: those there are, the caller's included, take every block.
    }
  }

  void Help() {
    std::uint64_t seen = 0;
    std::unique_lock lock(lock_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || (current_ != nullptr && generation_ != seen); });
      if (stopping_) return;
      seen = generation_;
      Batch& batch = *current_;
      if (batch.seats == 0) continue;
      --batch.seats;
      ++batch.active;
      lock.unlock();
      Take(batch);
      lock.lock();
      if (--batch.active == 0) done_.notify_all();
    }
  }

  static void Take(Batch& batch) {
    for (std::size_t block; (block = batch.next.fetch_add(1)) < batch.blocks;) {
      try {
        batch.run(batch.job, block * batch.grain, std::min(batch.count, (block + 1) * batch.grain));
      } catch (...) {
        std::lock_guard lock(batch.failureLock);
        if (!batch.failure) batch.failure = std::current_exception();
        batch.next.store(batch.blocks);
      }
    }
  }

  const unsigned threads_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> helpers_;
  Batch* current_ = nullptr;  // the job the helpers are to take part in
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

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
    const Equal equal = equal_;  // a copy of its own, kept in registers
    // Step d of both searches takes at least 2d + 2 units: the work bounds how far they go,
    // and so the arrays.
    std::int64_t work = work_;
    if (work <= 0) return false;
    const auto reach = static_cast<std::int64_t>(std::sqrt(static_cast<double>(work))) + 1;
    const std::int64_t limit = std::min((n + m + 1) / 2, reach);
    const std::int64_t offset = limit + 1;
    const std::int64_t length = 2 * limit + 3;
    scratch_.forward.assign(static_cast<std::size_t>(length), -1);
    scratch_.backward.assign(static_cast<std::size_t>(length), -1);
    std::int64_t* forward = scratch_.forward.data() + offset;  // by diagonal, -limit - 1 on
    std::int64_t* backward = scratch_.backward.data() + offset;
    forward[1] = 0;
    backward[1] = 0;
    const std::int64_t delta = n - m;
    const bool oddDelta = (delta & 1) != 0;
    // Diagonals that ran off the grid are not searched again.
    std::int64_t forwardStart = 0;
    std::int64_t forwardEnd = 0;
    std::int64_t backwardStart = 0;
    std::int64_t backwardEnd = 0;
    // Whether diagonal k of the other search has been reached.
    auto reached = [&](std::int64_t k) { return k >= -limit - 1 && k <= limit + 1; };
    auto found = [&](std::int64_t fx, std::int64_t fy) {
      work_ = work;
      // A point on the stretch's edge would leave the whole stretch to one side.
      if ((fx == 0 && fy == 0) || (fx == n && fy == m)) return false;
      x = a0 + static_cast<std::size_t>(fx);
      y = b0 + static_cast<std::size_t>(fy);
      return true;
    };
    for (std::int64_t d = 0; d <= limit; ++d) {
      if (work <= 0 || IsCancelled(cancel_)) break;
      for (std::int64_t k = -d + forwardStart; k <= d - forwardEnd; k += 2) {
        std::int64_t fx = (k == -d || (k != d && forward[k - 1] < forward[k + 1]))
                              ? forward[k + 1]
                              : forward[k - 1] + 1;
        std::int64_t fy = fx - k;
        const std::int64_t from = fx;
        while (fx < n && fy < m &&
               equal(a0 + static_cast<std::size_t>(fx), b0 + static_cast<std::size_t>(fy))) {
          ++fx;
          ++fy;
        }
        work -= 1 + fx - from;
        forward[k] = fx;
        if (fx > n) {
          forwardEnd += 2;
        } else if (fy > m) {
          forwardStart += 2;
        } else if (oddDelta && reached(delta - k) && backward[delta - k] != -1 &&
                   fx >= n - backward[delta - k]) {
          return found(fx, fy);
        }
      }
      for (std::int64_t k = -d + backwardStart; k <= d - backwardEnd; k += 2) {
        std::int64_t bx = (k == -d || (k != d && backward[k - 1] < backward[k + 1]))
                              ? backward[k + 1]
                              : backward[k - 1] + 1;
        std::int64_t by = bx - k;
        const std::int64_t from = bx;
        while (
            bx < n && by < m &&
            equal(a1 - 1 - static_cast<std::size_t>(bx), b1 - 1 - static_cast<std::size_t>(by))) {
          ++bx;
          ++by;
        }
        work -= 1 + bx - from;
        backward[k] = bx;
        if (bx > n) {
          backwardEnd += 2;
        } else if (by > m) {
          backwardStart += 2;
        } else if (!oddDelta && reached(delta - k) && forward[delta - k] != -1 &&
                   forward[delta - k] >= n - bx) {
          const std::int64_t fx = forward[delta - k];
          return found(fx, fx - (delta - k));
        }
      }
    }
    work_ = work;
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
//   bits 36-39  how far the slot is from the line's home slot (15: that far or farther)
//   bits 40-63  24 bits of the hash
// A slot's line is known by those bits and its home, which is 46 bits of the hash or more,
// without reading the hashes; only lines 15 or more slots from home are compared by their
// whole hash. Lines that differ in their bytes and still pass as one cost no more than a
// line marked that need not be: a match is always checked byte for byte.
class LineTable {
 public:
  static constexpr std::uint32_t kNotFound = kNone;

  LineTable(const std::uint64_t* hashes, std::size_t lines, Workers& workers, unsigned threads)
      : hashes_(hashes),
        capacity_(lines + lines * 3 / 7 + 8),
        slots_(std::make_unique_for_overwrite<std::uint64_t[]>(capacity_)) {
    workers.Blocks(capacity_, kGrain * 16, threads, [this](std::size_t begin, std::size_t end) {
      std::fill(slots_.get() + begin, slots_.get() + end, std::uint64_t{0});
    });
  }

  // Adds the table's side's lines [first, first + count) that are in `sample`.
  void Insert(std::uint32_t first, std::size_t count, std::uint64_t sample) {
    ForEachHome(hashes_ + first, count, sample,
                [&](std::size_t i, std::size_t slot, std::uint64_t seen) {
                  Insert(hashes_[first + i], static_cast<std::uint32_t>(first + i), slot, seen);
                });
  }

  // Counts an occurrence on the other side of each of `count` lines with `hashes` that is in
  // `sample`, and writes where each was found to `found`, if it is not null and it was.
  // Returns how many were.
  std::size_t CountOther(const std::uint64_t* hashes, std::size_t count, std::uint64_t sample,
                         std::uint32_t* found) {
    std::size_t seenLines = 0;
    ForEachHome(hashes, count, sample, [&](std::size_t i, std::size_t home, std::uint64_t seen) {
      const std::uint32_t slot = Find(hashes[i], home, seen);
      if (slot == kNotFound) return;
      if (found != nullptr) found[i] = slot;
      ++seenLines;
      std::atomic_ref<std::uint64_t> cell(slots_[slot]);
      std::uint64_t now = cell.load(std::memory_order_relaxed);
      while (Other(now) < 2 &&
             !cell.compare_exchange_weak(now, now + (std::uint64_t{1} << kOtherShift),
                                         std::memory_order_relaxed)) {
      }
    });
    return seenLines;
  }

  // Calls found(i, slot) for each of `count` lines with `hashes` in `sample` that the table
  // holds.
  template <class Found>
  void FindAll(const std::uint64_t* hashes, std::size_t count, std::uint64_t sample,
               const Found& found) const {
    ForEachHome(hashes, count, sample, [&](std::size_t i, std::size_t home, std::uint64_t seen) {
      const std::uint32_t slot = Find(hashes[i], home, seen);
      if (slot != kNotFound) found(i, slot);
    });
  }

  // Whether the slot's line occurs once on either side, and where on the table's.
  bool UniqueInBoth(std::uint32_t slot, std::uint32_t& index) const {
    const std::uint64_t seen = Load(slot);
    index = static_cast<std::uint32_t>((seen & 0xFFFFFFFF) - 1);
    return Own(seen) == 1 && Other(seen) == 1;
  }

 private:
  static constexpr int kOwnShift = 32;
  static constexpr int kOtherShift = 34;
  static constexpr int kDistanceShift = 36;
  static constexpr std::uint64_t kFar = 15;
  static constexpr int kTagShift = 40;
  // Lines whose slots are read ahead together.
  static constexpr std::size_t kBatch = 16;

  static std::uint64_t Own(std::uint64_t slot) { return (slot >> kOwnShift) & 3; }
  static std::uint64_t Other(std::uint64_t slot) { return (slot >> kOtherShift) & 3; }
  static std::uint64_t Marks(std::uint64_t hash, std::size_t distance) {
    return hash << kTagShift | std::min<std::uint64_t>(distance, kFar) << kDistanceShift;
  }
  static constexpr std::uint64_t kMarksMask = ~std::uint64_t{0} << kDistanceShift;

  std::uint64_t Load(std::size_t slot) const {
    return std::atomic_ref<std::uint64_t>(slots_[slot]).load(std::memory_order_relaxed);
  }
  bool Holds(std::uint64_t slot, std::uint64_t marks, std::size_t distance,
             std::uint64_t hash) const {
    return (slot & kMarksMask) == marks &&
           (distance < kFar || hashes_[(slot & 0xFFFFFFFF) - 1] == hash);
  }
  // The hash's high half spread over the slots (the tag takes its low bits).
  std::size_t Home(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash >> 32) * capacity_) >> 32);
  }
  std::size_t Next(std::size_t slot) const { return slot + 1 == capacity_ ? 0 : slot + 1; }

  // Calls visit(i, home, seen) for each i in [0, count) with hashes[i] in `sample`: its home
  // slot and what that holds. The slots of a batch are read before any is visited, so that
  // their cache misses overlap instead of waiting on each other's atomic updates.
  template <class Visit>
  void ForEachHome(const std::uint64_t* hashes, std::size_t count, std::uint64_t sample,
                   const Visit& visit) const {
    std::size_t lines[kBatch];
    std::size_t homes[kBatch];
    std::uint64_t seen[kBatch];
    for (std::size_t i = 0; i < count;) {
      std::size_t size = 0;
      for (; i < count && size < kBatch; ++i) {
        if ((hashes[i] & sample) == 0) lines[size++] = i;
      }
      for (std::size_t k = 0; k < size; ++k) homes[k] = Home(hashes[lines[k]]);
      for (std::size_t k = 0; k < size; ++k) seen[k] = Load(homes[k]);
      for (std::size_t k = 0; k < size; ++k) visit(lines[k], homes[k], seen[k]);
    }
  }

  // From the line's home slot, which holds `seen`.
  void Insert(std::uint64_t hash, std::uint32_t index, std::size_t slot, std::uint64_t seen) {
    for (std::size_t distance = 0;; ++distance, slot = Next(slot), seen = Load(slot)) {
      const std::uint64_t marks = Marks(hash, distance);
      std::atomic_ref<std::uint64_t> cell(slots_[slot]);
      for (;;) {
        if (seen == 0) {
          const std::uint64_t made = marks | std::uint64_t{1} << kOwnShift | (index + 1ULL);
          if (cell.compare_exchange_weak(seen, made, std::memory_order_relaxed)) return;
          continue;  // `seen` is what another thread put there
        }
        if (!Holds(seen, marks, distance, hash)) break;
        if (Own(seen) >= 2 ||
            cell.compare_exchange_weak(seen, seen + (std::uint64_t{1} << kOwnShift),
                                       std::memory_order_relaxed)) {
          return;
        }
      }
    }
  }

  std::uint32_t Find(std::uint64_t hash, std::size_t slot, std::uint64_t seen) const {
    for (std::size_t distance = 0;; ++distance, slot = Next(slot), seen = Load(slot)) {
      if (seen == 0) return kNotFound;
      if (Holds(seen, Marks(hash, distance), distance, hash)) {
        return static_cast<std::uint32_t>(slot);
      }
    }
  }

  const std::uint64_t* hashes_;
  std::size_t capacity_;  // below 2^32 - 1: lines are fewer than 2^31
  std::unique_ptr<std::uint64_t[]> slots_;
};

// --- The line diff ------------------------------------------------------------------------

// Matches the new run's lines with lines of the run before: for each new line, the index of
// its old line, or kNone; the matched old lines increase.
//
// The whole runs: their common ends, then the anchors of their lines unique to both (of a
// sample, for large runs), on every thread; the stretches between anchors, also on every
// thread, each as a region of its own, with a budget of its own: its common ends, then the
// anchors of its own unique lines and the stretches between them alike, and where no line is
// unique but some is common, Myers' diff within the budget. A region's budget is the work
// allowed a line times its lines, so that a hard region costs no more than its share and the
// result does not depend on the order the threads take the regions in.
class LineMatcher {
 public:
  LineMatcher(const TStringList& before, const TStringList& after, const RunDiffOptions& options,
              Workers& workers, unsigned threads)
      : before_(before),
        after_(after),
        n_(before.Count()),
        m_(after.Count()),
        workPer16Bytes_(options.workPer16Bytes),
        cancel_(options.cancel),
        workers_(workers),
        threads_(threads) {}

  // False when cancelled.
  bool Run() {
    hashesA_ = std::make_unique_for_overwrite<std::uint64_t[]>(n_);
    hashesB_ = std::make_unique_for_overwrite<std::uint64_t[]>(m_);
    match_ = std::make_unique_for_overwrite<std::uint32_t[]>(m_);
    std::atomic<std::size_t> bytes{0};
    workers_.Blocks(n_ + m_, kGrain, threads_, [&](std::size_t begin, std::size_t end) {
      if (IsCancelled(cancel_)) return;
      std::size_t seen = 0;
      for (std::size_t i = begin; i < std::min(end, n_); ++i) {
        const std::string_view line = before_[i];
        hashesA_[i] = HashLine(line);
        seen += line.size();
      }
      for (std::size_t i = std::max(begin, n_); i < end; ++i) {
        const std::string_view line = after_[i - n_];
        hashesB_[i - n_] = HashLine(line);
        match_[i - n_] = kNone;
        seen += line.size();
      }
      bytes += seen;
    });
    if (IsCancelled(cancel_)) return false;
    const double lines = static_cast<double>(std::max<std::size_t>(n_ + m_, 1));
    workPerLine_ = workPer16Bytes_ * (static_cast<double>(bytes.load()) / lines + 8) / 16;
    SolveWhole({0, static_cast<std::uint32_t>(n_), 0, static_cast<std::uint32_t>(m_)});
    hashesA_.reset();
    hashesB_.reset();
    return !IsCancelled(cancel_);
  }

  std::unique_ptr<std::uint32_t[]> TakeMatch() { return std::move(match_); }
  bool GaveUp() const { return gaveUp_.load(); }

 private:
  struct Region {
    std::uint32_t a0, a1, b0, b1;
    std::size_t Lines() const { return std::size_t{a1} - a0 + b1 - b0; }
  };
  struct Found {
    std::size_t anchors = 0;
    std::size_t common = 0;   // the other side's lines that occur on the table's side
    std::size_t sampled = 0;  // the table side's lines taken
  };
  // What one thread needs to diff regions.
  struct Scratch {
    MyersScratch myers;
    std::vector<Region> todo;
  };

  std::int64_t BudgetOf(const Region& r) const {
    const double work = workPerLine_ * static_cast<double>(r.Lines());
    return static_cast<std::int64_t>(std::min(work, 0x1p62)) + kLeafSlack;
  }

  void SolveWhole(Region r) {
    Trim(r);
    if (r.a0 == r.a1 || r.b0 == r.b1) return;
    Scratch scratch;
    if (r.Lines() < kParallelLines) {
      std::int64_t budget = BudgetOf(r);
      Solve(r, budget, scratch);
      return;
    }
    const Found found = FindAnchors(r, threads_);
    if (found.anchors == 0) {
      std::int64_t budget = BudgetOf(r);
      if (found.common > 0) Myers(r, budget, scratch);
      return;
    }
    KeepIncreasing(r, found.anchors, threads_);
    SolveBetweenAnchors(r);
  }

  // The stretches between the anchors of `r`, on every thread: first those within a block of
  // new lines, then those across blocks.
  void SolveBetweenAnchors(const Region& r) {
    constexpr std::size_t kBlock = kGrain * 4;
    const std::size_t nb = r.b1 - r.b0;
    const std::size_t blocks = (nb + kBlock - 1) / kBlock;
    std::vector<std::uint32_t> firstAnchor(blocks, kNone);
    std::vector<std::uint32_t> lastAnchor(blocks, kNone);
    workers_.Blocks(nb, kBlock, threads_, [&](std::size_t begin, std::size_t end) {
      Scratch scratch;
      std::uint32_t previous = kNone;
      for (std::size_t j = r.b0 + begin; j < r.b0 + end && !IsCancelled(cancel_); ++j) {
        if (match_[j] == kNone) continue;
        if (previous == kNone) {
          firstAnchor[begin / kBlock] = static_cast<std::uint32_t>(j);
        } else {
          SolveGap({match_[previous] + 1, match_[j], previous + 1, static_cast<std::uint32_t>(j)},
                   scratch);
        }
        previous = static_cast<std::uint32_t>(j);
      }
      lastAnchor[begin / kBlock] = previous;
    });
    std::vector<Region> across;
    std::uint32_t a = r.a0;  // the first old and new lines after the last anchor
    std::uint32_t b = r.b0;
    for (std::size_t block = 0; block < blocks; ++block) {
      if (firstAnchor[block] == kNone) continue;
      across.push_back({a, match_[firstAnchor[block]], b, firstAnchor[block]});
      a = match_[lastAnchor[block]] + 1;
      b = lastAnchor[block] + 1;
    }
    across.push_back({a, r.a1, b, r.b1});
    workers_.Blocks(across.size(), 1, threads_, [&](std::size_t begin, std::size_t) {
      Scratch scratch;
      SolveGap(across[begin], scratch);
    });
  }

  void SolveGap(Region gap, Scratch& scratch) {
    if (gap.a0 >= gap.a1 || gap.b0 >= gap.b1) return;
    Trim(gap);
    if (gap.a0 == gap.a1 || gap.b0 == gap.b1) return;
    std::int64_t budget = BudgetOf(gap);
    Solve(gap, budget, scratch);
  }

  // A region and the regions it splits into, on this thread, within `budget`.
  void Solve(Region whole, std::int64_t& budget, Scratch& scratch) {
    std::vector<Region>& todo = scratch.todo;
    todo.assign(1, whole);
    while (!todo.empty() && !IsCancelled(cancel_)) {
      Region r = todo.back();
      todo.pop_back();
      Trim(r);
      if (r.a0 == r.a1 || r.b0 == r.b1) continue;
      if (budget <= 0) {
        gaveUp_ = true;
        continue;
      }
      if (std::size_t{r.a1 - r.a0} * (r.b1 - r.b0) <= kSmallRegion) {
        Myers(r, budget, scratch);
        continue;
      }
      budget -= static_cast<std::int64_t>(r.Lines());
      const Found found = FindAnchors(r, 1);
      if (found.anchors == 0) {
        if (found.common > 0) Myers(r, budget, scratch);
        continue;
      }
      KeepIncreasing(r, found.anchors, 1);
      std::uint32_t a = r.a0;  // the first old and new lines after the last anchor
      std::uint32_t b = r.b0;
      for (std::uint32_t j = r.b0; j < r.b1; ++j) {
        const std::uint32_t i = match_[j];
        if (i == kNone) continue;
        if (i > a && j > b) {
          // Most stretches between anchors are equal lines: they need not wait on the stack.
          Region gap{a, i, b, j};
          Trim(gap);
          if (gap.a0 < gap.a1 && gap.b0 < gap.b1) todo.push_back(gap);
        }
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

  void Myers(const Region& r, std::int64_t& budget, Scratch& scratch) {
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
    Sink sink{match_.get()};
    BoundedMyers<decltype(equal), Sink> myers(equal, sink, budget, cancel_, scratch.myers);
    if (!myers.Run(r.a0, r.a1, r.b0, r.b1)) gaveUp_ = true;
  }

  // Writes the pairs of lines unique to both sides of `r` into match_, on every thread when the
  // region is large. The table holds the old run's lines, unless they are more than the new
  // run's: then the new run's, which costs a second look-up for each old line. A large region
  // takes only the lines of a sample chosen by their hash, so that equal lines are in it or
  // out of it together and a line's count is the same as with all lines: the table stays in
  // the caches, and the stretches between anchors come out a few lines long, left to the
  // regions' own diffs.
  Found FindAnchors(const Region& r, unsigned threads) {
    if (r.Lines() >= kParallelLines) {
      const Found found = FindAnchors(r, threads, kSample);
      if (found.anchors > 0) return found;
      // No line of a sample of many is common: hardly any line is. Without anchors in it,
      // the sample says little: the lines may repeat, and those that do be outside it.
      if (found.common == 0 && found.sampled >= kTellingSample) return found;
    }
    return FindAnchors(r, threads, 0);
  }

  Found FindAnchors(const Region& r, unsigned threads, std::uint64_t sample) {
    const std::size_t na = r.a1 - r.a0;
    const std::size_t nb = r.b1 - r.b0;
    const bool tableOfA = na <= nb;
    const std::uint64_t* own = tableOfA ? hashesA_.get() + r.a0 : hashesB_.get() + r.b0;
    const std::uint64_t* other = tableOfA ? hashesB_.get() + r.b0 : hashesA_.get() + r.a0;
    const std::uint32_t ownFirst = tableOfA ? r.a0 : r.b0;
    const std::uint32_t otherFirst = tableOfA ? r.b0 : r.a0;
    const std::size_t ownCount = tableOfA ? na : nb;
    const std::size_t otherCount = tableOfA ? nb : na;
    std::atomic<std::size_t> sampled{sample == 0 ? ownCount : 0};
    if (sample != 0) {
      workers_.Blocks(ownCount, kGrain, threads, [&](std::size_t begin, std::size_t end) {
        sampled += static_cast<std::size_t>(std::count_if(
            own + begin, own + end, [](std::uint64_t hash) { return (hash & kSample) == 0; }));
      });
    }
    LineTable table(tableOfA ? hashesA_.get() : hashesB_.get(), sampled.load(), workers_, threads);
    workers_.Blocks(ownCount, kGrain, threads, [&](std::size_t begin, std::size_t end) {
      if (!IsCancelled(cancel_)) {
        table.Insert(static_cast<std::uint32_t>(ownFirst + begin), end - begin, sample);
      }
    });
    std::atomic<std::size_t> common{0};
    std::atomic<std::size_t> anchors{0};
    if (tableOfA) {
      // Where each new line was found goes to match_ for now, in place of its anchor.
      workers_.Blocks(nb, kGrain, threads, [&](std::size_t begin, std::size_t end) {
        if (IsCancelled(cancel_)) return;
        common +=
            table.CountOther(other + begin, end - begin, sample, match_.get() + otherFirst + begin);
      });
      workers_.Blocks(nb, kGrain, threads, [&](std::size_t begin, std::size_t end) {
        if (IsCancelled(cancel_)) return;
        std::size_t made = 0;
        for (std::size_t j = otherFirst + begin; j < otherFirst + end; ++j) {
          std::uint32_t& match = match_[j];
          if (match == kNone) continue;
          std::uint32_t index = 0;
          if (table.UniqueInBoth(match, index)) {
            match = index;
            ++made;
          } else {
            match = kNone;
          }
        }
        anchors += made;
      });
    } else {
      workers_.Blocks(otherCount, kGrain, threads, [&](std::size_t begin, std::size_t end) {
        if (IsCancelled(cancel_)) return;
        common += table.CountOther(other + begin, end - begin, sample, nullptr);
      });
      workers_.Blocks(otherCount, kGrain, threads, [&](std::size_t begin, std::size_t end) {
        if (IsCancelled(cancel_)) return;
        std::size_t made = 0;
        table.FindAll(other + begin, end - begin, sample, [&](std::size_t i, std::uint32_t slot) {
          std::uint32_t index = 0;
          if (!table.UniqueInBoth(slot, index)) return;
          match_[index] = static_cast<std::uint32_t>(otherFirst + begin + i);
          ++made;
        });
        anchors += made;
      });
    }
    return {anchors.load(), common.load(), sampled.load()};
  }

  // Whether the anchors' old lines in `r` increase already, told block by block on every
  // thread when the region is large.
  bool Increasing(const Region& r, unsigned threads) {
    struct Stretch {
      bool increasing = true;
      std::uint32_t first = kNone;
      std::uint32_t last = kNone;
    };
    const std::size_t nb = r.b1 - r.b0;
    std::vector<Stretch> stretches((nb + kGrain - 1) / kGrain);
    workers_.Blocks(nb, kGrain, threads, [&](std::size_t begin, std::size_t end) {
      Stretch stretch;
      for (std::size_t j = r.b0 + begin; j < r.b0 + end; ++j) {
        const std::uint32_t i = match_[j];
        if (i == kNone) continue;
        if (stretch.first == kNone) {
          stretch.first = i;
        } else if (i <= stretch.last) {
          stretch.increasing = false;
        }
        stretch.last = i;
      }
      stretches[begin / kGrain] = stretch;  // once: the stretches share cache lines
    });
    std::uint32_t last = kNone;
    for (const Stretch& stretch : stretches) {
      if (!stretch.increasing) return false;
      if (stretch.first == kNone) continue;
      if (last != kNone && stretch.first <= last) return false;
      last = stretch.last;
    }
    return true;
  }

  // Keeps of the anchors in `r` the longest chain whose old lines increase with the new ones
  // (patience sorting), and forgets the rest.
  void KeepIncreasing(const Region& r, std::size_t anchors, unsigned threads) {
    if (Increasing(r, threads)) return;  // the usual case: nothing moved
    // Patience sorting, each anchor known by its place among the anchors.
    auto before = std::make_unique_for_overwrite<std::uint32_t[]>(anchors);
    std::vector<std::uint32_t> ends;       // the anchor ending the best chain of each length
    std::vector<std::uint32_t> endValues;  // and its old line
    std::uint32_t anchor = 0;
    for (std::uint32_t j = r.b0; j < r.b1; ++j) {
      const std::uint32_t i = match_[j];
      if (i == kNone) continue;
      const std::size_t at =
          endValues.empty() || i > endValues.back()
              ? endValues.size()
              : static_cast<std::size_t>(std::lower_bound(endValues.begin(), endValues.end(), i) -
                                         endValues.begin());
      before[anchor] = at == 0 ? kNone : ends[at - 1];
      if (at == ends.size()) {
        ends.push_back(anchor);
        endValues.push_back(i);
      } else {
        ends[at] = anchor;
        endValues[at] = i;
      }
      ++anchor;
    }
    std::uint32_t keep = ends.back();
    for (std::uint32_t j = r.b1; j-- > r.b0;) {
      if (match_[j] == kNone) continue;
      if (--anchor == keep) {
        keep = before[anchor];
      } else {
        match_[j] = kNone;
      }
    }
  }

  const TStringList& before_;
  const TStringList& after_;
  const std::size_t n_;
  const std::size_t m_;
  const std::uint32_t workPer16Bytes_;
  double workPerLine_ = 0;  // the budget's share of a line of both runs
  const std::atomic<bool>* cancel_;
  Workers& workers_;
  const unsigned threads_;
  std::unique_ptr<std::uint64_t[]> hashesA_;
  std::unique_ptr<std::uint64_t[]> hashesB_;
  std::unique_ptr<std::uint32_t[]> match_;
  std::atomic<bool> gaveUp_{false};
};

// --- Tokens within a line -----------------------------------------------------------------

bool IsContinuation(std::string_view line, std::size_t at) {
  return (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80;
}

// The start of the character of a UTF-8 line that holds byte `at` (< line.size()), as the view
// decodes the line: a well-formed sequence, or a byte that is part of none. A continuation byte
// belongs to the sequence of the lead byte before it only where that sequence is well-formed
// and reaches it; else it is a character of its own, and so is the place before it.
std::size_t Utf8CharacterStart(std::string_view line, std::size_t at) {
  for (std::size_t back = 1; back <= 3 && back <= at && IsContinuation(line, at); ++back) {
    if (!IsContinuation(line, at - back)) {
      return Utf8SequenceLength(line.substr(at - back)) > back ? at - back : at;
    }
  }
  return at;
}

// The character boundary at or after `at` (<= line.size()).
std::size_t Utf8CharacterEnd(std::string_view line, std::size_t at) {
  if (at == line.size()) return at;
  const std::size_t start = Utf8CharacterStart(line, at);
  return start == at ? at : start + Utf8SequenceLength(line.substr(start));
}

bool IsAsciiAlnum(unsigned char c) {
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26 ||
         static_cast<unsigned char>(c - '0') < 10;
}

// A byte that may be part of a run of letters and digits: an ASCII one, or any from 0x80 on.
// Wherever the byte before a place is none of these, a token ends there on any line.
bool IsWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || IsAsciiAlnum(byte);
}

// Whether a character beyond ASCII counts as a letter or digit: all but punctuation, symbols
// (arrows, box drawing, braille, emoji among them), private use, and the ideographs and kana of
// CJK text, which puts no spaces between words: each of those is a token of its own.
bool IsWordCodePoint(char32_t c) {
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;  // Latin-1's signs, but these
  if (c == 0xD7 || c == 0xF7) return false;
  if (c < 0x2000) return true;
  if (c < 0x2C00) return false;                 // punctuation to symbols and arrows
  if (c >= 0x2E00 && c < 0xA000) return false;  // punctuation, CJK symbols, kana, ideographs
  if (c >= 0xE000 && c < 0xFB00) return false;  // private use, compatibility ideographs
  if (c >= 0xFE00 && c < 0xFE10) return false;  // variation selectors
  if (c >= 0xFE30 && c < 0xFE70) return false;  // CJK compatibility and small forms
  if (c >= 0xFF00 && c < 0xFFF0) {              // full width: its letters and digits
    return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
           (c >= 0xFF41 && c <= 0xFF5A);
  }
  if (c >= 0xFFF0 && c < 0x10000) return false;   // specials, the replacement character
  if (c >= 0x1F000 && c < 0x1FC00) return false;  // emoji and symbols
  if (c >= 0x20000 && c < 0x40000) return false;  // ideographs
  return c < 0xF0000;                             // private use beyond
}

char32_t DecodeUtf8(const char* p, std::size_t length) {
  auto byte = [p](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(p[k]));
  };
  switch (length) {
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

// The character at `at` of line[.., end): its length and whether it is a letter or digit. In
// UTF-8, a byte that is part of no sequence counts as one (most likely a letter of another
// encoding); in a code page, every byte from 0x80 on does.
std::pair<std::size_t, bool> CharacterAt(std::string_view line, std::size_t at, std::size_t end,
                                         bool utf8) {
  const auto byte = static_cast<unsigned char>(line[at]);
  if (byte < 0x80) return {1, IsAsciiAlnum(byte)};
  if (!utf8) return {1, true};
  const std::size_t length = Utf8SequenceLength(line.substr(at, end - at));
  if (length == 0) return {1, true};
  return {length, IsWordCodePoint(DecodeUtf8(line.data() + at, length))};
}

enum class TokenKind : std::uint8_t {
  Ascii,   // an ASCII character that is no letter or digit: punctuation, a space
  Number,  // a run of letters and digits that starts with a digit
  Word,    // another run of letters and digits
  Other,   // another character beyond ASCII: a symbol, an ideograph
};

TokenKind KindAt(std::string_view line, std::size_t at, std::size_t end, bool utf8) {
  const auto byte = static_cast<unsigned char>(line[at]);
  if (static_cast<unsigned char>(byte - '0') < 10) return TokenKind::Number;
  if (CharacterAt(line, at, end, utf8).second) return TokenKind::Word;
  return byte >= 0x80 ? TokenKind::Other : TokenKind::Ascii;
}

// A token's hash: most tokens are a few bytes, taken as one word; longer ones as lines are.
std::uint64_t HashToken(std::string_view token) {
  if (token.size() > 8) return HashLine(token);
  std::uint64_t word = 0;
  std::memcpy(&word, token.data(), token.size());
  const std::uint64_t h = (word ^ token.size() << 59) * 0x9E3779B185EBCA87;
  return h ^ h >> 29;
}

// Where each token of line[from, to) starts, from `from`, and then to - from: a run of letters
// and digits is one token, any other character one of its own. `from` and `to` are to be
// token boundaries of the line.
void Tokenize(std::string_view line, std::size_t from, std::size_t to, bool utf8,
              std::vector<std::uint32_t>& starts) {
  starts.clear();
  bool inWord = false;
  for (std::size_t at = from; at < to;) {
    const auto [length, word] = CharacterAt(line, at, to, utf8);
    if (!word || !inWord) starts.push_back(static_cast<std::uint32_t>(at - from));
    inWord = word;
    at += length;
  }
  starts.push_back(static_cast<std::uint32_t>(to - from));
}

// A line changed in more places than this reads as another line, and is marked whole.
constexpr std::size_t kMaxRanges = 8;
// Between the common ends of two lines, at most this many bytes of each are compared token by
// token; beyond it, what lies between is marked as one range.
constexpr std::size_t kMaxWindow = std::size_t{1} << 16;
// A new line that is not the old line in its place is looked for among the next old lines, and
// that old line among the next new lines, this many places on at most.
constexpr std::size_t kLookAhead = 8;
// At most this many tokens in place of as many alike count as a value that changed.
constexpr std::size_t kMaxAlike = 4;
// The tokens of two lines are diffed within this much work per token of both, so that pairs of
// lines that share little cost about what reading them does.
constexpr std::int64_t kTokenWork = 2;
constexpr std::int64_t kTokenSlack = 64;

// How many of the first `limit` bytes of `a` and `b` are the same, 8 at a time where a word's
// first byte is its lowest.
std::size_t CommonPrefix(const char* a, const char* b, std::size_t limit) {
  std::size_t same = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; same + 8 <= limit; same += 8) {
      const std::uint64_t differ = Load64(a + same) ^ Load64(b + same);
      if (differ != 0) return same + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
    }
  }
  while (same < limit && a[same] == b[same]) ++same;
  return same;
}

// How many of the last `limit` bytes before `aEnd` and `bEnd` are the same.
std::size_t CommonSuffix(const char* aEnd, const char* bEnd, std::size_t limit) {
  std::size_t same = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; same + 8 <= limit; same += 8) {
      const std::uint64_t differ = Load64(aEnd - same - 8) ^ Load64(bEnd - same - 8);
      if (differ != 0) return same + static_cast<std::size_t>(std::countl_zero(differ)) / 8;
    }
  }
  while (same < limit && aEnd[-1 - static_cast<std::ptrdiff_t>(same)] ==
                             bEnd[-1 - static_cast<std::ptrdiff_t>(same)]) {
    ++same;
  }
  return same;
}

// Whether two lines look enough alike at their ends to be taken for one line changed where
// their places do not say so: one is the other's start, or their common ends make half the
// shorter one. Reads no more than the common ends.
bool Resembles(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  if (shorter == 0) return false;
  const std::size_t prefix = CommonPrefix(a.data(), b.data(), shorter);
  if (2 * prefix >= shorter) return true;
  const std::size_t suffix =
      CommonSuffix(a.data() + a.size(), b.data() + b.size(), shorter - prefix);
  return 2 * (prefix + suffix) >= shorter;
}

// Middles of lines of up to this many tokens on the new side, and this many on the old, are
// compared a row of bits at a time.
constexpr std::size_t kRowWords = 4;
constexpr std::size_t kRowTokens = 64 * kRowWords;
constexpr std::size_t kMaxRows = 512;
// The tokens of the new side's middle are told apart by numbers below kRowTokens; an old token
// that none of them equals has this one.
constexpr std::uint16_t kNoSymbol = kRowTokens;

// Tokens [a0, a1) of the old line's middle and [b0, b1) of the new one's that the common
// tokens leave between them (one side may be empty).
struct Hunk {
  std::uint32_t a0, a1, b0, b1;
};

// What one thread needs to compare lines.
struct LineScratch {
  MyersScratch myers;
  std::vector<std::uint32_t> startsA;  // the middles' tokens, as Tokenize gives them
  std::vector<std::uint32_t> startsB;
  std::vector<std::uint64_t> hashesA;
  std::vector<std::uint64_t> hashesB;
  std::vector<std::uint16_t> symbolsA;
  std::vector<std::uint16_t> symbolsB;
  std::vector<Hunk> hunks;
  // The new side's tokens by their hash, to number them: a slot is in use while its stamp is
  // the current one.
  struct Slot {
    std::uint64_t hash;
    std::uint32_t stamp;
    std::uint16_t symbol;
  };
  static constexpr std::size_t kSlots = 4 * kRowTokens;
  Slot slots[kSlots] = {};
  std::uint32_t stamp = 0;
  // Bit j of a symbol's words: the new side's middle holds that symbol at j. All zero between
  // uses.
  std::uint64_t where[kRowTokens + 1][kRowWords] = {};
  std::uint64_t rows[kMaxRows][kRowWords];
  std::uint16_t pairA[kRowTokens];
  std::uint16_t pairB[kRowTokens];
};

// The tokens of the middles of `before` and `after`, from `from`, told apart by numbers: equal
// tokens get the same one, and an old token that no new one equals gets kNoSymbol.
void NumberTokens(std::string_view before, std::string_view after, std::size_t from,
                  LineScratch& scratch) {
  const std::size_t m = scratch.startsB.size() - 1;
  const std::size_t n = scratch.startsA.size() - 1;
  auto tokenOf = [from](std::string_view line, const std::vector<std::uint32_t>& starts,
                        std::size_t t) {
    return line.substr(from + starts[t], starts[t + 1] - starts[t]);
  };
  if (++scratch.stamp == 0) {
    for (LineScratch::Slot& slot : scratch.slots) slot.stamp = 0;
    scratch.stamp = 1;
  }
  std::uint16_t tokenOfSymbol[kRowTokens];  // a new token that has each symbol
  std::uint16_t symbols = 0;
  scratch.symbolsB.resize(m);
  for (std::size_t t = 0; t < m; ++t) {
    const std::uint64_t hash = scratch.hashesB[t];
    for (std::size_t at = hash & (LineScratch::kSlots - 1);;
         at = (at + 1) & (LineScratch::kSlots - 1)) {
      LineScratch::Slot& slot = scratch.slots[at];
      if (slot.stamp != scratch.stamp) {
        slot = {hash, scratch.stamp, symbols};
        tokenOfSymbol[symbols] = static_cast<std::uint16_t>(t);
        scratch.symbolsB[t] = symbols++;
        break;
      }
      if (slot.hash == hash && tokenOf(after, scratch.startsB, tokenOfSymbol[slot.symbol]) ==
                                   tokenOf(after, scratch.startsB, t)) {
        scratch.symbolsB[t] = slot.symbol;
        break;
      }
    }
  }
  scratch.symbolsA.resize(n);
  for (std::size_t t = 0; t < n; ++t) {
    const std::uint64_t hash = scratch.hashesA[t];
    std::uint16_t symbol = kNoSymbol;
    for (std::size_t at = hash & (LineScratch::kSlots - 1);;
         at = (at + 1) & (LineScratch::kSlots - 1)) {
      const LineScratch::Slot& slot = scratch.slots[at];
      if (slot.stamp != scratch.stamp) break;
      if (slot.hash == hash && tokenOf(after, scratch.startsB, tokenOfSymbol[slot.symbol]) ==
                                   tokenOf(before, scratch.startsA, t)) {
        symbol = slot.symbol;
        break;
      }
    }
    scratch.symbolsA[t] = symbol;
  }
}

// A longest common subsequence of the symbols a[0, n) and b[0, m), m <= kRowTokens and
// n <= kMaxRows, by rows of bits (after Hyyro): bit j of row i is clear where the common
// length of a[0, i] and b[0, j + 1) grows with j. Adds to the hunks what lies between its
// pairs. Costs n + m steps of a few words whatever the symbols are.
void ShortCommon(const std::uint16_t* a, std::size_t n, const std::uint16_t* b, std::size_t m,
                 LineScratch& scratch) {
  const std::size_t words = (m + 63) / 64;
  for (std::size_t j = 0; j < m; ++j) scratch.where[b[j]][j / 64] |= std::uint64_t{1} << (j % 64);
  std::uint64_t row[kRowWords] = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0},
                                  ~std::uint64_t{0}};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t* where = scratch.where[a[i]];
    // row = (row + matches) | (row - matches), where matches = row & where: the sum carries
    // from word to word; the difference is row & ~where and does not borrow.
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t matches = row[w] & where[w];
      const std::uint64_t sum = row[w] + matches + carry;
      carry = sum < row[w] || (carry != 0 && sum == row[w]) ? 1 : 0;
      row[w] = sum | (row[w] & ~where[w]);
      scratch.rows[i][w] = row[w];
    }
  }
  for (std::size_t j = 0; j < m; ++j) scratch.where[b[j]][j / 64] = 0;
  // Back from the end: the pairs, last first. Where the symbols differ, the way goes left if
  // the common length does not drop there (bit j - 1 of row i set), else up.
  std::size_t pairs = 0;
  for (std::size_t i = n, j = m; i > 0 && j > 0;) {
    if (a[i - 1] == b[j - 1]) {
      scratch.pairA[pairs] = static_cast<std::uint16_t>(--i);
      scratch.pairB[pairs++] = static_cast<std::uint16_t>(--j);
    } else if ((scratch.rows[i - 1][(j - 1) / 64] >> ((j - 1) % 64) & 1) != 0) {
      --j;
    } else {
      --i;
    }
  }
  std::uint32_t nextA = 0;  // past the last pair so far
  std::uint32_t nextB = 0;
  auto gap = [&](std::uint32_t i, std::uint32_t j) {
    if (i > nextA || j > nextB) scratch.hunks.push_back({nextA, i, nextB, j});
  };
  for (std::size_t k = pairs; k-- > 0;) {
    gap(scratch.pairA[k], scratch.pairB[k]);
    nextA = scratch.pairA[k] + 1U;
    nextB = scratch.pairB[k] + 1U;
  }
  gap(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(m));
}

// The bytes of `after` that are not in `before`, appended to `out` sorted, apart and on its
// token boundaries (where `utf8`, on its characters; else each byte is a character); false,
// leaving `out` as it was, when the two share too little to be called one line changed: less
// than two thirds of the longer one in common, or changes in more than kMaxRanges places. A
// word or number in place of one other counts as common: a value that changed. A line that is
// the other's start is one line changed however much longer the other is. The common ends
// first, taken back to the tokens they end in; then the tokens between: by rows of bits where
// they are few, else by Myers' diff within a budget.
bool ChangedBytes(std::string_view before, std::string_view after, bool utf8,
                  std::vector<ByteRange>& out, LineScratch& scratch) {
  if (before.empty() || after.empty()) return false;
  if (before.size() >= kNone || after.size() >= kNone) return false;
  const std::size_t longer = std::max(before.size(), after.size());
  const std::size_t shorter = std::min(before.size(), after.size());
  const std::size_t prefix = CommonPrefix(before.data(), after.data(), shorter);
  std::size_t suffix =
      CommonSuffix(before.data() + before.size(), after.data() + after.size(), shorter - prefix);
  const bool extended = prefix == shorter;  // grown or cut at its end
  const std::size_t least = (2 * longer + 2) / 3;
  // The common ends stop where a token ends on both lines: a word that changed is one token.
  std::size_t from = prefix;
  auto joins = [](std::string_view line, std::size_t at) {
    return at < line.size() && IsWordByte(line[at]);
  };
  if (from > 0 && IsWordByte(after[from - 1]) && (joins(before, from) || joins(after, from))) {
    while (from > 0 && IsWordByte(after[from - 1])) --from;
  }
  if (suffix > 0 && IsWordByte(after[after.size() - suffix]) &&
      ((after.size() > suffix && IsWordByte(after[after.size() - suffix - 1])) ||
       (before.size() > suffix && IsWordByte(before[before.size() - suffix - 1])))) {
    while (suffix > 0 && IsWordByte(after[after.size() - suffix])) --suffix;
  }
  const std::size_t endA = before.size() - suffix;
  const std::size_t endB = after.size() - suffix;
  std::size_t common = from + suffix + (endB - from);  // less what the hunks hold
  if (!extended && common < least) return false;       // at most that in common
  scratch.hunks.clear();
  const bool tokenized =
      from < endA && from < endB && endA - from <= kMaxWindow && endB - from <= kMaxWindow;
  if (!tokenized) {
    // What lies between is all put in, all taken out, or too long to compare: one hunk.
    scratch.startsA.assign({0, static_cast<std::uint32_t>(endA - from)});
    scratch.startsB.assign({0, static_cast<std::uint32_t>(endB - from)});
    scratch.hunks.push_back({0, 1, 0, 1});
  } else {
    Tokenize(before, from, endA, utf8, scratch.startsA);
    Tokenize(after, from, endB, utf8, scratch.startsB);
    const std::size_t n = scratch.startsA.size() - 1;
    const std::size_t m = scratch.startsB.size() - 1;
    auto hashAll = [from](std::string_view line, const std::vector<std::uint32_t>& starts,
                          std::vector<std::uint64_t>& hashes) {
      hashes.resize(starts.size() - 1);
      for (std::size_t t = 0; t + 1 < starts.size(); ++t) {
        hashes[t] = HashToken(line.substr(from + starts[t], starts[t + 1] - starts[t]));
      }
    };
    hashAll(before, scratch.startsA, scratch.hashesA);
    hashAll(after, scratch.startsB, scratch.hashesB);
    if (m <= kRowTokens && n <= kMaxRows) {
      NumberTokens(before, after, from, scratch);
      ShortCommon(scratch.symbolsA.data(), n, scratch.symbolsB.data(), m, scratch);
    } else {
      struct Sink {
        std::vector<Hunk>& hunks;
        void Same(std::size_t, std::size_t, std::size_t) {}
        void Apart(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
          hunks.push_back({static_cast<std::uint32_t>(a0), static_cast<std::uint32_t>(a1),
                           static_cast<std::uint32_t>(b0), static_cast<std::uint32_t>(b1)});
        }
      };
      Sink sink{scratch.hunks};
      auto equal = [&](std::size_t i, std::size_t j) {
        const std::vector<std::uint32_t>& a = scratch.startsA;
        const std::vector<std::uint32_t>& b = scratch.startsB;
        return scratch.hashesA[i] == scratch.hashesB[j] &&
               before.substr(from + a[i], a[i + 1] - a[i]) ==
                   after.substr(from + b[j], b[j + 1] - b[j]);
      };
      std::int64_t work = kTokenWork * static_cast<std::int64_t>(n + m) + kTokenSlack;
      BoundedMyers<decltype(equal), Sink> myers(equal, sink, work, nullptr, scratch.myers);
      myers.Run(0, n, 0, m);
    }
  }
  const std::vector<std::uint32_t>& startsA = scratch.startsA;
  const std::vector<std::uint32_t>& startsB = scratch.startsB;
  std::size_t numbers = 0;  // bytes of numbers in place of numbers
  std::size_t alike = 0;    // of other tokens in place of alike ones
  for (const Hunk& hunk : scratch.hunks) {
    common -= startsB[hunk.b1] - startsB[hunk.b0];
    // Tokens in place of as many: each one in place of one alike is a value that changed, not
    // the line's words.
    if (tokenized && hunk.a1 - hunk.a0 == hunk.b1 - hunk.b0 && hunk.b1 - hunk.b0 <= kMaxAlike) {
      for (std::uint32_t k = 0; k < hunk.b1 - hunk.b0; ++k) {
        const std::size_t at = from + startsB[hunk.b0 + k];
        const TokenKind kind = KindAt(after, at, endB, utf8);
        if (kind != TokenKind::Ascii &&
            kind == KindAt(before, from + startsA[hunk.a0 + k], endA, utf8)) {
          (kind == TokenKind::Number ? numbers : alike) += from + startsB[hunk.b0 + k + 1] - at;
        }
      }
    }
  }
  if (!extended) {
    // Numbers that changed count as common once the lines share anything; other tokens, once
    // they share a third of the longer line.
    if (common == 0) return false;
    const std::size_t values = numbers + (3 * common >= longer ? alike : 0);
    if (common + values < least) return false;
  }
  const std::size_t size = after.size();
  const std::size_t first = out.size();
  for (const Hunk& hunk : scratch.hunks) {
    std::size_t begin = from + startsB[hunk.b0];
    std::size_t end = from + startsB[hunk.b1];
    if (begin == end) {  // tokens taken out: the character after the gap, or the one before
      if (end < size) {
        end = utf8 ? Utf8CharacterEnd(after, end + 1) : end + 1;
      } else {
        begin = utf8 ? Utf8CharacterStart(after, begin - 1) : begin - 1;
      }
    }
    if (out.size() > first && begin <= out.back().end) {
      out.back().end = std::max(out.back().end, static_cast<std::uint32_t>(end));
    } else if (out.size() - first == kMaxRanges) {
      out.resize(first);
      return false;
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
                                      const std::uint32_t* match, bool gaveUp, bool utf8,
                                      const std::atomic<bool>* cancel, Workers& workers,
                                      unsigned threads) {
    const std::size_t n = before.Count();
    const std::size_t m = after.Count();
    constexpr std::size_t kPart = RunDiff::kPartLines;
    const std::size_t parts = (m + kPart - 1) / kPart;
    // Around each part: the last matched line before it, the first at or after its start; and
    // how many of its lines are not matched, which is about how many entries it can have.
    std::vector<std::int64_t> firstMatched(parts + 1, static_cast<std::int64_t>(m));
    std::vector<std::int64_t> lastMatched(parts, -1);
    std::vector<std::size_t> unmatched(parts, 0);
    workers.Blocks(m, kPart, threads, [&](std::size_t begin, std::size_t end) {
      const std::size_t part = begin / kPart;
      unmatched[part] = static_cast<std::size_t>(std::count(match + begin, match + end, kNone));
      std::size_t first = begin;
      while (first < end && match[first] == kNone) ++first;
      if (first == end) return;
      std::size_t last = end - 1;
      while (match[last] == kNone) --last;
      firstMatched[part] = static_cast<std::int64_t>(first);
      lastMatched[part] = static_cast<std::int64_t>(last);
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
    workers.Blocks(m, kPart, threads, [&](std::size_t begin, std::size_t end) {
      const std::size_t part = begin / kPart;
      RunDiff::Part& out = diff.parts_[part];
      out.entries.reserve(unmatched[part]);
      auto scratch = std::make_unique<LineScratch>();
      std::size_t same = 0;
      std::size_t fresh = 0;
      std::size_t altered = 0;
      auto entry = [&](std::size_t j) {
        out.entries.push_back({static_cast<std::uint16_t>(j - begin), 0,
                               static_cast<std::uint32_t>(out.ranges.size())});
      };
      auto markNew = [&](std::size_t j) {
        ++fresh;
        if (!out.entries.empty()) {
          RunDiff::Entry& last = out.entries.back();
          const std::uint32_t rangesBefore =
              out.entries.size() > 1 ? out.entries[out.entries.size() - 2].rangesEnd : 0;
          if (last.rangesEnd == rangesBefore && begin + last.line + last.more + 1 == j) {
            ++last.more;
            return;
          }
        }
        entry(j);
      };
      // Marks new line j as old line i changed, or as it was; false, marking nothing, when the
      // two are not one line.
      auto paired = [&](std::size_t i, std::size_t j) {
        const std::string_view old = before[i];
        const std::string_view now = after[j];
        if (old == now) {
          ++same;
        } else if (ChangedBytes(old, now, utf8, out.ranges, *scratch)) {
          ++altered;
          entry(j);
        } else {
          return false;
        }
        return true;
      };
      std::size_t j = begin;
      while (j < end) {
        if ((j & 4095) == 0 && IsCancelled(cancel)) return;
        if (match[j] != kNone) {
          if (!paired(match[j], j)) markNew(j);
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
        // The old lines this part may pair them with: from the one in the place of its first,
        // up to the one in the place of the next part's first where the gap goes on into it,
        // so that each part's pairs are its own and the old lines they take increase.
        std::int64_t i = oldBefore + 1 + (static_cast<std::int64_t>(j) - runStart);
        std::int64_t iEnd = oldAfter;
        if (stop == end && next > static_cast<std::int64_t>(end)) {
          iEnd = std::min(iEnd, oldBefore + 1 + (static_cast<std::int64_t>(end) - runStart));
        }
        for (; j < stop; ++j) {
          if ((j & 4095) == 0 && IsCancelled(cancel)) return;
          if (i >= iEnd) {
            markNew(j);
            continue;
          }
          if (paired(static_cast<std::size_t>(i), j)) {
            ++i;
            continue;
          }
          // Not the old line in its place: a later one, those before it taken out?
          bool found = false;
          for (std::size_t d = 1;
               d < kLookAhead && i + static_cast<std::int64_t>(d) < iEnd && !found; ++d) {
            const std::size_t at = static_cast<std::size_t>(i) + d;
            if (Resembles(before[at], after[j]) && paired(at, j)) {
              i += static_cast<std::int64_t>(d) + 1;
              found = true;
            }
          }
          if (found) continue;
          markNew(j);
          // Put in before the old line in its place, which a later new line resembles, or in
          // place of it.
          bool later = false;
          const std::string_view old = before[static_cast<std::size_t>(i)];
          for (std::size_t d = 1; d < kLookAhead && j + d < stop && !later; ++d) {
            later = Resembles(old, after[j + d]);
          }
          if (!later) ++i;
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
    std::size_t end = 0;  // one past the last marked line so far
    bool first = true;
    for (std::size_t part = 0; part < parts; ++part) {
      for (const RunDiff::Entry& entry : diff.parts_[part].entries) {
        const std::size_t line = part * kPart + entry.line;
        if (first || line != end) diff.changeStarts_.push_back(static_cast<std::uint32_t>(line));
        first = false;
        end = line + entry.more + 1;
      }
    }
    diff.changeStarts_.shrink_to_fit();
    return diff;
  }
};

std::optional<LineMark> RunDiff::MarkOf(std::size_t line) const {
  if (line >= lineCount_) return std::nullopt;
  const Part& part = parts_[line / kPartLines];
  const std::size_t offset = line % kPartLines;
  auto after = std::upper_bound(
      part.entries.begin(), part.entries.end(), offset,
      [](std::size_t at, const Entry& entry) { return at < std::size_t{entry.line}; });
  if (after == part.entries.begin()) return std::nullopt;
  const Entry& entry = *(after - 1);
  if (offset > std::size_t{entry.line} + entry.more) return std::nullopt;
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
  Workers workers(threads);
  LineMatcher matcher(before, after, options, workers, threads);
  if (!matcher.Run()) return std::nullopt;
  std::unique_ptr<std::uint32_t[]> match = matcher.TakeMatch();
  return RunDiffBuilder::Build(before, after, match.get(), matcher.GaveUp(),
                               options.encoding == LineEncoding::Utf8, options.cancel, workers,
                               threads);
}

}  // namespace kc
