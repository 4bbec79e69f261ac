#pragma once

// The History… list on Win32: a dialog with the rows' summary over a report ListView of their
// columns (comctl32, virtual: a cell is asked for when it is drawn).

#include <cstddef>
#include <optional>

#include <windows.h>

namespace kc {

class HistoryRows;

inline constexpr int kHistorySummaryId = 100;
inline constexpr int kHistoryListId = 101;

// Modal to `owner`'s top-level window, the initial row selected and in sight: the row chosen by
// Enter, the Show button or a double click, or nullopt (Esc, Cancel, closed). Throws when the
// dialog cannot be made.
std::optional<std::size_t> ShowHistoryDialog(HWND owner, const HistoryRows& rows);

}  // namespace kc
