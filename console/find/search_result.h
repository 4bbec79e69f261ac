#pragma once

// Find in the console view's text: a literal, in either case or in the query's, searched in the
// bytes each run collected (the query put into the run's encoding), not in decoded text, on all
// cores and off the window's thread. Lines the user edited are searched as their UTF-16 text.
//
// What matches: the query's characters in a row within one line; without "match case" letters
// match in either case (ASCII; Unicode's simple case folding in UTF-8 runs and edited lines; in
// a code-page run, the letters of its code page as its decoder reads single bytes, so
// multi-byte code pages are not searched correctly). Matches do not overlap: each is looked
// for after the end of the one before, as editors do ("aa" in "aaaa" twice). A query's U+FFFD
// matches a stored U+FFFD only, not bytes that show as one; a query a run's encoding cannot
// express matches nothing there; an empty query matches nothing. A match begins and ends
// between characters: a query's lone surrogate matches a lone one in an edited line, never half
// of a pair. With "whole word" a match splits no word of the line (console/find/word_edge.h says
// what a word character is, in each encoding); a candidate that does is passed over and the
// next one looked for one character on.
//
// What is kept, whatever the text's size: the matches in a range of lines (the lines in sight,
// at most kWindowMatchCap), and, for every 256 KiB of stored bytes, a mark of how many matches
// lie before it. Everything else (the n-th match, next, previous, a match's index) is found by
// searching again from the nearest mark, at most 256 KiB of bytes (an edited line is searched
// whole).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/find/search_match.h"
#include "console/text/text_model.h"

namespace kc {

namespace search_detail {
struct Plan;
struct Mark;
}  // namespace search_detail

// The outcome of a whole search: the count and the marks. Immutable; any thread. Each call
// costs at most one stretch between marks (256 KiB of stored bytes).
class SearchResult {
 public:
  SearchResult(std::shared_ptr<const search_detail::Plan> plan,
               std::vector<search_detail::Mark> marks, std::uint64_t count,
               std::vector<LineNumber> lines = {});
  ~SearchResult();
  SearchResult(const SearchResult&) = delete;
  SearchResult& operator=(const SearchResult&) = delete;

  std::uint64_t Count() const { return count_; }
  // The lines that hold a match, in order, each once: when the search was asked for them
  // (SearchOptions::matchingLines), else empty. Four bytes a line that holds one.
  const std::vector<LineNumber>& MatchingLines() const { return lines_; }
  // The n-th match (from 0); nothing past the last.
  std::optional<SearchMatch> Nth(std::uint64_t n) const;
  // The first match that starts at or after `from`; past the last one, the first (wrapped).
  std::optional<FoundMatch> Next(TextPos from) const;
  // The last match that starts before `before`; before the first one, the last (wrapped).
  std::optional<FoundMatch> Previous(TextPos before) const;
  // The index of the match that starts at `start`, if one does.
  std::optional<std::uint64_t> IndexAt(TextPos start) const;
  // The matches of `lines` in order, at most `cap`: costs those lines' bytes.
  std::vector<SearchMatch> MatchesIn(LineRange lines, std::size_t cap = kWindowMatchCap) const;
  // The memory the result holds beyond the snapshot: its marks, its lines and its plan of the
  // text.
  std::size_t HeldBytes() const;

 private:
  std::size_t MarkAt(TextPos pos) const;
  // Calls `visit` with each match from mark `mark` on, and its index, while it returns true
  // and matches of the mark's stretch are left.
  void Walk(std::size_t mark,
            const std::function<bool(const SearchMatch&, std::uint64_t)>& visit) const;

  std::shared_ptr<const search_detail::Plan> plan_;
  std::vector<search_detail::Mark> marks_;
  std::uint64_t count_;
  std::vector<LineNumber> lines_;
};

// The matches of `lines` at once, on the calling thread, without a search of the whole text:
// for the lines that come into sight while a search still counts. Costs those lines' bytes.
std::vector<SearchMatch> FindInLines(std::shared_ptr<const TextModel::Snapshot> snapshot,
                                     std::u16string_view query, SearchOptions options,
                                     LineRange lines, std::size_t cap = kWindowMatchCap);

}  // namespace kc
