#pragma once

// The query made ready for each kind of text it is looked for in: a UTF-8 run's bytes, a
// code-page run's (through the code page's table of single bytes), an edited line's UTF-16;
// with its letters folded where case does not matter, and how a run's bytes count in UTF-16
// units. Internal to find.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/case_fold.h"
#include "base/text_decode.h"
#include "base/utf16.h"
#include "console/find/byte_pattern.h"
#include "console/find/word_edge.h"
#include "console/text/line_source.h"

namespace kc::search_detail {

// The UTF-8 bytes of a code point, and the code points of a UTF-16 text.
Alt Utf8Of(char32_t code);
std::vector<char32_t> CodePoints(std::u16string_view text);

// The query in a UTF-8 run; nothing if UTF-8 cannot hold it. `asciiOnly`: the run is
// printable ASCII, so only ASCII ways of writing a letter can occur.
std::optional<BytePattern> Utf8Pattern(const std::vector<char32_t>& query, bool matchCase,
                                       bool asciiOnly);

// What each byte of a code page reads as, one byte at a time.
struct CodePageTable {
  std::array<char32_t, 256> code{};  // beyond U+10FFFF: not one character
  std::array<std::uint8_t, 256> units{};
};

CodePageTable MakeCodePageTable(const CodePageDecoder& decoder);

// The query in a code-page run: each character the bytes that read as it (in either case);
// nothing if one has none.
std::optional<BytePattern> CodePagePattern(const std::vector<char32_t>& query, bool matchCase,
                                           const CodePageTable& table);

// How a run's bytes count in UTF-16 units of its decoded text.
enum class Units : std::uint8_t { Bytes, Utf8, CodePage };

// A place in a line in bytes and in UTF-16 units, at the start of a character.
struct UnitCursor {
  std::size_t byte = 0;
  std::size_t unit = 0;
};

// The next character of `line` at `at`, as the view decodes it: its bytes and units.
inline std::pair<std::size_t, std::size_t> Step(Units units,
                                                const std::array<std::uint8_t, 256>& table,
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
inline void ToByte(Units units, const std::array<std::uint8_t, 256>& table, std::string_view line,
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
  TextPattern(std::u16string_view query, bool matchCase, bool wholeWord = false)
      : query_(query), matchCase_(matchCase), wholeWord_(wholeWord) {
    for (char32_t code : CodePoints(query)) folded_.push_back(SimpleFold(code));
  }

  // The first match in `line` that starts at or after `from`.
  bool Find(std::u16string_view line, std::size_t from, std::size_t& at,
            std::size_t& length) const {
    if (query_.empty()) return false;
    if (matchCase_) {
      // Unit for unit, but a match that begins or ends inside a surrogate pair is half of a
      // character: a query's lone surrogate is not a pair's first or second half.
      for (at = line.find(query_, from); at != std::u16string_view::npos;
           at = line.find(query_, at + 1)) {
        if (Boundary(line, at) && Boundary(line, at + query_.size()) &&
            (!wholeWord_ || WordEdge::Text(line, at, at + query_.size()))) {
          length = query_.size();
          return true;
        }
      }
      return false;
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
        if (k == folded_.size() && (!wholeWord_ || WordEdge::Text(line, i, j))) {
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
  // Whether `i` lies between two characters of the text, not between a pair's halves.
  static bool Boundary(std::u16string_view text, std::size_t i) {
    return i == 0 || i >= text.size() || !(IsHighSurrogate(text[i - 1]) && IsLowSurrogate(text[i]));
  }

  std::u16string query_;
  bool matchCase_;
  bool wholeWord_;
  std::vector<char32_t> folded_;
};

}  // namespace kc::search_detail
