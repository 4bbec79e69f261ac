#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"

namespace kc {

// An ordered list of byte strings, each a line without its line end. The lines share one
// buffer: a separate allocation per line would cost more than the captured bytes themselves.
// The buffer may be the very bytes a run collected, taken over with their lines' places.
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

  TStringList() = default;
  TStringList(TStringList&&) noexcept = default;
  TStringList& operator=(TStringList&&) noexcept = default;
  // A copy holds the lines packed, without what the buffer held between them.
  TStringList(const TStringList& other) {
    std::size_t bytes = 0;
    for (const Span& span : other.spans_) bytes += span.length;
    Reserve(other.Count(), bytes);
    for (std::string_view line : other) Add(line);
  }
  TStringList& operator=(const TStringList& other) {
    if (this != &other) *this = TStringList(other);
    return *this;
  }

  void Clear() {
    bytes_.Clear();
    spans_.clear();
    longest_ = 0;
    printable_ = true;
    lineEnd_ = {};
  }
  // Room for `lines` lines of `bytes` bytes in all, so that filling the list copies nothing.
  void Reserve(std::size_t lines, std::size_t bytes) {
    spans_.reserve(lines);
    bytes_.Reserve(bytes);
  }
  void Add(std::string_view line) {
    spans_.push_back({bytes_.Size(), line.size()});
    try {
      bytes_.Append(line.data(), line.size());
    } catch (...) {
      spans_.pop_back();
      throw;
    }
    longest_ = std::max(longest_, line.size());
    printable_ = printable_ && IsPrintableAscii(line);
    lineEnd_ = {};
  }
  // Replaces the lines with `spans` over `bytes`, taking both over without a copy. Every span
  // lies within bytes.Size(); `longest`, `printable` and `lineEnd` are what Longest,
  // PrintableAscii and LineEnd are to say of them (`lineEnd` a literal, or empty).
  void Adopt(ByteBuffer&& bytes, std::vector<Span>&& spans, std::size_t longest, bool printable,
             std::string_view lineEnd = {}) noexcept {
    bytes_ = std::move(bytes);
    spans_ = std::move(spans);
    longest_ = longest;
    printable_ = printable;
    lineEnd_ = lineEnd;
  }

  // What the lines are made of, known without reading them again: the bytes of the longest,
  // and whether every byte is printable ASCII, which any console shows one cell wide in any
  // code page. Whoever shows a large run needs both, and the split learns them for little.
  std::size_t Longest() const { return longest_; }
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
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, spans_.size()); }

 private:
  ByteBuffer bytes_;
  std::vector<Span> spans_;
  std::size_t longest_ = 0;
  bool printable_ = true;
  std::string_view lineEnd_;
};

}  // namespace kc
