#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"

namespace kc {

// An ordered list of byte strings, each a line without its line end. The lines share one
// buffer: a separate allocation per line would cost more than the captured bytes themselves.
// The buffer may be the very bytes a run collected, taken over with their lines' places.
// Lines lie in the buffer in their order, each after the one before (a search runs over the
// buffer across lines and finds a line by its place).
class TStringList {
 public:
  // Where a line lies in the buffer.
  struct Span {
    std::size_t offset;
    std::size_t length;
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class TStringList;
    const_iterator(const TStringList* list, std::size_t index) : list_(list), index_(index) {}
    const TStringList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  // The lines summed per block of kBlockLines, so that the bytes before any line, and the
  // longest line of a stretch of whole blocks, are found in a few steps rather than a pass.
  static constexpr std::size_t kBlockLines = 64;
  struct Block {
    std::uint64_t bytesBefore = 0;  // of the lines before the block, line ends not counted
    std::size_t longest = 0;        // bytes of the block's longest line
  };

  // What is learnt of lines as they are counted one after another: kept by Add, and by a split
  // that finds the lines itself, which hands it over with them.
  class Tally {
   public:
    void Reserve(std::size_t lines) { blocks_.reserve(lines / kBlockLines + 1); }
    // Counts the next line; throws std::bad_alloc, having counted nothing, when memory runs out.
    void Count(std::size_t length) {
      if (lines_ % kBlockLines == 0) blocks_.push_back({bytes_, 0});
      blocks_.back().longest = std::max(blocks_.back().longest, length);
      longest_ = std::max(longest_, length);
      bytes_ += length;
      ++lines_;
    }

   private:
    friend class TStringList;
    std::vector<Block> blocks_;
    std::size_t lines_ = 0;
    std::uint64_t bytes_ = 0;
    std::size_t longest_ = 0;
  };

  TStringList() = default;
  TStringList(TStringList&&) noexcept = default;
  TStringList& operator=(TStringList&&) noexcept = default;
  // A copy holds the lines packed, without what the buffer held between them.
  TStringList(const TStringList& other) {
    Reserve(other.Count(), static_cast<std::size_t>(other.tally_.bytes_));
    for (std::string_view line : other) Add(line);
  }
  TStringList& operator=(const TStringList& other) {
    if (this != &other) *this = TStringList(other);
    return *this;
  }

  void Clear() {
    bytes_.Clear();
    spans_.clear();
    tally_ = Tally();
    printable_ = true;
    lineEnd_ = {};
  }
  // Room for `lines` lines of `bytes` bytes in all, so that filling the list copies nothing.
  void Reserve(std::size_t lines, std::size_t bytes) {
    spans_.reserve(lines);
    tally_.Reserve(lines);
    bytes_.Reserve(bytes);
  }
  void Add(std::string_view line) {
    spans_.push_back({bytes_.Size(), line.size()});
    try {
      bytes_.Append(line.data(), line.size());
      tally_.Count(line.size());
    } catch (...) {
      // Bytes appended before the tally failed stay behind, but no span refers to them.
      spans_.pop_back();
      throw;
    }
    printable_ = printable_ && IsPrintableAscii(line);
    lineEnd_ = {};
  }
  // Replaces the lines with `spans` over `bytes`, taking both over without a copy. Every span
  // lies within bytes.Size(); `tally` has counted the spans' lengths in order, and `printable`
  // and `lineEnd` are what PrintableAscii and LineEnd are to say of them (`lineEnd` a literal,
  // or empty).
  void Adopt(ByteBuffer&& bytes, std::vector<Span>&& spans, Tally&& tally, bool printable,
             std::string_view lineEnd = {}) noexcept {
    bytes_ = std::move(bytes);
    spans_ = std::move(spans);
    tally_ = std::move(tally);
    printable_ = printable;
    lineEnd_ = lineEnd;
  }
  // The same, the tally made here by a pass over the spans; `longest` is what Longest is to
  // say. Throws std::bad_alloc, leaving the list as it was, when memory runs out.
  void Adopt(ByteBuffer&& bytes, std::vector<Span>&& spans, std::size_t longest, bool printable) {
    Tally tally;
    tally.Reserve(spans.size());
    for (const Span& span : spans) tally.Count(span.length);
    tally.longest_ = std::max(tally.longest_, longest);
    Adopt(std::move(bytes), std::move(spans), std::move(tally), printable);
  }

  // What the lines are made of, known without reading them again: the bytes of the longest,
  // and whether every byte is printable ASCII, which any console shows one cell wide in any
  // code page. Whoever shows a large run needs both, and the split learns them for little.
  std::size_t Longest() const { return tally_.longest_; }
  bool PrintableAscii() const { return printable_; }
  static bool IsPrintableAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80;
    });
  }
  // What lies in the buffer between each line and the next, where that is one line end for all
  // ("\n" or "\r\n": a run's bytes split in place, with line ends all alike): lines first..last
  // are then the bytes from the first's start to the last's end, as they are. Empty where it is
  // not so or not known.
  std::string_view LineEnd() const { return lineEnd_; }
  std::size_t Count() const { return spans_.size(); }
  bool Empty() const { return spans_.empty(); }
  std::string_view operator[](std::size_t index) const {
    return bytes_.View().substr(spans_[index].offset, spans_[index].length);
  }
  // Bytes of the lines before `line` (at most Count()), line ends not counted, in fewer than
  // kBlockLines steps.
  std::uint64_t BytesBefore(std::size_t line) const {
    const std::size_t block = line / kBlockLines;
    if (block == tally_.blocks_.size()) return tally_.bytes_;
    std::uint64_t bytes = tally_.blocks_[block].bytesBefore;
    for (std::size_t i = block * kBlockLines; i < line; ++i) bytes += spans_[i].length;
    return bytes;
  }
  std::size_t BlockCount() const { return tally_.blocks_.size(); }
  // Bytes of the longest line of block `block` (lines [block * kBlockLines, ...)).
  std::size_t BlockLongest(std::size_t block) const { return tally_.blocks_[block].longest; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, spans_.size()); }

 private:
  ByteBuffer bytes_;
  std::vector<Span> spans_;
  Tally tally_;
  bool printable_ = true;
  std::string_view lineEnd_;
};

}  // namespace kc
