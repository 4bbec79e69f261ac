#include "console/view/cell_style.h"

#include <utility>

namespace kc {
namespace {

// `part` thirds of the way from `from` to `to`.
std::uint8_t Towards(std::uint8_t from, std::uint8_t to, int part) {
  return static_cast<std::uint8_t>(from + (to - from) * part / 3);
}

Rgb RgbOf(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb)};
}

}  // namespace

StyleColors ColorsOf(CellStyle style, Rgb ink, Rgb paper) {
  switch (style) {
    case CellStyle::Selected:
      return {paper, ink};  // inverted
    case CellStyle::SelectedInactive:
      // Inverted and dimmed: the paper's colour on a shade two thirds of the way to the ink
      // (black on grey for silver on black), as readable, and plainly not the active look.
      return {paper,
              {Towards(paper.r, ink.r, 2), Towards(paper.g, ink.g, 2), Towards(paper.b, ink.b, 2)}};
    case CellStyle::Changed:
      // Black on the console's dark cyan, whatever the form's colours: 7:1 contrast, plain on
      // black paper beside silver text, and neither the selection's inverted look nor a
      // find's amber.
      return {{0x00, 0x00, 0x00}, {0x00, 0xAA, 0xAA}};
    case CellStyle::Match:
      return {RgbOf(kMatchTextRgb), RgbOf(kMatchBackRgb)};
    case CellStyle::Normal:
      break;
  }
  return {ink, paper};
}

Rgb ConsoleRgb(std::uint8_t index) {
  static constexpr std::uint32_t kPalette[16] = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
      0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return RgbOf(kPalette[index & 15]);
}

Rgb IndexedRgb(std::uint8_t index) {
  if (index < 16) return ConsoleRgb(index);
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  const int cube = index - 16;
  auto level = [](int step) { return static_cast<std::uint8_t>(step == 0 ? 0 : 55 + 40 * step); };
  return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

Rgb RgbOf(const TerminalColour& colour, Rgb fallback) {
  switch (colour.kind) {
    case TerminalColour::Kind::Console:
      return ConsoleRgb(colour.index);
    case TerminalColour::Kind::Indexed:
      return IndexedRgb(colour.index);
    case TerminalColour::Kind::Rgb:
      return {colour.red, colour.green, colour.blue};
    case TerminalColour::Kind::Default:
      break;
  }
  return fallback;
}

CellLook LookOf(const TerminalStyle& style, Rgb ink, Rgb paper) {
  CellLook look;
  // Bold text in one of the eight dark console colours is drawn in its bright one, as consoles
  // draw it: every cell is bold already, and dark blue on black is hardly legible.
  TerminalColour foreground = style.foreground;
  if (style.Has(TerminalStyle::kBold) && foreground.kind == TerminalColour::Kind::Console &&
      foreground.index < 8) {
    foreground.index = static_cast<std::uint8_t>(foreground.index + 8);
  }
  look.colors = {RgbOf(foreground, ink), RgbOf(style.background, paper)};
  if (style.Has(TerminalStyle::kInverse)) std::swap(look.colors.text, look.colors.back);
  if (style.Has(TerminalStyle::kFaint)) {
    // Half way to the ground.
    const Rgb& text = look.colors.text;
    const Rgb& back = look.colors.back;
    auto half = [](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>((a + b) / 2);
    };
    look.colors.text = {half(text.r, back.r), half(text.g, back.g), half(text.b, back.b)};
  }
  look.flags =
      style.flags & (TerminalStyle::kItalic | TerminalStyle::kUnderline | TerminalStyle::kStrike);
  return look;
}

}  // namespace kc
