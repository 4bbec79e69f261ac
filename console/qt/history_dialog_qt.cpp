#include "console/qt/history_dialog_qt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/view/history_rows.h"

namespace kc {
namespace {

QString Text(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

constexpr HistoryColumn kColumns[] = {HistoryColumn::Time,    HistoryColumn::Duration,
                                      HistoryColumn::Ending,  HistoryColumn::Added,
                                      HistoryColumn::Removed, HistoryColumn::Repeats};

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

  auto* list = new QTreeWidget(dialog);
  list->setObjectName(QStringLiteral("historyList"));
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setColumnCount(static_cast<int>(kHistoryColumns));
  QStringList headings;
  for (HistoryColumn column : kColumns)
    headings << QString::fromLatin1(HistoryRows::Heading(column));
  list->setHeaderLabels(headings);
  summary->setBuddy(list);
  list->setAccessibleName(QString::fromLatin1(rows.Title()));
  const QFontMetrics metrics(list->font());
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.Count()));
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    auto* item = new QTreeWidgetItem();
    for (int c = 0; c < static_cast<int>(kHistoryColumns); ++c) {
      item->setText(c, Text(rows.Cell(row, kColumns[c])));
      if (HistoryRows::Numeric(kColumns[c])) {
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
      }
    }
    items.append(item);
  }
  list->addTopLevelItems(items);
  for (int c = 0; c < static_cast<int>(kHistoryColumns); ++c) {
    list->setColumnWidth(c, metrics.averageCharWidth() * HistoryRows::Width(kColumns[c]) + 12);
  }
  layout->addWidget(list, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Show"));
  buttons->button(QDialogButtonBox::Ok)->setEnabled(rows.Count() > 0);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(list, &QTreeWidget::itemActivated, dialog, [dialog] { dialog->accept(); });
  layout->addWidget(buttons);

  int width = 40;
  for (int c = 0; c < static_cast<int>(kHistoryColumns); ++c) width += list->columnWidth(c);
  dialog->resize(width, metrics.height() * 24);
  if (rows.Count() > 0) {
    QTreeWidgetItem* initial = list->topLevelItem(static_cast<int>(rows.InitialRow()));
    list->setCurrentItem(initial);
    list->scrollToItem(initial, QAbstractItemView::PositionAtCenter);
  }
  list->setFocus();

  const QPointer<QWidget> alive(&parent);
  const int result = dialog->exec();
  if (alive.isNull() || dialog.isNull()) return std::nullopt;
  std::optional<std::size_t> chosen;
  QTreeWidgetItem* current = list->currentItem();
  if (result == QDialog::Accepted && current != nullptr) {
    chosen = static_cast<std::size_t>(list->indexOfTopLevelItem(current));
  }
  delete dialog.data();
  return chosen;
}

}  // namespace kc
