/*
 * Folds a code point by binary search in one table and finds the others sharing its fold in a
 * second, so kFolds must be sorted by code and kFoldedFrom by folded.
 */
#include "base/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kc {
namespace {

struct CaseFoldPair {
  std::uint32_t code;
  std::uint32_t folded;
};

#include "base/case_fold_table.inc"

}  // namespace

char32_t SimpleFold(char32_t code) {
  // ASCII skips the table: 'A' (0x41) plus 0x20 is 'a' (0x61).
  if (code < 0x80) return code >= U'A' && code <= U'Z' ? code + 0x20 : code;
  auto found = std::lower_bound(std::begin(kFolds), std::end(kFolds), code,
                                [](const CaseFoldPair& p, char32_t c) { return p.code < c; });
  return found != std::end(kFolds) && found->code == code ? static_cast<char32_t>(found->folded)
                                                          : code;
}

std::size_t CaseVariants(char32_t code, char32_t (&out)[kMaxCaseVariants]) {
  const char32_t folded = SimpleFold(code);
  std::size_t count = 0;
  out[count++] = folded;
  auto from = std::lower_bound(std::begin(kFoldedFrom), std::end(kFoldedFrom), folded,
                               [](const CaseFoldPair& p, char32_t c) { return p.folded < c; });
  for (; from != std::end(kFoldedFrom) && from->folded == folded && count < kMaxCaseVariants;
       ++from) {
    out[count++] = static_cast<char32_t>(from->code);
  }
  // The folded form went in first but need not be the smallest: 'a' (0x61) sorts after 'A' (0x41).
  std::sort(out, out + count);
  return count;
}

}  // namespace kc
