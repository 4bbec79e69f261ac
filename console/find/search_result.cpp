// The result index: counts and marks, and what is found again from the nearest mark.

#include "console/find/search_result.h"

#include <algorithm>

#include "console/find/search_plan.h"

namespace kc {

using search_detail::Mark;
using search_detail::Plan;

// --- SearchResult -------------------------------------------------------------------------

SearchResult::SearchResult(std::shared_ptr<const Plan> plan, std::vector<Mark> marks,
                           std::uint64_t count, std::vector<LineNumber> lines)
    : plan_(std::move(plan)), marks_(std::move(marks)), count_(count), lines_(std::move(lines)) {}

// Defined here because the header only declares Plan and Mark, and destroying the vector of marks
// needs the complete type.
SearchResult::~SearchResult() = default;

std::size_t SearchResult::MarkAt(TextPos pos) const {
  auto after = std::upper_bound(marks_.begin(), marks_.end(), pos, [](TextPos p, const Mark& m) {
    return p < TextPos{m.line, m.unit};
  });
  return after == marks_.begin() ? 0 : static_cast<std::size_t>(after - marks_.begin()) - 1;
}

// The stretch is bounded by match numbers, not by a place: with 10 matches before this mark and 13
// before the next, it visits 10, 11 and 12 and then stops the scan. Two marks with equal counts
// have no match between them, so nothing is scanned.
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
  // An edited chunk is walked from its first piece and the mark's byte and unit are not used, so
  // the mark's count must hold for the chunk's start.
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
  StoredScan scan(*piece.pattern, *piece.lines, chunk.first, chunk.last, piece.word);
  const std::size_t startLine = piece.first + (m.line - piece.firstLine);
  std::size_t cursorLine = startLine;
  // Starts from the mark's own byte and unit, so a long line is not counted again from its
  // beginning; the cursor goes back to zero only when a match lies in another line.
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

// Takes the last mark with at most `n` matches before it. For counts 0, 4, 4, 9 and n = 4 that is
// the third mark, as the second one's stretch is empty. The first mark must count 0, or the
// subtraction below would wrap for a small `n`.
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
  // Nothing in this stretch starts at or after `from`, so the answer is the first match of a later
  // stretch, whose index is the next mark's count. When that equals the total there is none, and
  // the search wraps to match 0.
  const std::uint64_t after = mark + 1 < marks_.size() ? marks_[mark + 1].before : count_;
  if (after < count_) return FoundMatch{*Nth(after), after, false};
  return FoundMatch{*Nth(0), 0, true};
}

std::optional<FoundMatch> SearchResult::Previous(TextPos before) const {
  if (count_ == 0) return std::nullopt;
  const std::size_t mark = MarkAt(before);
  std::optional<FoundMatch> found;
  // Each match that starts early enough overwrites `found`, so the last one stays; the first that
  // starts too late ends the walk.
  Walk(mark, [&](const SearchMatch& match, std::uint64_t index) {
    if (!(TextPos{match.line, match.offset} < before)) return false;
    found = FoundMatch{match, index, false};
    return true;
  });
  if (found) return found;
  // No match of this stretch qualifies, so the one just before the mark does: with 7 matches
  // before it, that is match 6. With 0 before it, the search wraps to the last match.
  if (marks_[mark].before > 0) {
    const std::uint64_t index = marks_[mark].before - 1;
    return FoundMatch{*Nth(index), index, false};
  }
  return FoundMatch{*Nth(count_ - 1), count_ - 1, true};
}

// Next gives the only candidate, and its start must equal `start`: for a match at offset 4 of
// length 3, offset 5 gives nothing.
std::optional<std::uint64_t> SearchResult::IndexAt(TextPos start) const {
  std::optional<FoundMatch> next = Next(start);
  if (!next || next->wrapped || TextPos{next->match.line, next->match.offset} != start) {
    return std::nullopt;
  }
  return next->index;
}

// Uses capacities, not sizes, so room reserved but unfilled counts too.
std::size_t SearchResult::HeldBytes() const {
  return sizeof(*this) + marks_.capacity() * sizeof(Mark) + lines_.capacity() * sizeof(LineNumber) +
         sizeof(Plan) + plan_->pieces.capacity() * sizeof(search_detail::Piece) +
         plan_->chunks.capacity() * sizeof(search_detail::Chunk);
}

// Scans the lines' pieces directly without the marks, so the matches come without their indexes.
std::vector<SearchMatch> SearchResult::MatchesIn(LineRange lines, std::size_t cap) const {
  return search_detail::MatchesOfLines(*plan_, lines, cap, search_detail::Never);
}

std::vector<SearchMatch> FindInLines(std::shared_ptr<const TextModel::Snapshot> snapshot,
                                     std::u16string_view query, SearchOptions options,
                                     LineRange lines, std::size_t cap) {
  // The plan covers the whole snapshot, but only the pieces that meet `lines` are scanned. The
  // matches hold plain numbers, so they outlive the plan.
  auto plan = search_detail::MakePlan(std::move(snapshot), query, options);
  return search_detail::MatchesOfLines(*plan, lines, cap, search_detail::Never);
}

}  // namespace kc
