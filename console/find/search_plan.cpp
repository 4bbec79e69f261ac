/*
 * Builds the plan that searches run from: the snapshot's spans become pieces, the query is encoded
 * once for each kind of stored text found among them, and the pieces are cut into chunks. The
 * order matters, as the encodings needed are known only after the walk over the spans. Pieces
 * point at patterns and word tables inside the plan itself, so the pieces of a copied plan would
 * still point into the old one.
 */
#include "console/find/search_plan.h"

#include <chrono>

namespace kc::search_detail {

std::shared_ptr<Plan> MakePlan(std::shared_ptr<const TextModel::Snapshot> snapshot,
                               std::u16string_view query, SearchOptions options) {
  auto plan = std::make_shared<Plan>();
  plan->snapshot = std::move(snapshot);
  bool utf8Ascii = false, utf8 = false, codePage = false;
  TextModel::ForEachSpan(*plan->snapshot, [&](const TextModel::Span& span) {
    Piece piece;
    piece.firstLine = span.firstLine;
    piece.count = span.count;
    piece.lines = span.lines;
    piece.first = span.first;
    piece.text = span.text;
    if (span.lines) {
      if (span.encoding == LineEncoding::CodePage) {
        piece.units = Units::CodePage;
        codePage = true;
      } else if (span.lines->PrintableAscii()) {
        piece.units = Units::Bytes;
        utf8Ascii = true;
      } else {
        piece.units = Units::Utf8;
        utf8 = true;
      }
    }
    plan->pieces.push_back(piece);
    return true;
  });
  // An empty query leaves `text` unset and makes no chunks; MatchesOfLines takes the unset `text`
  // as no matches.
  if (query.empty()) return plan;
  plan->text.emplace(query, options.matchCase, options.wholeWord);
  const std::vector<char32_t> codes = CodePoints(query);
  if (utf8Ascii) plan->utf8Ascii = Utf8Pattern(codes, options.matchCase, true);
  if (utf8) plan->utf8 = Utf8Pattern(codes, options.matchCase, false);
  if (codePage) {
    const CodePageTable table = MakeCodePageTable(TextModel::DecoderOf(*plan->snapshot));
    plan->codePageUnits = table.units;
    plan->codePage = CodePagePattern(codes, options.matchCase, table);
    plan->words[2] = WordEdge(table.code);
  }
  plan->words[0] = WordEdge(WordEdge::Kind::Ascii);
  plan->words[1] = WordEdge(WordEdge::Kind::Utf8);
  auto patternOf = [&](Units units) -> const std::optional<BytePattern>& {
    return units == Units::Bytes  ? plan->utf8Ascii
           : units == Units::Utf8 ? plan->utf8
                                  : plan->codePage;
  };

  // Stored lines in chunks of about kChunkBytes, edited lines together up to kChunkUnits.
  std::vector<Chunk>& chunks = plan->chunks;
  bool editedOpen = false;
  for (std::size_t p = 0; p < plan->pieces.size(); ++p) {
    Piece& piece = plan->pieces[p];
    if (!piece.lines) {
      if (!editedOpen) {
        chunks.push_back(Chunk{p, p, 0, 0, piece.firstLine, 0});
        editedOpen = true;
      }
      Chunk& chunk = chunks.back();
      chunk.pieceEnd = p + 1;
      chunk.size += piece.text.size();
      editedOpen = chunk.size < kChunkUnits;
      continue;
    }
    // A stored piece closes the open edited chunk even when it gets no chunk itself, so an edited
    // chunk's [piece, pieceEnd) spans edited pieces only.
    editedOpen = false;
    const std::optional<BytePattern>& pattern = patternOf(piece.units);
    // The skipped piece stays in `pieces` with a null pattern, so PieceOf still finds its lines;
    // having no chunk, it is not reached by SearchChunk, which dereferences the pattern unchecked.
    if (!pattern || piece.count == 0) continue;
    piece.pattern = &*pattern;
    if (options.wholeWord) piece.word = &plan->words[static_cast<std::size_t>(piece.units)];
    const TStringList& lines = *piece.lines;
    const std::size_t end = piece.first + piece.count;
    auto begin = [&](std::size_t line) { return lines[line].data(); };
    for (std::size_t first = piece.first; first < end;) {
      // The first line that starts kChunkBytes or more after this one does.
      std::size_t lo = first + 1, hi = end;
      // Relies on lines lying in their buffer in order. Starting at first + 1 gives a chunk at
      // least one line, however long. With lines starting at bytes 0, 600000 and 1200000, `lo`
      // ends on the third and the chunk holds two.
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (static_cast<std::size_t>(begin(mid) - begin(first)) >= kChunkBytes) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      const std::string_view last = lines[lo - 1];
      const auto size = static_cast<std::uint64_t>(last.data() + last.size() - begin(first));
      chunks.push_back(Chunk{p, p + 1, first, lo, piece.firstLine + (first - piece.first), size});
      first = lo;
    }
  }
  // Adds bytes of stored chunks to UTF-16 units of edited ones.
  for (const Chunk& chunk : chunks) plan->size += chunk.size;
  return plan;
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace kc::search_detail
