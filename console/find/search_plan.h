#pragma once

// How a search goes over a snapshot: its pieces (each run's stored lines with the query in
// their encoding, or edited lines), cut into chunks of about kChunkBytes, one a task; the scan
// of stored bytes, and the matches of lines. Internal to find.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/string_list.h"
#include "console/find/byte_pattern.h"
#include "console/find/query_pattern.h"
#include "console/find/search_match.h"
#include "console/find/word_edge.h"
#include "console/text/text_model.h"

namespace kc::search_detail {

// Stored lines are searched in chunks of about this many bytes, one chunk a task (a window of
// kWindowBytes at a time).
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Edited lines: UTF-16 units a chunk.
constexpr std::size_t kChunkUnits = std::size_t{256} << 10;

// One of the snapshot's spans, with how its bytes are searched.
struct Piece {
  std::size_t firstLine = 0;
  std::size_t count = 0;
  const TStringList* lines = nullptr;  // null: an edited line, `text`
  std::size_t first = 0;
  std::u16string_view text;
  const BytePattern* pattern = nullptr;  // null: its encoding cannot hold the query
  Units units = Units::Bytes;
  const WordEdge* word = nullptr;  // whole words: where they begin and end; null: any match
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
  std::array<WordEdge, 3> words;    // of Units::Bytes, Utf8, CodePage, for whole words

  // The piece that holds `line`, or pieces.size().
  std::size_t PieceOf(std::size_t line) const {
    auto after = std::upper_bound(pieces.begin(), pieces.end(), line,
                                  [](std::size_t l, const Piece& p) { return l < p.firstLine; });
    if (after == pieces.begin()) return pieces.size();
    const std::size_t index = static_cast<std::size_t>(after - pieces.begin()) - 1;
    return line < pieces[index].firstLine + pieces[index].count ? index : pieces.size();
  }
};

// A search of stored lines [first, last) of one list, over the buffer they lie in: the anchor
// byte is looked for across line ends, and only a match is placed in its line. Lines lie in
// their buffer in order, so a line is found from the one before by a galloping search.
class StoredScan {
 public:
  StoredScan(const BytePattern& pattern, const TStringList& lines, std::size_t first,
             std::size_t last, const WordEdge* word)
      : pattern_(pattern), lines_(lines), word_(word), first_(first), last_(last), cursor_(first) {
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
          if (e - begin <= lines_[line].size() &&
              (word_ == nullptr || word_->Bytes(lines_[line], p - begin, e - begin))) {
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
  const WordEdge* word_;
  std::size_t first_, last_, cursor_;
  const unsigned char* base_ = nullptr;
  std::size_t size_ = 0;
};

inline const std::array<std::uint8_t, 256>& UnitTable(const Plan& plan) {
  return plan.codePageUnits;
}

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
  StoredScan scan(*piece.pattern, *piece.lines, first, last, piece.word);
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

inline bool Never() { return false; }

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

// The plan of a search of `snapshot`: its pieces, their patterns, its chunks.
std::shared_ptr<Plan> MakePlan(std::shared_ptr<const TextModel::Snapshot> snapshot,
                               std::u16string_view query, SearchOptions options);

// Searches chunk `index`: how many matches, and a mark every window; with `lines`, the lines
// that hold a match too, in order.
template <class Stopping>
std::uint64_t SearchChunk(const Plan& plan, std::size_t index, std::vector<Mark>& marks,
                          std::vector<LineNumber>* lines, Stopping&& stopping) {
  const Chunk& chunk = plan.chunks[index];
  std::uint64_t count = 0;
  const Piece& piece = plan.pieces[chunk.piece];
  if (!piece.lines) {
    for (std::size_t p = chunk.piece; p < chunk.pieceEnd && !stopping(); ++p) {
      const std::uint64_t before = count;
      MatchesOfPiece(
          plan, plan.pieces[p], plan.pieces[p].firstLine, plan.pieces[p].firstLine + 1,
          [&](const SearchMatch&) {
            ++count;
            return true;
          },
          Never);
      if (lines != nullptr && count != before) {
        lines->push_back(static_cast<LineNumber>(plan.pieces[p].firstLine));
      }
    }
    return count;
  }
  std::size_t lastLine = chunk.last;  // of the list: the last line put in `lines`
  StoredScan scan(*piece.pattern, *piece.lines, chunk.first, chunk.last, piece.word);
  std::size_t cursorLine = chunk.last;
  UnitCursor cursor;
  scan.Run(
      0,
      [&](std::size_t line, std::size_t, std::size_t) {
        ++count;
        if (lines != nullptr && line != lastLine) {
          lastLine = line;
          lines->push_back(static_cast<LineNumber>(piece.firstLine + (line - piece.first)));
        }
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

std::int64_t NowNs();

}  // namespace kc::search_detail
