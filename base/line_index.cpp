/*
 * Builds the line index one line at a time and counts the bytes before a given line. Push appends
 * to the current block in compact form, and calls Widen first when a gap or an offset no longer
 * fits it. Both forms give the same Offset and Length, so a block widened before a failed push
 * still reads as it did.
 */
#include "base/line_index.h"

#include <limits>
#include <new>

namespace kc {

void LineIndex::Reserve(std::size_t lines) {
  places_.reserve(lines);
  blocks_.reserve(lines / kBlockLines + 1);
}

void LineIndex::Widen(std::size_t block) {
  Wide wide;
  const std::size_t first = block * kBlockLines;
  const std::size_t last = std::min(places_.size(), first + kBlockLines);
  for (std::size_t line = first; line < last; ++line) {
    wide.offset[line - first] = Offset(line);
    wide.length[line - first] = Length(line);
  }
  if (wide_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  wide_.push_back(wide);
  // Set last: until this slot is nonzero, Offset and Length above still read the compact form, and
  // a throw leaves the block compact.
  places_[first] = static_cast<std::uint32_t>(wide_.size());
}

void LineIndex::Push(std::uint64_t offset, std::size_t length) {
  const std::size_t line = places_.size();
  const std::size_t k = line % kBlockLines;
  const std::uint64_t between = line == 0 ? 0 : offset - end_;
  // What lies after the line before: in its block's bits, or its block made wide to hold it.
  if (line > 0 && between > 3 && !IsWide((line - 1) / kBlockLines)) Widen((line - 1) / kBlockLines);
  if (k == 0) {
    blocks_.push_back({offset, bytes_, 0, 0, length});
    try {
      places_.push_back(0);
    } catch (...) {
      blocks_.pop_back();
      throw;
    }
  } else {
    const std::size_t b = line / kBlockLines;
    if (!IsWide(b) && offset - blocks_[b].first > std::numeric_limits<std::uint32_t>::max()) {
      Widen(b);
    }
    Block& block = blocks_[b];
    if (IsWide(b)) {
      places_.push_back(0);
      Wide& wide = wide_[places_[b * kBlockLines] - 1];
      wide.offset[k] = offset;
      wide.length[k] = length;
    } else {
      places_.push_back(static_cast<std::uint32_t>(offset - block.first));
      // Bit k - 1 belongs to the line before: CR LF after it (between = 2) sets only the high bit.
      block.low |= (between & 1) << (k - 1);
      block.high |= ((between >> 1) & 1) << (k - 1);
    }
    block.longest = std::max<std::uint64_t>(block.longest, length);
  }
  // A block's first line settles bit 63 of the block before. This waits until both pushes have
  // succeeded, because bits are only ever ORed in.
  if (k == 0 && line > 0 && !IsWide((line - 1) / kBlockLines)) {
    Block& before = blocks_[(line - 1) / kBlockLines];
    before.low |= (between & 1) << (kBlockLines - 1);
    before.high |= ((between >> 1) & 1) << (kBlockLines - 1);
  }
  end_ = offset + length;
  bytes_ += length;
  longest_ = std::max(longest_, length);
}

std::uint64_t LineIndex::BytesBefore(std::size_t line) const {
  // Count() may be a multiple of kBlockLines, where no block exists to look in.
  if (line == places_.size()) return bytes_;
  const std::size_t b = line / kBlockLines;
  const std::size_t k = line % kBlockLines;
  const Block& block = blocks_[b];
  if (IsWide(b)) {
    const Wide& wide = wide_[places_[b * kBlockLines] - 1];
    std::uint64_t bytes = block.bytesBefore;
    for (std::size_t i = 0; i < k; ++i) bytes += wide.length[i];
    return bytes;
  }
  // What lies between the block's lines before this one, counted from their bits at once.
  const std::uint64_t mask = (std::uint64_t{1} << k) - 1;
  // Three 10-byte lines, each with CR LF: the fourth starts 36 bytes in, high counts 3, so 36 - 6
  // = 30.
  const std::uint64_t between = static_cast<std::uint64_t>(std::popcount(block.low & mask)) +
                                2 * static_cast<std::uint64_t>(std::popcount(block.high & mask));
  return block.bytesBefore + (Offset(line) - block.first) - between;
}

}  // namespace kc
