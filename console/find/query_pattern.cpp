/*
 * Turns a query into the BytePattern that finds it in a run's bytes, by one of two routes. For
 * UTF-8, the text is split into code points and each is encoded, in its case variants too when
 * case is ignored. For a code page, a table of what each byte decodes to is made first, and the
 * query's characters are looked up in it. A character that the encoding cannot hold leaves the
 * query without a pattern.
 */
#include "console/find/query_pattern.h"

#include <algorithm>

namespace kc::search_detail {
namespace {

std::array<unsigned char, 256> Identity() {
  std::array<unsigned char, 256> canon{};
  for (int b = 0; b < 256; ++b) canon[b] = static_cast<unsigned char>(b);
  return canon;
}

}  // namespace

Alt Utf8Of(char32_t code) {
  Alt a;
  if (code < 0x80) {
    a.bytes[a.size++] = static_cast<unsigned char>(code);
  } else if (code < 0x800) {
    // U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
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

std::optional<BytePattern> Utf8Pattern(const std::vector<char32_t>& query, bool matchCase,
                                       bool asciiOnly) {
  if (matchCase) {
    std::vector<unsigned char> bytes;
    for (char32_t code : query) {
      if (IsSurrogate(code)) return std::nullopt;
      Alt a = Utf8Of(code);
      bytes.insert(bytes.end(), a.bytes, a.bytes + a.size);
    }
    // With each byte a class of its own the compare is exact, so characters of several bytes can
    // simply be laid end to end.
    return BytePattern(Identity(), std::move(bytes));
  }
  std::vector<std::vector<Alt>> elements;
  // One variant longer than a byte, even of an ASCII letter, sends the whole query to the slower
  // alternatives, since a class covers one byte only.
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
    // MatchAt compares canon[byte] with the pattern, so both must hold the same member of the
    // class: for K (0x4B) and k (0x6B) that is 0x4B.
    for (const Alt& a : alts) canon[a.bytes[0]] = least;
    pattern.push_back(least);
  }
  return BytePattern(canon, std::move(pattern));
}

CodePageTable MakeCodePageTable(const CodePageDecoder& decoder) {
  CodePageTable table;
  std::u16string out;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    decoder.Decode(std::string_view(&byte, 1), out);
    table.units[b] = static_cast<std::uint8_t>(std::min<std::size_t>(out.size(), 255));
    // Past the last code point and different for each byte: a byte that does not decode to exactly
    // one character equals no query character and shares no class.
    table.code[b] = 0x110000 + static_cast<char32_t>(b);
    if (!out.empty()) {
      auto [code, units] = CodePointAt(out, 0);
      if (units == out.size()) table.code[b] = code;
    }
  }
  return table;
}

std::optional<BytePattern> CodePagePattern(const std::vector<char32_t>& query, bool matchCase,
                                           const CodePageTable& table) {
  std::array<char32_t, 256> key{};
  for (int b = 0; b < 256; ++b) {
    // The placeholders above 0x10FFFF are not characters, so they are kept from folding.
    key[b] = matchCase || table.code[b] > 0x10FFFF ? table.code[b] : SimpleFold(table.code[b]);
  }
  std::array<unsigned char, 256> canon{};
  for (int b = 0; b < 256; ++b) {
    // Ends at b at the latest; bytes with equal keys all get the lowest one as their class.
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

}  // namespace kc::search_detail
