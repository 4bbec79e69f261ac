#pragma once

#include <cstddef>

namespace kc {

// Unicode's simple case folding: the one code point that stands for a letter in either case
// ("Ä" and "ä" fold to "ä", "Σ", "σ" and "ς" to "σ"). Full folding ("ß" to "ss") is not done.
char32_t SimpleFold(char32_t code);

// The most code points that fold to one (θ, ϑ, Θ and ϴ).
constexpr std::size_t kMaxCaseVariants = 4;

// Every code point that folds as `code` does, `code` among them, in ascending order, into
// `out`; returns how many.
std::size_t CaseVariants(char32_t code, char32_t (&out)[kMaxCaseVariants]);

}  // namespace kc
