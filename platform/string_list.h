#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kc {

// An ordered list of byte strings, each a line without its line end. The lines share one
// buffer: a separate allocation per line would cost more than the captured bytes themselves.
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

  void Clear() {
    bytes_.clear();
    spans_.clear();
  }
  // Room for `lines` lines of `bytes` bytes in all, so that filling the list copies nothing.
  void Reserve(std::size_t lines, std::size_t bytes) {
    spans_.reserve(lines);
    bytes_.reserve(bytes);
  }
  void Add(std::string_view line) {
    spans_.push_back({bytes_.size(), line.size()});
    bytes_.append(line);
  }
  std::size_t Count() const { return spans_.size(); }
  bool Empty() const { return spans_.empty(); }
  std::string_view operator[](std::size_t index) const {
    return std::string_view(bytes_).substr(spans_[index].offset, spans_[index].length);
  }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, spans_.size()); }

 private:
  struct Span {
    std::size_t offset;
    std::size_t length;
  };
  std::string bytes_;
  std::vector<Span> spans_;
};

}  // namespace kc
