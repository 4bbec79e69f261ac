/*
 * Finds text offsets, widths and line positions in a list of lines, held either as stored bytes or
 * as edited UTF-16. Construction builds tables per block of lines: running unit totals where they
 * cannot be had more cheaply, and a tree of maxima over block widths. Later queries take whole
 * blocks from those tables and go line by line only at the edges, decoding just what is not
 * printable ASCII. The tables are not updated afterwards, so they must belong to exactly these
 * lines, and the decoder given to later calls must decode as the one that measured, or block
 * totals and single lines disagree.
 */
#include "console/text/line_source.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/text_decode.h"
#include "console/text/cell_grid.h"

namespace kc {

namespace {

constexpr std::size_t kBlock = TStringList::kBlockLines;

// Caps instead of wrapping: a plain cast would turn a width of 2^32 cells into 0 and hide the
// widest line.
std::uint32_t Saturated(std::size_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// A stored line's units and cells: printable ASCII is one unit and one cell a byte in any
// encoding; anything else is decoded.
LineMeasure MeasureStored(std::string_view bytes, LineEncoding encoding,
                          const CodePageDecoder& decoder, std::u16string& scratch) {
  if (TStringList::IsPrintableAscii(bytes)) return {bytes.size(), bytes.size()};
  DecodeLine(bytes, encoding, decoder, scratch);
  return {scratch.size(), WidthOf(scratch)};
}

}  // namespace

void DecodeLine(std::string_view bytes, LineEncoding encoding, const CodePageDecoder& decoder,
                std::u16string& out) {
  if (encoding == LineEncoding::Utf8) {
    out = Utf8ToUtf16Lossy(bytes);
  } else {
    decoder.Decode(bytes, out);
  }
}

// --- MaxTree ---------------------------------------------------------------------------------

MaxTree::MaxTree(const std::vector<std::uint32_t>& values)
    : size_(values.size()), nodes_(2 * values.size()) {
  std::copy(values.begin(), values.end(), nodes_.begin() + static_cast<std::ptrdiff_t>(size_));
  // Runs downwards so that both children are ready before their parent; node 0 stays unused.
  // Values {3, 9, 4} fill nodes 3 to 5, then node 2 becomes max(9, 4) = 9 and node 1 max(9, 3) =
  // 9.
  for (std::size_t i = size_; i-- > 1;) nodes_[i] = std::max(nodes_[2 * i], nodes_[2 * i + 1]);
}

// Climbs from the leaves with both ends of the half-open range. An odd `from` is a right child
// whose parent also covers a value outside the range, so it is taken alone and stepped past; an
// odd `to` likewise gives up the node before it. With {3, 9, 4}, Max(1, 3) starts at nodes 4 and
// 6, moves to 2 and 3, takes node 2 and returns 9.
std::uint32_t MaxTree::Max(std::size_t from, std::size_t to) const {
  std::uint32_t most = 0;
  for (from += size_, to += size_; from < to; from /= 2, to /= 2) {
    if (from % 2 == 1) most = std::max(most, nodes_[from++]);
    if (to % 2 == 1) most = std::max(most, nodes_[--to]);
  }
  return most;
}

// --- Measuring ---------------------------------------------------------------------------------

std::shared_ptr<const LineBlocks> MeasureBlocks(const TStringList& lines, LineEncoding encoding,
                                                const CodePageDecoder& decoder,
                                                std::size_t& widest) {
  const std::size_t blocks = lines.BlockCount();
  std::vector<std::uint32_t> cells(blocks);
  auto measured = std::make_shared<LineBlocks>();
  widest = 0;
  if (lines.PrintableAscii()) {
    // The split has measured it: a cell a byte.
    for (std::size_t b = 0; b < blocks; ++b) cells[b] = Saturated(lines.BlockLongest(b));
    widest = lines.Longest();
  } else {
    // One entry more than there are blocks, so that the units of a last, full block are also a
    // difference of two neighbours.
    measured->unitsBefore.resize(blocks + 1);
    std::uint64_t units = 0;
    std::u16string scratch;
    for (std::size_t b = 0; b < blocks; ++b) {
      measured->unitsBefore[b] = units;
      std::size_t most = 0;
      const std::size_t end = std::min(lines.Count(), (b + 1) * kBlock);
      for (std::size_t i = b * kBlock; i < end; ++i) {
        const LineMeasure line = MeasureStored(lines[i], encoding, decoder, scratch);
        units += line.units;
        most = std::max(most, line.widest);
      }
      cells[b] = Saturated(most);
      widest = std::max(widest, most);
    }
    measured->unitsBefore[blocks] = units;
  }
  measured->widest = MaxTree(cells);
  return measured;
}

// --- LineSource ------------------------------------------------------------------------------

LineSource::LineSource(TStringList&& lines, LineEncoding encoding,
                       std::shared_ptr<const LineBlocks> blocks, const CodePageDecoder& decoder,
                       std::shared_ptr<const TerminalStyles> styles)
    : lines_(std::move(lines)),
      encoding_(encoding),
      blocks_(std::move(blocks)),
      styles_(std::move(styles)) {
  // An empty table is dropped here, so callers of Styles() need only test for null.
  if (styles_ && styles_->Empty()) styles_.reset();
  // Up to one block of lines goes unmeasured, since the queries can step through that few; they
  // test `blocks_` for null before using it.
  if (!blocks_ && lines_.Count() > kBlock) {
    std::size_t widest = 0;
    blocks_ = MeasureBlocks(lines_, encoding_, decoder, widest);
  }
}

LineSource::LineSource(std::u16string&& text, std::vector<std::size_t>&& breaks)
    : typed_(true), text_(std::move(text)), breaks_(std::move(breaks)) {
  if (Count() <= kBlock) return;
  // A large paste: its blocks' widest lines, as a run's are measured.
  std::vector<std::uint32_t> cells((Count() + kBlock - 1) / kBlock);
  for (std::size_t i = 0; i < Count(); ++i) {
    cells[i / kBlock] = std::max(cells[i / kBlock], Saturated(WidthOf(TypedLine(i))));
  }
  // `unitsBefore` stays empty here because BlockStart answers typed lines from `breaks_` before it
  // would look there.
  auto blocks = std::make_shared<LineBlocks>();
  blocks->widest = MaxTree(cells);
  blocks_ = std::move(blocks);
}

// With text "abcde" and breaks {2, 4} the lines are "ab", "cd" and "e". The breaks must ascend and
// stay within the text, or the length wraps below zero.
std::u16string_view LineSource::TypedLine(std::size_t line) const {
  const std::size_t start = line == 0 ? 0 : breaks_[line - 1];
  const std::size_t end = line < breaks_.size() ? breaks_[line] : text_.size();
  return std::u16string_view(text_).substr(start, end - start);
}

void LineSource::Read(std::size_t line, const CodePageDecoder& decoder, std::u16string& out) const {
  if (typed_) {
    out.assign(TypedLine(line));
  } else {
    DecodeLine(lines_[line], encoding_, decoder, out);
  }
}

// Uses the same ASCII test and decoding as MeasureStored, so steps added to a block's total match
// what was measured, but skips the width.
std::uint64_t LineSource::UnitsOf(std::size_t line, const CodePageDecoder& decoder,
                                  std::u16string& scratch) const {
  if (typed_) return TypedLine(line).size();
  const std::string_view bytes = lines_[line];
  if (TStringList::IsPrintableAscii(bytes)) return bytes.size();
  DecodeLine(bytes, encoding_, decoder, scratch);
  return scratch.size();
}

std::uint64_t LineSource::BlockStart(std::size_t block) const {
  const std::size_t line = block * kBlock;
  // A `line` equal to the line count is one past the last break and yields the whole text's size.
  if (typed_) return line == 0 ? 0 : line > breaks_.size() ? text_.size() : breaks_[line - 1];
  if (lines_.PrintableAscii()) return lines_.BytesBefore(line);
  return block == 0 ? 0 : blocks_->unitsBefore[block];
}

std::uint64_t LineSource::UnitsBefore(std::size_t line, const CodePageDecoder& decoder) const {
  if (typed_) return line == 0 ? 0 : line > breaks_.size() ? text_.size() : breaks_[line - 1];
  if (lines_.PrintableAscii()) return lines_.BytesBefore(line);
  const std::size_t block = blocks_ ? line / kBlock : 0;
  std::uint64_t units = BlockStart(block);
  std::u16string scratch;
  for (std::size_t i = block * kBlock; i < line; ++i) units += UnitsOf(i, decoder, scratch);
  return units;
}

LineMeasure LineSource::Measure(std::size_t first, std::size_t count,
                                const CodePageDecoder& decoder) const {
  LineMeasure measure;
  std::u16string scratch;
  // Printable ASCII is a unit and a cell a byte: its lines' lengths tell both, unread.
  const bool ascii = !typed_ && lines_.PrintableAscii();
  // Adds to `measure` rather than replacing it, so it can run once for each edge.
  auto scan = [&](std::size_t from, std::size_t to) {
    if (ascii) {
      measure.units += lines_.BytesBefore(to) - lines_.BytesBefore(from);
      for (std::size_t i = from; i < to; ++i) {
        measure.widest = std::max(measure.widest, lines_[i].size());
      }
      return;
    }
    for (std::size_t i = from; i < to; ++i) {
      if (typed_) {
        const std::u16string_view line = TypedLine(i);
        measure.units += line.size();
        measure.widest = std::max(measure.widest, WidthOf(line));
      } else {
        const LineMeasure line = MeasureStored(lines_[i], encoding_, decoder, scratch);
        measure.units += line.units;
        measure.widest = std::max(measure.widest, line.widest);
      }
    }
  };
  const std::size_t end = first + count;
  const std::size_t firstWhole = (first + kBlock - 1) / kBlock;
  const std::size_t endWhole = end / kBlock;
  if (!blocks_ || firstWhole >= endWhole) {
    scan(first, end);  // less than two blocks' lines
    return measure;
  }
  // The whole blocks from what was measured of them, the lines on either side one by one.
  scan(first, firstWhole * kBlock);
  scan(endWhole * kBlock, end);
  measure.units += BlockStart(endWhole) - BlockStart(firstWhole);
  measure.widest = std::max<std::size_t>(measure.widest, blocks_->widest.Max(firstWhole, endWhole));
  return measure;
}

// Needs `count` of at least 1. An offset on a separator belongs to the line before it, and one
// past the end gives the last line. Lines of 3, 4 and 5 units with a separator of 1 start at 0, 4
// and 9, so offset 3 is in the first and offset 5 in the second.
std::size_t LineSource::LineAt(std::size_t first, std::size_t count, std::uint64_t offset,
                               std::size_t separator, const CodePageDecoder& decoder) const {
  const std::size_t end = first + count;
  const std::uint64_t base = UnitsBefore(first, decoder) + std::uint64_t{first} * separator;
  // Where a line starts, from `first`, for lines whose start is told without a step.
  auto startOf = [&](std::size_t line, std::uint64_t unitsBefore) {
    return unitsBefore + std::uint64_t{line} * separator - base;
  };
  std::size_t from = first;
  if (typed_) {
    // Every typed line's start is known: the last one at or before the offset.
    std::size_t lo = first, hi = end - 1;
    while (lo < hi) {
      // Rounds up because `lo = mid` must make progress: with lo 4 and hi 5, rounding down would
      // pick 4 forever.
      const std::size_t mid = lo + (hi - lo + 1) / 2;
      if (startOf(mid, UnitsBefore(mid, decoder)) <= offset) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return lo;
  }
  std::uint64_t at = 0;
  if (blocks_ && count > 1) {
    // The last block start inside the lines at or before the offset; from there line by line.
    std::size_t lo = first / kBlock + 1, hi = (end - 1) / kBlock;
    // The search assumes that block `lo` starts at or before the offset, so this is checked first;
    // otherwise the walk begins at `first`, with `at` still 0.
    if (lo <= hi && startOf(lo * kBlock, BlockStart(lo)) <= offset) {
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (startOf(mid * kBlock, BlockStart(mid)) <= offset) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      from = lo * kBlock;
      at = startOf(from, BlockStart(lo));
    }
  }
  std::u16string scratch;
  std::size_t line = from;
  // `at` is the start of `line` and never exceeds the offset. Stopping at the last line means its
  // units are not needed.
  for (; line + 1 < end; ++line) {
    const std::uint64_t next = at + UnitsOf(line, decoder, scratch) + separator;
    if (next > offset) break;
    at = next;
  }
  return line;
}

}  // namespace kc
