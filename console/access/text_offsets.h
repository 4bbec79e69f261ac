#pragma once

// The view's text as other programs count it on Windows: one string of UTF-16 units with its
// lines joined by CR LF (accessible_text.h with two-unit separators), as the system's edit control
// gives its text and as UI Automation's text ranges count. Offsets and lines come from the model's
// offsets in O(log pieces) and the line they land on; text is made only for the stretch asked for.
// Portable: the Win32 backend decodes the messages and the automation calls into these.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/access/accessible_text.h"
#include "console/text/text_model.h"
#include "console/view/view_controller.h"

namespace kc {

inline constexpr std::size_t kCrLf = 2;  // the units of a line break in these offsets

std::uint64_t TextUnits(const TextModel& model);  // the text's length
std::uint64_t OffsetOf(const TextModel& model, TextPos pos);
// The position of `offset`, clamped to the text; within a line break, the end of its line.
TextPos PosOf(const TextModel& model, std::uint64_t offset);
// Units [from, to) of the text (clamped), a stretch of a line or a line break at a time, while
// `visit` returns true; only the lines they touch are decoded.
void VisitText(const TextModel& model, std::uint64_t from, std::uint64_t to,
               const std::function<bool(std::u16string_view)>& visit);
std::u16string TextBetween(const TextModel& model, std::uint64_t from, std::uint64_t to);

// The selection as offsets, each end as it was made.
struct OffsetSelection {
  std::uint64_t anchor = 0;
  std::uint64_t caret = 0;
  std::uint64_t Start() const { return std::min(anchor, caret); }
  std::uint64_t End() const { return std::max(anchor, caret); }
};
OffsetSelection SelectionOffsets(const TextModel& model);
// Selects from `anchor` to `caret` (clamped), as the user would, and brings the caret in sight.
void SelectOffsets(ViewController& view, std::uint64_t anchor, std::uint64_t caret);

// What assistive technology reads as the view's value: the whole text where it holds at most
// kAccessibleWindow units, else the caret's line (ViewController::AccessibleWindow).
std::u16string AccessibleValue(const ViewController& view);

// --- Text ranges, as UI Automation moves them ---

// Characters as the caret steps over them (a line break is one); words as Ctrl+Right steps (a
// word with the blanks after it; a line break is a word of its own); lines with their line
// breaks; pages of Rows() lines from the first line on; the whole text.
enum class RangeUnit : std::uint8_t { Character, Word, Line, Page, Document };

struct OffsetRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool Empty() const { return start == end; }
  bool operator==(const OffsetRange&) const = default;
};

// A range's part on one row in sight, in the view's pixels from the text's origin.
struct RowPart {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Moves over the text of a view by units; every call clamps what it is given to the text as it
// is now (it may have shrunk since the range was made) and costs what it covers.
class TextRanges {
 public:
  explicit TextRanges(const ViewController& view) : view_(view) {}

  OffsetRange Document() const { return {0, Length()}; }
  OffsetRange Clamped(OffsetRange range) const;
  // The first boundary of `unit` after `offset` (the end where there is none), and the last one
  // before it (0 where there is none).
  std::uint64_t Next(std::uint64_t offset, RangeUnit unit) const;
  std::uint64_t Previous(std::uint64_t offset, RangeUnit unit) const;
  // The unit that holds `offset`; at the text's end, the last one.
  OffsetRange Enclosing(std::uint64_t offset, RangeUnit unit) const;
  // The range as one unit, moved by `count` units (a degenerate range stays one, moved by
  // `count` boundaries); the units it moved, fewer where the text ends.
  int Move(OffsetRange& range, RangeUnit unit, int count) const;
  // One end (`end`: the range's end) moved by `count` boundaries; where it passes the other end,
  // that one follows. The boundaries it moved.
  int MoveEndpoint(OffsetRange& range, bool end, RangeUnit unit, int count) const;
  // The first stretch of `range` that is `text` (or, `ignoreCase`, equal to it in Unicode's
  // simple case folding); `backward`: the last. Matches lie within lines.
  std::optional<OffsetRange> Find(OffsetRange range, std::u16string_view text, bool backward,
                                  bool ignoreCase) const;

  // The range's parts on the rows in sight, clipped to the viewport; a degenerate range in sight
  // is one part of no width.
  std::vector<RowPart> PartsInSight(OffsetRange range) const;
  // What is in sight: one range a row.
  std::vector<OffsetRange> Visible() const;
  // The degenerate range nearest to a point of the view (pixels from the text's origin).
  OffsetRange AtPoint(ViewPoint point) const;

 private:
  std::uint64_t Length() const { return TextUnits(view_.Model()); }
  std::size_t PageRows() const { return view_.Rows(); }
  bool IsBoundary(std::uint64_t offset, RangeUnit unit) const;
  // A character or word step from `offset`.
  std::uint64_t Step(std::uint64_t offset, bool forward, bool words) const;

  const ViewController& view_;
};

// Scrolls the view so that the range's start (`alignToTop`) is the first row in sight, or its
// end the last (the line a line break it ends with ends), and that end's column is in sight.
void ScrollIntoView(ViewController& view, OffsetRange range, bool alignToTop);

}  // namespace kc
