// How often bytes turn up, which picks a pattern's anchor.

#include "console/find/byte_pattern.h"

#include <string_view>

namespace kc::search_detail {
namespace {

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

std::uint32_t Score(const std::vector<unsigned char>& bytes) {
  std::uint32_t score = 0;
  for (unsigned char b : bytes) score += kFrequency[b];
  return score;
}

}  // namespace

AnchorSet BytePattern::ClassAnchor() {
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

AnchorSet BytePattern::AltAnchor() {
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

}  // namespace kc::search_detail
