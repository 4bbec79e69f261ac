#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kc {

// Where each line of some bytes lies, kept in about 4.6 bytes a line rather than a 64-bit offset
// and length each: a run of 60 M short lines would otherwise spend more on its index than on
// its bytes. Lines lie in order, each at or after the end of the one before.
//
// Per block of kBlockLines lines: the first line's offset in 64 bits, the bytes of the lines
// before the block, its longest line and, in 2 bits a line, what lies between each line and the
// next (0 where lines are packed, 1 or 2 for CR, LF or CR LF). Per line: its offset from the
// block's first line in 32 bits; its length is where the next line starts, less what lies
// between. A block whose lines are farther apart than that tells (a line of 4 GiB or more, or
// more than 3 bytes between two lines) keeps its lines' places whole in a table of its own.
class LineIndex {
 public:
  static constexpr std::size_t kBlockLines = 64;

  LineIndex() = default;
  // What is moved from is left with no lines, its tallies too.
  LineIndex(LineIndex&& other) noexcept { *this = std::move(other); }
  LineIndex& operator=(LineIndex&& other) noexcept {
    places_ = std::move(other.places_);
    blocks_ = std::move(other.blocks_);
    wide_ = std::move(other.wide_);
    end_ = std::exchange(other.end_, 0);
    bytes_ = std::exchange(other.bytes_, 0);
    longest_ = std::exchange(other.longest_, 0);
    other.places_.clear();
    other.blocks_.clear();
    other.wide_.clear();
    return *this;
  }
  LineIndex(const LineIndex&) = default;
  LineIndex& operator=(const LineIndex&) = default;

  // Room for `lines` lines, so that pushing them moves nothing.
  void Reserve(std::size_t lines);
  // Adds a line of `length` bytes at `offset`, which is at or after the end of the line before.
  // Throws std::bad_alloc, leaving the lines as they were, when memory runs out.
  void Push(std::uint64_t offset, std::size_t length);
  void Clear() { *this = LineIndex(); }

  std::size_t Count() const { return places_.size(); }
  bool Empty() const { return places_.empty(); }
  std::uint64_t Offset(std::size_t line) const {
    const Block& block = blocks_[line / kBlockLines];
    const std::uint32_t first = places_[line - line % kBlockLines];
    if (first != 0) return wide_[first - 1].offset[line % kBlockLines];
    return block.first + places_[line];
  }
  std::size_t Length(std::size_t line) const {
    const std::size_t k = line % kBlockLines;
    const Block& block = blocks_[line / kBlockLines];
    const std::uint32_t first = places_[line - k];
    if (first != 0) return wide_[first - 1].length[k];
    const std::uint64_t offset = block.first + places_[line];
    if (line + 1 == places_.size()) return static_cast<std::size_t>(end_ - offset);
    const std::uint64_t next =
        k + 1 < kBlockLines ? block.first + places_[line + 1] : Offset(line + 1);
    return static_cast<std::size_t>(next - offset - Between(block, k));
  }
  // Bytes of the lines before `line` (at most Count()), in a few steps.
  std::uint64_t BytesBefore(std::size_t line) const;
  std::uint64_t Bytes() const { return bytes_; }
  std::size_t Longest() const { return longest_; }
  std::size_t BlockCount() const { return blocks_.size(); }
  // Bytes of the longest line of block `block` (lines [block * kBlockLines, ...)).
  std::size_t BlockLongest(std::size_t block) const {
    return static_cast<std::size_t>(blocks_[block].longest);
  }
  // What the index itself holds in memory.
  std::size_t MemoryBytes() const {
    return places_.capacity() * sizeof(std::uint32_t) + blocks_.capacity() * sizeof(Block) +
           wide_.capacity() * sizeof(Wide);
  }

 private:
  struct Block {
    std::uint64_t first = 0;        // offset of the block's first line
    std::uint64_t bytesBefore = 0;  // of the lines before the block, what lies between not counted
    std::uint64_t low = 0;          // bit k: the low bit of what lies after line k
    std::uint64_t high = 0;         // bit k: its high bit
    std::uint64_t longest = 0;
  };
  // A block's lines' places, whole.
  struct Wide {
    std::array<std::uint64_t, kBlockLines> offset{};
    std::array<std::uint64_t, kBlockLines> length{};
  };

  static std::uint64_t Between(const Block& block, std::size_t k) {
    return ((block.low >> k) & 1) | (((block.high >> k) & 1) << 1);
  }
  bool IsWide(std::size_t block) const { return places_[block * kBlockLines] != 0; }
  // Moves the block's lines so far into a table of its own.
  void Widen(std::size_t block);

  // Per line its offset from its block's first; the first line's own slot, 0 otherwise, is
  // 1 + the index in wide_ of its block's table where it has one.
  std::vector<std::uint32_t> places_;
  std::vector<Block> blocks_;
  std::vector<Wide> wide_;
  std::uint64_t end_ = 0;  // of the last line
  std::uint64_t bytes_ = 0;
  std::size_t longest_ = 0;
};

}  // namespace kc
