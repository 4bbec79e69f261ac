#include "console/view/cell_style.h"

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

}  // namespace kc
