#pragma once

// The History… list on Qt: a QDialog with the rows' summary over a QTreeView of their columns,
// its model answering from the rows (HistoryListHost::ChooseHistoryRow).

#include <cstddef>
#include <optional>

class QWidget;

namespace kc {

class HistoryRows;

// Modal over `parent`, the initial row selected and in sight: the row chosen by Enter, the OK
// button or a double click, or nullopt (Esc, Cancel, closed). Its loop may see `parent` go:
// then the dialog is gone too, and nothing is returned.
std::optional<std::size_t> ShowHistoryDialog(QWidget& parent, const HistoryRows& rows);

}  // namespace kc
