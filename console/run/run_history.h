#pragma once

// The runs of a command line as they came in, kept to step back through: each run's ending, its
// standard output and its error output. Runs share what they share: consecutive runs alike (the
// same lines, the same ending) are one entry with a repeat count, and a run that differs keeps
// only its lines that are not lines of the run before; the others are the very bytes the run
// before kept. So memory grows with what changed, not with the number of runs. The whole is
// bounded in bytes, counted by the history itself; the oldest entries go first.
//
// Stored form. Lines live in blocks: append-only, never changed once written, shared by every
// entry that has them and by whoever reads an entry, and freed with the last of those. An
// entry's lines are its own lines (a stretch of one block) and a shape: the list of stretches
// of blocks, in order, that its output and then its error output are made of, over a table of
// the blocks it uses besides its own. Runs that change in the same places (a counter, a clock)
// have the same shape, which is then one object shared by all of them; an entry of such a run
// costs its metadata and its changed lines. Reading a run gives its stretches, O(stretches),
// never a copy of its lines: each stretch can be one piece of the view's text.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_list.h"
#include "capture/capture.h"
#include "console/text/line_source.h"

namespace kc {

// Lines one after another, appended by the history alone and read by anyone: lines below the
// count a reader was given never change. Or a run's whole output as the view holds it (a
// source of the view's text, never changed): a large run new to the history is kept that way,
// so that the window holds its lines once.
class LineBlock {
 public:
  // Room for lines of `capacity` bytes in all, each line costing 4 bytes beside its own.
  explicit LineBlock(std::size_t capacity);
  // The stored lines of `source`, read where they lie.
  explicit LineBlock(std::shared_ptr<const LineSource> source);
  LineBlock(const LineBlock&) = delete;
  LineBlock& operator=(const LineBlock&) = delete;

  std::string_view Line(std::size_t index) const {
    if (source_) return source_->StoredLines()[index];
    const std::uint32_t begin = index == 0 ? 0 : EndOf(index - 1);
    return std::string_view(data_.get() + begin, EndOf(index) - begin);
  }
  // The source whose lines the block is, or null for lines the history appended.
  const std::shared_ptr<const LineSource>& Source() const { return source_; }
  // What the block holds in memory, its whole capacity.
  std::size_t Footprint() const;

 private:
  friend class RunHistory;
  static constexpr std::size_t kEndBytes = sizeof(std::uint32_t);
  static std::size_t Cost(std::size_t bytes, std::size_t lines) {
    return bytes + lines * kEndBytes;
  }
  bool Fits(std::size_t bytes, std::size_t lines) const {
    return !source_ && Cost(bytes, lines) <= capacity_ - Cost(byteCount_, lineCount_);
  }
  // Adds a line; the caller has made sure it Fits.
  void Append(std::string_view line);
  // Line ends are kept from the buffer's end backwards, its bytes from the start forwards.
  std::uint32_t EndOf(std::size_t index) const {
    std::uint32_t end;
    std::memcpy(&end, data_.get() + capacity_ - (index + 1) * kEndBytes, kEndBytes);
    return end;
  }

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::shared_ptr<const LineSource> source_;
  std::size_t byteCount_ = 0;
  std::size_t lineCount_ = 0;
  // Entries of the history that hold the block; only the history touches it.
  mutable std::size_t holders_ = 0;
};

// Lines [first, first + count) of one block.
struct LineStretch {
  const std::shared_ptr<const LineBlock>& block;
  std::size_t first;
  std::size_t count;
};

// What an entry's lines are made of besides its own stretch. Immutable once made.
struct RunShape {
  // Slot 0 is the entry's own stretch (`first` counted from its start); slot s > 0 is
  // blocks[s - 1].
  struct Stretch {
    std::uint32_t slot;
    std::uint32_t first;
    std::uint32_t count;
    bool operator==(const Stretch&) const = default;
  };
  std::vector<Stretch> stretches;  // the output's, then the error output's
  std::size_t outputStretches = 0;
  std::size_t outputLines = 0;
  std::size_t errorLines = 0;
  std::vector<std::shared_ptr<const LineBlock>> blocks;
  // Entries of the history that hold the shape; only the history touches it.
  mutable std::size_t holders = 0;
};

// One entry: a run, or consecutive runs alike. A value that holds what it shows, so that an
// entry stays readable, from any thread, after the history has let it go.
class HistoryEntry {
 public:
  // The first run's ending, with its start time and duration.
  RunEnding Ending() const;
  RunEnd End() const { return end_; }
  std::size_t Repeats() const { return repeats_; }  // how many runs, 1 or more
  std::chrono::system_clock::time_point LastStarted() const { return lastStarted_; }
  std::chrono::nanoseconds LastDuration() const { return lastDuration_; }
  // Lines against the entry before (which may since have gone): new ones and ones gone.
  std::size_t AddedLines() const { return added_; }
  std::size_t RemovedLines() const { return removed_; }
  // Counts every run ever recorded, from 0, the entry's first; stays as older entries go.
  std::uint64_t Serial() const { return serial_; }

  std::size_t OutputLines() const { return shape_->outputLines; }
  std::size_t ErrorLines() const { return shape_->errorLines; }
  // The lines as stretches of blocks, in order, in O(stretches).
  using StretchVisitor = std::function<void(const LineStretch&)>;
  void VisitOutput(const StretchVisitor& visit) const;
  void VisitError(const StretchVisitor& visit) const;
  std::size_t OutputStretches() const { return shape_->outputStretches; }
  std::size_t ErrorStretches() const { return shape_->stretches.size() - shape_->outputStretches; }
  // The lines as a list of their own, e.g. to save them.
  TStringList Output() const;
  TStringList Error() const;

 private:
  friend class RunHistory;
  void Visit(std::size_t from, std::size_t to, const StretchVisitor& visit) const;
  // The block of a slot of the shape, and where a stretch's lines start in it: an entry's own
  // lines from ownFirst_ on, in a block that small runs share.
  const std::shared_ptr<const LineBlock>& BlockAt(std::uint32_t slot) const {
    return slot == 0 ? own_ : shape_->blocks[slot - 1];
  }
  std::size_t FirstInBlock(const RunShape::Stretch& stretch) const {
    return stretch.first + (stretch.slot == 0 ? std::size_t{ownFirst_} : 0);
  }

  // Kept small: a day of runs a second is 86,400 of these.
  std::chrono::system_clock::time_point started_;
  std::chrono::nanoseconds duration_{0};
  std::chrono::system_clock::time_point lastStarted_;
  std::chrono::nanoseconds lastDuration_{0};
  std::shared_ptr<const std::string> whyNot_;  // null when empty
  RunEnd end_ = RunEnd::Exited;
  std::int32_t status_ = 0;
  std::uint32_t repeats_ = 1;
  std::uint32_t added_ = 0;
  std::uint32_t removed_ = 0;
  std::uint32_t ownFirst_ = 0;
  std::uint32_t hiddenAfterNul_ = 0;  // within the runner's bound
  std::uint64_t serial_ = 0;
  std::shared_ptr<const LineBlock> own_;  // null when it has no lines of its own
  std::shared_ptr<const RunShape> shape_;
};

// The default bound: the smaller of 256 MiB and an eighth of the machine's memory.
std::size_t DefaultHistoryBound();

// Not thread-safe: one thread records and asks. The entries it gives are readable anywhere.
class RunHistory {
 public:
  explicit RunHistory(std::size_t boundBytes = DefaultHistoryBound());
  ~RunHistory();
  RunHistory(const RunHistory&) = delete;
  RunHistory& operator=(const RunHistory&) = delete;

  // Keeps a finished run, then lets the oldest entries go while the whole passes the bound (a
  // run larger than the bound is kept only while it is the newest). `outputSource`, if given,
  // holds `output` as its stored lines: where the run's lines are mostly new, where it is large
  // against the bound, or where it has colours, the entry keeps that very source (its colours
  // with it) rather than a copy of its lines.
  void Record(const RunEnding& ending, const TStringList& output, const TStringList& error,
              std::shared_ptr<const LineSource> outputSource = nullptr);

  std::size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  // Entry `index`, 0 the oldest kept.
  const HistoryEntry& At(std::size_t index) const { return entries_[index]; }
  const HistoryEntry& Newest() const { return entries_.back(); }
  // Runs recorded in all, and entries let go.
  std::uint64_t Recorded() const { return recorded_; }

  // Bytes the history holds: blocks, shapes and entries, each shared thing counted once.
  std::size_t Bytes() const { return bytes_; }
  std::size_t Bound() const { return bound_; }

 private:
  void Hold(HistoryEntry& entry);
  void Release(const HistoryEntry& entry);
  void HoldBlock(const std::shared_ptr<const LineBlock>& block);
  void ReleaseBlock(const LineBlock& block);
  // A block to append `bytes` in `lines` lines to.
  std::shared_ptr<LineBlock> BlockFor(std::size_t bytes, std::size_t lines);
  HistoryEntry Make(const RunEnding& ending, const TStringList& output, const TStringList& error,
                    std::shared_ptr<const LineSource> outputSource);
  struct Matched;
  // Each line of the run against the newest entry's: the line it is there, or none.
  Matched Match(const TStringList& output, const TStringList& error) const;
  // The shape of a run: sharing the lines `matched` found (none: nothing shared), its output
  // all lines of `whole` if given; and the run's lines it does not share, in order: what the
  // entry's own stretch is to hold.
  void Shape(HistoryEntry& entry, const TStringList& output, const TStringList& error,
             const Matched* matched, const std::shared_ptr<const LineBlock>* whole,
             std::vector<std::string_view>& ownList);
  static std::size_t EntryBytes(const HistoryEntry& entry);
  static std::size_t ShapeBytes(const RunShape& shape);

  std::size_t bound_;
  std::size_t bytes_ = 0;
  std::uint64_t recorded_ = 0;
  std::deque<HistoryEntry> entries_;
  std::shared_ptr<LineBlock> current_;  // where small runs' own lines go next
  std::shared_ptr<const RunShape> emptyShape_;
};

}  // namespace kc
