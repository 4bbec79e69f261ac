#pragma once

// How each style of cell is coloured, once for both backends: from the view's ink and paper,
// the two colours the form gives it. A new style (a find's matches, changed cells) is a value
// here and a case in ColorsOf.

#include <cstddef>
#include <cstdint>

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

}  // namespace kc
