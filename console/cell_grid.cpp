#include "console/cell_grid.h"

#include <algorithm>
#include <iterator>

namespace kc {

std::pair<char32_t, std::size_t> CodePointAt(std::u16string_view text, std::size_t offset) {
  char16_t unit = text[offset];
  if (IsHighSurrogate(unit) && offset + 1 < text.size() && IsLowSurrogate(text[offset + 1])) {
    return {0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[offset + 1] - 0xDC00), 2};
  }
  return {unit, 1};
}

std::size_t CellsFrom(char32_t code, std::size_t column) {
  if (code == u'\t') return kTabColumns - column % kTabColumns;
  return static_cast<std::size_t>(CellWidth(code));
}

int CellWidth(char32_t code) {
  // The wide and fullwidth blocks: CJK, Hangul, fullwidth forms, and the emoji a console shows
  // double.
  static constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
      {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
      {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
      {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
      {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
      {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
      {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
      {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
      {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
      {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
      {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
      {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
      {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
      {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
      {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  if (code < 0x1100) return 1;
  auto it = std::upper_bound(std::begin(kWide), std::end(kWide), code,
                             [](char32_t c, const auto& range) { return c < range.first; });
  return it != std::begin(kWide) && code <= std::prev(it)->second ? 2 : 1;
}

std::size_t ColumnOf(std::u16string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset;) {
    auto [code, units] = CodePointAt(text, i);
    column += CellsFrom(code, column);
    i += units;
  }
  return column;
}

std::size_t OffsetAtColumn(std::u16string_view text, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto [code, units] = CodePointAt(text, i);
    std::size_t next = at + CellsFrom(code, at);
    if (next > column) return column - at <= next - column ? i : i + units;
    at = next;
    i += units;
  }
  return text.size();
}

}  // namespace kc
