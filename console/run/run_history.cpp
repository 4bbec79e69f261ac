#include "console/run/run_history.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "base/physical_memory.h"

namespace kc {

namespace {

// Small runs' own lines share blocks of this size; a run with more of its own gets a block
// made to its measure.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kFirstBlockBytes = 1024;
// What the allocator keeps beside each allocation, and a shared object's count block: counted
// so that the figure is what the history costs, not only what it asked for.
constexpr std::size_t kAllocationOverhead = 16;
constexpr std::size_t kSharedOverhead = 16 + kAllocationOverhead;

constexpr std::uint32_t kUnmatched = std::numeric_limits<std::uint32_t>::max();

// Where a line of the entry before lies: its slot there, and its place in that slot's block.
struct OldLine {
  std::uint32_t slot;
  std::uint32_t index;
};

// The lines of an entry, output [0, outputLines) then error, by place.
std::vector<OldLine> PlacesOf(const RunShape& shape, std::size_t from, std::size_t to) {
  std::vector<OldLine> places;
  for (std::size_t s = from; s < to; ++s) {
    const RunShape::Stretch& stretch = shape.stretches[s];
    for (std::uint32_t i = 0; i < stretch.count; ++i)
      places.push_back({stretch.slot, stretch.first + i});
  }
  return places;
}

// For each new line, the old line it is byte for byte, or kUnmatched; matched lines keep their
// order. Not the smallest diff: the common start and end, then lines in their old places when
// the middle kept its length (what a clock or a counter changes), else each new line with the
// next old line like it not far ahead. A poor match costs memory, never a wrong line.
std::vector<std::uint32_t> MatchLines(const std::function<std::string_view(std::size_t)>& old,
                                      std::size_t oldCount, const TStringList& now) {
  const std::size_t count = now.Count();
  std::vector<std::uint32_t> match(count, kUnmatched);
  std::size_t head = 0;
  while (head < count && head < oldCount && now[head] == old(head)) {
    match[head] = static_cast<std::uint32_t>(head);
    ++head;
  }
  std::size_t tail = 0;
  while (tail < count - head && tail < oldCount - head &&
         now[count - 1 - tail] == old(oldCount - 1 - tail)) {
    match[count - 1 - tail] = static_cast<std::uint32_t>(oldCount - 1 - tail);
    ++tail;
  }
  const std::size_t newEnd = count - tail;
  const std::size_t oldEnd = oldCount - tail;
  if (newEnd - head == oldEnd - head) {
    std::size_t same = 0;
    for (std::size_t i = head; i < newEnd; ++i) {
      if (now[i] == old(i)) {
        match[i] = static_cast<std::uint32_t>(i);
        ++same;
      }
    }
    // Most lines in their places: the lines between changed. Else lines moved, matched below.
    if (same * 10 >= (newEnd - head) * 9) return match;
    std::fill(match.begin() + static_cast<std::ptrdiff_t>(head),
              match.begin() + static_cast<std::ptrdiff_t>(newEnd), kUnmatched);
  }
  // Where each old line of the middle lies, in order.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> places;
  for (std::size_t j = head; j < oldEnd; ++j)
    places[old(j)].push_back(static_cast<std::uint32_t>(j));
  std::unordered_map<std::string_view, std::size_t> used;
  constexpr std::size_t kLookAhead = 256;
  std::size_t next = head;  // the first old line not yet passed
  for (std::size_t i = head; i < newEnd && next < oldEnd; ++i) {
    const auto found = places.find(now[i]);
    if (found == places.end()) continue;
    const std::vector<std::uint32_t>& at = found->second;
    std::size_t& from = used[found->first];
    while (from < at.size() && at[from] < next) ++from;
    if (from == at.size()) continue;
    const std::size_t j = at[from];
    // Far ahead is a match only for a line that is nowhere else: a common line (a blank one)
    // would otherwise pass by the lines that match what follows.
    if (j - next > kLookAhead && at.size() > 1) continue;
    match[i] = static_cast<std::uint32_t>(j);
    next = j + 1;
  }
  return match;
}

}  // namespace

LineBlock::LineBlock(std::size_t capacity)
    : data_(new char[std::max<std::size_t>(capacity, 1)]), capacity_(capacity) {
  if (capacity > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("a history block holds at most 4 GiB");
  }
}

std::size_t LineBlock::Footprint() const {
  return sizeof(LineBlock) + kSharedOverhead + capacity_ + kAllocationOverhead;
}

void LineBlock::Append(std::string_view line) {
  std::copy(line.begin(), line.end(), data_.get() + byteCount_);
  byteCount_ += line.size();
  const auto end = static_cast<std::uint32_t>(byteCount_);
  std::memcpy(data_.get() + capacity_ - (lineCount_ + 1) * kEndBytes, &end, kEndBytes);
  ++lineCount_;
}

RunEnding HistoryEntry::Ending() const {
  RunEnding ending;
  ending.end = end_;
  ending.status = status_;
  if (whyNot_) ending.whyNot = *whyNot_;
  ending.started = started_;
  ending.duration = duration_;
  ending.hiddenAfterNul = hiddenAfterNul_;
  return ending;
}

void HistoryEntry::Visit(std::size_t from, std::size_t to, const StretchVisitor& visit) const {
  for (std::size_t s = from; s < to; ++s) {
    const RunShape::Stretch& stretch = shape_->stretches[s];
    if (stretch.slot == 0) {
      visit(LineStretch{own_, ownFirst_ + std::size_t{stretch.first}, stretch.count});
    } else {
      visit(LineStretch{shape_->blocks[stretch.slot - 1], stretch.first, stretch.count});
    }
  }
}

void HistoryEntry::VisitOutput(const StretchVisitor& visit) const {
  Visit(0, shape_->outputStretches, visit);
}

void HistoryEntry::VisitError(const StretchVisitor& visit) const {
  Visit(shape_->outputStretches, shape_->stretches.size(), visit);
}

namespace {

TStringList Materialise(const HistoryEntry& entry, std::size_t lines,
                        void (HistoryEntry::*visitAll)(const HistoryEntry::StretchVisitor&) const) {
  std::size_t bytes = 0;
  (entry.*visitAll)([&](const LineStretch& stretch) {
    for (std::size_t i = 0; i < stretch.count; ++i)
      bytes += stretch.block->Line(stretch.first + i).size();
  });
  TStringList list;
  list.Reserve(lines, bytes);
  (entry.*visitAll)([&](const LineStretch& stretch) {
    for (std::size_t i = 0; i < stretch.count; ++i)
      list.Add(stretch.block->Line(stretch.first + i));
  });
  return list;
}

}  // namespace

TStringList HistoryEntry::Output() const {
  return Materialise(*this, OutputLines(), &HistoryEntry::VisitOutput);
}

TStringList HistoryEntry::Error() const {
  return Materialise(*this, ErrorLines(), &HistoryEntry::VisitError);
}

std::size_t DefaultHistoryBound() {
  constexpr std::size_t kMost = std::size_t{256} * 1024 * 1024;
  const std::size_t physical = PhysicalMemoryBytes();
  return physical == 0 ? kMost : std::min(kMost, physical / 8);
}

RunHistory::RunHistory(std::size_t boundBytes)
    : bound_(boundBytes), emptyShape_(std::make_shared<const RunShape>()) {}

RunHistory::~RunHistory() = default;

std::shared_ptr<LineBlock> RunHistory::BlockFor(std::size_t bytes, std::size_t lines) {
  const std::size_t cost = LineBlock::Cost(bytes, lines);
  // Made to measure, and never appended to again.
  if (cost > kBlockBytes / 4) return std::make_shared<LineBlock>(cost);
  if (!current_ || !current_->Fits(bytes, lines)) {
    // Each twice the one before, so that a few small runs do not pay for a whole block.
    const std::size_t grown = current_ ? current_->capacity_ * 2 : kFirstBlockBytes;
    current_ = std::make_shared<LineBlock>(std::min(kBlockBytes, std::max(grown, cost)));
  }
  return current_;
}

namespace {

// Whether an entry's lines are, line for line, these.
bool SameLines(const HistoryEntry& entry, const TStringList& output, const TStringList& error) {
  if (entry.OutputLines() != output.Count() || entry.ErrorLines() != error.Count()) return false;
  bool same = true;
  auto compare = [&same](const TStringList& lines) {
    std::size_t line = 0;
    return [&same, &lines, line](const LineStretch& stretch) mutable {
      for (std::size_t i = 0; same && i < stretch.count; ++i) {
        same = stretch.block->Line(stretch.first + i) == lines[line++];
      }
    };
  };
  entry.VisitOutput(compare(output));
  if (same) entry.VisitError(compare(error));
  return same;
}

}  // namespace

void RunHistory::Shape(HistoryEntry& entry, const TStringList& output, const TStringList& error,
                       bool share, std::vector<std::string_view>& ownList) {
  const HistoryEntry* before = share && !entries_.empty() ? &entries_.back() : nullptr;
  const RunShape* oldShape = before != nullptr ? before->shape_.get() : nullptr;

  // Each list matched against the same list of the entry before.
  std::vector<OldLine> oldOutput;
  std::vector<OldLine> oldError;
  if (oldShape != nullptr) {
    oldOutput = PlacesOf(*oldShape, 0, oldShape->outputStretches);
    oldError = PlacesOf(*oldShape, oldShape->outputStretches, oldShape->stretches.size());
  }
  auto matchOf = [&](const std::vector<OldLine>& old, const TStringList& now) {
    if (old.empty()) return std::vector<std::uint32_t>(now.Count(), kUnmatched);
    return MatchLines(
        [&](std::size_t j) { return before->BlockOf(old[j].slot).Line(old[j].index); }, old.size(),
        now);
  };
  const std::vector<std::uint32_t> outputMatch = matchOf(oldOutput, output);
  const std::vector<std::uint32_t> errorMatch = matchOf(oldError, error);

  std::size_t ownLines = 0;
  std::size_t ownBytes = 0;
  std::size_t matched = 0;
  auto tally = [&](const std::vector<std::uint32_t>& match, const TStringList& now) {
    for (std::size_t i = 0; i < match.size(); ++i) {
      if (match[i] == kUnmatched) {
        ++ownLines;
        ownBytes += now[i].size();
      } else {
        ++matched;
      }
    }
  };
  tally(outputMatch, output);
  tally(errorMatch, error);
  entry.added_ = static_cast<std::uint32_t>(ownLines);
  entry.removed_ = static_cast<std::uint32_t>(oldOutput.size() + oldError.size() - matched);

  auto shape = std::make_shared<RunShape>();
  shape->outputLines = output.Count();
  shape->errorLines = error.Count();
  ownList.clear();
  ownList.reserve(ownLines);
  std::unordered_map<const LineBlock*, std::uint32_t> slots;
  std::uint32_t ownNext = 0;
  auto build = [&](const std::vector<std::uint32_t>& match, const TStringList& now,
                   const std::vector<OldLine>& old) {
    const std::size_t start = shape->stretches.size();
    for (std::size_t i = 0; i < match.size(); ++i) {
      std::uint32_t slot = 0;
      std::uint32_t index = 0;
      if (match[i] == kUnmatched) {
        ownList.push_back(now[i]);
        index = ownNext++;
      } else {
        const OldLine& place = old[match[i]];
        const std::shared_ptr<const LineBlock>& block =
            place.slot == 0 ? before->own_ : oldShape->blocks[place.slot - 1];
        const auto [found, added] =
            slots.try_emplace(block.get(), static_cast<std::uint32_t>(shape->blocks.size() + 1));
        if (added) shape->blocks.push_back(block);
        slot = found->second;
        index = place.index;
      }
      if (shape->stretches.size() > start) {
        RunShape::Stretch& last = shape->stretches.back();
        if (last.slot == slot && last.first + last.count == index) {
          ++last.count;
          continue;
        }
      }
      shape->stretches.push_back({slot, index, 1});
    }
  };
  build(outputMatch, output, oldOutput);
  shape->outputStretches = shape->stretches.size();
  build(errorMatch, error, oldError);
  shape->stretches.shrink_to_fit();
  shape->blocks.shrink_to_fit();

  // Runs changed in the same places have the same shape: one for all of them.
  if (oldShape != nullptr && oldShape->stretches == shape->stretches &&
      oldShape->outputStretches == shape->outputStretches &&
      oldShape->outputLines == shape->outputLines && oldShape->blocks == shape->blocks) {
    entry.shape_ = before->shape_;
  } else if (shape->stretches.empty()) {
    entry.shape_ = emptyShape_;
  } else {
    entry.shape_ = std::move(shape);
  }
}

HistoryEntry RunHistory::Make(const RunEnding& ending, const TStringList& output,
                              const TStringList& error) {
  HistoryEntry entry;
  entry.started_ = ending.started;
  entry.duration_ = ending.duration;
  entry.lastStarted_ = ending.started;
  entry.lastDuration_ = ending.duration;
  if (!ending.whyNot.empty()) entry.whyNot_ = std::make_shared<const std::string>(ending.whyNot);
  entry.end_ = ending.end;
  entry.status_ = ending.status;
  entry.hiddenAfterNul_ =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(ending.hiddenAfterNul, UINT32_MAX));
  entry.serial_ = recorded_;
  std::vector<std::string_view> own;
  Shape(entry, output, error, true, own);
  // Lines scattered over many blocks cost more as stretches than kept whole: a run that
  // changed everywhere starts afresh, and the runs after it share its lines.
  const std::size_t lines = output.Count() + error.Count();
  if (entry.shape_->stretches.size() > 2 && entry.shape_->stretches.size() * 4 > lines) {
    const std::uint32_t added = entry.added_;
    const std::uint32_t removed = entry.removed_;
    Shape(entry, output, error, false, own);
    entry.added_ = added;
    entry.removed_ = removed;
  }
  if (!own.empty()) {
    std::size_t bytes = 0;
    for (std::string_view line : own) bytes += line.size();
    std::shared_ptr<LineBlock> block = BlockFor(bytes, own.size());
    entry.ownFirst_ = static_cast<std::uint32_t>(block->lineCount_);
    for (std::string_view line : own) block->Append(line);
    entry.own_ = std::move(block);
  }
  return entry;
}

std::size_t RunHistory::EntryBytes(const HistoryEntry& entry) {
  std::size_t bytes = sizeof(HistoryEntry);
  if (entry.whyNot_) bytes += sizeof(std::string) + entry.whyNot_->capacity() + kSharedOverhead;
  return bytes;
}

std::size_t RunHistory::ShapeBytes(const RunShape& shape) {
  return sizeof(RunShape) + kSharedOverhead +
         shape.stretches.capacity() * sizeof(RunShape::Stretch) + kAllocationOverhead +
         shape.blocks.capacity() * sizeof(shape.blocks[0]) + kAllocationOverhead;
}

void RunHistory::HoldBlock(const std::shared_ptr<const LineBlock>& block) {
  if (block->holders_++ == 0) bytes_ += block->Footprint();
}

void RunHistory::ReleaseBlock(const LineBlock& block) {
  if (--block.holders_ != 0) return;
  bytes_ -= block.Footprint();
  // No entry holds it: nothing more goes into it, so that its memory goes with its readers.
  if (current_.get() == &block) current_.reset();
}

void RunHistory::Hold(HistoryEntry& entry) {
  if (entry.own_) HoldBlock(entry.own_);
  if (entry.shape_->holders++ == 0) {
    bytes_ += ShapeBytes(*entry.shape_);
    for (const auto& block : entry.shape_->blocks) HoldBlock(block);
  }
  bytes_ += EntryBytes(entry);
}

void RunHistory::Release(const HistoryEntry& entry) {
  bytes_ -= EntryBytes(entry);
  if (--entry.shape_->holders == 0) {
    bytes_ -= ShapeBytes(*entry.shape_);
    for (const auto& block : entry.shape_->blocks) ReleaseBlock(*block);
  }
  if (entry.own_) ReleaseBlock(*entry.own_);
}

void RunHistory::Record(const RunEnding& ending, const TStringList& output,
                        const TStringList& error) {
  if (!entries_.empty()) {
    HistoryEntry& newest = entries_.back();
    if (newest.Ending().SameEnd(ending) && SameLines(newest, output, error)) {
      // A copy handed out earlier keeps the count it had.
      ++newest.repeats_;
      newest.lastStarted_ = ending.started;
      newest.lastDuration_ = ending.duration;
      ++recorded_;
      return;
    }
  }
  HistoryEntry entry = Make(ending, output, error);
  Hold(entry);
  entries_.push_back(std::move(entry));
  ++recorded_;
  while (bytes_ > bound_ && entries_.size() > 1) {
    Release(entries_.front());
    entries_.pop_front();
  }
}

}  // namespace kc
