// The shared cases' driver on Qt: QTest's key and mouse events and Qt's own wheel and context
// menu events sent to the real view's widgets, the real QMenu clicked, Qt's file dialog and
// message boxes answered from inside their own loops.

#include <unistd.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QInputDevice>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <cerrno>
#include <system_error>
#include <utility>

#include "console/qt/console_view_qt.h"
#include "forms/forms_qt.h"
#include "tests/save_support.h"
#include "tests/ui/view_driver.h"

namespace kc::test {
namespace {

namespace fs = std::filesystem;

Qt::KeyboardModifiers QtModifiers(std::uint8_t modifiers) {
  Qt::KeyboardModifiers qt = Qt::NoModifier;
  if ((modifiers & kShift) != 0) qt |= Qt::ShiftModifier;
  if ((modifiers & kCtrl) != 0) qt |= Qt::ControlModifier;
  if ((modifiers & kAlt) != 0) qt |= Qt::AltModifier;
  return qt;
}

Qt::Key QtKey(Chord chord) {
  switch (chord.key) {
    case Key::Other:
      return static_cast<Qt::Key>(Qt::Key_A + (chord.letter - 'A'));
    case Key::Left:
      return Qt::Key_Left;
    case Key::Right:
      return Qt::Key_Right;
    case Key::Up:
      return Qt::Key_Up;
    case Key::Down:
      return Qt::Key_Down;
    case Key::Home:
      return Qt::Key_Home;
    case Key::End:
      return Qt::Key_End;
    case Key::PageUp:
      return Qt::Key_PageUp;
    case Key::PageDown:
      return Qt::Key_PageDown;
    case Key::Backspace:
      return Qt::Key_Backspace;
    case Key::Delete:
      return Qt::Key_Delete;
    case Key::Insert:
      return Qt::Key_Insert;
    case Key::Enter:
      return chord.keypad ? Qt::Key_Enter : Qt::Key_Return;
    case Key::Escape:
      return Qt::Key_Escape;
    case Key::Tab:
      return Qt::Key_Tab;
    case Key::Menu:
      return Qt::Key_Menu;
    case Key::F3:
      return Qt::Key_F3;
    case Key::F10:
      return Qt::Key_F10;
    case Key::ScrollLock:
      return Qt::Key_ScrollLock;
    case Key::Break:
      return Qt::Key_Pause;
    case Key::A:
      return Qt::Key_A;
    case Key::C:
      return Qt::Key_C;
    case Key::D:
      return Qt::Key_D;
    case Key::E:
      return Qt::Key_E;
    case Key::F:
      return Qt::Key_F;
    case Key::L:
      return Qt::Key_L;
    case Key::H:
      return Qt::Key_H;
    case Key::S:
      return Qt::Key_S;
    case Key::V:
      return Qt::Key_V;
    case Key::W:
      return Qt::Key_W;
    case Key::X:
      return Qt::Key_X;
    case Key::Y:
      return Qt::Key_Y;
    case Key::Z:
      return Qt::Key_Z;
    case Key::Plus:  // the key of plus and equals, named by what it types
      return chord.keypad || (chord.modifiers & kShift) != 0 ? Qt::Key_Plus : Qt::Key_Equal;
    case Key::Minus:
      return Qt::Key_Minus;
    case Key::Zero:
      return Qt::Key_0;
  }
  return Qt::Key_unknown;
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
fs::path PathOf(const QString& path) { return Utf8Path(Utf8(QDir(path).absolutePath())); }

// Gives each modal window that opens, a file dialog or a message box, to `answer` once, from
// inside the window's own loop.
class ModalAnswers : public ViewDriver::Answering {
 public:
  explicit ModalAnswers(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start(10);
  }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    for (const QPointer<QWidget>& seen : seen_) {
      if (seen == modal) return;
    }
    seen_.emplace_back(modal);
    // After this tick: an answer that opens another modal window (a dialog's question) waits in
    // its loop, where the timer, no longer in its own tick, goes on looking.
    QTimer::singleShot(0, modal, [this, modal] { answer_(modal); });
  }

  std::function<void(QWidget*)> answer_;
  std::vector<QPointer<QWidget>> seen_;
  QTimer timer_;
};

class QtViewDriver : public ViewDriver {
 public:
  QtViewDriver(ConsoleView* view, TForm1& form) : view_(view), form_(form) {}

  void Press(Chord chord) override {
    Qt::KeyboardModifiers modifiers = QtModifiers(chord.modifiers);
    if (chord.keypad) modifiers |= Qt::KeypadModifier;
    QTest::keyClick(Target(), QtKey(chord), modifiers);
  }
  void Hold(Key key, int repeats) override {
    const Qt::Key qt = QtKey(Chord{key});
    QTest::keyPress(Target(), qt);
    for (int i = 0; i < repeats; ++i) {
      QKeyEvent repeated(QEvent::KeyPress, qt, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(Target(), &repeated);
    }
    QTest::keyRelease(Target(), qt);
  }
  void Type(const std::string& text) override {
    for (QChar c : QString::fromStdString(text)) {
      // Qt names a Latin-1 letter's key by its capital.
      const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
      QTest::sendKeyEvent(QTest::Click, Target(), key, QString(c), Qt::NoModifier);
    }
  }
  void Focus() override {
    view_->setFocus(Qt::OtherFocusReason);
    App().ProcessMessages();
  }
  void FocusField() override {
    WidgetOf<QWidget>(*form_.Edit1)->setFocus(Qt::OtherFocusReason);
    App().ProcessMessages();
  }

  void MouseDown(TextPos cell, std::uint8_t modifiers) override {
    pointer_ = Cell(cell);
    down_ = true;
    QTest::mousePress(Viewport(), Qt::LeftButton, QtModifiers(modifiers), pointer_);
  }
  void MouseMove(TextPos cell) override {
    pointer_ = Cell(cell);
    Move();
  }
  void MouseUp() override {
    down_ = false;
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, pointer_);
  }
  void MouseMoveOutside(int rows) override {
    const int row = view_->RowHeight();
    const int y = rows > 0 ? Viewport()->height() + rows * row - row / 2 : rows * row + row / 2;
    pointer_ = QPoint(ConsoleView::kMargin + view_->CellWidth() + 1, y);
    Move();
  }
  void Presses(int count, TextPos cell) override {
    // As the platform sends them: press, release, double click, release, press.
    const QPoint at = pointer_ = Cell(cell);
    down_ = true;
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
    for (int i = 1; i < count; ++i) {
      QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
      if (i == 1) {
        QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
      } else {
        QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
      }
    }
  }
  void Wheel(int delta, std::uint8_t modifiers) override { Turn({0, delta}, modifiers); }
  // Qt's sideways angle is positive to the left.
  void Tilt(int delta) override { Turn({-delta, 0}, 0); }
  std::chrono::milliseconds DoubleClickTime() const override {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  }
  int WheelRows() const override { return QApplication::wheelScrollLines(); }
  int WheelColumns() const override { return QApplication::wheelScrollLines(); }

  // Clicks the item with the mouse.
  std::vector<MenuItemSeen> ChooseInMenu(const std::string& text, MenuBy by) override {
    std::vector<MenuItemSeen> items;
    bool done = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // The label, then the shortcut as the menu shows it, after a tab.
        const QString label = action->text().section(u'\t', 0, 0);
        const QString shown = action->text().section(u'\t', 1);
        items.push_back(
            {Utf8(label), action->isEnabled(),
             action->isCheckable() ? int{action->isChecked()} : -1,
             Utf8(shown.isEmpty() ? action->shortcut().toString(QKeySequence::NativeText)
                                  : shown)});
        if (Utf8(label) == text) chosen = action;
      }
      done = chosen != nullptr || text.empty();
      if (chosen == nullptr) {
        menu->close();
        return;
      }
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                        menu->actionGeometry(chosen).center());
    });
    switch (by) {
      case MenuBy::Default:
      case MenuBy::RightClick: {
        const QPoint at = Cell({view_->TopLine(), 1});
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, Viewport()->mapToGlobal(at));
        QApplication::sendEvent(Viewport(), &event);
        break;
      }
      case MenuBy::ShiftF10:
        Press(Chord{Key::F10, kShift});
        break;
      case MenuBy::MenuKey:
        Press(Chord{Key::Menu});
        break;
    }
    EXPECT_TRUE(done) << "no item " << text << " in an open menu";
    return items;
  }
  bool MenuOpen() const override { return QApplication::activePopupWidget() != nullptr; }

  void SetClipboardText(const std::string& text) override {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  }
  std::string ClipboardText() const override {
    return Utf8(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
  }
  void ClearClipboard() override { QGuiApplication::clipboard()->clear(); }
  std::string ClipboardHtml() const override {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data != nullptr && data->hasHtml() ? Utf8(data->html()) : std::string();
  }
  std::optional<std::string> ClipboardRtf() const override { return std::nullopt; }

  const ViewController& Controller() const override { return view_->Controller(); }
  void Select(TextPos anchor, TextPos caret) override { view_->Select(anchor, caret); }
  int RowsInSight() const override { return view_->RowsInSight(); }
  std::string FindCount() const override {
    auto* label = view_->findChild<QLabel*>("findCount");
    return label != nullptr ? Utf8(label->text()) : std::string();
  }
  void ClickStripButton(StripButton button) override {
    QToolButton* found = StripButtonOf(button);
    ASSERT_NE(found, nullptr);
    QTest::mouseClick(found, Qt::LeftButton);
    App().ProcessMessages();
  }
  void FocusStripButton(StripButton button) override {
    QToolButton* found = StripButtonOf(button);
    ASSERT_NE(found, nullptr);
    found->setFocus(Qt::TabFocusReason);
    App().ProcessMessages();
  }
  std::string FocusedStripButton() const override {
    auto* focus = qobject_cast<QToolButton*>(view_->window()->focusWidget());
    return focus != nullptr && focus->parentWidget() == view_->findChild<QWidget*>("runStrip")
               ? Utf8(focus->accessibleName())
               : std::string();
  }
  bool StripShown() const override {
    auto* strip = view_->findChild<QWidget*>("runStrip");
    return strip != nullptr && strip->isVisible();
  }
  std::string StripLabel() const override {
    auto* label = view_->findChild<QLabel*>("stripText");
    return label != nullptr ? Utf8(label->text()) : std::string();
  }
  bool StripButtonEnabled(StripButton button) const override {
    QToolButton* found = StripButtonOf(button);
    return found != nullptr && found->isEnabled();
  }
  Bars BarsInSight() const override {
    Bars bars;
    auto edges = [&](const char* name, int& top, int& bottom) {
      auto* bar = view_->findChild<QWidget*>(name);
      if (bar == nullptr || !bar->isVisible()) return;
      top = bar->geometry().top();
      bottom = bar->geometry().bottom() + 1;
    };
    edges("findBar", bars.findTop, bars.findBottom);
    edges("runStrip", bars.stripTop, bars.stripBottom);
    bars.textTop = Viewport()->geometry().top() + ConsoleView::kMargin;
    return bars;
  }
  int InkInTheCorner() override {
    const int width = 11 * view_->CellWidth();
    const QRect corner(Viewport()->width() - width, ConsoleView::kMargin, width,
                       view_->RowHeight());
    const QImage image = Viewport()->grab(corner).toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) ink += (image.pixel(x, y) & 0xFFFFFF) == 0xC0C0C0;
    }
    return ink;
  }

  // A file dialog: its name field typed into and Enter pressed there, or the dialog cancelled.
  // A message box: Yes where it asks, else OK.
  std::unique_ptr<Answering> AnswerDialogs(std::vector<fs::path> paths,
                                           DialogsSeen& seen) override {
    return std::make_unique<ModalAnswers>(
        [&seen, paths = std::move(paths)](QWidget* modal) mutable {
          if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            DialogsSeen::Dialog seenDialog;
            seenDialog.name = Utf8(name->text());
            seenDialog.folder = PathOf(dialog->directory().path());
            for (const QString& filter : dialog->nameFilters()) {
              seenDialog.types.push_back(Utf8(filter));
            }
            seen.dialogs.push_back(std::move(seenDialog));
            if (seen.chooseType > 0 && seen.chooseType <= dialog->nameFilters().size()) {
              dialog->selectNameFilter(dialog->nameFilters()[seen.chooseType - 1]);
            }
            if (paths.empty()) {
              dialog->reject();
              return;
            }
            const std::u8string typed = paths.front().u8string();
            paths.erase(paths.begin());
            name->setText(QString::fromUtf8(reinterpret_cast<const char*>(typed.data()),
                                            static_cast<qsizetype>(typed.size())));
            QTest::keyClick(name, Qt::Key_Return);
          } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.boxes.push_back(Utf8(box->text()));
            QAbstractButton* button = box->button(QMessageBox::Yes);
            if (button == nullptr) button = box->button(QMessageBox::Ok);
            ASSERT_NE(button, nullptr);
            button->click();
          }
        });
  }
  std::vector<fs::path> DefaultSaveFolders() const override {
    return {PathOf(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
            PathOf(QDir::homePath())};
  }
  std::string LineEnd() const override { return "\n"; }
  // A folder the user may not write in, with an old file in it; as root, whom permissions do
  // not bind, a folder that is not there.
  UnwritableTarget MakeUnwritable(const fs::path& folder) override {
    const bool root = ::geteuid() == 0;
    const fs::path locked = folder / (root ? "gone" : "locked");
    if (!root) {
      fs::create_directory(locked);
      WriteBytes(locked / "out.txt", "old");
      fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    return {locked / "out.txt", std::generic_category().message(root ? ENOENT : EACCES), !root,
            [locked, root] {
              if (!root) fs::permissions(locked, fs::perms::owner_all);
            }};
  }

 private:
  QWidget* Viewport() const { return view_->viewport(); }
  // The window's own focus: the offscreen platform leaves no window active after a popup.
  QToolButton* StripButtonOf(StripButton button) const {
    static constexpr const char* kNames[] = {"stripOldest", "stripBack", "stripForward",
                                             "stripLive"};
    return view_->findChild<QToolButton*>(kNames[static_cast<int>(button)]);
  }
  QWidget* Target() const {
    QWidget* focus = view_->window()->focusWidget();
    return focus != nullptr ? focus : view_;
  }
  // A point in the left part of `cell`, as the view shows it now.
  QPoint Cell(TextPos cell) const {
    const int x = ConsoleView::kMargin +
                  static_cast<int>(cell.offset - view_->LeftColumn()) * view_->CellWidth() + 1;
    // By the rows shown: every line, or the matching lines only.
    const ShownRows shown = view_->Controller().Shown();
    const int row =
        static_cast<int>(shown.RowOf(cell.line)) - static_cast<int>(shown.RowOf(view_->TopLine()));
    const int y = ConsoleView::kMargin + row * view_->RowHeight() + view_->RowHeight() / 2;
    return {x, y};
  }
  // With the button down, as QTest drags; without, QTest would move the system's cursor
  // instead, which leaves the application a screen's widget to delete after Qt's thread storage
  // has gone: the move event itself, as the platform sends it.
  void Move() {
    if (down_) {
      QTest::mouseMove(Viewport(), pointer_);
      return;
    }
    QMouseEvent event(QEvent::MouseMove, pointer_, Viewport()->mapToGlobal(pointer_), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &event);
  }
  void Turn(QPoint angle, std::uint8_t modifiers) {
    const QPointF at(10, 10);
    QWheelEvent event(at, Viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                      QtModifiers(modifiers), Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &event);
  }

  ConsoleView* view_;
  TForm1& form_;
  QPoint pointer_;
  bool down_ = false;
};

}  // namespace

void PrepareViewDriving() {
  // QTest's events come from default input devices that Qt registers in a list of its own the
  // first time. That list must be made before the test program's one application, which lives
  // to the program's end: statics end in the reverse order of their making, and the
  // application's devices unregister from the list as it ends.
  (void)QInputDevice::devices();
  // So must QAccessible's lists of factories and of observers, which the application's end
  // clears (the view's factory is installed after the application's own, which it goes before).
  auto none = [](const QString&, QObject*) -> QAccessibleInterface* { return nullptr; };
  QAccessible::installFactory(none);
  QAccessible::removeFactory(none);
  struct : QAccessible::ActivationObserver {
    void accessibilityActiveChanged(bool) override {}
  } observer;
  QAccessible::installActivationObserver(&observer);
  QAccessible::removeActivationObserver(&observer);
}

std::unique_ptr<ViewDriver> MakeViewDriver(TForm1& form) {
  auto* view = WidgetOf<ConsoleView>(*form.Memo1);
  if (view == nullptr) return nullptr;
  return std::make_unique<QtViewDriver>(view, form);
}

}  // namespace kc::test
