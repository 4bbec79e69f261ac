#pragma once

// What changed from one run of a command line to the next: the new run's lines that are not
// lines of the run before, and inside a line that changed, the tokens that changed. Made on the
// worker thread that prepares a run (it takes a fraction of the run's own time, uses every core
// for the passes over all lines, and can be cancelled); looked up by the painter for the lines
// in sight. Portable.
//
// Lines are matched by a line diff, not by their place on the screen, so that a line inserted
// at the top marks that line only; inside a changed line, a changed word or number is marked
// whole (tokens: a run of letters and digits, or any other character); a stretch the diff's
// budget cannot settle is marked as whole lines (how they are matched: run_diff.cpp). Whatever is
// not marked is byte for byte the line of the run before that it was matched with, and matched
// lines keep their order.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/line_encoding.h"
#include "base/string_list.h"

namespace kc {

enum class LineChange : std::uint8_t {
  New,      // the whole line: not a line of the run before
  Changed,  // a line of the run before, some of its bytes changed: see LineMark::ranges
};

// Bytes [begin, end) of a line.
struct ByteRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// How one line of the new run is marked.
struct LineMark {
  LineChange change = LineChange::New;
  // Changed: the bytes of the tokens that are new or changed, sorted, apart (not even
  // touching), each from a token's start to a token's end, and so on the characters
  // (RunDiffOptions::encoding); where tokens were only taken out, the character after the gap
  // (at the end of the line, the one before it). Empty for New.
  std::span<const ByteRange> ranges;
};

struct RunDiffOptions {
  // Diff work allowed beyond the passes every diff makes, in steps of Myers' diff (a few
  // nanoseconds each) for each 16 bytes of both runs, a line counting 8 bytes besides its own:
  // what bounds the cost of runs that no diff can match cheaply to a share of what capturing
  // them costs. A stretch that the work allowed it cannot settle is marked as whole lines.
  std::uint32_t workPer16Bytes = 2;
  // How the new run's lines are read, which tells where their characters begin and which are
  // letters and digits: in UTF-8, a well-formed sequence or a byte that is part of none (as the
  // view decodes it), letters and digits being ASCII's, the bytes that are part of none, and
  // every character beyond ASCII but punctuation, symbols, private use and CJK's ideographs and
  // kana (each a token of its own: such text has no spaces); in a code page, each byte (a
  // double-byte code page's pairs are not told apart), every one from 0x80 on a letter.
  LineEncoding encoding = LineEncoding::Utf8;
  unsigned threads = 0;                       // 0: one a core
  const std::atomic<bool>* cancel = nullptr;  // when set, the diff stops and returns nothing
};

// The marks of one new run against the run before. Unchanged lines have no entry: a run that
// changed in few places costs little to keep.
class RunDiff {
 public:
  RunDiff() = default;

  // The mark of line `line` of the new run; nothing for a line that is as it was. The ranges
  // stay valid as long as this diff.
  std::optional<LineMark> MarkOf(std::size_t line) const;
  // Changes are stretches of consecutive marked lines. The first line of the first change that
  // starts after `line`, and of the last one that starts before it.
  std::optional<std::size_t> NextChange(std::size_t line) const;
  std::optional<std::size_t> PreviousChange(std::size_t line) const;

  std::size_t LineCount() const { return lineCount_; }  // the new run's
  std::size_t NewLines() const { return newLines_; }
  std::size_t ChangedLines() const { return changedLines_; }
  // Lines of the run before that are neither in the new run nor changed into one of its lines.
  std::size_t RemovedLines() const { return removedLines_; }
  // Whether a stretch was marked as whole lines because matching it would have cost more than
  // the budget: a cheaper diff than the smallest one.
  bool GaveUp() const { return gaveUp_; }

 private:
  friend class RunDiffBuilder;

  // A stretch of marked lines of a part, from its line `line`: `more` + 1 New lines, or one
  // Changed line with the ranges [previous entry's rangesEnd, rangesEnd) of the part.
  struct Entry {
    std::uint16_t line;
    std::uint16_t more;
    std::uint32_t rangesEnd;
  };
  // The marks of the lines [index * kPartLines, (index + 1) * kPartLines), made apart on the
  // worker threads and kept apart, so that no large result is ever copied.
  struct Part {
    std::vector<Entry> entries;
    std::vector<ByteRange> ranges;
  };
  static constexpr std::size_t kPartLines = std::size_t{1} << 14;  // lines of a part fit Entry

  std::vector<Part> parts_;
  std::vector<std::uint32_t> changeStarts_;  // the first line of each change
  std::size_t lineCount_ = 0;
  std::size_t newLines_ = 0;
  std::size_t changedLines_ = 0;
  std::size_t removedLines_ = 0;
  bool gaveUp_ = false;
};

// Marks `after`, the new run, against `before`, the run before it, both as the command
// printed them. Nothing when cancelled. Each run may hold up to 2^31 lines (a run is bounded
// far below that). The work is bounded by the budget; the memory it works in, by 16 bytes a
// line of both runs beyond the runs themselves, and what it keeps is the marks alone: 8 bytes
// for each stretch of new lines and for each changed line, and 8 for each range.
std::optional<RunDiff> DiffRuns(const TStringList& before, const TStringList& after,
                                const RunDiffOptions& options = {});

}  // namespace kc
