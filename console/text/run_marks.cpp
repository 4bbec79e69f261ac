// Highlight Changes as the text keeps them: a run's diff beside its lines, and the marks and
// changes of the text's lines found from it.

#include "console/text/run_marks.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "console/text/cell_grid.h"

namespace kc {

void CellsOfBytes(std::string_view bytes, LineEncoding encoding, const CodePageDecoder& decoder,
                  std::u16string_view text, std::span<const ByteRange> ranges,
                  std::vector<std::pair<std::size_t, std::size_t>>& out) {
  out.clear();
  if (ranges.empty() || text.empty()) return;
  if (TStringList::IsPrintableAscii(bytes)) {
    // A unit and a cell a byte.
    for (const ByteRange& range : ranges) {
      const std::size_t first = std::min<std::size_t>(range.begin, bytes.size() - 1);
      const std::size_t last =
          std::min<std::size_t>(std::max<std::size_t>(range.end, first + 1), bytes.size());
      if (!out.empty() && first <= out.back().second) {
        out.back().second = std::max(out.back().second, last);
      } else {
        out.emplace_back(first, last);
      }
    }
    return;
  }
  // Bytes to UTF-16 offsets, a stretch at a time: a range never splits a character (a UTF-8
  // line's sequence, or a byte that is part of none), so the stretches decode to what the whole
  // line does (a DBCS code page's pair split by a range may come out a unit off, which the
  // clamping and snapping below keep within the line).
  std::u16string scratch;
  std::size_t decodedBytes = 0;
  std::size_t units = 0;
  auto unitAt = [&](std::size_t at) {
    at = std::min(at, bytes.size());
    if (at > decodedBytes) {
      DecodeLine(bytes.substr(decodedBytes, at - decodedBytes), encoding, decoder, scratch);
      units += scratch.size();
      decodedBytes = at;
    }
    return std::min(units, text.size());
  };
  // Each range widened to whole characters, those that touch merged.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const ByteRange& range : ranges) {
    std::size_t from = unitAt(range.begin);
    std::size_t to = unitAt(range.end);
    from = CharacterStart(text, std::min(from, text.size() - 1));
    to = to > from ? NextCharacter(text, CharacterStart(text, to - 1)) : NextCharacter(text, from);
    if (!spans.empty() && from <= spans.back().second) {
      spans.back().second = std::max(spans.back().second, to);
    } else {
      spans.emplace_back(from, to);
    }
  }
  // Offsets to cells, in one walk along the line (tabs depend on the column they start at).
  std::size_t walked = 0;
  std::size_t column = 0;
  auto columnAt = [&](std::size_t offset) {
    while (walked < offset) {
      const auto [code, step] = CodePointAt(text, walked);
      column += CellsFrom(code, column);
      walked += step;
    }
    return column;
  };
  for (const auto& [from, to] : spans) {
    const std::size_t first = columnAt(from);
    const std::size_t last = columnAt(to);
    if (last <= first) continue;  // zero-width characters alone
    if (!out.empty() && first <= out.back().second) {
      out.back().second = last;
    } else {
      out.emplace_back(first, last);
    }
  }
}

void RunMarks::Keep(const std::shared_ptr<const LineSource>& source,
                    std::shared_ptr<const RunDiff> diff) {
  std::erase_if(kept_, [](const Kept& kept) { return kept.source.expired(); });
  if (diff == nullptr || diff->LineCount() != source->Count()) return;
  kept_.push_back({source, std::move(diff)});
}

const RunDiff* RunMarks::ChangesOf(const std::shared_ptr<const LineSource>& source) const {
  // Told by the owner, not the address: a source gone and another made in its place is
  // another.
  for (const Kept& kept : kept_) {
    if (!kept.source.owner_before(source) && !source.owner_before(kept.source)) {
      return kept.diff.get();
    }
  }
  return nullptr;
}

std::optional<LineMark> RunMarks::MarkOf(const PieceTree& tree, std::size_t line) const {
  if (kept_.empty() || line >= tree.Lines()) return std::nullopt;
  const auto [piece, at] = tree.Find(line);
  const RunDiff* diff = ChangesOf(piece->source);
  if (diff == nullptr) return std::nullopt;
  return diff->MarkOf(piece->first + at);
}

std::optional<std::size_t> RunMarks::NextChange(const PieceTree& tree, std::size_t line) const {
  if (kept_.empty() || line + 1 >= tree.Lines()) return std::nullopt;
  std::optional<std::size_t> found;
  // Whether the line before the piece visited is marked: a marked line after it goes on its
  // change, whichever run either is of.
  bool before = MarkOf(tree, line).has_value();
  std::size_t at = line + 1;  // the text's line the piece visited starts at
  tree.Visit(line + 1, tree.Lines(), [&](const Piece& piece, std::size_t first, std::size_t count) {
    const RunDiff* diff = ChangesOf(piece.source);
    if (diff == nullptr) {
      before = false;
    } else {
      if (!before && diff->MarkOf(first)) {
        found = at;
        return false;
      }
      // Inside the piece, a change of the run is one of the text: the line before it is the
      // run's too, and not marked.
      if (const auto next = diff->NextChange(first); next && *next < first + count) {
        found = at + (*next - first);
        return false;
      }
      before = diff->MarkOf(first + count - 1).has_value();
    }
    at += count;
    return true;
  });
  return found;
}

std::optional<std::size_t> RunMarks::PreviousChange(const PieceTree& tree, std::size_t line) const {
  line = std::min(line, tree.Lines());
  if (kept_.empty() || line == 0) return std::nullopt;
  std::optional<std::size_t> found;
  bool before = false;
  std::size_t at = 0;
  tree.Visit(0, line, [&](const Piece& piece, std::size_t first, std::size_t count) {
    const RunDiff* diff = ChangesOf(piece.source);
    if (diff == nullptr) {
      before = false;
    } else {
      if (!before && diff->MarkOf(first)) found = at;
      if (const auto last = diff->PreviousChange(first + count); last && *last > first) {
        found = at + (*last - first);
      }
      before = diff->MarkOf(first + count - 1).has_value();
    }
    at += count;
    return true;
  });
  return found;
}

}  // namespace kc
