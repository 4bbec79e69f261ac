#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cctype>
#include <stdexcept>

#include "bench/find_bar_driver.h"
#include "console/qt/console_view_qt.h"
#include "forms/forms_qt.h"

namespace kc::bench {

struct FindBarDriver::Native {
  ConsoleView* view = nullptr;
};

FindBarDriver::FindBarDriver(TMemo& memo) : native_(std::make_unique<Native>()) {
  native_->view = WidgetOf<ConsoleView>(memo);
  if (native_->view == nullptr) throw std::runtime_error("the memo has no console view");
}

FindBarDriver::~FindBarDriver() = default;

ViewController& FindBarDriver::Controller() { return native_->view->Controller(); }

namespace {

void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(target, &release);
}

QLineEdit* FieldOf(ConsoleView* view) {
  auto* field = view->findChild<QLineEdit*>(QStringLiteral("findField"));
  if (field == nullptr) throw std::runtime_error("the find bar is not open");
  return field;
}

}  // namespace

void FindBarDriver::Open() {
  native_->view->setFocus(Qt::OtherFocusReason);
  Key(native_->view, Qt::Key_F, Qt::ControlModifier, QString(QChar(6)));
  FieldOf(native_->view);
}

void FindBarDriver::SelectField() { FieldOf(native_->view)->selectAll(); }

void FindBarDriver::Type(char c) {
  const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool shifted = std::isupper(static_cast<unsigned char>(c)) != 0;
  // Qt names a printable key by its unshifted character's code, letters in upper case.
  Key(FieldOf(native_->view), upper, shifted ? Qt::ShiftModifier : Qt::NoModifier,
      QString(QChar(c)));
}

void FindBarDriver::Paint() { native_->view->viewport()->repaint(); }

}  // namespace kc::bench
