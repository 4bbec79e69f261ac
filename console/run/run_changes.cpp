// Highlight Changes: the diff made for a run, and the text model's part, which keeps each run's
// diff beside its lines and finds the marks and the changes of the text's lines.

#include "console/run_changes.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "console/cell_grid.h"

namespace kc {

void MarkChanges(ViewLines& run, const TStringList& before, const std::atomic<bool>* cancel) {
  RunDiffOptions options;
  options.cancel = cancel;
  std::optional<RunDiff> diff = DiffRuns(before, run.lines, options);
  run.changes = diff ? std::make_shared<const RunDiff>(std::move(*diff)) : nullptr;
}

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
  // Bytes to UTF-16 offsets, a stretch at a time: a range never splits a UTF-8 sequence, so the
  // stretches decode to what the whole line does (a DBCS code page's pair split by a range may
  // come out a unit off, which the clamping and snapping below keep within the line).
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

// --- The text model's part -------------------------------------------------------------------

void TextModel::KeepChanges(const std::shared_ptr<const LineSource>& source,
                            std::shared_ptr<const RunDiff> diff) {
  std::erase_if(changes_, [](const RunChanges& kept) { return kept.source.expired(); });
  if (diff == nullptr || diff->LineCount() != source->Count()) return;
  changes_.push_back({source, std::move(diff)});
}

const RunDiff* TextModel::ChangesOf(const std::shared_ptr<const LineSource>& source) const {
  // Told by the owner, not the address: a source gone and another made in its place is
  // another.
  for (const RunChanges& kept : changes_) {
    if (!kept.source.owner_before(source) && !source.owner_before(kept.source)) {
      return kept.diff.get();
    }
  }
  return nullptr;
}

std::optional<LineMark> TextModel::MarkOf(std::size_t line) const {
  if (changes_.empty() || line >= LineCount()) return std::nullopt;
  const auto [piece, at] = tree_.Find(line);
  const RunDiff* diff = ChangesOf(piece->source);
  if (diff == nullptr) return std::nullopt;
  return diff->MarkOf(piece->first + at);
}

void TextModel::ChangedColumns(std::size_t line,
                               std::vector<std::pair<std::size_t, std::size_t>>& out) const {
  out.clear();
  if (changes_.empty() || line >= LineCount()) return;
  const auto [piece, at] = tree_.Find(line);
  const RunDiff* diff = ChangesOf(piece->source);
  if (diff == nullptr) return;
  const std::optional<LineMark> mark = diff->MarkOf(piece->first + at);
  if (!mark || mark->change != LineChange::Changed) return;
  const LineSource& source = *piece->source;
  CellsOfBytes(source.StoredLines()[piece->first + at], source.Encoding(), decoder_, LineRef(line),
               mark->ranges, out);
}

std::optional<std::size_t> TextModel::NextChange(std::size_t line) const {
  if (changes_.empty() || line + 1 >= LineCount()) return std::nullopt;
  std::optional<std::size_t> found;
  // Whether the line before the piece visited is marked: a marked line after it goes on its
  // change, whichever run either is of.
  bool before = MarkOf(line).has_value();
  std::size_t at = line + 1;  // the text's line the piece visited starts at
  tree_.Visit(line + 1, LineCount(), [&](const Piece& piece, std::size_t first, std::size_t count) {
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

std::optional<std::size_t> TextModel::PreviousChange(std::size_t line) const {
  line = std::min(line, LineCount());
  if (changes_.empty() || line == 0) return std::nullopt;
  std::optional<std::size_t> found;
  bool before = false;
  std::size_t at = 0;
  tree_.Visit(0, line, [&](const Piece& piece, std::size_t first, std::size_t count) {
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

std::shared_ptr<const TStringList> TextModel::RunLinesOf(std::size_t line) const {
  if (line >= LineCount()) return nullptr;
  const auto [piece, at] = tree_.Find(line);
  if (!piece->source->Stored()) return nullptr;
  // The source's own lines, shared with it: what refers to them keeps the source.
  return std::shared_ptr<const TStringList>(piece->source, &piece->source->StoredLines());
}

}  // namespace kc
