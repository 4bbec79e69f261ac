/*
 * Maps positions in a text model to flat offsets that count each line break as two units, and
 * builds text ranges on those offsets. The free functions convert through OffsetOf and PosOf, and
 * VisitText reads a stretch as text. The range methods keep no text or state of their own: each
 * call asks the view's model again and clamps its input first. Next and Previous find unit
 * boundaries, Enclosing and IsBoundary are built from them, and Move and MoveEndpoint count over
 * the result. Ranges of character or word units are stepped one by one, lines and pages are
 * computed from line numbers.
 */
#include "console/access/text_offsets.h"

#include <climits>

#include "base/case_fold.h"
#include "console/text/cell_grid.h"

namespace kc {
namespace {

constexpr char16_t kLineBreak[] = u"\r\n";

// The cap at a quarter of the range leaves headroom, so the difference of two results, or a result
// plus an int count, cannot overflow.
long long Signed(std::size_t value) {
  return static_cast<long long>(std::min<std::size_t>(value, LLONG_MAX / 4));
}

// Half the int range is kept free so that a caller can add two of these without overflow.
int ClampedInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN / 2, INT_MAX / 2));
}

// The units `needle` matches at `at` in `hay` (code point by code point, folded when
// `ignoreCase`), or 0.
std::size_t MatchAt(std::u16string_view hay, std::size_t at, std::u16string_view needle,
                    bool ignoreCase) {
  // Separate indexes, because the two texts are walked by code points whose unit counts are looked
  // up on each side.
  std::size_t i = at;
  std::size_t j = 0;
  while (j < needle.size()) {
    // The haystack ran out first. Find cuts it at the range's end, so this also keeps a match from
    // reaching past the range.
    if (i >= hay.size()) return 0;
    const auto [h, hUnits] = CodePointAt(hay, i);
    const auto [n, nUnits] = CodePointAt(needle, j);
    if (h != n && !(ignoreCase && SimpleFold(h) == SimpleFold(n))) return 0;
    i += hUnits;
    j += nUnits;
  }
  // The length is measured in the haystack. An empty needle would give 0 too, the same as no
  // match, which is why Find turns it away first.
  return i - at;
}

}  // namespace

std::uint64_t TextUnits(const TextModel& model) { return model.TextLength(kCrLf); }

std::uint64_t OffsetOf(const TextModel& model, TextPos pos) {
  // A line past the last is the last: what a stale range or message names stays in the text.
  const std::size_t line = std::min(pos.line, model.LineCount() - 1);
  return OffsetOf(model, {line, pos.offset}, kCrLf);
}

TextPos PosOf(const TextModel& model, std::uint64_t offset) {
  return PosAtOffset(model, offset, kCrLf);
}

// Walks whole lines from the one that holds `from`. With lines "ab" and "c" the offsets are a 0, b
// 1, CR 2, LF 3, c 4: asked for 1 to 5, it visits "b", then the line break, then "c".
void VisitText(const TextModel& model, std::uint64_t from, std::uint64_t to,
               const std::function<bool(std::u16string_view)>& visit) {
  to = std::min(to, TextUnits(model));
  // An empty or reversed stretch ends here, without a call to `visit`.
  if (from >= to) return;
  std::size_t line = model.LineAtOffset(from, kCrLf);
  std::uint64_t start = model.OffsetOfLine(line, kCrLf);
  while (start < to) {
    // This string lasts for one turn of the loop, so `visit` must copy what it wants to keep of
    // the view it gets.
    const std::u16string text = model.Line(line);
    const std::uint64_t end = start + text.size();
    // Fails for an empty line, and for a first line when `from` already lies in its line break.
    if (from < end && start < end) {
      const std::uint64_t first = std::max(from, start);
      const std::uint64_t last = std::min(to, end);
      if (!visit(std::u16string_view(text).substr(first - start, last - first))) return;
    }
    // The line break after it, or the part of it the stretch holds.
    if (line + 1 < model.LineCount() && end < to && from < end + kCrLf) {
      // The stretch may cut the pair: in the example above, starting at 3 gives first - end = 1
      // and so only the LF.
      const std::uint64_t first = std::max(from, end);
      const std::uint64_t last = std::min(to, end + kCrLf);
      if (!visit(std::u16string_view(kLineBreak + (first - end), last - first))) return;
    }
    // After the last line this lies past `to`, which was clamped to the text's length, so the loop
    // ends before `line` leaves the model.
    start = end + kCrLf;
    ++line;
  }
}

std::u16string TextBetween(const TextModel& model, std::uint64_t from, std::uint64_t to) {
  return TextBetween(model, from, to, kCrLf);
}

OffsetSelection SelectionOffsets(const TextModel& model) {
  return {OffsetOf(model, model.Anchor()), OffsetOf(model, model.Caret())};
}

void SelectOffsets(ViewController& view, std::uint64_t anchor, std::uint64_t caret) {
  view.Select(PosOf(view.Model(), anchor), PosOf(view.Model(), caret));
}

std::u16string AccessibleValue(const ViewController& view) {
  const TextModel& model = view.Model();
  const std::uint64_t length = TextUnits(model);
  // The length comes from the model without making any text, so a large text is not built only to
  // be found too long.
  if (length <= kAccessibleWindow) return TextBetween(model, 0, length);
  return view.AccessibleWindow().text;
}

// --- Text ranges ---------------------------------------------------------------------------

OffsetRange TextRanges::Clamped(OffsetRange range) const {
  const std::uint64_t length = Length();
  range.start = std::min(range.start, length);
  // The start is clamped first, so the bounds here are in order. A reversed range becomes empty at
  // its start: with length 10, {7, 3} gives {7, 7} and {12, 5} gives {10, 10}.
  range.end = std::clamp(range.end, range.start, length);
  return range;
}

// Goes through a position and back. An offset inside a line break becomes the end of its line on
// the way, so the step is taken from there and not from the offset given.
std::uint64_t TextRanges::Step(std::uint64_t offset, bool forward, bool words) const {
  const TextModel& model = view_.Model();
  return OffsetOf(model, model.StepFrom(PosOf(model, offset), forward, words));
}

std::uint64_t TextRanges::Next(std::uint64_t offset, RangeUnit unit) const {
  const TextModel& model = view_.Model();
  const std::uint64_t length = Length();
  if (offset >= length) return length;
  switch (unit) {
    case RangeUnit::Character:
    case RangeUnit::Word: {
      // Within a line break or a surrogate pair, a step may land at or before where it began.
      std::uint64_t next = offset;
      while (next <= offset && next < length) {
        const std::uint64_t stepped = Step(next, true, unit == RangeUnit::Word);
        if (stepped <= next) return length;
        next = stepped;
      }
      return next;
    }
    case RangeUnit::Line:
    case RangeUnit::Page: {
      const std::size_t block = unit == RangeUnit::Line ? 1 : PageRows();
      const std::size_t line = model.LineAtOffset(offset, kCrLf);
      return std::min(model.OffsetOfLine((line / block + 1) * block, kCrLf), length);
    }
    case RangeUnit::Document:
      break;
  }
  return length;
}

std::uint64_t TextRanges::Previous(std::uint64_t offset, RangeUnit unit) const {
  const TextModel& model = view_.Model();
  offset = std::min(offset, Length());
  if (offset == 0) return 0;
  switch (unit) {
    case RangeUnit::Character:
    case RangeUnit::Word: {
      // A step back from within a character goes to the one before it: then forward to the
      // last boundary short of `offset`.
      std::uint64_t previous = Step(offset, false, unit == RangeUnit::Word);
      while (previous < offset) {
        const std::uint64_t next = Next(previous, unit);
        if (next >= offset) break;
        previous = next;
      }
      // A step that did not go back leaves the loop unused; the result is then `offset` itself,
      // which MoveEndpoint reads as no further boundary.
      return std::min(previous, offset);
    }
    case RangeUnit::Line:
    case RangeUnit::Page: {
      const std::size_t block = unit == RangeUnit::Line ? 1 : PageRows();
      const std::size_t first = model.LineAtOffset(offset, kCrLf) / block * block;
      const std::uint64_t start = model.OffsetOfLine(first, kCrLf);
      // From inside a block the boundary before is the block's own start; only from exactly that
      // start does it go back a whole block. `first` is a multiple of `block`, so when it is above
      // 0 the subtraction below cannot wrap.
      if (start < offset) return start;
      return first > 0 ? model.OffsetOfLine(first - block, kCrLf) : 0;
    }
    case RangeUnit::Document:
      break;
  }
  return 0;
}

// Both ends of the text are boundaries of each unit. Elsewhere, one unit back and one forward must
// return to the offset: in "ab cd" by words, 3 goes to 0 and back to 3, while 1 goes to 0 and then
// to 3, so it is no boundary.
bool TextRanges::IsBoundary(std::uint64_t offset, RangeUnit unit) const {
  return offset == 0 || offset >= Length() || Next(Previous(offset, unit), unit) == offset;
}

OffsetRange TextRanges::Enclosing(std::uint64_t offset, RangeUnit unit) const {
  const TextModel& model = view_.Model();
  const std::uint64_t length = Length();
  offset = std::min(offset, length);
  std::uint64_t start = 0;
  switch (unit) {
    case RangeUnit::Character:
    case RangeUnit::Word:
      // No character or word starts at the text's end, so the last one is taken. In an empty text
      // Previous gives 0 and the result is an empty range.
      if (offset == length) {
        start = Previous(length, unit);
      } else {
        start = IsBoundary(offset, unit) ? offset : Previous(offset, unit);
      }
      break;
    case RangeUnit::Line:
    case RangeUnit::Page: {
      // A line at the text's end may be empty: the unit is then that empty line.
      const std::size_t block = unit == RangeUnit::Line ? 1 : PageRows();
      start = model.OffsetOfLine(model.LineAtOffset(offset, kCrLf) / block * block, kCrLf);
      break;
    }
    case RangeUnit::Document:
      return {0, length};
  }
  return {start, start < length ? Next(start, unit) : length};
}

int TextRanges::MoveEndpoint(OffsetRange& range, bool end, RangeUnit unit, int count) const {
  const TextModel& model = view_.Model();
  range = Clamped(range);
  if (count == 0) return 0;
  const std::uint64_t length = Length();
  std::uint64_t at = end ? range.end : range.start;
  long long moved = 0;
  if (unit == RangeUnit::Line || unit == RangeUnit::Page) {
    // Boundaries are the starts of blocks of lines, and the end: counted, not stepped, so that
    // a move over a million lines costs what one does.
    const std::size_t block = unit == RangeUnit::Line ? 1 : PageRows();
    const std::size_t lines = model.LineCount();
    const long long blocks = Signed((lines + block - 1) / block);
    const std::uint64_t lastStart = model.OffsetOfLine((lines - 1) / block * block, kCrLf);
    // The end is a boundary after the last block's start, with index `blocks`, unless an empty
    // last line puts that start at the end already. Then both are one boundary and must be counted
    // once.
    const long long last = blocks - (lastStart == length ? 1 : 0);  // the end's index
    auto offsetOf = [&](long long index) {
      return index >= blocks ? length
                             : model.OffsetOfLine(static_cast<std::size_t>(index) * block, kCrLf);
    };
    const long long below =
        at == length && lastStart < length ? blocks : Signed(model.LineAtOffset(at, kCrLf) / block);
    // False when `at` lies inside a block, past the boundary `below` names.
    const bool on = offsetOf(below) == at;
    long long target = 0;
    if (count > 0) {
      target = std::min(below + count, last);
      moved = target - below;
    } else {
      target = std::max(below + count + (on ? 0 : 1), 0LL);
      moved = target - below - (on ? 0 : 1);
    }
    at = offsetOf(target);
  } else {
    for (; moved != count; moved += count > 0 ? 1 : -1) {
      const std::uint64_t next = count > 0 ? Next(at, unit) : Previous(at, unit);
      // No boundary is left this way; `moved` keeps the sign of `count` and tells how far it came.
      if (next == at) break;
      at = next;
    }
  }
  if (end) {
    range.end = at;
    range.start = std::min(range.start, at);
  } else {
    range.start = at;
    range.end = std::max(range.end, at);
  }
  return static_cast<int>(moved);
}

int TextRanges::Move(OffsetRange& range, RangeUnit unit, int count) const {
  range = Clamped(range);
  if (count == 0) return 0;
  if (range.Empty()) {
    // Only the start is moved; the end is then set to it, because on a move back it would stay
    // behind and the range would no longer be empty.
    const int moved = MoveEndpoint(range, false, unit, count);
    range.end = range.start;
    return moved;
  }
  OffsetRange at{Enclosing(range.start, unit).start, 0};
  at.end = at.start;
  int moved = MoveEndpoint(at, false, unit, count);
  // A unit starts at the end only where it is an empty last line.
  const std::uint64_t length = Length();
  // The end counts as a boundary in MoveEndpoint but not as a unit here. In "ab cd" by words, a
  // move of 5 from the first word passes 3 and 5, so it goes back to the unit at 3 and reports 1.
  if (moved > 0 && at.start == length && Enclosing(length, unit).start != length) {
    at.start = Previous(length, unit);
    --moved;
  }
  range = Enclosing(at.start, unit);
  return moved;
}

std::optional<OffsetRange> TextRanges::Find(OffsetRange range, std::u16string_view text,
                                            bool backward, bool ignoreCase) const {
  // The search goes line by line over text without line breaks, so a needle that holds one could
  // not match.
  if (text.empty() || text.find_first_of(u"\r\n") != std::u16string_view::npos) {
    return std::nullopt;
  }
  const TextModel& model = view_.Model();
  range = Clamped(range);
  const std::size_t first = model.LineAtOffset(range.start, kCrLf);
  const std::size_t last = model.LineAtOffset(range.end, kCrLf);
  // Counts upward in both directions and derives the line from it, so the unsigned line number
  // never has to pass below 0.
  for (std::size_t n = 0; n <= last - first; ++n) {
    const std::size_t line = backward ? last - n : first + n;
    const std::uint64_t start = model.OffsetOfLine(line, kCrLf);
    const std::u16string whole = model.Line(line);
    // The part of the line the range holds.
    const std::size_t from = static_cast<std::size_t>(std::max(range.start, start) - start);
    const std::size_t to = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(range.end, start) - start, whole.size()));
    // Nothing of this line's text is in the range, as when the range starts in its line break or
    // the line is empty.
    if (from >= to) continue;
    // Starts at the line's beginning and not at `from`, so that `at` remains an offset in the
    // line.
    const std::u16string_view hay = std::u16string_view(whole).substr(0, to);
    std::optional<OffsetRange> found;
    for (std::size_t at = from; at < to; at += CodePointAt(hay, at).second) {
      if (const std::size_t units = MatchAt(hay, at, text, ignoreCase)) {
        found = OffsetRange{start + at, start + at + units};
        // Backward, the scan goes on to the line's end and the last match replaces earlier ones,
        // overlapping ones included: "aa" in "aaa" is found at 1.
        if (!backward) break;
      }
    }
    if (found) return found;
  }
  return std::nullopt;
}

std::vector<RowPart> TextRanges::PartsInSight(OffsetRange range) const {
  const TextModel& model = view_.Model();
  range = Clamped(range);
  const TextPos from = PosOf(model, range.start);
  const TextPos to = PosOf(model, range.end);
  const std::size_t top = view_.Top();
  const std::size_t rows = view_.PaintRows();
  std::vector<RowPart> parts;
  // Without rows, top + rows - 1 below would wrap around when `top` is 0.
  if (rows == 0) return parts;
  const std::size_t first = std::max(from.line, top);
  const std::size_t last = std::min(to.line, top + rows - 1);
  const long long cell = view_.CellWidth();
  const long long left = Signed(view_.Left());
  const long long width = view_.ViewportWidth();
  for (std::size_t line = first; line <= last && first <= last; ++line) {
    const std::u16string text = model.Line(line);
    const std::size_t start = line == from.line ? ColumnOf(text, from.offset) : 0;
    // A line break the range holds is a cell after the line, as the selection shows it.
    const std::size_t end = line == to.line ? ColumnOf(text, to.offset) : WidthOf(text) + 1;
    const long long x0 = std::clamp((Signed(start) - left) * cell, 0LL, width);
    const long long x1 = std::clamp((Signed(end) - left) * cell, 0LL, width);
    // An empty range has no width to show, so it counts only if clamping left its x alone, that
    // is, if it lies inside the viewport.
    const bool caret = range.Empty() && (Signed(start) - left) * cell == x0;
    if (x1 <= x0 && !caret) continue;
    parts.push_back({ClampedInt(x0), ClampedInt(Signed(line - top) * view_.CellHeight()),
                     ClampedInt(x1 - x0), view_.CellHeight()});
  }
  return parts;
}

std::vector<OffsetRange> TextRanges::Visible() const {
  const TextModel& model = view_.Model();
  const std::size_t left = view_.Left();
  // Rounded up, so a cell cut by the right edge counts: 100 pixels of 8-pixel cells are 13
  // columns.
  const std::size_t columns =
      static_cast<std::size_t>((view_.ViewportWidth() + view_.CellWidth() - 1) / view_.CellWidth());
  std::vector<OffsetRange> ranges;
  for (std::size_t row = 0; row < view_.PaintRows(); ++row) {
    const std::size_t line = view_.Top() + row;
    ranges.push_back({OffsetOf(model, model.PosAt(line, left)),
                      OffsetOf(model, model.PosAt(line, left + columns))});
  }
  return ranges;
}

OffsetRange TextRanges::AtPoint(ViewPoint point) const {
  const std::uint64_t offset = OffsetOf(view_.Model(), view_.PosAt(point));
  return {offset, offset};
}

void ScrollIntoView(ViewController& view, OffsetRange range, bool alignToTop) {
  const TextModel& model = view.Model();
  TextPos pos = PosOf(model, alignToTop ? range.start : range.end);
  if (!alignToTop && !range.Empty() && pos.offset == 0 && pos.line > 0) {
    // A range that ends with a line break ends on that line.
    pos = {pos.line - 1, model.LineLength(pos.line - 1)};
  }
  const std::size_t rows = view.Rows();
  view.ScrollTo(true, Signed(alignToTop ? pos.line : pos.line - std::min(pos.line, rows - 1)));
  const std::size_t column = ColumnOf(model.Line(pos.line), pos.offset);
  const std::size_t columns = view.Columns();
  // The view moves sideways only if the column is out of sight, so a range already in view does
  // not shift it.
  if (column < view.Left() || column >= view.Left() + columns) {
    view.ScrollTo(false, Signed(alignToTop ? column : column - std::min(column, columns - 1)));
  }
}

}  // namespace kc
