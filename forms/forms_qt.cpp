// The window layer on Qt 6 Widgets: each control is the Qt widget closest to it. Geometry is
// kept in design pixels (logical pixels in Qt), so Qt's own high-DPI scaling applies; the
// rectangles the interface reports are in device pixels.

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "base/text_decode.h"
#include "console/qt/console_view_qt.h"
#include "forms/forms.h"
#include "forms/forms_qt.h"

namespace kc {

namespace {

// Queue's calls, run on the window's thread. Each call and its event are handed over under
// our own lock: the hand-over between threads then rests on a lock that a thread checker sees,
// which Qt's own are not.
class CallQueue : public QObject {
 public:
  explicit CallQueue(TApplication& application) : application_(application) {}

  // Any thread.
  void Push(std::function<void()> fn) {
    QEvent* event;
    {
      std::lock_guard lock(mutex_);
      auto owned = std::make_unique<QEvent>(QEvent::User);
      calls_.push_back(std::move(fn));
      event = owned.release();
    }
    QCoreApplication::postEvent(this, event);
  }

 protected:
  bool event(QEvent* event) override {
    std::unique_lock lock(mutex_);
    if (event->type() != QEvent::User) {
      lock.unlock();
      return QObject::event(event);
    }
    if (calls_.empty()) return true;
    std::function<void()> fn = std::move(calls_.front());
    calls_.pop_front();
    lock.unlock();
    application_.Guarded(fn);
    return true;
  }

 private:
  TApplication& application_;
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;  // one posted event for each
};

}  // namespace

struct TApplication::Native {
  explicit Native(TApplication& application) : queue(application) {}
  // Qt keeps references to argc and argv for the application's lifetime.
  int argc = 1;
  char name[14] = "karvelconsole";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  CallQueue queue;  // destroyed before `app`
  QEventLoop* runLoop = nullptr;
};

struct TTimer::Native {
  QTimer timer;
};

QString ToQString(std::string_view utf8) {
  return QString::fromStdU16String(Utf8ToUtf16Lossy(utf8));
}

std::string ToUtf8(const QString& text) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

namespace {

// --- Fonts and colours ------------------------------------------------------------------

// The description names Windows faces; here the system's own faces stand in, chosen by pitch.
// The OEM character set needs a face for console output, which is the fixed-pitch one.
QFont FontOf(const TFont& font) {
  QFont result = font.Pitch == TFontPitch::fpFixed || font.Charset == OEM_CHARSET
                     ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                     : QApplication::font();
  if (font.Height != 0) result.setPixelSize(std::abs(font.Height));
  result.setBold(font.Bold);
  return result;
}

bool IsSystemColor(TColor color) { return (color & 0x80000000u) != 0; }

QPalette::ColorRole SystemColorRole(TColor color) {
  switch (color) {
    case clWindow:
      return QPalette::Base;
    case clWindowText:
      return QPalette::WindowText;
    default:  // clBtnFace: the face of dialogs and tool bars
      return QPalette::Window;
  }
}

void SetColor(QWidget& widget, QPalette::ColorRole role, TColor color) {
  QPalette palette = widget.palette();
  if (IsSystemColor(color)) {
    // Follows the theme, disabled and inactive looks included.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      palette.setColor(group, role, palette.color(group, SystemColorRole(color)));
    }
  } else {
    palette.setColor(role,
                     QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                            static_cast<int>((color >> 16) & 0xFF)));
  }
  widget.setPalette(palette);
}

int ToDevice(int logical, qreal ratio) { return static_cast<int>(std::lround(logical * ratio)); }

TRect ToDevice(const QRect& rect, qreal ratio) {
  return {ToDevice(rect.x(), ratio), ToDevice(rect.y(), ratio), ToDevice(rect.width(), ratio),
          ToDevice(rect.height(), ratio)};
}

// --- Layout -----------------------------------------------------------------------------

// Aligned children take their strips of what is left, in the order top, bottom, left, right,
// client; the others stay where they were designed.
void LayOut(const TWinControl& parent) {
  auto* host = WidgetOf<QWidget>(parent);
  if (host == nullptr) return;
  QRect rest = host->contentsRect();
  const QPoint origin = rest.topLeft();
  auto place = [](const TControl& control, int x, int y, int width, int height) {
    if (auto* widget = WidgetOf<QWidget>(control)) {
      widget->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    }
  };
  for (TAlign align : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight,
                       TAlign::alClient, TAlign::alNone}) {
    for (const TControl* child : parent.Controls) {
      if (child->Align != align) continue;
      switch (align) {
        case TAlign::alTop:
          place(*child, rest.left(), rest.top(), rest.width(), child->Height);
          rest.setTop(rest.top() + child->Height);
          break;
        case TAlign::alBottom:
          place(*child, rest.left(), rest.bottom() + 1 - child->Height, rest.width(),
                child->Height);
          rest.setBottom(rest.bottom() - child->Height);
          break;
        case TAlign::alLeft:
          place(*child, rest.left(), rest.top(), child->Width, rest.height());
          rest.setLeft(rest.left() + child->Width);
          break;
        case TAlign::alRight:
          place(*child, rest.right() + 1 - child->Width, rest.top(), child->Width, rest.height());
          rest.setRight(rest.right() - child->Width);
          break;
        case TAlign::alClient:
          place(*child, rest.left(), rest.top(), rest.width(), rest.height());
          break;
        case TAlign::alNone: {
          QSize size(child->Width, child->Height);
          // A label fits its caption, as designed labels size themselves; the design's
          // width is that of another font.
          if (auto* label = WidgetOf<QLabel>(*child)) size = size.expandedTo(label->sizeHint());
          place(*child, origin.x() + child->Left, origin.y() + child->Top, size.width(),
                size.height());
          break;
        }
      }
    }
  }
  for (const TControl* child : parent.Controls) {
    if (auto* container = dynamic_cast<const TWinControl*>(child)) LayOut(*container);
  }
}

// --- Widgets ----------------------------------------------------------------------------

class FormWidget final : public QWidget {
 public:
  explicit FormWidget(TForm& form) : form_(form) {}
  ~FormWidget() override { SetBusy(false); }
  FormWidget(const FormWidget&) = delete;
  FormWidget& operator=(const FormWidget&) = delete;

  // The outer size wanted; the client gets it less the frame, once the frame is known.
  void SetOuterSize(QSize outer) {
    QSize frame = FrameExtra();
    resize((outer - frame).expandedTo(QSize(1, 1)));
    pendingOuter_ = frame.isNull() ? std::optional(outer) : std::nullopt;
  }

  void SetBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
      QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  }

  void SetFirstFocus(QWidget* widget) { firstFocus_ = widget; }
  void FocusFirst() {
    if (firstFocus_) firstFocus_->setFocus(Qt::TabFocusReason);
  }

 protected:
  bool event(QEvent* event) override {
    bool handled = QWidget::event(event);
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowActivate:
        FitFrame();
        break;
      default:
        break;
    }
    return handled;
  }

  void resizeEvent(QResizeEvent* /*event*/) override { LayOut(form_); }

  void keyPressEvent(QKeyEvent* event) override {
    // Enter that no control took goes to the default button, if there is one.
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      for (TComponent* component : form_.Components()) {
        auto* button = dynamic_cast<TButton*>(component);
        if (button != nullptr && button->Default) {
          button->Click();
          return;
        }
      }
    }
    QWidget::keyPressEvent(event);
  }

  void closeEvent(QCloseEvent* event) override {
    TApplication& application = form_.Application();
    for (const auto& hook : form_.CloseHooks) application.Guarded(hook);
    event->accept();
    TApplication::Native* native = application.native();
    if (application.MainForm() == &form_ && native != nullptr && native->runLoop != nullptr) {
      native->runLoop->quit();
    }
  }

 private:
  QSize FrameExtra() const { return frameGeometry().size() - geometry().size(); }

  void FitFrame() {
    if (!pendingOuter_) return;
    QSize frame = FrameExtra();
    if (frame.isNull()) return;  // no window manager, or its frame is not known yet
    QSize outer = *pendingOuter_;
    pendingOuter_.reset();
    resize((outer - frame).expandedTo(QSize(1, 1)));
  }

  TForm& form_;
  std::optional<QSize> pendingOuter_;
  bool busy_ = false;
  QPointer<QWidget> firstFocus_;
};

class PanelWidget final : public QFrame {
 public:
  PanelWidget(const TPanel& panel, QWidget* parent)
      : QFrame(parent), caption_(panel.ShowCaption ? ToQString(panel.Caption) : QString()) {
    switch (panel.BevelOuter) {
      case TBevelCut::bvNone:
        setFrameStyle(QFrame::NoFrame);
        break;
      case TBevelCut::bvLowered:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
      case TBevelCut::bvRaised:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    }
    SetColor(*this, QPalette::Window, panel.Color);
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (caption_.isEmpty()) return;
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
  }

 private:
  QString caption_;
};

QWidget* CreateWidget(TControl& control, QWidget* parent, TApplication& application) {
  if (auto* memo = dynamic_cast<TMemo*>(&control)) {
    const bool vertical =
        memo->ScrollBars == TScrollStyle::ssVertical || memo->ScrollBars == TScrollStyle::ssBoth;
    const bool horizontal =
        memo->ScrollBars == TScrollStyle::ssHorizontal || memo->ScrollBars == TScrollStyle::ssBoth;
    auto* view =
        new ConsoleView({.readOnly = memo->ReadOnly,
                         .wantReturns = memo->WantReturns,
                         .accessibleName = memo->Name},
                        {.vertical = vertical, .horizontal = horizontal}, application, parent);
    SetColor(*view, QPalette::Base, memo->Color);
    return view;
  }
  if (auto* panel = dynamic_cast<TPanel*>(&control)) return new PanelWidget(*panel, parent);
  if (auto* edit = dynamic_cast<TEdit*>(&control)) {
    auto* widget = new QLineEdit(ToQString(edit->InitialText), parent);
    widget->setMaxLength(edit->MaxLength > 0 ? edit->MaxLength : INT_MAX);
    widget->setCursorPosition(0);
    return widget;
  }
  if (auto* button = dynamic_cast<TButton*>(&control)) {
    auto* widget = new QPushButton(ToQString(button->Caption), parent);
    // Enter is dispatched by the form to its default button; Qt's own defaults only act in
    // dialogs and would differ.
    widget->setAutoDefault(false);
    widget->setDefault(false);
    QObject::connect(widget, &QPushButton::clicked, widget,
                     [&application, button] { application.Dispatch(button->OnClick, button); });
    return widget;
  }
  if (auto* check = dynamic_cast<TCheckBox*>(&control)) {
    auto* widget = new QCheckBox(ToQString(check->Caption), parent);
    widget->setTristate(check->AllowGrayed);
    widget->setChecked(check->InitiallyChecked);
    return widget;
  }
  if (dynamic_cast<TLabel*>(&control) != nullptr) {
    auto* widget = new QLabel(ToQString(control.Caption), parent);
    widget->setTextFormat(Qt::PlainText);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return widget;
  }
  throw std::logic_error("no native control for '" + control.Name + "'");
}

void CreateChildren(const TWinControl& parent, QWidget& host, TApplication& application) {
  for (TControl* child : parent.Controls) {
    QWidget* widget = CreateWidget(*child, &host, application);
    child->set_native(new TControl::Native(widget));
    widget->setObjectName(ToQString(child->Name));
    if (!child->ParentFont) {
      widget->setFont(FontOf(child->Font));
      bool editor = dynamic_cast<TMemo*>(child) != nullptr || dynamic_cast<TEdit*>(child);
      SetColor(*widget, editor ? QPalette::Text : QPalette::WindowText, child->Font.Color);
    }
    if (auto* container = dynamic_cast<TWinControl*>(child)) {
      CreateChildren(*container, *widget, application);
    }
  }
  // A label names the edit that follows it among its siblings, before any other label, as
  // the system names an edit by the label before it: its buddy, which assistive technology
  // calls the edit by and its access key focuses.
  for (auto at = parent.Controls.begin(); at != parent.Controls.end(); ++at) {
    auto* label = dynamic_cast<TLabel*>(*at) != nullptr ? WidgetOf<QLabel>(**at) : nullptr;
    if (label == nullptr) continue;
    for (auto next = std::next(at); next != parent.Controls.end(); ++next) {
      if (dynamic_cast<TLabel*>(*next) != nullptr) break;
      if (dynamic_cast<TEdit*>(*next) != nullptr) {
        label->setBuddy(WidgetOf<QWidget>(**next));
        break;
      }
    }
  }
}

// Focusable widgets in tab order: a container's place in its parent's order is taken by its
// children in theirs.
void CollectTabOrder(const TWinControl& parent, std::vector<QWidget*>& order) {
  std::vector<TControl*> children = parent.Controls;
  std::stable_sort(children.begin(), children.end(), [](const TControl* a, const TControl* b) {
    auto rank = [](const TControl* c) { return c->TabOrder < 0 ? INT_MAX : c->TabOrder; };
    return rank(a) < rank(b);
  });
  for (const TControl* child : children) {
    auto* container = dynamic_cast<const TWinControl*>(child);
    if (container != nullptr && !container->Controls.empty()) {
      CollectTabOrder(*container, order);
    } else if (auto* widget = WidgetOf<QWidget>(*child);
               widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0) {
      order.push_back(widget);
    }
  }
}

// The same widget rectangle, or its frame for a window, in device pixels.
TRect Bounds(const QWidget& widget) {
  return ToDevice(widget.isWindow() ? widget.frameGeometry() : widget.geometry(),
                  widget.devicePixelRatioF());
}

}  // namespace

// --- TControl -----------------------------------------------------------------------------

void TControl::NativeDeleter::operator()(Native* native) const { delete native; }

TRect TControl::BoundsRect() const {
  auto* widget = WidgetOf<QWidget>(*this);
  return widget ? Bounds(*widget) : TRect{Left, Top, Width, Height};
}

// --- TEdit ------------------------------------------------------------------------------

std::string Utf8Of(const SystemText& text) { return text.bytes; }  // Linux's is UTF-8

SystemText TEdit::Text() const {
  auto* edit = WidgetOf<QLineEdit>(*this);
  return {edit ? ToUtf8(edit->text()) : InitialText};
}

void TEdit::SetText(const SystemText& text) {
  if (auto* edit = WidgetOf<QLineEdit>(*this)) {
    edit->setText(ToQString(text.bytes));
  } else {
    InitialText = text.bytes;
  }
}

void TEdit::SelectAll() {
  if (auto* edit = WidgetOf<QLineEdit>(*this)) edit->selectAll();
}

SystemText TEdit::SelText() const {
  auto* edit = WidgetOf<QLineEdit>(*this);
  return {edit ? ToUtf8(edit->selectedText()) : std::string()};
}

// --- TButton, TCheckBox -----------------------------------------------------------------

void TButton::Click() {
  if (auto* button = WidgetOf<QPushButton>(*this)) button->click();
}

bool TCheckBox::Checked() const {
  auto* check = WidgetOf<QCheckBox>(*this);
  return check ? check->checkState() == Qt::Checked : InitiallyChecked;
}

void TCheckBox::SetChecked(bool checked) {
  if (auto* check = WidgetOf<QCheckBox>(*this)) {
    check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  } else {
    InitiallyChecked = checked;
  }
}

// --- TTimer -----------------------------------------------------------------------------

void TTimer::NativeDeleter::operator()(Native* native) const { delete native; }

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Native* timer = native();
  if (timer == nullptr) return;
  if (enabled) {
    timer->timer.start(static_cast<int>(std::min<unsigned>(Interval, INT_MAX)));
  } else {
    timer->timer.stop();
  }
}

// --- TForm ------------------------------------------------------------------------------

namespace {

// The designed outer rectangle (logical pixels, so after Qt's scaling) moved, and made smaller
// only where it is larger, into the available area of the screen at the designed position.
QRect WithinAvailableArea(const QRect& designed) {
  QScreen* screen = QGuiApplication::screenAt(designed.topLeft());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return designed;
  const QRect area = screen->availableGeometry();
  const TRect fitted = FitWithin({designed.x(), designed.y(), designed.width(), designed.height()},
                                 {area.x(), area.y(), area.width(), area.height()});
  return {fitted.Left, fitted.Top, fitted.Width, fitted.Height};
}

}  // namespace

void TForm::CreateWindowHandle() {
  auto* window = new FormWidget(*this);
  set_native(new TControl::Native(window));
  window->setObjectName(ToQString(Name));
  window->setWindowTitle(ToQString(Caption));
  window->setFont(FontOf(Font));
  SetColor(*window, QPalette::Window, Color);
  SetColor(*window, QPalette::WindowText, Font.Color);
  const QRect outer = WithinAvailableArea(QRect(Left, Top, Width, Height));
  window->move(outer.topLeft());
  window->SetOuterSize(outer.size());

  CreateChildren(*this, *window, application_);
  std::vector<QWidget*> order;
  CollectTabOrder(*this, order);
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  if (!order.empty()) window->SetFirstFocus(order.front());
  LayOut(*this);

  for (TTimer* timer : Timers()) {
    auto* native = new TTimer::Native;
    timer->set_native(native);
    // Precise: a coarse timer may tick up to 5 % early, before the full interval.
    native->timer.setTimerType(Qt::PreciseTimer);
    TApplication& application = application_;
    QObject::connect(&native->timer, &QTimer::timeout, &native->timer,
                     [&application, timer] { application.Dispatch(timer->OnTimer, timer); });
    timer->SetEnabled(timer->Enabled());
  }
  if (cursor_ == TCursor::crAppStart) window->SetBusy(true);
}

void TForm::Show() {
  auto* window = WidgetOf<FormWidget>(*this);
  if (window == nullptr) return;
  window->show();
  window->activateWindow();
  window->FocusFirst();
}

bool TForm::Visible() const {
  auto* window = WidgetOf<QWidget>(*this);
  return window != nullptr && window->isVisible();
}

void TForm::Close() {
  if (auto* window = WidgetOf<QWidget>(*this)) window->close();
}

TRect TForm::ClientRect() const {
  auto* window = WidgetOf<QWidget>(*this);
  if (window == nullptr) return {};
  return ToDevice(QRect(QPoint(0, 0), window->size()), window->devicePixelRatioF());
}

void TForm::SetBounds(int left, int top, int width, int height) {
  auto* window = WidgetOf<FormWidget>(*this);
  if (window == nullptr) return;
  qreal ratio = window->devicePixelRatioF();
  auto logical = [ratio](int device) { return static_cast<int>(std::lround(device / ratio)); };
  window->move(logical(left), logical(top));
  window->SetOuterSize(QSize(logical(width), logical(height)));
}

TRect TForm::OuterRect() const {
  auto* window = WidgetOf<QWidget>(*this);
  return window ? Bounds(*window) : TRect{};
}

void TForm::Alert() {
  ++alerts_;
  if (auto* window = WidgetOf<QWidget>(*this)) QApplication::alert(window);
  QApplication::beep();
}

void TForm::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (auto* window = WidgetOf<FormWidget>(*this)) window->SetBusy(cursor == TCursor::crAppStart);
}

TControl* TForm::ActiveControl() const {
  auto* window = WidgetOf<QWidget>(*this);
  if (window == nullptr) return nullptr;
  // The window's own focus child: what has the keyboard focus while the window is active.
  for (QWidget* widget = window->focusWidget(); widget != nullptr && widget != window;
       widget = widget->parentWidget()) {
    for (TComponent* component : Components()) {
      auto* control = dynamic_cast<TControl*>(component);
      if (control != nullptr && control->native() != nullptr &&
          control->native()->widget == widget) {
        return control;
      }
    }
  }
  return nullptr;
}

// --- TApplication -----------------------------------------------------------------------

// tools/make_icon.py's largest picture, embedded at build time (cmake/gui.cmake).
extern const std::string_view kAppIconPng;

namespace {

// The installed theme's icon (share/icons/hicolor), else the embedded one: a build run from
// its folder shows the same picture.
QIcon AppIcon() {
  QPixmap embedded;
  embedded.loadFromData(reinterpret_cast<const uchar*>(kAppIconPng.data()),
                        static_cast<uint>(kAppIconPng.size()), "PNG");
  return QIcon::fromTheme(QStringLiteral("karvelconsole"), QIcon(embedded));
}

// Without any display Qt aborts with a message about plugins; say what is missing instead.
void RequireDisplay() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return;
  std::fputs(
      "karvelconsole: there is no display to open the window on (DISPLAY is not set).\n"
      "Start it from a desktop session, or on a virtual display:\n"
      "  xvfb-run -a -s \"-screen 0 1280x1024x24\" karvelconsole\n",
      stderr);
  std::exit(1);
}

}  // namespace

void TApplication::NativeDeleter::operator()(Native* native) const { delete native; }

TApplication::TApplication() {
  RequireDisplay();
  native_.reset(new Native(*this));
  native_->app.setQuitOnLastWindowClosed(false);  // Run ends with the main form, not before
  // Every window's icon, and the desktop entry that Wayland's task bars match the windows to.
  QApplication::setWindowIcon(AppIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("karvelconsole"));
}

TApplication::~TApplication() {
  // The forms' widgets before the QApplication, which `native_` holds and would go first.
  while (!forms_.empty()) forms_.pop_back();
}

void TApplication::Run() {
  TForm* main = MainForm();
  if (main == nullptr) return;
  main->Show();
  if (!main->Visible()) return;
  QEventLoop loop;
  native_->runLoop = &loop;
  loop.exec();
  native_->runLoop = nullptr;
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool TApplication::ProcessMessagesUntil(const std::function<bool()>& done,
                                        std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
  // `done` may watch what no event announces (a file, another process): look again now and
  // then while waiting; this also ends the wait at the deadline.
  QTimer recheck;
  recheck.start(10);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void TApplication::Queue(std::function<void()> fn) { native_->queue.Push(std::move(fn)); }

void TApplication::ShowMessageBox(const std::string& text) {
  TForm* main = MainForm();
  QWidget* parent = main != nullptr && main->Visible() ? WidgetOf<QWidget>(*main) : nullptr;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("karvelconsole"), ToQString(text),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace kc
