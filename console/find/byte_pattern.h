#pragma once

// The query as bytes of a run's encoding, and how it is found there: by one byte of it (its
// anchor, the least frequent), then compared around it. Internal to find.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kc::search_detail {

// Within a chunk the search stops every window to look for cancellation and leave a mark.
constexpr std::size_t kWindowBytes = std::size_t{256} << 10;

// One way a character of the query may be written in a run's bytes.
struct Alt {
  std::uint8_t size = 0;
  unsigned char bytes[4] = {};
};

// Finds, between two places of a buffer, the first byte of a set: memchr for one byte; for the
// two cases of a letter (one bit apart) or up to four bytes, blocks of a fixed size without a
// branch inside, which compilers turn into vector code.
class AnchorSet {
 public:
  explicit AnchorSet(const std::vector<unsigned char>& bytes) {
    for (unsigned char b : bytes) table_[b] = 1;
    if (bytes.size() == 1) {
      kind_ = Kind::One;
      a_ = bytes[0];
    } else if (bytes.size() == 2 &&
               std::has_single_bit(static_cast<unsigned>(bytes[0] ^ bytes[1]))) {
      kind_ = Kind::Masked;
      mask_ = static_cast<unsigned char>(bytes[0] ^ bytes[1]);
      a_ = static_cast<unsigned char>(bytes[0] | mask_);
    } else if (bytes.size() <= 4) {
      kind_ = Kind::Few;
      a_ = bytes[0];
      b_ = bytes[1];
      c_ = bytes[std::min<std::size_t>(2, bytes.size() - 1)];
      d_ = bytes[bytes.size() - 1];
    } else {
      kind_ = Kind::Table;
    }
  }

  std::size_t Find(const unsigned char* s, std::size_t from, std::size_t to) const {
    if (from >= to) return to;
    switch (kind_) {
      case Kind::One: {
        const void* hit = std::memchr(s + from, a_, to - from);
        return hit != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - s)
                              : to;
      }
      case Kind::Masked: {
        const unsigned char m = mask_, v = a_;
        return Blocks(s, from, to,
                      [m, v](unsigned char x) { return static_cast<unsigned char>((x | m) == v); });
      }
      case Kind::Few: {
        const unsigned char a = a_, b = b_, c = c_, d = d_;
        return Blocks(s, from, to, [a, b, c, d](unsigned char x) {
          return static_cast<unsigned char>((x == a) | (x == b) | (x == c) | (x == d));
        });
      }
      case Kind::Table:
        break;
    }
    for (std::size_t i = from; i < to; ++i) {
      if (table_[s[i]] != 0) return i;
    }
    return to;
  }

 private:
  enum class Kind : std::uint8_t { One, Masked, Few, Table };

  template <class Test>
  static std::size_t Blocks(const unsigned char* s, std::size_t from, std::size_t to, Test test) {
    constexpr std::size_t kBlock = 32;
    std::size_t i = from;
    for (; i + kBlock <= to; i += kBlock) {
      unsigned char any = 0;
      for (std::size_t j = 0; j < kBlock; ++j) any |= test(s[i + j]);
      if (any != 0) break;
    }
    for (; i < to; ++i) {
      if (test(s[i]) != 0) return i;
    }
    return to;
  }

  Kind kind_ = Kind::Table;
  unsigned char a_ = 0, b_ = 0, c_ = 0, d_ = 0, mask_ = 0;
  std::array<unsigned char, 256> table_{};
};

// How the query is looked for in one run's bytes: found by one byte of it (its anchor), the
// least frequent, then compared around it.
class BytePattern {
 public:
  // Every character one byte, or compared byte by byte: a byte matches position i when its
  // class (`canon`) is pattern[i].
  BytePattern(const std::array<unsigned char, 256>& canon, std::vector<unsigned char> pattern)
      : canon_(canon), pattern_(std::move(pattern)), anchor_(ClassAnchor()) {
    window_ = kWindowBytes;
  }
  // Characters that may each be written in several ways, of different lengths (UTF-8 in either
  // case).
  explicit BytePattern(std::vector<std::vector<Alt>> elements)
      : elements_(std::move(elements)), anchor_(AltAnchor()) {
    window_ = kWindowBytes + (maxOffset_ - minOffset_);
  }

  // Where the anchor byte lies from a match's start.
  std::size_t MinOffset() const { return minOffset_; }
  std::size_t MaxOffset() const { return maxOffset_; }
  std::size_t Window() const { return window_; }
  std::size_t FindAnchor(const unsigned char* s, std::size_t from, std::size_t to) const {
    return anchor_.Find(s, from, to);
  }

  // Whether a match lies around the anchor byte at `h`, within [lo, hi): its start and end.
  bool MatchAt(const unsigned char* s, std::size_t lo, std::size_t hi, std::size_t h,
               std::size_t& start, std::size_t& end) const {
    if (elements_.empty()) {
      if (h < lo + minOffset_) return false;
      const std::size_t p = h - minOffset_;
      if (hi - p < pattern_.size()) return false;
      for (std::size_t i = 0; i < pattern_.size(); ++i) {
        if (canon_[s[p + i]] != pattern_[i]) return false;
      }
      start = p;
      end = p + pattern_.size();
      return true;
    }
    if (h < lo + anchorByte_) return false;
    const std::size_t at = h - anchorByte_;
    std::size_t e = at;
    if (!Forward(elements_[anchorElement_], s, hi, e)) return false;
    for (std::size_t i = anchorElement_ + 1; i < elements_.size(); ++i) {
      if (!Forward(elements_[i], s, hi, e)) return false;
    }
    std::size_t p = at;
    for (std::size_t i = anchorElement_; i-- > 0;) {
      if (!Backward(elements_[i], s, lo, p)) return false;
    }
    start = p;
    end = e;
    return true;
  }

 private:
  static bool Forward(const std::vector<Alt>& alts, const unsigned char* s, std::size_t hi,
                      std::size_t& at) {
    for (const Alt& a : alts) {
      if (hi - at >= a.size && std::memcmp(s + at, a.bytes, a.size) == 0) {
        at += a.size;
        return true;
      }
    }
    return false;
  }
  static bool Backward(const std::vector<Alt>& alts, const unsigned char* s, std::size_t lo,
                       std::size_t& at) {
    for (const Alt& a : alts) {
      if (at - lo >= a.size && std::memcmp(s + at - a.size, a.bytes, a.size) == 0) {
        at -= a.size;
        return true;
      }
    }
    return false;
  }

  // The anchor: the byte (or the class of bytes) of the pattern least often seen.
  AnchorSet ClassAnchor();
  AnchorSet AltAnchor();

  std::array<unsigned char, 256> canon_{};
  std::vector<unsigned char> pattern_;
  std::vector<std::vector<Alt>> elements_;
  std::size_t anchorElement_ = 0;
  std::size_t anchorByte_ = 0;
  std::size_t minOffset_ = 0;
  std::size_t maxOffset_ = 0;
  std::size_t window_ = kWindowBytes;
  AnchorSet anchor_;
};

}  // namespace kc::search_detail
