/*
 * Shows a modal list of runs and returns the index of the one chosen, or nothing. A read-only
 * table model answers the tree view straight from the caller's rows, which it holds by reference.
 * The dialog is built, sized and given its first selection before its event loop starts; after the
 * loop the choice is read from the list's current row, and only then is the dialog deleted.
 * Nothing sorts or filters in between, so a row number in the list is an index into the rows.
 */
#include "console/qt/history_dialog_qt.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/narrow.h"
#include "console/view/history_rows.h"

namespace kc {
namespace {

// The size goes with the pointer, so a zero byte within the text does not end it.
QString Text(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Indexed by the view's column number, so the order here is the order on the screen. The code
// below checks or loops against kHistoryColumns before it indexes, so the array needs that many
// entries.
constexpr HistoryColumn kColumns[] = {HistoryColumn::Time,    HistoryColumn::Duration,
                                      HistoryColumn::Ending,  HistoryColumn::Added,
                                      HistoryColumn::Removed, HistoryColumn::Repeats};

// The rows as the list's model: a cell's text is made when the list asks for it, which it does
// for the rows in sight (its rows are of one height), so that a day of runs opens at once.
class HistoryModel final : public QAbstractTableModel {
 public:
  HistoryModel(const HistoryRows& rows, QObject* parent)
      : QAbstractTableModel(parent), rows_(rows) {}

  int rowCount(const QModelIndex& parent) const override {
    // Under a valid parent the count is zero: a table's cells have no children, and the tree view
    // would otherwise find the whole table again below each row.
    return parent.isValid() ? 0 : ToInt(rows_.Count());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(kHistoryColumns);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.column() >= static_cast<int>(kHistoryColumns)) return {};
    const HistoryColumn column = kColumns[index.column()];
    if (role == Qt::DisplayRole) {
      return Text(rows_.Cell(static_cast<std::size_t>(index.row()), column));
    }
    // Numbers stand at the right so that their digits line up; headerData() does the same, to keep
    // a heading over its numbers.
    if (role == Qt::TextAlignmentRole && HistoryRows::Numeric(column)) {
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(kHistoryColumns)) {
      return {};
    }
    if (role == Qt::DisplayRole)
      return QString::fromLatin1(HistoryRows::Heading(kColumns[section]));
    if (role == Qt::TextAlignmentRole && HistoryRows::Numeric(kColumns[section])) {
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    return {};
  }

 private:
  // Not owned, and read each time the view asks for a cell. The rows must stay alive and keep
  // their count while the dialog is open, as the model signals no changes.
  const HistoryRows& rows_;
};

}  // namespace

std::optional<std::size_t> ShowHistoryDialog(QWidget& parent, const HistoryRows& rows) {
  // On the heap, as the parent's child: were the parent to go during the loop, it takes the
  // dialog with it.
  QPointer<QDialog> dialog = new QDialog(&parent);
  dialog->setObjectName(QStringLiteral("historyDialog"));
  dialog->setWindowTitle(QString::fromLatin1(rows.Title()));
  auto* layout = new QVBoxLayout(dialog);
  auto* summary = new QLabel(Text(rows.Summary()), dialog);
  summary->setObjectName(QStringLiteral("historySummary"));
  layout->addWidget(summary);

  auto* list = new QTreeView(dialog);
  list->setObjectName(QStringLiteral("historyList"));
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // setModel() takes no ownership, so the model is made the list's child and is deleted with it.
  list->setModel(new HistoryModel(rows, list));
  summary->setBuddy(list);
  list->setAccessibleName(QString::fromLatin1(rows.Title()));
  const QFontMetrics metrics(list->font());
  for (int c = 0; c < static_cast<int>(kHistoryColumns); ++c) {
    // In digits, which times and counts are made of and which are wider than the average.
    const QString digits(HistoryRows::Width(kColumns[c]), QLatin1Char('0'));
    // The 12 pixels are room beyond the digits: a width of 8 in a font with digits 7 pixels wide
    // gives 8 * 7 + 12 = 68.
    list->setColumnWidth(c, metrics.horizontalAdvance(digits) + 12);
  }
  layout->addWidget(list, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Show"));
  buttons->button(QDialogButtonBox::Ok)->setEnabled(rows.Count() > 0);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Enter or a double click: the row activated is the one chosen.
  QObject::connect(list, &QAbstractItemView::activated, dialog,
                   [dialog, list](const QModelIndex& index) {
                     // The choice is read from the current index after the loop, so the row
                     // activated is made current before the dialog is accepted.
                     list->setCurrentIndex(index);
                     dialog->accept();
                   });
  layout->addWidget(buttons);

  // This follows the column widths set above: columns adding up to 420 pixels give a dialog 460
  // wide.
  int width = 40;
  for (int c = 0; c < static_cast<int>(kHistoryColumns); ++c) width += list->columnWidth(c);
  dialog->resize(width, metrics.height() * 24);
  // InitialRow() is asked for only when there is a row it can name.
  if (rows.Count() > 0) {
    const QModelIndex initial = list->model()->index(ToInt(rows.InitialRow()), 0);
    list->setCurrentIndex(initial);
    list->scrollTo(initial, QAbstractItemView::PositionAtCenter);
  }
  list->setFocus();

  const QPointer<QWidget> alive(&parent);
  const int result = dialog->exec();
  // This comes before anything built above is touched: `list` is a plain pointer to a child of the
  // dialog and dangles once the dialog is gone.
  if (alive.isNull() || dialog.isNull()) return std::nullopt;
  std::optional<std::size_t> chosen;
  const QModelIndex current = list->currentIndex();
  // Accepting is not enough by itself: without a valid current index there is no row to return.
  if (result == QDialog::Accepted && current.isValid()) {
    chosen = static_cast<std::size_t>(current.row());
  }
  // Deleted here rather than left to the parent, which would otherwise gather one dialog for each
  // time the list was shown.
  delete dialog.data();
  return chosen;
}

}  // namespace kc
