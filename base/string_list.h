#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "base/line_index.h"

namespace kc {

// An ordered list of byte strings, each a line without its line end. The lines share one
// buffer: a separate allocation per line would cost more than the captured bytes themselves.
// The buffer may be the very bytes a run collected, taken over with their lines' places.
// Lines lie in the buffer in their order, each after the one before (a search runs over the
// buffer across lines and finds a line by its place).
class TStringList {
 public:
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

  // The lines are summed per block of kBlockLines, so that the bytes before any line, and the
  // longest line of a stretch of whole blocks, are found in a few steps rather than a pass.
  static constexpr std::size_t kBlockLines = LineIndex::kBlockLines;

  TStringList() = default;
  TStringList(TStringList&&) noexcept = default;
  TStringList& operator=(TStringList&&) noexcept = default;
  // A copy holds the lines packed, without what the buffer held between them.
  TStringList(const TStringList& other) {
    Reserve(other.Count(), static_cast<std::size_t>(other.index_.Bytes()));
    for (std::string_view line : other) Add(line);
  }
  TStringList& operator=(const TStringList& other) {
    if (this != &other) *this = TStringList(other);
    return *this;
  }

  void Clear() {
    bytes_.Clear();
    borrowed_ = nullptr;
    owner_.reset();
    index_.Clear();
    printable_ = true;
    lineEnd_ = {};
  }
  // Room for `lines` lines of `bytes` bytes in all, so that filling the list copies nothing.
  void Reserve(std::size_t lines, std::size_t bytes) {
    index_.Reserve(lines);
    bytes_.Reserve(bytes);
  }
  // Not for a borrowing list (Borrow), which is read only.
  void Add(std::string_view line) {
    const std::size_t offset = bytes_.Size();
    bytes_.Append(line.data(), line.size());
    // Should the index fail, the bytes appended stay behind, but no line refers to them.
    index_.Push(offset, line.size());
    printable_ = printable_ && IsPrintableAscii(line);
    lineEnd_ = {};
  }
  // Replaces the lines with those `index` places in `bytes`, taking both over without a copy.
  // Every line lies within bytes.Size(); `printable` and `lineEnd` are what PrintableAscii and
  // LineEnd are to say of them (`lineEnd` a literal, or empty).
  void Adopt(ByteBuffer&& bytes, LineIndex&& index, bool printable,
             std::string_view lineEnd = {}) noexcept {
    bytes_ = std::move(bytes);
    index_ = std::move(index);
    printable_ = printable;
    lineEnd_ = lineEnd;
    borrowed_ = nullptr;
    owner_.reset();
  }

  // Lines `index` places in `data`, bytes that `owner` keeps and that never change while it
  // does: the list reads them where they are, without a copy, and holds `owner`. Read only.
  static TStringList Borrow(std::shared_ptr<const void> owner, const char* data, LineIndex&& index,
                            bool printable) noexcept {
    TStringList list;
    list.index_ = std::move(index);
    list.printable_ = printable;
    list.borrowed_ = data;
    list.owner_ = std::move(owner);
    return list;
  }

  // What the lines are made of, known without reading them again: the bytes of the longest,
  // and whether every byte is printable ASCII, which any console shows one cell wide in any
  // code page. Whoever shows a large run needs both, and the split learns them for little.
  std::size_t Longest() const { return index_.Longest(); }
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
  std::size_t Count() const { return index_.Count(); }
  bool Empty() const { return index_.Empty(); }
  std::string_view operator[](std::size_t index) const {
    const char* data = borrowed_ != nullptr ? borrowed_ : bytes_.Data();
    return std::string_view(data + index_.Offset(index), index_.Length(index));
  }
  // Bytes of the lines before `line` (at most Count()), line ends not counted, in fewer than
  // kBlockLines steps.
  std::uint64_t BytesBefore(std::size_t line) const { return index_.BytesBefore(line); }
  std::size_t BlockCount() const { return index_.BlockCount(); }
  // Bytes of the longest line of block `block` (lines [block * kBlockLines, ...)).
  std::size_t BlockLongest(std::size_t block) const { return index_.BlockLongest(block); }
  // What the list holds in memory beside its bytes.
  std::size_t IndexBytes() const { return index_.MemoryBytes(); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, index_.Count()); }

 private:
  ByteBuffer bytes_;
  LineIndex index_;
  bool printable_ = true;
  std::string_view lineEnd_;
  const char* borrowed_ = nullptr;  // where a borrowing list's bytes are; null: in bytes_
  std::shared_ptr<const void> owner_;
};

}  // namespace kc
