#include "console/find/text_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/case_fold.h"
#include "base/text_decode.h"
#include "base/utf16.h"

namespace kc {
namespace search_detail {
namespace {

// Stored lines are searched in chunks of about this many bytes, one chunk a task; within a
// chunk the search stops every window to look for cancellation and leave a mark.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kWindowBytes = std::size_t{256} << 10;
// Edited lines: UTF-16 units a chunk.
constexpr std::size_t kChunkUnits = std::size_t{256} << 10;

// How often each byte turns up in what commands print, roughly: lower-case letters by their
// order in English, digits and punctuation as logs and listings have them. Only the order
// matters: a query is looked for by its least frequent byte.
constexpr std::array<std::uint8_t, 256> MakeFrequencies() {
  std::array<std::uint8_t, 256> f{};
  for (int b = 0; b < 0x20; ++b) f[b] = 1;
  f['\t'] = 100;
  for (int b = 0x20; b < 0x7F; ++b) f[b] = 30;
  f[0x7F] = 1;
  for (int b = 0x80; b < 0xC0; ++b) f[b] = 70;  // continuation bytes of UTF-8
  for (int b = 0xC0; b < 0xF5; ++b) f[b] = 30;
  f[0xC0] = f[0xC1] = 1;
  f[0xC2] = f[0xC3] = 60;                        // Latin-1's letters and signs
  for (int b = 0xCE; b <= 0xD1; ++b) f[b] = 50;  // Greek and Cyrillic
  f[0xE2] = 50;                                  // dashes, quotes, boxes
  for (int b = 0xF5; b < 0x100; ++b) f[b] = 1;   // never in UTF-8
  constexpr std::string_view kLower = "etaonisrhldcumfpgywbvkxjqz";
  for (std::size_t i = 0; i < kLower.size(); ++i) {
    f[static_cast<unsigned char>(kLower[i])] = static_cast<std::uint8_t>(230 - 8 * i);
  }
  constexpr std::string_view kUpper = "EASTIRNOCLDMPUFHGBWVYKXQJZ";
  for (std::size_t i = 0; i < kUpper.size(); ++i) {
    f[static_cast<unsigned char>(kUpper[i])] = static_cast<std::uint8_t>(95 - 3 * i);
  }
  constexpr std::string_view kDigits = "0123456789";
  for (std::size_t i = 0; i < kDigits.size(); ++i) {
    f[static_cast<unsigned char>(kDigits[i])] = static_cast<std::uint8_t>(175 - 5 * i);
  }
  f[' '] = 255;
  f['.'] = 150;
  f[':'] = f['-'] = 120;
  f[','] = f['/'] = 100;
  f['_'] = f['='] = 80;
  f['('] = f[')'] = f['"'] = f['['] = f[']'] = 60;
  f['\''] = f[';'] = f['{'] = f['}'] = f['<'] = f['>'] = f['*'] = 40;
  f['^'] = f['~'] = f['`'] = 10;
  return f;
}

constexpr std::array<std::uint8_t, 256> kFrequency = MakeFrequencies();

// One way a character of the query may be written in a run's bytes.
struct Alt {
  std::uint8_t size = 0;
  unsigned char bytes[4] = {};
};

Alt Utf8Of(char32_t code) {
  Alt a;
  if (code < 0x80) {
    a.bytes[a.size++] = static_cast<unsigned char>(code);
  } else if (code < 0x800) {
    a.bytes[a.size++] = static_cast<unsigned char>(0xC0 | (code >> 6));
    a.bytes[a.size++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    a.bytes[a.size++] = static_cast<unsigned char>(0xE0 | (code >> 12));
    a.bytes[a.size++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    a.bytes[a.size++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  } else {
    a.bytes[a.size++] = static_cast<unsigned char>(0xF0 | (code >> 18));
    a.bytes[a.size++] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
    a.bytes[a.size++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    a.bytes[a.size++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  }
  return a;
}

std::vector<char32_t> CodePoints(std::u16string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    auto [code, units] = CodePointAt(text, i);
    out.push_back(code);
    i += units;
  }
  return out;
}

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

std::uint32_t Score(const std::vector<unsigned char>& bytes) {
  std::uint32_t score = 0;
  for (unsigned char b : bytes) score += kFrequency[b];
  return score;
}

}  // namespace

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

  AnchorSet ClassAnchor() {
    std::array<std::uint32_t, 256> classScore{};  // of each class: its bytes' frequencies
    for (int b = 0; b < 256; ++b) classScore[canon_[b]] += kFrequency[b];
    std::uint32_t bestScore = ~0u;
    for (std::size_t k = 0; k < pattern_.size(); ++k) {
      if (classScore[pattern_[k]] < bestScore) {
        bestScore = classScore[pattern_[k]];
        minOffset_ = maxOffset_ = k;
      }
    }
    std::vector<unsigned char> members;
    for (int b = 0; b < 256; ++b) {
      if (!pattern_.empty() && canon_[b] == pattern_[minOffset_]) {
        members.push_back(static_cast<unsigned char>(b));
      }
    }
    return AnchorSet(members);
  }

  AnchorSet AltAnchor() {
    std::vector<unsigned char> best;
    std::uint32_t bestScore = ~0u;
    std::size_t shortest = 0, longest = 0;  // of the elements before the one looked at
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      std::size_t minSize = 4, maxSize = 0;
      for (const Alt& a : elements_[i]) {
        minSize = std::min<std::size_t>(minSize, a.size);
        maxSize = std::max<std::size_t>(maxSize, a.size);
      }
      for (std::size_t j = 0; j < minSize; ++j) {
        std::vector<unsigned char> bytes;
        for (const Alt& a : elements_[i]) {
          if (std::find(bytes.begin(), bytes.end(), a.bytes[j]) == bytes.end()) {
            bytes.push_back(a.bytes[j]);
          }
        }
        if (std::uint32_t score = Score(bytes); score < bestScore) {
          bestScore = score;
          best = std::move(bytes);
          anchorElement_ = i;
          anchorByte_ = j;
          minOffset_ = shortest + j;
          maxOffset_ = longest + j;
        }
      }
      shortest += minSize;
      longest += maxSize;
    }
    return AnchorSet(best);
  }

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

namespace {

std::array<unsigned char, 256> Identity() {
  std::array<unsigned char, 256> canon{};
  for (int b = 0; b < 256; ++b) canon[b] = static_cast<unsigned char>(b);
  return canon;
}

// The query in a UTF-8 run; nothing if UTF-8 cannot hold it. `asciiOnly`: the run is
// printable ASCII, so only ASCII ways of writing a letter can occur.
std::optional<BytePattern> Utf8Pattern(const std::vector<char32_t>& query, bool matchCase,
                                       bool asciiOnly) {
  if (matchCase) {
    std::vector<unsigned char> bytes;
    for (char32_t code : query) {
      if (IsSurrogate(code)) return std::nullopt;
      Alt a = Utf8Of(code);
      bytes.insert(bytes.end(), a.bytes, a.bytes + a.size);
    }
    return BytePattern(Identity(), std::move(bytes));
  }
  std::vector<std::vector<Alt>> elements;
  bool single = true;
  for (char32_t code : query) {
    char32_t variants[kMaxCaseVariants];
    std::vector<Alt> alts;
    for (std::size_t i = 0, n = CaseVariants(code, variants); i < n; ++i) {
      if (IsSurrogate(variants[i]) || (asciiOnly && variants[i] >= 0x80)) continue;
      alts.push_back(Utf8Of(variants[i]));
      single = single && alts.back().size == 1;
    }
    if (alts.empty()) return std::nullopt;
    elements.push_back(std::move(alts));
  }
  if (!single) return BytePattern(std::move(elements));
  // Only ASCII: classes of bytes, a letter's two cases one class.
  std::array<unsigned char, 256> canon = Identity();
  std::vector<unsigned char> pattern;
  for (const std::vector<Alt>& alts : elements) {
    unsigned char least = 0xFF;
    for (const Alt& a : alts) least = std::min(least, a.bytes[0]);
    for (const Alt& a : alts) canon[a.bytes[0]] = least;
    pattern.push_back(least);
  }
  return BytePattern(canon, std::move(pattern));
}

// What each byte of a code page reads as, one byte at a time.
struct CodePageTable {
  std::array<char32_t, 256> code{};  // beyond U+10FFFF: not one character
  std::array<std::uint8_t, 256> units{};
};

CodePageTable MakeCodePageTable(const CodePageDecoder& decoder) {
  CodePageTable table;
  std::u16string out;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    decoder.Decode(std::string_view(&byte, 1), out);
    table.units[b] = static_cast<std::uint8_t>(std::min<std::size_t>(out.size(), 255));
    table.code[b] = 0x110000 + static_cast<char32_t>(b);
    if (!out.empty()) {
      auto [code, units] = CodePointAt(out, 0);
      if (units == out.size()) table.code[b] = code;
    }
  }
  return table;
}

// The query in a code-page run: each character the bytes that read as it (in either case);
// nothing if one has none.
std::optional<BytePattern> CodePagePattern(const std::vector<char32_t>& query, bool matchCase,
                                           const CodePageTable& table) {
  std::array<char32_t, 256> key{};
  for (int b = 0; b < 256; ++b) {
    key[b] = matchCase || table.code[b] > 0x10FFFF ? table.code[b] : SimpleFold(table.code[b]);
  }
  std::array<unsigned char, 256> canon{};
  for (int b = 0; b < 256; ++b) {
    int first = 0;
    while (key[first] != key[b]) ++first;
    canon[b] = static_cast<unsigned char>(first);
  }
  std::vector<unsigned char> pattern;
  for (char32_t code : query) {
    const char32_t wanted = matchCase ? code : SimpleFold(code);
    const auto* found = std::find(key.begin(), key.end(), wanted);
    if (found == key.end()) return std::nullopt;
    pattern.push_back(canon[static_cast<std::size_t>(found - key.begin())]);
  }
  return BytePattern(canon, std::move(pattern));
}

}  // namespace

// How a run's bytes count in UTF-16 units of its decoded text.
enum class Units : std::uint8_t { Bytes, Utf8, CodePage };

namespace {

// A place in a line in bytes and in UTF-16 units, at the start of a character.
struct UnitCursor {
  std::size_t byte = 0;
  std::size_t unit = 0;
};

// The next character of `line` at `at`, as the view decodes it: its bytes and units.
std::pair<std::size_t, std::size_t> Step(Units units, const std::array<std::uint8_t, 256>& table,
                                         std::string_view line, std::size_t at) {
  const auto lead = static_cast<unsigned char>(line[at]);
  if (units == Units::CodePage) return {1, table[lead]};
  if (lead < 0x80 || units == Units::Bytes) return {1, 1};
  const std::size_t length = Utf8SequenceLength(line.substr(at));
  if (length == 0) return {1, 1};  // shown as U+FFFD
  return {length, length == 4 ? 2 : 1};
}

// Moves `at` on by whole characters up to byte `target`: onto it, or onto the start of the
// character it lies in.
void ToByte(Units units, const std::array<std::uint8_t, 256>& table, std::string_view line,
            UnitCursor& at, std::size_t target) {
  target = std::min(target, line.size());
  if (units == Units::Bytes) {
    at.unit += target - at.byte;
    at.byte = target;
    return;
  }
  while (at.byte < target) {
    auto [bytes, count] = Step(units, table, line, at.byte);
    if (at.byte + bytes > target) return;
    at.byte += bytes;
    at.unit += count;
  }
}

// The query in edited lines, which are UTF-16.
class TextPattern {
 public:
  TextPattern(std::u16string_view query, bool matchCase) : query_(query), matchCase_(matchCase) {
    for (char32_t code : CodePoints(query)) folded_.push_back(SimpleFold(code));
  }

  // The first match in `line` that starts at or after `from`.
  bool Find(std::u16string_view line, std::size_t from, std::size_t& at,
            std::size_t& length) const {
    if (query_.empty()) return false;
    if (matchCase_) {
      at = line.find(query_, from);
      length = query_.size();
      return at != std::u16string_view::npos;
    }
    for (std::size_t i = from; i < line.size();) {
      auto [code, units] = CodePointAt(line, i);
      if (SimpleFold(code) == folded_[0]) {
        std::size_t j = i + units;
        std::size_t k = 1;
        for (; k < folded_.size() && j < line.size(); ++k) {
          auto [next, n] = CodePointAt(line, j);
          if (SimpleFold(next) != folded_[k]) break;
          j += n;
        }
        if (k == folded_.size()) {
          at = i;
          length = j - i;
          return true;
        }
      }
      i += units;
    }
    return false;
  }

 private:
  std::u16string query_;
  bool matchCase_;
  std::vector<char32_t> folded_;
};

}  // namespace

// One of the snapshot's spans, with how its bytes are searched.
struct Piece {
  std::size_t firstLine = 0;
  std::size_t count = 0;
  const TStringList* lines = nullptr;  // null: an edited line, `text`
  std::size_t first = 0;
  std::u16string_view text;
  const BytePattern* pattern = nullptr;  // null: its encoding cannot hold the query
  Units units = Units::Bytes;
};

// A task of the search: stored lines [first, last) of one piece, or edited pieces.
struct Chunk {
  std::size_t piece = 0;
  std::size_t pieceEnd = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t firstLine = 0;
  std::uint64_t size = 0;
};

struct Mark {
  std::size_t line = 0;
  std::size_t byte = 0;  // where the search picks up in the line: bytes, and UTF-16 units
  std::size_t unit = 0;
  std::uint64_t before = 0;  // matches before it
  std::size_t chunk = 0;
};

struct Plan {
  std::shared_ptr<const TextModel::Snapshot> snapshot;
  std::vector<Piece> pieces;
  std::vector<Chunk> chunks;
  std::uint64_t size = 0;
  std::optional<BytePattern> utf8Ascii, utf8, codePage;
  std::array<std::uint8_t, 256> codePageUnits{};
  std::optional<TextPattern> text;  // null: the query is empty

  // The piece that holds `line`, or pieces.size().
  std::size_t PieceOf(std::size_t line) const {
    auto after = std::upper_bound(pieces.begin(), pieces.end(), line,
                                  [](std::size_t l, const Piece& p) { return l < p.firstLine; });
    if (after == pieces.begin()) return pieces.size();
    const std::size_t index = static_cast<std::size_t>(after - pieces.begin()) - 1;
    return line < pieces[index].firstLine + pieces[index].count ? index : pieces.size();
  }
};

namespace {

// A search of stored lines [first, last) of one list, over the buffer they lie in: the anchor
// byte is looked for across line ends, and only a match is placed in its line. Lines lie in
// their buffer in order, so a line is found from the one before by a galloping search.
class StoredScan {
 public:
  StoredScan(const BytePattern& pattern, const TStringList& lines, std::size_t first,
             std::size_t last)
      : pattern_(pattern), lines_(lines), first_(first), last_(last), cursor_(first) {
    if (first < last) {
      base_ = reinterpret_cast<const unsigned char*>(lines[first].data());
      std::string_view end = lines[last - 1];
      size_ = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(end.data()) - base_) +
              end.size();
    }
  }

  std::size_t Begin(std::size_t line) const {
    return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(lines_[line].data()) -
                                    base_);
  }

  // The line that holds offset `at`: the last that starts at or before it.
  std::size_t LineAt(std::size_t at) {
    std::size_t lo = first_, hi = last_;  // Begin(lo) <= at; hi: past, or starts after it
    if (Begin(cursor_) <= at) {
      lo = cursor_;
      for (std::size_t step = 1; lo + step < last_; step *= 2) {
        if (Begin(lo + step) > at) {
          hi = lo + step;
          break;
        }
        lo += step;
      }
    } else {
      hi = cursor_;
    }
    while (hi - lo > 1) {
      const std::size_t mid = lo + (hi - lo) / 2;
      (Begin(mid) <= at ? lo : hi) = mid;
    }
    return cursor_ = lo;
  }

  // Each match that starts at or after offset `from`, in order: found(line, start, end), bytes
  // into the line; and, every window, window(offset) with where the search goes on from (no
  // match starts between the last one and it). Either returning false ends the search.
  template <class Found, class Window>
  void Run(std::size_t from, Found&& found, Window&& window) {
    const std::size_t n = size_;
    const std::size_t minOff = pattern_.MinOffset();
    const std::size_t maxOff = pattern_.MaxOffset();
    std::size_t r = from;  // no match starts before it
    while (r < n) {
      std::size_t h = r + minOff;
      const std::size_t end = std::min(n, h + pattern_.Window());
      while (h < end) {
        h = pattern_.FindAnchor(base_, h, end);
        if (h >= end) break;
        std::size_t p = 0, e = 0;
        if (pattern_.MatchAt(base_, 0, n, h, p, e) && p >= r) {
          const std::size_t line = LineAt(p);
          const std::size_t begin = Begin(line);
          if (e - begin <= lines_[line].size()) {
            if (!found(line, p - begin, e - begin)) return;
            r = e;
            h = std::max(h + 1, r + minOff);
            continue;
          }
        }
        ++h;
      }
      if (end >= n) return;
      r = std::max(r, end - maxOff);
      if (!window(r)) return;
    }
  }

 private:
  const BytePattern& pattern_;
  const TStringList& lines_;
  std::size_t first_, last_, cursor_;
  const unsigned char* base_ = nullptr;
  std::size_t size_ = 0;
};

const std::array<std::uint8_t, 256>& UnitTable(const Plan& plan) { return plan.codePageUnits; }

// The matches of a piece's lines [from, to) (text lines), in order, with their places in
// UTF-16 units: visit(match) while it returns true. Returns false when stopped.
template <class Visit, class Stopping>
bool MatchesOfPiece(const Plan& plan, const Piece& piece, std::size_t from, std::size_t to,
                    Visit&& visit, Stopping&& stopping) {
  if (!piece.lines) {
    std::size_t at = 0, length = 0;
    for (std::size_t offset = 0; plan.text->Find(piece.text, offset, at, length);
         offset = at + length) {
      if (!visit(SearchMatch{piece.firstLine, at, length})) return false;
    }
    return true;
  }
  if (piece.pattern == nullptr) return true;
  const std::size_t first = piece.first + (from - piece.firstLine);
  const std::size_t last = piece.first + (to - piece.firstLine);
  StoredScan scan(*piece.pattern, *piece.lines, first, last);
  std::size_t cursorLine = first;
  UnitCursor cursor;
  bool going = true;
  scan.Run(
      0,
      [&](std::size_t line, std::size_t start, std::size_t end) {
        if (line != cursorLine) cursor = {}, cursorLine = line;
        const std::string_view bytes = (*piece.lines)[line];
        ToByte(piece.units, UnitTable(plan), bytes, cursor, start);
        const std::size_t offset = cursor.unit;
        ToByte(piece.units, UnitTable(plan), bytes, cursor, end);
        going = visit(
            SearchMatch{piece.firstLine + (line - piece.first), offset, cursor.unit - offset});
        return going;
      },
      [&](std::size_t) { return going = !stopping(); });
  return going;
}

bool Never() { return false; }

template <class Stopping>
std::vector<SearchMatch> MatchesOfLines(const Plan& plan, LineRange range, std::size_t cap,
                                        Stopping&& stopping) {
  std::vector<SearchMatch> out;
  if (!plan.text || cap == 0) return out;
  for (std::size_t p = plan.PieceOf(range.first); p < plan.pieces.size(); ++p) {
    const Piece& piece = plan.pieces[p];
    if (piece.firstLine >= range.last) break;
    const std::size_t from = std::max(range.first, piece.firstLine);
    const std::size_t to = std::min(range.last, piece.firstLine + piece.count);
    if (!MatchesOfPiece(
            plan, piece, from, to,
            [&](const SearchMatch& m) {
              out.push_back(m);
              return out.size() < cap;
            },
            stopping)) {
      break;
    }
  }
  return out;
}

std::shared_ptr<Plan> MakePlan(std::shared_ptr<const TextModel::Snapshot> snapshot,
                               std::u16string_view query, SearchOptions options) {
  auto plan = std::make_shared<Plan>();
  plan->snapshot = std::move(snapshot);
  bool utf8Ascii = false, utf8 = false, codePage = false;
  TextModel::ForEachSpan(*plan->snapshot, [&](const TextModel::Span& span) {
    Piece piece;
    piece.firstLine = span.firstLine;
    piece.count = span.count;
    piece.lines = span.lines;
    piece.first = span.first;
    piece.text = span.text;
    if (span.lines) {
      if (span.encoding == LineEncoding::CodePage) {
        piece.units = Units::CodePage;
        codePage = true;
      } else if (span.lines->PrintableAscii()) {
        piece.units = Units::Bytes;
        utf8Ascii = true;
      } else {
        piece.units = Units::Utf8;
        utf8 = true;
      }
    }
    plan->pieces.push_back(piece);
    return true;
  });
  if (query.empty()) return plan;
  plan->text.emplace(query, options.matchCase);
  const std::vector<char32_t> codes = CodePoints(query);
  if (utf8Ascii) plan->utf8Ascii = Utf8Pattern(codes, options.matchCase, true);
  if (utf8) plan->utf8 = Utf8Pattern(codes, options.matchCase, false);
  if (codePage) {
    const CodePageTable table = MakeCodePageTable(TextModel::DecoderOf(*plan->snapshot));
    plan->codePageUnits = table.units;
    plan->codePage = CodePagePattern(codes, options.matchCase, table);
  }
  auto patternOf = [&](Units units) -> const std::optional<BytePattern>& {
    return units == Units::Bytes  ? plan->utf8Ascii
           : units == Units::Utf8 ? plan->utf8
                                  : plan->codePage;
  };

  // Stored lines in chunks of about kChunkBytes, edited lines together up to kChunkUnits.
  std::vector<Chunk>& chunks = plan->chunks;
  bool editedOpen = false;
  for (std::size_t p = 0; p < plan->pieces.size(); ++p) {
    Piece& piece = plan->pieces[p];
    if (!piece.lines) {
      if (!editedOpen) {
        chunks.push_back(Chunk{p, p, 0, 0, piece.firstLine, 0});
        editedOpen = true;
      }
      Chunk& chunk = chunks.back();
      chunk.pieceEnd = p + 1;
      chunk.size += piece.text.size();
      editedOpen = chunk.size < kChunkUnits;
      continue;
    }
    editedOpen = false;
    const std::optional<BytePattern>& pattern = patternOf(piece.units);
    if (!pattern || piece.count == 0) continue;
    piece.pattern = &*pattern;
    const TStringList& lines = *piece.lines;
    const std::size_t end = piece.first + piece.count;
    auto begin = [&](std::size_t line) { return lines[line].data(); };
    for (std::size_t first = piece.first; first < end;) {
      // The first line that starts kChunkBytes or more after this one does.
      std::size_t lo = first + 1, hi = end;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (static_cast<std::size_t>(begin(mid) - begin(first)) >= kChunkBytes) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      const std::string_view last = lines[lo - 1];
      const auto size = static_cast<std::uint64_t>(last.data() + last.size() - begin(first));
      chunks.push_back(Chunk{p, p + 1, first, lo, piece.firstLine + (first - piece.first), size});
      first = lo;
    }
  }
  for (const Chunk& chunk : chunks) plan->size += chunk.size;
  return plan;
}

// Searches chunk `index`: how many matches, and a mark every window.
template <class Stopping>
std::uint64_t SearchChunk(const Plan& plan, std::size_t index, std::vector<Mark>& marks,
                          Stopping&& stopping) {
  const Chunk& chunk = plan.chunks[index];
  std::uint64_t count = 0;
  const Piece& piece = plan.pieces[chunk.piece];
  if (!piece.lines) {
    for (std::size_t p = chunk.piece; p < chunk.pieceEnd && !stopping(); ++p) {
      MatchesOfPiece(
          plan, plan.pieces[p], plan.pieces[p].firstLine, plan.pieces[p].firstLine + 1,
          [&](const SearchMatch&) {
            ++count;
            return true;
          },
          Never);
    }
    return count;
  }
  StoredScan scan(*piece.pattern, *piece.lines, chunk.first, chunk.last);
  std::size_t cursorLine = chunk.last;
  UnitCursor cursor;
  scan.Run(
      0,
      [&](std::size_t, std::size_t, std::size_t) {
        ++count;
        return true;
      },
      [&](std::size_t at) {
        std::size_t line = scan.LineAt(at);
        const std::string_view bytes = (*piece.lines)[line];
        const std::size_t into = at - scan.Begin(line);
        if (into < bytes.size()) {
          // From the mark before when it is in the same line: a long line is counted once.
          if (line != cursorLine) cursor = {}, cursorLine = line;
          ToByte(piece.units, UnitTable(plan), bytes, cursor, into);
          marks.push_back(
              Mark{piece.firstLine + (line - piece.first), cursor.byte, cursor.unit, count, index});
        } else if (line + 1 < chunk.last) {
          marks.push_back(Mark{piece.firstLine + (line + 1 - piece.first), 0, 0, count, index});
        }
        return !stopping();
      });
  return count;
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace
}  // namespace search_detail

using search_detail::Mark;
using search_detail::Plan;

// --- SearchResult -------------------------------------------------------------------------

SearchResult::SearchResult(std::shared_ptr<const Plan> plan, std::vector<Mark> marks,
                           std::uint64_t count)
    : plan_(std::move(plan)), marks_(std::move(marks)), count_(count) {}

SearchResult::~SearchResult() = default;

std::size_t SearchResult::MarkAt(TextPos pos) const {
  auto after = std::upper_bound(marks_.begin(), marks_.end(), pos, [](TextPos p, const Mark& m) {
    return p < TextPos{m.line, m.unit};
  });
  return after == marks_.begin() ? 0 : static_cast<std::size_t>(after - marks_.begin()) - 1;
}

void SearchResult::Walk(std::size_t mark,
                        const std::function<bool(const SearchMatch&, std::uint64_t)>& visit) const {
  using namespace search_detail;
  const Mark& m = marks_[mark];
  const std::uint64_t end = mark + 1 < marks_.size() ? marks_[mark + 1].before : count_;
  std::uint64_t index = m.before;
  if (index >= end) return;
  const Plan& plan = *plan_;
  const Chunk& chunk = plan.chunks[m.chunk];
  const search_detail::Piece& piece = plan.pieces[chunk.piece];
  if (!piece.lines) {
    for (std::size_t p = chunk.piece; p < chunk.pieceEnd; ++p) {
      const search_detail::Piece& edited = plan.pieces[p];
      if (!MatchesOfPiece(
              plan, edited, edited.firstLine, edited.firstLine + 1,
              [&](const SearchMatch& match) { return visit(match, index++) && index < end; },
              search_detail::Never)) {
        return;
      }
    }
    return;
  }
  StoredScan scan(*piece.pattern, *piece.lines, chunk.first, chunk.last);
  const std::size_t startLine = piece.first + (m.line - piece.firstLine);
  std::size_t cursorLine = startLine;
  UnitCursor cursor{m.byte, m.unit};
  scan.Run(
      scan.Begin(startLine) + m.byte,
      [&](std::size_t line, std::size_t start, std::size_t stop) {
        if (line != cursorLine) cursor = {}, cursorLine = line;
        const std::string_view bytes = (*piece.lines)[line];
        ToByte(piece.units, UnitTable(plan), bytes, cursor, start);
        const std::size_t offset = cursor.unit;
        ToByte(piece.units, UnitTable(plan), bytes, cursor, stop);
        const SearchMatch match{piece.firstLine + (line - piece.first), offset,
                                cursor.unit - offset};
        return visit(match, index++) && index < end;
      },
      [](std::size_t) { return true; });
}

std::optional<SearchMatch> SearchResult::Nth(std::uint64_t n) const {
  if (n >= count_) return std::nullopt;
  auto after = std::upper_bound(marks_.begin(), marks_.end(), n,
                                [](std::uint64_t i, const Mark& m) { return i < m.before; });
  std::optional<SearchMatch> found;
  Walk(static_cast<std::size_t>(after - marks_.begin()) - 1,
       [&](const SearchMatch& match, std::uint64_t index) {
         if (index < n) return true;
         found = match;
         return false;
       });
  return found;
}

std::optional<FoundMatch> SearchResult::Next(TextPos from) const {
  if (count_ == 0) return std::nullopt;
  const std::size_t mark = MarkAt(from);
  std::optional<FoundMatch> found;
  Walk(mark, [&](const SearchMatch& match, std::uint64_t index) {
    if (TextPos{match.line, match.offset} < from) return true;
    found = FoundMatch{match, index, false};
    return false;
  });
  if (found) return found;
  const std::uint64_t after = mark + 1 < marks_.size() ? marks_[mark + 1].before : count_;
  if (after < count_) return FoundMatch{*Nth(after), after, false};
  return FoundMatch{*Nth(0), 0, true};
}

std::optional<FoundMatch> SearchResult::Previous(TextPos before) const {
  if (count_ == 0) return std::nullopt;
  const std::size_t mark = MarkAt(before);
  std::optional<FoundMatch> found;
  Walk(mark, [&](const SearchMatch& match, std::uint64_t index) {
    if (!(TextPos{match.line, match.offset} < before)) return false;
    found = FoundMatch{match, index, false};
    return true;
  });
  if (found) return found;
  if (marks_[mark].before > 0) {
    const std::uint64_t index = marks_[mark].before - 1;
    return FoundMatch{*Nth(index), index, false};
  }
  return FoundMatch{*Nth(count_ - 1), count_ - 1, true};
}

std::optional<std::uint64_t> SearchResult::IndexAt(TextPos start) const {
  std::optional<FoundMatch> next = Next(start);
  if (!next || next->wrapped || TextPos{next->match.line, next->match.offset} != start) {
    return std::nullopt;
  }
  return next->index;
}

std::size_t SearchResult::HeldBytes() const {
  return sizeof(*this) + marks_.capacity() * sizeof(Mark) + sizeof(Plan) +
         plan_->pieces.capacity() * sizeof(search_detail::Piece) +
         plan_->chunks.capacity() * sizeof(search_detail::Chunk);
}

std::vector<SearchMatch> SearchResult::MatchesIn(LineRange lines, std::size_t cap) const {
  return search_detail::MatchesOfLines(*plan_, lines, cap, search_detail::Never);
}

std::vector<SearchMatch> FindInLines(std::shared_ptr<const TextModel::Snapshot> snapshot,
                                     std::u16string_view query, SearchOptions options,
                                     LineRange lines, std::size_t cap) {
  auto plan = search_detail::MakePlan(std::move(snapshot), query, options);
  return search_detail::MatchesOfLines(*plan, lines, cap, search_detail::Never);
}

// --- SearchJob ----------------------------------------------------------------------------

SearchJob::SearchJob(std::shared_ptr<const TextModel::Snapshot> snapshot, std::u16string query,
                     SearchOptions options, LineRange window, Report report)
    : report_(std::move(report)) {
  lead_ = std::thread(
      [this, snapshot = std::move(snapshot), query = std::move(query), options, window]() mutable {
        Lead(std::move(snapshot), std::move(query), options, window);
      });
}

SearchJob::~SearchJob() {
  Cancel();
  lead_.join();
}

SearchJob::Progress SearchJob::Current() const {
  Progress now;
  now.count = found_.load(std::memory_order_relaxed);
  now.done = done_.load(std::memory_order_relaxed);
  now.total = total_.load(std::memory_order_relaxed);
  return now;
}

std::vector<SearchMatch> SearchJob::WindowMatches() const {
  std::lock_guard lock(mutex_);
  return window_;
}

std::shared_ptr<const SearchResult> SearchJob::Result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

std::exception_ptr SearchJob::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void SearchJob::Wait() const {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return over_; });
}

void SearchJob::Tell(Stage stage) {
  std::lock_guard lock(reportMutex_);
  if (cancelled_.load(std::memory_order_relaxed) || !report_) return;
  Progress progress = Current();
  progress.stage = stage;
  report_(progress);
}

void SearchJob::Lead(std::shared_ptr<const TextModel::Snapshot> snapshot, std::u16string query,
                     SearchOptions options, LineRange window) {
  try {
    std::shared_ptr<const Plan> plan = search_detail::MakePlan(std::move(snapshot), query, options);
    total_.store(plan->size, std::memory_order_relaxed);
    if (!cancelled_.load(std::memory_order_relaxed)) {
      std::vector<SearchMatch> matches = search_detail::MatchesOfLines(
          *plan, window, kWindowMatchCap,
          [this] { return cancelled_.load(std::memory_order_relaxed); });
      {
        std::lock_guard lock(mutex_);
        window_ = std::move(matches);
      }
      Tell(Stage::Window);
    }
    std::vector<std::vector<Mark>> marks(plan->chunks.size());
    std::vector<std::uint64_t> counts(plan->chunks.size());
    Search(*plan, marks, counts);
    if (!cancelled_.load(std::memory_order_relaxed)) {
      // Each chunk's first mark at its start, then those within it, counted from the text's
      // start.
      std::vector<Mark> all;
      std::size_t size = plan->chunks.size();
      for (const std::vector<Mark>& within : marks) size += within.size();
      all.reserve(size);
      std::uint64_t before = 0;
      for (std::size_t c = 0; c < plan->chunks.size(); ++c) {
        all.push_back(Mark{plan->chunks[c].firstLine, 0, 0, before, c});
        for (Mark mark : marks[c]) {
          mark.before += before;
          all.push_back(mark);
        }
        before += counts[c];
      }
      auto result = std::make_shared<const SearchResult>(plan, std::move(all), before);
      {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
      }
      found_.store(before, std::memory_order_relaxed);
      Tell(Stage::Finished);
    }
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      error_ = std::current_exception();
    }
    try {
      Tell(Stage::Failed);
    } catch (...) {  // nothing more to tell it with; Error() has it
    }
  }
  {
    std::lock_guard lock(mutex_);
    over_ = true;
  }
  ended_.notify_all();
}

void SearchJob::Search(const Plan& plan, std::vector<std::vector<Mark>>& marks,
                       std::vector<std::uint64_t>& counts) {
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  auto stopping = [&] {
    return cancelled_.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed);
  };
  auto work = [&] {
    try {
      while (!stopping()) {
        const std::size_t c = nextChunk_.fetch_add(1, std::memory_order_relaxed);
        if (c >= plan.chunks.size()) break;
        counts[c] = search_detail::SearchChunk(plan, c, marks[c], stopping);
        done_.fetch_add(plan.chunks[c].size, std::memory_order_relaxed);
        found_.fetch_add(counts[c], std::memory_order_relaxed);
        // Now and then, by whichever thread is not already telling.
        std::unique_lock lock(reportMutex_, std::try_to_lock);
        const std::int64_t now = search_detail::NowNs();
        if (lock && now - lastReport_ >= 15'000'000 && !stopping() && report_) {
          lastReport_ = now;
          Progress progress = Current();
          progress.stage = Stage::Progress;
          report_(progress);
        }
      }
    } catch (...) {
      std::lock_guard lock(errorMutex);
      if (!error) error = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  };
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, plan.chunks.size()));
  std::vector<std::thread> helpers;
  struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner() {
      for (std::thread& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  } joiner{helpers};
  lastReport_ = search_detail::NowNs();
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, the same search
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace kc
