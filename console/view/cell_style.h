#pragma once

// How each style of cell is coloured, once for both backends: from the view's ink and paper,
// the two colours the form gives it. A new style (a find's matches, changed cells) is a value
// here and a case in ColorsOf.

#include <cstddef>
#include <cstdint>

#include "console/terminal/terminal_text.h"

namespace kc {

enum class CellStyle : std::uint8_t {
  Normal,
  Selected,          // the selection while the view has the focus
  SelectedInactive,  // the selection while it has not, where the platform shows it then
  Changed,           // new or changed since the run before (Highlight Changes)
  Match,             // a find's match in sight that is not the selection
};

// Cells [first, last) of a row drawn in `style`.
struct StyleSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  CellStyle style = CellStyle::Normal;
};

// A match's look, as 0xRRGGBB: black on a dark amber, which reads well beside the view's silver
// on black and is plainly neither the selection (inverted) nor a change (cyan).
inline constexpr std::uint32_t kMatchTextRgb = 0x000000;
inline constexpr std::uint32_t kMatchBackRgb = 0xC89B00;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

struct StyleColors {
  Rgb text;
  Rgb back;
  bool operator==(const StyleColors&) const = default;
};

StyleColors ColorsOf(CellStyle style, Rgb ink, Rgb paper);

// A cell as drawn in a run's own colours (Terminal Colours): its colours, and the attributes
// of TerminalStyle the font shows (bold is the view's own font already; inverse is in the
// colours, faint too).
struct CellLook {
  StyleColors colors;
  std::uint8_t flags = 0;  // TerminalStyle::kItalic, kUnderline, kStrike
  bool operator==(const CellLook&) const = default;
};

// The classic console palette: `index` 0-7 the dark ones (black, dark red, dark green, dark
// yellow, dark blue, dark magenta, dark cyan, silver), 8-15 grey and the bright ones.
Rgb ConsoleRgb(std::uint8_t index);
// One of the 256: the 16 above, the 6x6x6 cube, the grey ramp.
Rgb IndexedRgb(std::uint8_t index);
// The colour `colour` names; `fallback` for the default.
Rgb RgbOf(const TerminalColour& colour, Rgb fallback);
// A terminal style's look, its default colours the view's ink and paper.
CellLook LookOf(const TerminalStyle& style, Rgb ink, Rgb paper);

}  // namespace kc
