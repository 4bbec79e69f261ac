#include "console/qt/view_bar_qt.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPalette>
#include <utility>

#include "console/view/view_services.h"

namespace kc {
namespace {

void TakeFormLook(QWidget& bar, const QWidget& view) {
  // Every part of the form's font and colours set, so that none comes from the view (black
  // paper, the fixed-pitch bold face).
  if (const QWidget* form = view.window(); form != &view) {
    QFont font = form->font();
    font.setResolveMask(QFont::AllPropertiesResolved);
    bar.setFont(font);
    QPalette palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
      for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto g = static_cast<QPalette::ColorGroup>(group);
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setColor(g, r, form->palette().color(g, r));
      }
    }
    bar.setPalette(palette);
  }
  bar.setAutoFillBackground(true);
  bar.setBackgroundRole(QPalette::Window);
}

}  // namespace

ViewBar::ViewBar(ViewServices& services, std::function<bool(const QKeyEvent&)> key, QWidget* view)
    : QWidget(view), services_(services), key_(std::move(key)) {
  TakeFormLook(*this, *view);
}

void ViewBar::Watch(QWidget& control) { control.installEventFilter(this); }

bool ViewBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Enter on a button presses it, as Space does.
  if (auto* button = qobject_cast<QAbstractButton*>(watched);
      button != nullptr && EnterPresses(*button) && key->modifiers() == Qt::NoModifier &&
      (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    button->click();
    return true;
  }
  bool taken = false;
  services_.Guarded([&] { taken = key_(*key); });
  return taken;
}

void ViewBar::keyPressEvent(QKeyEvent* event) {
  // What the bar's controls leave goes no further: the view behind it is not typed into.
  event->accept();
}

}  // namespace kc
