#include "console/run/run_history.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>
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

LineBlock::LineBlock(std::shared_ptr<const LineSource> source) : source_(std::move(source)) {
  lineCount_ = source_->Count();
}

std::size_t LineBlock::Footprint() const {
  std::size_t held = capacity_;
  if (source_) {
    // The run's bytes as stored, their line ends among them, and the places of its lines.
    const TStringList& lines = source_->StoredLines();
    held = static_cast<std::size_t>(lines.BytesBefore(lines.Count())) +
           lines.Count() * lines.LineEnd().size() + lines.IndexBytes();
    if (const TerminalStyles* styles = source_->Styles()) {
      held += styles->TableBytes() + styles->StyleCount() * sizeof(TerminalStyle);
    }
  }
  return sizeof(LineBlock) + kSharedOverhead + held + kAllocationOverhead;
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
    visit(LineStretch{BlockAt(stretch.slot), FirstInBlock(stretch), stretch.count});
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

struct RunHistory::Matched {
  const HistoryEntry* before = nullptr;
  std::vector<OldLine> oldOutput;
  std::vector<OldLine> oldError;
  // Empty where there was nothing to match: every line is the run's own.
  std::vector<std::uint32_t> outputMatch;
  std::vector<std::uint32_t> errorMatch;
  std::size_t ownOutputBytes = 0;  // bytes of the output's lines not matched
  std::size_t stretches = 0;       // of the shape that shares the lines matched
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
};

RunHistory::Matched RunHistory::Match(const TStringList& output, const TStringList& error) const {
  Matched m;
  m.before = entries_.empty() ? nullptr : &entries_.back();
  if (m.before != nullptr) {
    const HistoryEntry& before = *m.before;
    // Each line of the entry before, by its slot and its place in the slot's block.
    auto placesOf = [&before](std::size_t from, std::size_t to) {
      std::vector<OldLine> places;
      for (std::size_t s = from; s < to; ++s) {
        const RunShape::Stretch& stretch = before.shape_->stretches[s];
        const auto first = static_cast<std::uint32_t>(before.FirstInBlock(stretch));
        for (std::uint32_t i = 0; i < stretch.count; ++i) {
          places.push_back({stretch.slot, first + i});
        }
      }
      return places;
    };
    m.oldOutput = placesOf(0, before.shape_->outputStretches);
    m.oldError = placesOf(before.shape_->outputStretches, before.shape_->stretches.size());
  }
  auto matchOf = [&](const std::vector<OldLine>& old, const TStringList& now) {
    if (old.empty()) return std::vector<std::uint32_t>();
    return MatchLines(
        [&](std::size_t j) { return m.before->BlockAt(old[j].slot)->Line(old[j].index); },
        old.size(), now);
  };
  m.outputMatch = matchOf(m.oldOutput, output);
  m.errorMatch = matchOf(m.oldError, error);
  std::size_t ownLines = 0;
  std::size_t matched = 0;
  // Counted as Shape joins lines into stretches: own lines one after another, or lines lying
  // one after another in one block of the entry before.
  auto tally = [&](const std::vector<std::uint32_t>& match, const std::vector<OldLine>& old,
                   const TStringList& now, bool output) {
    bool own = false;
    OldLine last{kUnmatched, 0};
    for (std::size_t i = 0; i < now.Count(); ++i) {
      const std::size_t bytes = output ? now[i].size() : 0;
      if (match.empty() || match[i] == kUnmatched) {
        ++ownLines;
        m.ownOutputBytes += bytes;
        if (i == 0 || !own) ++m.stretches;
        own = true;
      } else {
        ++matched;
        const OldLine& place = old[match[i]];
        if (i == 0 || own || place.slot != last.slot || place.index != last.index + 1) {
          ++m.stretches;
        }
        own = false;
        last = place;
      }
    }
  };
  tally(m.outputMatch, m.oldOutput, output, true);
  tally(m.errorMatch, m.oldError, error, false);
  m.added = static_cast<std::uint32_t>(ownLines);
  m.removed = static_cast<std::uint32_t>(m.oldOutput.size() + m.oldError.size() - matched);
  return m;
}

namespace {

// Lines added and removed against `before`, each line compared with the one in its place only:
// for a run too large to match line by line, not the fewest.
std::pair<std::uint32_t, std::uint32_t> ChangedInPlace(const HistoryEntry& before,
                                                       const TStringList& output,
                                                       const TStringList& error) {
  std::size_t same = 0;
  auto compare = [&same](const TStringList& now) {
    return [&same, &now, at = std::size_t{0}](const LineStretch& stretch) mutable {
      for (std::size_t i = 0; i < stretch.count; ++i, ++at) {
        if (at < now.Count() && now[at] == stretch.block->Line(stretch.first + i)) ++same;
      }
    };
  };
  before.VisitOutput(compare(output));
  before.VisitError(compare(error));
  const std::size_t now = output.Count() + error.Count();
  const std::size_t old = before.OutputLines() + before.ErrorLines();
  auto saturated = [](std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
  };
  return {saturated(now - same), saturated(old - same)};
}

}  // namespace

void RunHistory::Shape(HistoryEntry& entry, const TStringList& output, const TStringList& error,
                       const Matched* matched, const std::shared_ptr<const LineBlock>* whole,
                       std::vector<std::string_view>& ownList) {
  const HistoryEntry* before = matched != nullptr ? matched->before : nullptr;
  const RunShape* oldShape = before != nullptr ? before->shape_.get() : nullptr;
  auto shape = std::make_shared<RunShape>();
  shape->outputLines = output.Count();
  shape->errorLines = error.Count();
  ownList.clear();
  std::unordered_map<const LineBlock*, std::uint32_t> slots;
  auto slotOf = [&](const std::shared_ptr<const LineBlock>& block) {
    const auto [found, added] =
        slots.try_emplace(block.get(), static_cast<std::uint32_t>(shape->blocks.size() + 1));
    if (added) shape->blocks.push_back(block);
    return found->second;
  };
  std::uint32_t ownNext = 0;
  auto build = [&](const std::vector<std::uint32_t>* match, const TStringList& now,
                   const std::vector<OldLine>* old) {
    const std::size_t start = shape->stretches.size();
    for (std::size_t i = 0; i < now.Count(); ++i) {
      std::uint32_t slot = 0;
      std::uint32_t index = 0;
      if (match == nullptr || match->empty() || (*match)[i] == kUnmatched) {
        ownList.push_back(now[i]);
        index = ownNext++;
      } else {
        const OldLine& place = (*old)[(*match)[i]];
        slot = slotOf(before->BlockAt(place.slot));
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
  if (whole != nullptr) {
    if (output.Count() != 0) {
      shape->stretches.push_back({slotOf(*whole), 0, static_cast<std::uint32_t>(output.Count())});
    }
  } else {
    build(matched != nullptr ? &matched->outputMatch : nullptr, output,
          matched != nullptr ? &matched->oldOutput : nullptr);
  }
  shape->outputStretches = shape->stretches.size();
  build(matched != nullptr ? &matched->errorMatch : nullptr, error,
        matched != nullptr ? &matched->oldError : nullptr);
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
                              const TStringList& error,
                              std::shared_ptr<const LineSource> outputSource) {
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
  const bool shareable = outputSource != nullptr && &outputSource->StoredLines() == &output;
  const std::size_t outputBytes = static_cast<std::size_t>(output.BytesBefore(output.Count()));
  if (shareable && outputBytes * 2 >= bound_) {
    // A run of half the bound or more is kept as the view holds it, sharing nothing: older
    // lines shared would only stay alive beside it once the bound lets their entries go. Not
    // matched line by line either, which would cost a run's size again for a while.
    if (!entries_.empty()) {
      std::tie(entry.added_, entry.removed_) = ChangedInPlace(entries_.back(), output, error);
    } else {
      entry.added_ = static_cast<std::uint32_t>(
          std::min<std::size_t>(output.Count() + error.Count(), UINT32_MAX));
    }
    const auto block = std::make_shared<const LineBlock>(std::move(outputSource));
    Shape(entry, output, error, nullptr, &block, own);
  } else {
    const Matched matched = Match(output, error);
    entry.added_ = matched.added;
    entry.removed_ = matched.removed;
    // Lines scattered over many blocks cost more as stretches than kept whole: a run that
    // changed everywhere starts afresh, and the runs after it share its lines.
    const std::size_t lines = output.Count() + error.Count();
    const bool scattered = matched.stretches > 2 && matched.stretches * 4 > lines;
    // A large run's lines the view holds anyway: kept as they lie where they are mostly new.
    const bool large = LineBlock::Cost(matched.ownOutputBytes, output.Count()) > kBlockBytes / 4 &&
                       matched.ownOutputBytes * 2 >= outputBytes;
    // Colours are the source's own: a coloured run is kept whole, so that it shows them.
    const bool coloured = shareable && outputSource->Styles() != nullptr;
    if (shareable && (scattered || large || coloured)) {
      const auto block = std::make_shared<const LineBlock>(std::move(outputSource));
      Shape(entry, output, error, &matched, &block, own);
    } else {
      Shape(entry, output, error, scattered ? nullptr : &matched, nullptr, own);
    }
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
                        const TStringList& error, std::shared_ptr<const LineSource> outputSource) {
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
  HistoryEntry entry = Make(ending, output, error, std::move(outputSource));
  Hold(entry);
  entries_.push_back(std::move(entry));
  ++recorded_;
  while (bytes_ > bound_ && entries_.size() > 1) {
    Release(entries_.front());
    entries_.pop_front();
  }
}

}  // namespace kc
