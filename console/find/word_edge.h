#pragma once

// Whole-word search: where a word begins and ends, in each kind of text. Internal to find.
//
// A word is a run of word characters: ASCII letters, digits and '_', and every non-ASCII
// character except those that are plainly not letters: U+0080-U+00BF but for ª, µ and º, × and
// ÷, U+2000-U+2BFF (punctuation, symbols, arrows, box drawing), U+3000-U+303F (CJK
// punctuation), U+FE30-U+FE4F, U+FF00-U+FF20 (full-width punctuation), U+FFFD (what a byte
// that is not UTF-8 shows as), surrogates and noncharacters. A cheap test, no table of
// Unicode's categories; a letter a code page reads a byte as counts by the same rule.

#include <array>
#include <cstddef>
#include <string_view>

#include "base/text_decode.h"
#include "base/utf16.h"

namespace kc::search_detail {

constexpr bool IsWordCode(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xFE30 && c <= 0xFE4F) return false;
  if (c >= 0xFF00 && c <= 0xFF20) return false;
  if (c >= 0xFFFD && c <= 0xFFFF) return false;
  return c <= 0x10FFFF;
}

// Whether a match of [start, end) in `line` splits no word: where its first character is a word
// character the one before it is not, and where its last is, the one after it is not (so
// "--" is found in "a--b", and "ab" not in "xab"). Stored lines are bytes, read as `Kind` says;
// edited lines UTF-16.
class WordEdge {
 public:
  enum class Kind : unsigned char { Ascii, Utf8, Table };
  WordEdge() = default;
  // Ascii or Utf8.
  explicit WordEdge(Kind kind) : kind_(kind) {
    for (int b = 0; b < 0x80; ++b) word_[b] = IsWordCode(static_cast<char32_t>(b));
  }
  // A code page: what each byte reads as (beyond U+10FFFF: no character).
  explicit WordEdge(const std::array<char32_t, 256>& codes) : kind_(Kind::Table) {
    for (int b = 0; b < 256; ++b) word_[b] = IsWordCode(codes[b]);
  }

  bool Bytes(std::string_view line, std::size_t start, std::size_t end) const {
    return !(WordBefore(line, start) && WordAt(line, start)) &&
           !(WordBefore(line, end) && WordAt(line, end));
  }

  static bool Text(std::u16string_view line, std::size_t start, std::size_t end) {
    return !(TextWordBefore(line, start) && TextWordAt(line, start)) &&
           !(TextWordBefore(line, end) && TextWordAt(line, end));
  }

 private:
  bool WordAt(std::string_view line, std::size_t at) const {
    if (at >= line.size()) return false;
    const auto b = static_cast<unsigned char>(line[at]);
    if (kind_ == Kind::Table || b < 0x80) return word_[b];
    if (kind_ == Kind::Ascii) return false;
    return Utf8Word(line.substr(at));
  }
  bool WordBefore(std::string_view line, std::size_t at) const {
    if (at == 0) return false;
    const auto b = static_cast<unsigned char>(line[at - 1]);
    if (kind_ == Kind::Table || b < 0x80) return word_[b];
    if (kind_ == Kind::Ascii) return false;
    // Back over continuation bytes to the sequence's lead, at most three.
    std::size_t lead = at - 1;
    while (lead > 0 && at - lead < 4 && (static_cast<unsigned char>(line[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    const std::string_view tail = line.substr(lead, at - lead);
    return Utf8SequenceLength(tail) == tail.size() && Utf8Word(tail);
  }
  static bool TextWordAt(std::u16string_view line, std::size_t at) {
    return at < line.size() && IsWordCode(CodePointAt(line, at).first);
  }
  static bool TextWordBefore(std::u16string_view line, std::size_t at) {
    if (at == 0) return false;
    std::size_t i = at - 1;
    if (IsLowSurrogate(line[i]) && i > 0 && IsHighSurrogate(line[i - 1])) --i;
    return IsWordCode(CodePointAt(line, i).first);
  }
  static bool Utf8Word(std::string_view bytes) {
    const std::size_t n = Utf8SequenceLength(bytes);
    if (n == 0) return false;  // shown as U+FFFD
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    char32_t c = n == 2 ? s[0] & 0x1F : n == 3 ? s[0] & 0x0F : s[0] & 0x07;
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (s[i] & 0x3F);
    return IsWordCode(c);
  }

  Kind kind_ = Kind::Ascii;
  std::array<bool, 256> word_{};
};

}  // namespace kc::search_detail
