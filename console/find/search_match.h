#pragma once

// What a search is asked and what it finds: the options, a match's place, a range of lines.

#include <compare>
#include <cstddef>
#include <cstdint>

namespace kc {

struct SearchOptions {
  bool matchCase = false;
  bool wholeWord = false;  // a match begins and ends at a word's edge (word_edge.h)
  // Keep the numbers of the lines that hold a match (SearchResult::MatchingLines).
  bool matchingLines = false;
};

// A line number in a list of lines: four bytes, as a text of 2^32 lines or more is not held.
using LineNumber = std::uint32_t;

// Where a match lies: its line, and its start and length in UTF-16 units of the line's text.
struct SearchMatch {
  std::size_t line = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
  auto operator<=>(const SearchMatch&) const = default;
};

// A match found from a place: which of all it is (from 0), and whether the search went past the
// text's end (or start, going back) to find it.
struct FoundMatch {
  SearchMatch match;
  std::uint64_t index = 0;
  bool wrapped = false;
};

// Lines [first, last).
struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;
};

// The most matches kept of a range of lines.
constexpr std::size_t kWindowMatchCap = 65536;

}  // namespace kc
