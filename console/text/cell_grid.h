#pragma once

// The console view's layout: a grid of fixed-pitch cells, where a line's column is arithmetic on
// its characters. Tabs go to the next multiple of kTabColumns; wide and fullwidth characters
// take two cells; combining marks and zero-width format characters take none, and are drawn over
// the cell of the character before them, as a console draws them.

#include <cstddef>
#include <string_view>
#include <utility>

#include "base/utf16.h"

namespace kc {

inline constexpr std::size_t kTabColumns = 8;

// Cells a code point takes: two for the wide and fullwidth ones a console shows double, none for
// combining marks and zero-width format characters, else one.
int CellWidth(char32_t code);
// Cells from `column` on that the character `code` takes (a tab: up to the next tab stop).
std::size_t CellsFrom(char32_t code, std::size_t column);
// The cell column at which the character at `offset` (UTF-16 units) starts.
std::size_t ColumnOf(std::u16string_view text, std::size_t offset);
// The cells the whole text takes.
inline std::size_t WidthOf(std::u16string_view text) { return ColumnOf(text, text.size()); }
// The character boundary nearest to `column`; ties go left (the line's start before zero-width
// code points there, which share its column).
std::size_t OffsetAtColumn(std::u16string_view text, std::size_t column);

// A character as the caret steps over it: a code point (a surrogate pair is one) with the
// zero-width code points after it. Offsets before a zero-width code point are no boundaries,
// but for the line's start.
// The start of the code point before `offset` (> 0), a pair whole.
std::size_t PreviousCodePoint(std::u16string_view text, std::size_t offset);
// The boundary after `offset` (< text.size()) and the one before it (> 0).
std::size_t NextCharacter(std::u16string_view text, std::size_t offset);
std::size_t PreviousCharacter(std::u16string_view text, std::size_t offset);
// The start of the character that holds the unit at `offset` (< text.size()).
std::size_t CharacterStart(std::u16string_view text, std::size_t offset);

}  // namespace kc
