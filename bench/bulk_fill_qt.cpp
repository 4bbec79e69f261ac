#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include "bench/bulk_fill.h"

namespace kc::bench {

void BulkFill(TMemo& memo, std::string_view utf8) {
  // The backend names each widget after its component.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* edit = window->findChild<QPlainTextEdit*>(QString::fromStdString(memo.Name));
    if (edit == nullptr) continue;
    edit->setPlainText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    edit->repaint();
    return;
  }
}

}  // namespace kc::bench
