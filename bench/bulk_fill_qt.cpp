#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QWidget>
#include <cmath>
#include <stdexcept>

#include "bench/bulk_fill.h"

namespace kc::bench {

namespace {

// The memo's widget: the backend names each widget after its component.
QWidget* WidgetOf(const TMemo& memo) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* widget = window->findChild<QWidget*>(QString::fromStdString(memo.Name))) {
      return widget;
    }
  }
  throw std::runtime_error("no widget named " + memo.Name);
}

// Counts the paints a widget receives.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class QtViewDriver final : public ViewDriver {
 public:
  explicit QtViewDriver(QWidget* widget) : widget_(widget) {
    area_ = qobject_cast<QAbstractScrollArea*>(widget);
    if (area_ == nullptr) area_ = widget->findChild<QAbstractScrollArea*>();
    Surface()->installEventFilter(&counter_);
  }
  ~QtViewDriver() override {
    if (QWidget* surface = widget_ != nullptr ? Surface() : nullptr) {
      surface->removeEventFilter(&counter_);
    }
  }
  QtViewDriver(const QtViewDriver&) = delete;
  QtViewDriver& operator=(const QtViewDriver&) = delete;

  bool Press(ViewKey key) override {
    Qt::Key code = Qt::Key_PageDown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
    switch (key) {
      case ViewKey::PageDown:
        break;
      case ViewKey::CtrlHome:
        code = Qt::Key_Home;
        modifiers = Qt::ControlModifier;
        break;
      case ViewKey::CtrlEnd:
        code = Qt::Key_End;
        modifiers = Qt::ControlModifier;
        break;
      case ViewKey::LetterX:
        code = Qt::Key_X;
        text = QStringLiteral("x");
        break;
      case ViewKey::CtrlD:
        code = Qt::Key_D;
        modifiers = Qt::ControlModifier;
        break;
      case ViewKey::AltLeft:
        code = Qt::Key_Left;
        modifiers = Qt::AltModifier;
        break;
      case ViewKey::AltEnd:
        code = Qt::Key_End;
        modifiers = Qt::AltModifier;
        break;
    }
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(Target(), &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QCoreApplication::sendEvent(Target(), &release);
    const int before = counter_.paints;
    Surface()->repaint();
    return counter_.paints > before;
  }

  void ClickAt(double fraction) override {
    QScrollBar* bar = Bar();
    bar->setValue(static_cast<int>(std::lround(fraction * bar->maximum())));
    QWidget* surface = Surface();
    const QPointF at(3, 3);
    const QPointF global = surface->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &release);
    surface->repaint();
  }

  double ScrollFraction() const override {
    const QScrollBar* bar = Bar();
    return bar->maximum() > bar->minimum() ? static_cast<double>(bar->value() - bar->minimum()) /
                                                 (bar->maximum() - bar->minimum())
                                           : 0.0;
  }

 private:
  QWidget* Target() const { return area_ != nullptr ? area_ : widget_.data(); }
  // Where the text is painted and clicked.
  QWidget* Surface() const { return area_ != nullptr ? area_->viewport() : widget_.data(); }
  QScrollBar* Bar() const {
    if (area_ != nullptr) return area_->verticalScrollBar();
    for (QScrollBar* bar : widget_->findChildren<QScrollBar*>()) {
      if (bar->orientation() == Qt::Vertical) return bar;
    }
    throw std::runtime_error("the view has no vertical scroll bar");
  }

  QPointer<QWidget> widget_;
  QAbstractScrollArea* area_ = nullptr;
  PaintCounter counter_;
};

}  // namespace

std::unique_ptr<ViewDriver> DriveMemo(TMemo& memo) {
  return std::make_unique<QtViewDriver>(WidgetOf(memo));
}

struct OldControl::Native {
  QPointer<QWidget> memo;
  QPointer<QPlainTextEdit> edit;
  std::unique_ptr<QtViewDriver> driver;
};

OldControl::OldControl(TMemo& memo) : native_(std::make_unique<Native>()) {
  QWidget* view = WidgetOf(memo);
  // As the form layer's memo was: a plain text edit with the memo's properties.
  auto* edit = new QPlainTextEdit(view->parentWidget());
  auto policy = [](bool on) { return on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
  const bool vertical =
      memo.ScrollBars == TScrollStyle::ssVertical || memo.ScrollBars == TScrollStyle::ssBoth;
  const bool horizontal =
      memo.ScrollBars == TScrollStyle::ssHorizontal || memo.ScrollBars == TScrollStyle::ssBoth;
  edit->setVerticalScrollBarPolicy(policy(vertical));
  edit->setHorizontalScrollBarPolicy(policy(horizontal));
  edit->setLineWrapMode(memo.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  edit->setReadOnly(memo.ReadOnly);
  edit->setTabChangesFocus(true);
  edit->setFont(view->font());
  edit->setPalette(view->palette());
  edit->setGeometry(view->geometry());
  edit->hide();
  native_->memo = view;
  native_->edit = edit;
  native_->driver = std::make_unique<QtViewDriver>(edit);
}

OldControl::~OldControl() { delete native_->edit.data(); }

void OldControl::Show() {
  native_->memo->hide();
  native_->edit->show();
  native_->edit->raise();
  native_->edit->repaint();
}

void OldControl::Hide() {
  native_->edit->hide();
  native_->memo->show();
  native_->memo->repaint();
}

void OldControl::BulkFill(std::string_view utf8) {
  QPlainTextEdit& edit = *native_->edit;
  edit.setPlainText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  edit.repaint();
}

std::string OldControl::Text() const { return native_->edit->toPlainText().toStdString(); }

ViewDriver& OldControl::Driver() { return *native_->driver; }

}  // namespace kc::bench
