// The Qt console view in the real window, driven by real key, mouse and context-menu events,
// with the platform's own clipboard: what Qt's build has of its own (the input method, the
// clipboard and primary selection, Qt's menus and scroll bars, painting, accessibility, the find
// bar's widgets). The keys, clicks and wheel both backends share are in view_cases_test.cpp.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/access/accessible_text.h"
#include "console/qt/console_view_qt.h"
#include "console/run/run_words.h"
#include "console/view/cell_style.h"
#include "console/view/find_controller.h"
#include "console/view/history_controller.h"
#include "forms/forms_qt.h"
#include "tests/history_support.h"
#include "tests/ui/find_counts.h"
#include "tests/ui/view_driver.h"
#include "tests/ui/window_fixture.h"

namespace kc {
namespace {

// A menu item's label: its text before the tab and the shortcut.
QString Label(const QAction& action) { return action.text().section(u'\t', 0, 0); }

using Move = std::function<void(QWidget*)>;

// Pixels of `rect` of the widget's own painting that are not black.
Rgb RgbOf(const QColor& color) {
  // QColor gives its components as ints from 0 to 255, so the narrowing loses nothing. The alpha
  // is left out: two colours that differ only in opacity compare equal as Rgb.
  return {static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
          static_cast<std::uint8_t>(color.blue())};
}

// Counts drawn pixels by having the widget paint itself into an image, so the result does not
// depend on what covers the window on the screen. It measures ink only where the background is
// pure black: on another background the empty pixels would count too.
int InkIn(QWidget* widget, const QRect& rect) {
  // The grabbed image is in device pixels, so on a scaled display the count grows with the square
  // of the ratio. Compare the result with zero, not with a fixed number of pixels.
  const QImage image = widget->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    // RGB32 keeps 0xFF in its top byte, which the mask takes off. Without it a black pixel would
    // read as 0xFF000000 and count as ink.
    for (int x = 0; x < image.width(); ++x) ink += (image.pixel(x, y) & 0xFFFFFF) != 0;
  }
  return ink;
}

class ConsoleViewTest : public ViewCaseTest {
 protected:
  void SetUp() override {
    ViewCaseTest::SetUp();
    view_ = WidgetOf<ConsoleView>(*form_->Memo1);
    ASSERT_NE(view_, nullptr);
  }

  // Sends a press and a release to the view itself, whichever widget has the focus. Keys meant for
  // the find bar are therefore sent with QTest directly to its controls.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(view_, key, modifiers);
  }

  // A point in the left part of the cell at `column` of `line`, as the view shows them now.
  QPoint Cell(std::size_t line, std::size_t column) const {
    // The subtraction is unsigned. For a column left of the view it wraps, and the cast to int
    // brings it back to a small negative number: column 0 with LeftColumn 2 gives -2 cells, a
    // point outside the view. The one pixel keeps the point in the cell's left part, where a click
    // sets the caret before the character.
    const int x = ConsoleView::kMargin +
                  static_cast<int>(column - view_->LeftColumn()) * view_->CellWidth() + 1;
    // Half a row is added so that the point lies in the middle of the row's height, away from the
    // rows above and below. The scroll position is read at each call, so a point computed before
    // scrolling is stale afterwards.
    const int y = ConsoleView::kMargin +
                  static_cast<int>(line - view_->TopLine()) * view_->RowHeight() +
                  view_->RowHeight() / 2;
    return {x, y};
  }

  // In a scroll area mouse, wheel and context menu events arrive at the viewport, while the
  // keyboard focus belongs to the view. The points from Cell are in the viewport's coordinates.
  QWidget* Viewport() const { return view_->viewport(); }

  // Opens the view's context menu as a right click would and clicks the item `text` in it.
  // Returns which items were enabled.
  std::vector<std::pair<QString, bool>> ClickInContextMenu(const QString& text) {
    std::vector<std::pair<QString, bool>> items;
    bool clicked = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) items.emplace_back(Label(*action), action->isEnabled());
      }
      for (QAction* action : menu->actions()) {
        if (Label(*action) != text) continue;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(action).center());
        clicked = true;
      }
      if (!clicked) menu->close();
    });
    const QPoint at = Cell(0, 1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Viewport()->mapToGlobal(at));
    QApplication::sendEvent(Viewport(), &event);
    EXPECT_TRUE(clicked) << "no item " << text.toStdString() << " in an open menu";
    return items;
  }

  // Reads the clipboard proper. The primary selection of X11 is another mode of the same object,
  // and the tests that need it ask for it by name.
  static QString Clipboard() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

  // Borrowed from the window, which owns the widget; the fixture does not delete it.
  ConsoleView* view_ = nullptr;
};

// ---- Keys: the input method (the keys both backends share are in view_cases_test.cpp) --------

TEST_F(ConsoleViewTest, InputMethodCommitsTextAtTheCaretItIsToldOf) {
  Show({"abc"});
  // Moves the caret between "b" and "c", so that the commit has text on both sides and a result at
  // the wrong place shows.
  Key(Qt::Key_Left);
  // While composing, the text stays as it is; the composition is only shown.
  const QRect after = view_->CellRect({0, 3});  // the cell after the text
  // The baseline for the check after composing. The cell at column 3 is past "abc" and clear of
  // the caret at column 2, so ink in it later can only come from the composition.
  EXPECT_EQ(InkIn(Viewport(), after), 0);
  QInputMethodEvent composing(QString::fromUtf8("ka"), {});
  QApplication::sendEvent(view_, &composing);
  EXPECT_EQ(form_->Memo1->Text(), "abc");
  // The caret is at column 2 and "ka" takes two cells, columns 2 and 3, so the cell that was empty
  // now has a glyph although the text has not changed.
  EXPECT_GT(InkIn(Viewport(), after), 0) << "the composition is not shown";
  // The preedit string of this event is empty and only the commit string is set: it ends the
  // composition and puts in the final text in one step.
  QInputMethodEvent compose;
  compose.setCommitString(QString::fromUtf8("\xe6\xbc\xa2"));  // a wide character
  QApplication::sendEvent(view_, &compose);
  EXPECT_EQ(form_->Memo1->Text(),
            "ab\xe6\xbc\xa2"
            "c");
  EXPECT_EQ(view_->Model().CaretColumn(), 4u);  // two cells for it
  const QRect caret = view_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  // The input method is told positions in the view's coordinates, so the viewport's own offset in
  // the view is added to the margin and the four cells.
  EXPECT_EQ(caret.left(), Viewport()->x() + ConsoleView::kMargin + 4 * view_->CellWidth());
  EXPECT_EQ(caret.height(), view_->RowHeight());
  EXPECT_EQ(view_->inputMethodQuery(Qt::ImSurroundingText).toString(),
            QString::fromUtf8("ab\xe6\xbc\xa2"
                              "c"));
  // The position counts UTF-16 units of the surrounding text: "a", "b" and the wide character make
  // 3. The caret's column above is 4 for the same place, as that counts cells. The two must not be
  // mixed.
  EXPECT_EQ(view_->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
}

// ---- Clipboard and context menu --------------------------------------------------------------

TEST_F(ConsoleViewTest, CopyCutAndPasteKeysUseTheClipboard) {
  // `removes` tells a cut from a copy. Both must leave the same text on the clipboard and differ
  // only in what stays in the view.
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool removes;
  };
  const Case copies[] = {
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, false},
      {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier, false},
      {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true},
      {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, true},
  };
  for (const Case& c : copies) {
    SCOPED_TRACE(c.name);
    form_->Memo1->Clear();
    Show({"one two", "three"});
    // A known text goes in first: the cases expect the same clipboard content, so a key that did
    // nothing would otherwise pass on what the case before it left there.
    QGuiApplication::clipboard()->setText("before");
    // From after "one " to after "thr" on the next line, so the copied text has a line end in it.
    // When cut, the remaining "one " and "ee" join into one line.
    view_->Select({0, 4}, {1, 3});
    Key(c.key, c.modifiers);
    EXPECT_EQ(Clipboard(), "two\nthr");
    EXPECT_EQ(form_->Memo1->Text(), c.removes ? "one ee" : "one two\nthree");
  }
  const std::pair<Qt::Key, Qt::KeyboardModifiers> pastes[] = {{Qt::Key_V, Qt::ControlModifier},
                                                              {Qt::Key_Insert, Qt::ShiftModifier}};
  for (auto [key, modifiers] : pastes) {
    form_->Memo1->Clear();
    Show({"ab"});
    QGuiApplication::clipboard()->setText("1\r\n2");
    view_->Select({0, 1}, {0, 1});
    Key(key, modifiers);
    EXPECT_EQ(form_->Memo1->Text(), "a1\n2b");
    EXPECT_EQ(Caret(), (TextPos{1, 1}));
  }
  // Select All, then Copy.
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), "a1\n2b");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, LargeSelectionReachesTheClipboardWhole) {
  // Far above what is copied at once: the text is made off the window's thread.
  ShowNumbered(300000);
  // Taken before the copy starts, as the reference for the clipboard. It is about 3.5 MB.
  const std::string shown = form_->Memo1->Text();
  QGuiApplication::clipboard()->setText("before");
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  // The clipboard is filled after the key has returned, so the test waits with the event loop
  // turning. The "before" set above is how the arrival is recognised.
  ASSERT_TRUE(WaitFor([] { return Clipboard() != "before"; }, 30s));
  // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, which would print both texts of
  // several megabytes on a mismatch.
  EXPECT_TRUE(ToUtf8(Clipboard()) == shown) << "the clipboard differs from the view";
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, LargeCutTakesTheTextOutOnceTheClipboardHasIt) {
  ShowNumbered(300000);
  const std::string shown = form_->Memo1->Text();
  QGuiApplication::clipboard()->setText("before");
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_X, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([] { return Clipboard() != "before"; }, 30s));
  EXPECT_TRUE(ToUtf8(Clipboard()) == shown) << "the clipboard differs from the view";
  // Checked with no further wait once the clipboard has changed: by the time the copied text can
  // be seen there, the cut must already have taken it out of the view.
  EXPECT_EQ(form_->Memo1->Text(), "");

  // A cut whose text changes before its copy is ready stays a copy.
  ShowNumbered(300000);
  QGuiApplication::clipboard()->setText("before");
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_X, Qt::ControlModifier);
  // Pressed while the copy is still being made. It moves the caret and ends the selection, and the
  // finished copy must then leave the view's text alone although the clipboard still gets it.
  Key(Qt::Key_End, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([] { return Clipboard() != "before"; }, 30s));
  EXPECT_TRUE(form_->Memo1->Text() == shown);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, TheMenuKeyAndShiftF10OpenTheMenuOnce) {
  Show({"one two"});
  // Closes each menu that opens while `open` runs; how many did.
  auto menusOpenedBy = [&](const std::function<void()>& open) {
    // A repeating timer with interval 0 keeps firing inside the menu's nested loop and afterwards.
    // A second menu from the same key would be closed and counted as well, where a single shot
    // would leave it hanging.
    int menus = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        ++menus;
        menu->close();
      }
    });
    closer.start(0);
    open();
    // Turns the loop once more after `open` has returned, so that a menu opened by a queued event
    // is also counted before the timer goes out of scope.
    App().ProcessMessages();
    return menus;
  };
  EXPECT_EQ(menusOpenedBy([&] { Key(Qt::Key_Menu); }), 1);
  EXPECT_EQ(menusOpenedBy([&] { Key(Qt::Key_F10, Qt::ShiftModifier); }), 1);
  EXPECT_EQ(menusOpenedBy([&] { Key(Qt::Key_F10); }), 0);
  // X11 sends the menu key as a key and as a context menu event: the key opens it.
  EXPECT_EQ(menusOpenedBy([&] {
              const QPoint at = view_->CellRect(Caret()).center();
              // The reason Keyboard is what sets this event apart from a right click. Ignoring it
              // here is the other half of opening the menu from the key: acting on both would show
              // two menus for one press.
              QContextMenuEvent event(QContextMenuEvent::Keyboard, at, Viewport()->mapToGlobal(at));
              QApplication::sendEvent(Viewport(), &event);
            }),
            0);
  EXPECT_EQ(form_->Memo1->Text(), "one two");
  EXPECT_TRUE(messages_.empty());
}

// The shortcuts' text and the keys acting once are in view_cases_test.cpp; here Qt's own part:
// each shortcut shown in the menu, and the menu's alone (the view's key table acts, not Qt).
TEST_F(ConsoleViewTest, MenuShowsEachItemsShortcutAsTheMenusOwn) {
  Show({"one"});
  std::vector<std::pair<QString, QKeySequence>> shown;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      shown.emplace_back(action->text(), action->shortcut());
      EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
      EXPECT_EQ(action->shortcutContext(), Qt::WidgetShortcut) << "the menu's only";
    }
    menu->close();
  });
  Key(Qt::Key_F10, Qt::ShiftModifier);
  // As written on keyboards, after a tab: the menu's shortcut column shows it so.
  const std::vector<std::pair<QString, QKeySequence>> expected = {
      {"&Undo\tCtrl+Z", QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {"&Redo\tCtrl+Y", QKeySequence(Qt::CTRL | Qt::Key_Y)},
      {"Cu&t\tCtrl+X", QKeySequence(Qt::CTRL | Qt::Key_X)},
      {"&Copy\tCtrl+C", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"&Paste\tCtrl+V", QKeySequence(Qt::CTRL | Qt::Key_V)},
      {"&Delete\tDel", QKeySequence(Qt::Key_Delete)},
      {"Select &All\tCtrl+A", QKeySequence(Qt::CTRL | Qt::Key_A)},
      {QString::fromUtf8("&Find\xE2\x80\xA6\tCtrl+F"), QKeySequence(Qt::CTRL | Qt::Key_F)},
      {QString::fromUtf8("Histor&y\xE2\x80\xA6\tCtrl+H"), QKeySequence(Qt::CTRL | Qt::Key_H)},
      {QString::fromUtf8("&Save As\xE2\x80\xA6\tCtrl+S"), QKeySequence(Qt::CTRL | Qt::Key_S)},
      {QString::fromUtf8("Sa&ve History\xE2\x80\xA6"), QKeySequence()},
      {"&Keep Place\tScroll Lock", QKeySequence(Qt::Key_ScrollLock)},
      {"&Highlight Changes\tCtrl+D", QKeySequence(Qt::CTRL | Qt::Key_D)},
      {"Ter&minal Colours", QKeySequence()},
      {"Ask for Co&lours", QKeySequence()},
      {"Ru&n Status", QKeySequence()},
      {"Show &Error Output\tCtrl+E", QKeySequence(Qt::CTRL | Qt::Key_E)},
      {"Stop When Output Chan&ges", QKeySequence()},
      {"Stop on Fa&ilure", QKeySequence()}};
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, MiddleClickPastesThePrimarySelection) {
  // The primary selection is a feature of the platform, not of the view. Where there is none the
  // test is skipped instead of failing.
  if (!QGuiApplication::clipboard()->supportsSelection()) {
    GTEST_SKIP() << "the platform " << QGuiApplication::platformName().toStdString()
                 << " has no primary selection";
  }
  Show({"hello world", "x"});
  // A selection made with the mouse is offered for pasting.
  QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(0, 6));
  // From column 6 to column 11 is "world". The text is offered without a copy key, which is why
  // the next line reads QClipboard::Selection and not the clipboard.
  QTest::mouseMove(Viewport(), Cell(0, 11));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(0, 11));
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "world");
  QTest::mouseClick(Viewport(), Qt::MiddleButton, Qt::NoModifier, Cell(1, 1));
  EXPECT_EQ(form_->Memo1->Text(), "hello world\nxworld");
  // So is one made with the keys; and the clipboard proper is left alone.
  QGuiApplication::clipboard()->setText("clipboard");
  view_->Select({0, 0}, {0, 0});
  Key(Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "hello ");
  EXPECT_EQ(Clipboard(), "clipboard");
  // A new run takes back what the old text offered.
  form_->Memo1->Clear();
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "");
  // A large selection is offered too; its text is made when it is asked for.
  ShowNumbered(300000);
  const std::string shown = form_->Memo1->Text();
  // Select All on 300000 lines only makes the offer. The text is produced within the call that
  // reads the selection below, so no wait is needed between them.
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(ToUtf8(QGuiApplication::clipboard()->text(QClipboard::Selection)) == shown);
}

// ---- Scroll bars, caret, accessibility --------------------------------------------------------

// Ctrl+Break as Qt names it on other platforms (Cancel), and Ctrl+Pause as X11 delivers it: no
// Qt key, the keysym Break as the native key, as xcb gives it.
TEST_F(ConsoleViewTest, CtrlBreakInEachOfQtsFormsStopsTheRun) {
  auto textless = [&](Qt::Key key) {
    QTest::sendKeyEvent(QTest::Press, view_, key, QString(), Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::Release, view_, key, QString(), Qt::ControlModifier);
  };
  StopEachWay(
      {
          {"Ctrl+Cancel", [&] { textless(Qt::Key_Cancel); }},
          {"Ctrl+Pause on X11",
           [&] {
             QKeyEvent press(QEvent::KeyPress, 0, Qt::ControlModifier, 127, 0xFF6B, 0x4);
             QApplication::sendEvent(view_, &press);
           }},
      },
      [] {});
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, ScrollBarsCountRowsAndColumns) {
  TStringList list;
  for (int i = 1; i <= 100000; ++i) list.Add("row " + std::to_string(i));
  list.Add(std::string(500, 'w') + "\t|");  // 500 cells, a tab to 504, the bar: 505
  form_->Memo1->Append(TMemo::Prepare(std::move(list)));
  const QScrollBar* vertical = view_->verticalScrollBar();
  const QScrollBar* horizontal = view_->horizontalScrollBar();
  const int rows = view_->RowsInSight();
  const int columns = view_->ColumnsInSight();
  // Only rows that fit whole are counted: the division drops the rest. The margin is taken off the
  // height once, at the top.
  EXPECT_EQ(rows, (Viewport()->height() - ConsoleView::kMargin) / view_->RowHeight());
  EXPECT_EQ(vertical->pageStep(), rows);
  // The bar's value is the top line, so its maximum is the top line that puts the last one at the
  // bottom: with 25 rows in sight it is 100001 - 25 = 99976.
  EXPECT_EQ(vertical->maximum(), 100001 - rows);
  EXPECT_EQ(vertical->value(), vertical->maximum()) << "the last line at the bottom";
  EXPECT_EQ(horizontal->pageStep(), columns);
  EXPECT_EQ(horizontal->maximum(), 506 - columns);  // the caret's cell after the widest line
  EXPECT_TRUE(vertical->isVisible());
  EXPECT_TRUE(horizontal->isVisible());
  EXPECT_TRUE(form_->Memo1->EndInSight());
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(vertical->value(), 0);
  EXPECT_EQ(horizontal->value(), 0);
  EXPECT_FALSE(form_->Memo1->EndInSight());
}

TEST_F(ConsoleViewTest, MovingAScrollBarScrollsTheViewNotTheCaret) {
  TStringList list;
  for (int i = 1; i <= 1000; ++i) list.Add("row " + std::to_string(i));
  list.Add(std::string(400, 'w'));
  form_->Memo1->Append(TMemo::Prepare(std::move(list)));
  Key(Qt::Key_Home, Qt::ControlModifier);
  QScrollBar* vertical = view_->verticalScrollBar();
  QScrollBar* horizontal = view_->horizontalScrollBar();
  // Here the bar drives the view, while other tests have the view set the bar. Both directions
  // must agree without one setting off the other again.
  vertical->setValue(100);
  EXPECT_EQ(view_->TopLine(), 100u);
  // A click in the bar's groove does this. The page step equals the rows in sight, so the top goes
  // from 100 to 100 plus that number.
  vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view_->TopLine(), 100u + static_cast<std::size_t>(view_->RowsInSight()));
  horizontal->setValue(7);
  EXPECT_EQ(view_->LeftColumn(), 7u);
  EXPECT_EQ(Caret(), (TextPos{0, 0}));
  // The next move of the caret brings it back, scrolling just as far as it must.
  Key(Qt::Key_Right);
  EXPECT_EQ(view_->TopLine(), 0u);
  // Right moves the caret to column 1, which is left of the view scrolled to 7. The least scroll
  // that shows it puts column 1 at the left edge, hence 1 and not 0.
  EXPECT_EQ(view_->LeftColumn(), 1u);
  EXPECT_EQ(vertical->value(), 0);
  EXPECT_EQ(horizontal->value(), 1);
}

// White pixels in the view: the caret's, drawn by inverting the black under it.
int CaretPixels(QWidget* viewport) {
  // Only pure white counts. The text is drawn in a darker colour, so its glyphs add nothing and
  // "abc" without a caret gives 0. A white text colour would break this measure.
  const QImage image = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int white = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) white += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  }
  return white;
}

TEST_F(ConsoleViewTest, CaretShowsOnlyWithFocus) {
  Show({"abc"});
  ASSERT_TRUE(view_->hasFocus());
  // A bar a (logical) pixel or so wide and a row high.
  const qreal ratio = Viewport()->devicePixelRatioF();
  // The image is in device pixels and the row height in logical ones, so the height is scaled and
  // rounded up before the comparison.
  const int high = static_cast<int>(std::ceil(view_->RowHeight() * ratio));
  const int pixels = CaretPixels(Viewport());
  EXPECT_GE(pixels, high);
  // The upper bound allows a bar twice as wide as one logical pixel rounded up. At ratio 1 the
  // caret may have between one and two times the row's height in pixels.
  EXPECT_LE(pixels, high * static_cast<int>(std::ceil(ratio)) * 2);
  form_->Edit1->SelectAll();
  WidgetOf<QWidget>(*form_->Edit1)->setFocus(Qt::OtherFocusReason);
  App().ProcessMessages();
  ASSERT_FALSE(view_->hasFocus());
  EXPECT_EQ(CaretPixels(Viewport()), 0);
}

TEST_F(ConsoleViewTest, CaretBlinksAtTheSystemsRateThenStays) {
  QStyleHints& hints = *QGuiApplication::styleHints();
  const int flash = hints.cursorFlashTime();
  hints.setCursorFlashTime(200);  // shown and hidden a tenth of a second each
  // The flash time belongs to the whole application and would change the tests that run later. A
  // destructor restores it also when a failing ASSERT leaves the test early.
  struct Restore {
    QStyleHints& hints;
    int flash;
    ~Restore() { hints.setCursorFlashTime(flash); }
  } restore{hints, flash};
  Show({"abc"});
  Key(Qt::Key_Left);
  EXPECT_GT(CaretPixels(Viewport()), 0) << "shown right after a key";
  bool hidden = false;
  bool shownAgain = false;
  WaitFor(
      [&] {
        // Painting the view anew at each turn samples the blinking. `hidden` is remembered once
        // seen, so `shownAgain` becomes true only for a caret that went away and then came back,
        // not for one that stays shown.
        const bool shown = CaretPixels(Viewport()) > 0;
        hidden = hidden || !shown;
        shownAgain = hidden && shown;
        return shownAgain;
      },
      3s);
  EXPECT_TRUE(hidden) << "it blinks";
  EXPECT_TRUE(shownAgain);
  // Hidden a moment, then a key: shown at once, where the caret went.
  ASSERT_TRUE(WaitFor([&] { return CaretPixels(Viewport()) == 0; }, 3s));
  // The wait above ends in the hidden half of a blink. The check right after the key therefore
  // shows that the key starts the blinking afresh, and not just that the caret was due to appear.
  Key(Qt::Key_Left);
  EXPECT_GT(CaretPixels(Viewport()), 0);
  // Ten blinks without input, and it stays shown.
  Pause(2500ms);
  // Ten blinks of 200 ms are over after 2 seconds, which the pause exceeds by half a second. Eight
  // samples 50 ms apart then cover about two more periods, enough to catch a caret that was still
  // blinking.
  for (int i = 0; i < 8; ++i) {
    EXPECT_GT(CaretPixels(Viewport()), 0) << "blinking stopped with the caret shown";
    Pause(50ms);
  }
  // No blink time: no blinking at all.
  hints.setCursorFlashTime(0);
  Key(Qt::Key_Right);
  for (int i = 0; i < 8; ++i) {
    EXPECT_GT(CaretPixels(Viewport()), 0);
    Pause(50ms);
  }
}

TEST_F(ConsoleViewTest, SelectionIsDrawnInTheInactiveColoursWithoutTheFocus) {
  Show({"ab cd"});
  view_->Select({0, 1}, {0, 4});  // "b c": the blank's cell is all background
  // The blank has no glyph, so its cell is the background alone and can be compared pixel for
  // pixel. The left pixel column is cut off because a caret could be drawn there.
  const QRect blank = view_->CellRect({0, 2}).adjusted(1, 0, 0, 0);  // clear of any caret
  const Rgb ink = RgbOf(view_->palette().color(QPalette::Text));
  const Rgb paper = RgbOf(view_->palette().color(QPalette::Base));
  // True when no pixel of the blank cell differs from the style's background. The expected colour
  // comes from ColorsOf with the view's own palette, so the test follows a change of the colours
  // without being edited.
  auto onlyIn = [&](CellStyle style) {
    const Rgb back = ColorsOf(style, ink, paper).back;
    const QImage image = Viewport()->grab(blank).toImage().convertToFormat(QImage::Format_RGB32);
    int other = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) other += RgbOf(QColor(image.pixel(x, y))) != back;
    }
    // An empty grab has no differing pixels and would pass, so a null image counts as a failure.
    return other == 0 && !image.isNull();
  };
  EXPECT_TRUE(onlyIn(CellStyle::Selected));
  WidgetOf<QWidget>(*form_->Edit1)->setFocus(Qt::OtherFocusReason);
  App().ProcessMessages();
  ASSERT_FALSE(view_->hasFocus());
  EXPECT_TRUE(onlyIn(CellStyle::SelectedInactive)) << "dimmed, as a text control's";
  // Makes sure the two styles can be told apart at all. With equal backgrounds the checks around
  // the focus change would pass whatever was drawn.
  EXPECT_NE(ColorsOf(CellStyle::SelectedInactive, ink, paper).back,
            ColorsOf(CellStyle::Selected, ink, paper).back);
  EXPECT_EQ(form_->Memo1->SelText(), "b c");
  view_->setFocus(Qt::OtherFocusReason);
  App().ProcessMessages();
  EXPECT_TRUE(onlyIn(CellStyle::Selected));
}

// The count `ui_child count:FILE` printed last, as the view shows it; 0 before it has.
long CountShown(const std::string& text) {
  const std::size_t at = text.find("count: ");
  // The 7 is the length of "count: ". atol reads decimal digits with leading zeros and stops at
  // the line end, so "count: 0012" gives 12.
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 7);
}

TEST_F(ConsoleViewTest, HighlightChangesMarksWhatATimerRunChangedAndAltDownGoesThere) {
  const Rgb changed = ColorsOf(CellStyle::Changed, RgbOf(view_->palette().color(QPalette::Text)),
                               RgbOf(view_->palette().color(QPalette::Base)))
                          .back;
  // Pixels of the Changed colour in the cells [first, last) of `line`.
  auto changedPixels = [&](std::size_t line, std::size_t first, std::size_t last) {
    const QRect cells = view_->CellRect({line, first}).united(view_->CellRect({line, last - 1}));
    const QImage image = Viewport()->grab(cells).toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += RgbOf(QColor(image.pixel(x, y))) == changed;
    }
    return count;
  };
  Key(Qt::Key_D, Qt::ControlModifier);
  form_->Edit1->SetText(SystemText{Child() + Quoted("count:" + File("runs.txt"))});
  form_->CheckBox1->SetChecked(true);
  // The first run after switching on marks nothing; each after it, the count that changed.
  ASSERT_TRUE(WaitFor([&] { return CountShown(form_->Memo1->Text()) >= 2; }, 60s));
  form_->CheckBox1->SetChecked(false);
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  App().ProcessMessages();
  const long count = CountShown(form_->Memo1->Text());
  ASSERT_LT(count, 99) << "the count's last two digits are what changes";
  EXPECT_EQ(form_->Memo1->Text(), "unchanged first\ncount: 00" +
                                      std::string(count < 10 ? "0" : "") + std::to_string(count) +
                                      "\nunchanged last");
  const int cell = view_->CellWidth() * view_->RowHeight();
  EXPECT_GT(changedPixels(1, 7, 11), cell) << "the number, whole, on the Changed colour";
  EXPECT_EQ(changedPixels(1, 0, 7), 0) << "\"count: \" is as it was";
  EXPECT_EQ(changedPixels(0, 0, 15), 0);
  EXPECT_EQ(changedPixels(2, 0, 14), 0);

  Key(Qt::Key_Home, Qt::ControlModifier);
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Caret(), (TextPos{1, 7})) << "on the change's first changed character";
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Caret(), (TextPos{1, 7})) << "no change after it";

  // The menu's item is checked; chosen, it switches the marks off.
  auto chooseHighlight = [&] {
    std::optional<bool> checked;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        if (Label(*action) != "&Highlight Changes") continue;
        checked = action->isCheckable() && action->isChecked();
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(action).center());
      }
      if (!checked) menu->close();
    });
    Key(Qt::Key_F10, Qt::ShiftModifier);
    return checked;
  };
  EXPECT_EQ(chooseHighlight(), true);
  EXPECT_EQ(changedPixels(1, 10, 11), 0) << "off: the marks are gone";
  EXPECT_EQ(chooseHighlight(), false);
  EXPECT_TRUE(messages_.empty());
}

// ---- Assistive technology ------------------------------------------------------------------

// "line 1" to "line N" joined by LF: the offset where line `n` (1 up) starts.
int OffsetOfNumbered(int n) {
  int offset = 0;
  // Each line before `n` takes its digits and six more: "line ", five characters, and the line
  // end. For n = 11 it is nine times 7 plus 8, so 71. As the last line shown has no line end, the
  // length of N lines is OffsetOfNumbered(N + 1) - 1.
  for (int i = 1; i < n; ++i) offset += static_cast<int>(std::to_string(i).size()) + 6;
  return offset;
}

// Adds the accessible interface of the view to the fixture. Calls through it and the view's own
// state are compared with each other, with positions in the first given as offsets in the whole
// text, line ends included, and in the second as line and offset.
class ConsoleViewAccessibleTest : public ConsoleViewTest {
 protected:
  void SetUp() override {
    ConsoleViewTest::SetUp();
    // Qt creates the interface on demand and keeps it in its own cache, so the fixture holds a
    // borrowed pointer and does not delete it.
    accessible_ = QAccessible::queryAccessibleInterface(view_);
    ASSERT_NE(accessible_, nullptr);
    text_ = accessible_->textInterface();
    ASSERT_NE(text_, nullptr);
  }

  // Numbered lines "line 1" to "line count" shown by the memo, as a run shows them.
  void ShowFromOne(int count) {
    TStringList list;
    for (int i = 1; i <= count; ++i) list.Add("line " + std::to_string(i));
    // Lives to the end of the function and so spans both Clear and Append. The empty state between
    // the two is then part of one update.
    TMemoUpdate bracket(*form_->Memo1);
    form_->Memo1->Clear();
    form_->Memo1->Append(TMemo::Prepare(std::move(list)));
  }

  // A piece of text with its half-open range, as the three text functions return it. The -1 stands
  // for "not set": a case left as {} has a negative start, which the loop takes as nothing to
  // check.
  struct Unit {
    QString text = {};
    int start = -1;
    int end = -1;
    bool operator==(const Unit&) const = default;
  };
  // Here and in the two functions below the range comes back through the pointers and the text as
  // the result. Putting them in one Unit lets a test compare text and range together.
  Unit At(int offset, QAccessible::TextBoundaryType type) const {
    Unit unit;
    unit.text = text_->textAtOffset(offset, type, &unit.start, &unit.end);
    return unit;
  }
  Unit Before(int offset, QAccessible::TextBoundaryType type) const {
    Unit unit;
    unit.text = text_->textBeforeOffset(offset, type, &unit.start, &unit.end);
    return unit;
  }
  Unit After(int offset, QAccessible::TextBoundaryType type) const {
    Unit unit;
    unit.text = text_->textAfterOffset(offset, type, &unit.start, &unit.end);
    return unit;
  }

  QAccessibleInterface* accessible_ = nullptr;
  QAccessibleTextInterface* text_ = nullptr;
};

TEST_F(ConsoleViewAccessibleTest, TheViewAndTheCommandFieldHaveNames) {
  // The view by the memo's name, the field by the label before it, whose access key it is.
  EXPECT_EQ(accessible_->text(QAccessible::Name), "Memo1");
  QWidget* field = WidgetOf<QWidget>(*form_->Edit1);
  QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(field);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->role(), QAccessible::EditableText);
  EXPECT_EQ(edit->text(QAccessible::Name), "Befehl:");
  EXPECT_EQ(WidgetOf<QLabel>(*form_->Label1)->buddy(), field);
  // Nothing else in the panel is named by the label.
  for (TControl* other :
       {static_cast<TControl*>(form_->Button1), static_cast<TControl*>(form_->CheckBox1)}) {
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(WidgetOf<QWidget>(*other));
    ASSERT_NE(named, nullptr);
    EXPECT_NE(named->text(QAccessible::Name), "Befehl:");
  }
}

TEST_F(ConsoleViewAccessibleTest, TheTextInterfaceReadsTheWholeTextAtAnyOffset) {
  EXPECT_EQ(accessible_->role(), QAccessible::EditableText);
  EXPECT_TRUE(accessible_->state().editable);
  EXPECT_TRUE(accessible_->state().multiLine);
  ShowFromOne(200'000);
  const int length = OffsetOfNumbered(200'001) - 1;
  EXPECT_EQ(text_->characterCount(), length);
  EXPECT_EQ(text_->cursorPosition(), length) << "the caret at the end";
  const int far = OffsetOfNumbered(150'000);
  EXPECT_EQ(text_->text(far, far + 13), "line 150000\nl");
  // An end of -1 means up to the end of the text. The last six characters are the digits of the
  // last line.
  EXPECT_EQ(text_->text(length - 6, -1), "200000");

  using Q = QAccessible;
  const struct {
    int offset;
    Q::TextBoundaryType type;
    Unit at, before, after;
  } cases[] = {
      {far + 7,
       Q::LineBoundary,
       {"line 150000\n", far, far + 12},
       {"line 149999\n", far - 12, far},
       {"line 150001\n", far + 12, far + 24}},
      {far + 11, Q::SentenceBoundary, {"line 150000\n", far, far + 12}, {}, {}},
      {far + 11, Q::ParagraphBoundary, {"line 150000\n", far, far + 12}, {}, {}},
      {far + 6,
       Q::WordBoundary,
       {"150000", far + 5, far + 11},
       {" ", far + 4, far + 5},
       {"\n", far + 11, far + 12}},
      {far + 11,
       Q::CharBoundary,
       {"\n", far + 11, far + 12},
       {"0", far + 10, far + 11},
       {"l", far + 12, far + 13}},
      {0, Q::LineBoundary, {"line 1\n", 0, 7}, {"", 0, 0}, {"line 2\n", 7, 14}},
      {length,
       Q::LineBoundary,
       {"line 200000", length - 11, length},
       {"line 199999\n", length - 23, length - 11},
       {"", length, length}},
      {-1,
       Q::WordBoundary,
       {"200000", length - 6, length},
       {" ", length - 7, length - 6},
       {"", length, length}},
      {length,
       Q::CharBoundary,
       {"", length, length},
       {"0", length - 1, length},
       {"", length, length}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " boundary " + std::to_string(c.type));
    EXPECT_EQ(At(c.offset, c.type), c.at);
    // Tells cases without an expectation from those that expect an empty piece, whose start is 0
    // or more.
    if (c.before.start >= 0) {
      EXPECT_EQ(Before(c.offset, c.type), c.before);
    }
    if (c.after.start >= 0) {
      EXPECT_EQ(After(c.offset, c.type), c.after);
    }
  }
  // -2 is the caret: at the end.
  EXPECT_EQ(At(-2, Q::LineBoundary), (Unit{"line 200000", length - 11, length}));
  const Unit all = At(5, Q::NoBoundary);
  // With no boundary the piece is the whole text, whatever offset was asked for.
  EXPECT_EQ(std::pair(all.start, all.end), std::pair(0, length));
  EXPECT_EQ(all.text.size(), length);
  QString none;
  int start = -1;
  int end = -1;
  EXPECT_EQ(text_->attributes(far, &start, &end), none);
  EXPECT_EQ(std::pair(start, end), std::pair(0, length)) << "no attributes, all the text long";
  EXPECT_EQ(accessible_->text(QAccessible::Value), "line 200000") << "a value: the caret's line";
}

TEST_F(ConsoleViewAccessibleTest, CaretAndSelectionAreWholeTextOffsets) {
  ShowFromOne(200'000);
  const int far = OffsetOfNumbered(150'000);
  // Goes through the accessible interface, as a screen reader would. Afterwards the view's caret
  // must be at line index 149999, offset 5, and scrolled into sight.
  text_->setCursorPosition(far + 5);
  EXPECT_EQ(Caret(), (TextPos{149'999, 5}));
  EXPECT_EQ(text_->cursorPosition(), far + 5);
  EXPECT_LE(view_->TopLine(), 149'999u);
  EXPECT_GT(view_->TopLine() + view_->RowsInSight(), 149'999u) << "the caret in sight";
  EXPECT_EQ(text_->selectionCount(), 0);

  text_->setSelection(0, far + 5, far + 17);
  // The twelve characters from far + 5 are six digits, the line end and "line ", so the selection
  // reaches over two lines.
  EXPECT_EQ(form_->Memo1->SelText(), "150000\nline ");
  EXPECT_EQ(text_->selectionCount(), 1);
  int start = 0;
  int end = 0;
  text_->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(far + 5, far + 17));
  EXPECT_EQ(text_->cursorPosition(), far + 17) << "the caret at the selection's end";
  text_->removeSelection(0);
  EXPECT_EQ(text_->selectionCount(), 0);
  // Removing the selection drops the anchor only. The caret stays at the end it was at, and the
  // view does not jump.
  EXPECT_EQ(text_->cursorPosition(), far + 17);
  text_->addSelection(3, 1);  // backwards: the caret at the start
  EXPECT_EQ(form_->Memo1->SelText(), "in");
  EXPECT_EQ(text_->cursorPosition(), 1);
  text_->selection(0, &start, &end);
  // The caret is at 1 and the anchor at 3, but the range is reported in ascending order. Which end
  // holds the caret can be learned only from cursorPosition.
  EXPECT_EQ(std::pair(start, end), std::pair(1, 3));
  EXPECT_EQ(view_->TopLine(), 0u);

  // scrollToSubstring: the text in sight, the caret at its start.
  text_->scrollToSubstring(far + 5, far + 11);
  EXPECT_EQ(text_->cursorPosition(), far + 5);
  EXPECT_EQ(text_->selectionCount(), 0);
  EXPECT_LE(view_->TopLine(), 149'999u);
  EXPECT_GT(view_->TopLine() + view_->RowsInSight(), 149'999u);
}

TEST_F(ConsoleViewAccessibleTest, CharacterRectsAreTheCellsOnTheScreenOrEmpty) {
  // The first line has four UTF-16 units and five cells, so offsets and columns part after the
  // wide character: "z" has offset 3 and column 4. The second line starts at offset 5.
  Show({"ab\xE5\xAD\x97z", "second"});  // a wide character: two cells
  ShowNumbered(500);
  view_->Select({0, 0}, {0, 0});  // the top in sight
  App().ProcessMessages();
  const QRect a = text_->characterRect(0);
  ASSERT_FALSE(a.isEmpty());
  const QPoint cell = Viewport()->mapToGlobal(Cell(0, 0));
  EXPECT_TRUE(a.contains(cell));
  // The size of one cell in the view's own units. The rectangles are in screen coordinates, which
  // is why the points compared with them are mapped to the screen first.
  EXPECT_EQ(a.size(), QSize(view_->CellWidth(), view_->RowHeight()));
  EXPECT_EQ(text_->characterRect(1).topLeft(), a.topLeft() + QPoint(view_->CellWidth(), 0));
  EXPECT_EQ(text_->characterRect(2).width(), 2 * view_->CellWidth()) << "wide";
  EXPECT_EQ(text_->characterRect(3).left(), a.left() + 4 * view_->CellWidth());
  EXPECT_EQ(text_->characterRect(5).top(), a.top() + view_->RowHeight()) << "second line";
  // A line far below the rows in sight: no rectangle.
  const int below = static_cast<int>(OffsetOf(view_->Model(), {400, 1}, 1));
  // An empty rectangle says that the character is not on the screen. Coordinates extrapolated
  // below the window would send a magnifier to the wrong place.
  EXPECT_TRUE(text_->characterRect(below).isEmpty());
  // And back: the offset under a point, none outside the view.
  EXPECT_EQ(text_->offsetAtPoint(Viewport()->mapToGlobal(Cell(1, 3))), 8);
  EXPECT_EQ(text_->offsetAtPoint(Viewport()->mapToGlobal(QPoint(-5, -5))), -1);
}

TEST_F(ConsoleViewAccessibleTest, InputMethodsAreStillHandedTheCaretsLineOnly) {
  Show({"first", std::string(300000, 'a') + "END"});
  // Six for "first" with its line end and 300003 for the long line. Assistive technology gets the
  // whole text, which is the contrast to the limit for input methods below.
  EXPECT_EQ(text_->characterCount(), 6 + 300003) << "the whole text";
  const QString surrounding = view_->inputMethodQuery(Qt::ImSurroundingText).toString();
  EXPECT_LE(surrounding.size(), 65536);
  EXPECT_TRUE(surrounding.endsWith("aEND"));
  // The caret is at the end of the line, so the piece handed over ends there and the position
  // equals its length. It counts from the start of the piece and not of the line, where it would
  // be 300003.
  EXPECT_EQ(view_->inputMethodQuery(Qt::ImCursorPosition).toInt(), surrounding.size());
}

// The events assistive technology is sent, as QAccessible hands them to its bridge. Qt delivers
// events only while a bridge is active: these run on the xcb platform with the accessibility
// bus (tests/ui/atspi_session.sh, ctest's console_view_qt_a11y).
struct Told {
  // The defaults mark what an event does not carry: a caret event has a position only, and `end`
  // is filled for selections alone. Expected values in the tests can leave out the rest for the
  // same reason.
  QAccessible::Event type = QAccessible::InvalidEvent;
  int position = -1;
  QString removed = {};
  QString inserted = {};
  int end = -1;  // of a selection
  bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Told& told) {
  // GoogleTest prints mismatching values with this. The texts are cut to 40 characters, since a
  // large run can tell a windowful of lines or more.
  return out << "event " << told.type << " at " << told.position << " removed \""
             << told.removed.left(40).toStdString() << "\" inserted \""
             << told.inserted.left(40).toStdString() << "\" end " << told.end;
}

// Records what the view tells assistive technology. Qt calls the static Record, which finds the
// running test through recording_ and adds to its told_. Tests act on the view and then take the
// list, so each comparison covers only what happened since the one before.
class ConsoleViewAccessibleEvents : public ConsoleViewAccessibleTest {
 protected:
  void SetUp() override {
    ConsoleViewAccessibleTest::SetUp();
    // The bridge connects some time after the application has started. A test that acted before
    // then would record nothing, so SetUp waits up to 20 seconds and fails with the reason.
    ASSERT_TRUE(App().ProcessMessagesUntil([] { return QAccessible::isActive(); }, 20s))
        << "no accessibility bridge: run under tests/ui/atspi_session.sh";
    // QAccessible takes a plain function: it finds the events' list through this.
    recording_ = this;
    QAccessible::installUpdateHandler(&Record);
  }
  void TearDown() override {
    // The handler goes first and the pointer after it, the reverse of SetUp. Both go before the
    // base class takes the window down, so events from its closing do not reach the list.
    QAccessible::installUpdateHandler(nullptr);
    recording_ = nullptr;
    ConsoleViewAccessibleTest::TearDown();
  }

  static void Record(QAccessibleEvent* event) {
    // The handler gets the events of the whole application. Those of other widgets, such as the
    // form's edit, are dropped here.
    if (recording_ == nullptr || event->object() != recording_->view_) return;
    Told told{event->type()};
    switch (event->type()) {
      case QAccessible::TextInserted: {
        // The event's type decides its class in Qt, which is what makes the static casts in this
        // switch valid. A new case has to cast to the class that belongs to its type.
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        told.position = e->changePosition();
        told.inserted = e->textInserted();
        break;
      }
      case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        told.position = e->changePosition();
        told.removed = e->textRemoved();
        break;
      }
      case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        told.position = e->changePosition();
        told.removed = e->textRemoved();
        told.inserted = e->textInserted();
        break;
      }
      case QAccessible::TextCaretMoved:
        told.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        break;
      case QAccessible::TextSelectionChanged: {
        auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        told.position = e->selectionStart();
        told.end = e->selectionEnd();
        break;
      }
      default:
        return;  // focus, state, name: not the text's
    }
    recording_->told_.push_back(told);
  }

  // What was told since the last call, once the loop has turned.
  std::vector<Told> TakeTold() {
    // Turns the loop before taking the list, because the view tells of its changes only then.
    // Several edits made before this call can come as one event.
    App().ProcessMessages();
    // Hands the list over and leaves an empty one behind, so that the next call starts fresh.
    return std::exchange(told_, {});
  }

  std::vector<Told> told_;
  // One pointer for all tests of the class, set only while one of them runs. Record tests it for
  // null before it follows it.
  static inline ConsoleViewAccessibleEvents* recording_ = nullptr;
};

TEST_F(ConsoleViewAccessibleEvents, EditsCaretMovesAndSelectionsAreToldInWholeTextOffsets) {
  Show({"first", "second"});
  TakeTold();
  view_->Select({1, 3}, {1, 3});
  EXPECT_EQ(TakeTold(), (std::vector<Told>{{QAccessible::TextCaretMoved, 9}}));
  QTest::keyClicks(view_, "ab");
  // Two keys, but one insertion of "ab" and one caret event: the changes are gathered until the
  // loop turns in TakeTold. The edit is told before the caret's new place, which would otherwise
  // point past the text known so far.
  EXPECT_EQ(TakeTold(), (std::vector<Told>{{QAccessible::TextInserted, 9, "", "ab"},
                                           {QAccessible::TextCaretMoved, 11}}));
  Key(Qt::Key_Backspace);
  EXPECT_EQ(TakeTold(), (std::vector<Told>{{QAccessible::TextRemoved, 10, "b"},
                                           {QAccessible::TextCaretMoved, 10}}));
  Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(TakeTold(), (std::vector<Told>{{QAccessible::TextCaretMoved, 9},
                                           {QAccessible::TextSelectionChanged, 9, {}, {}, 10}}));
  QTest::keyClicks(view_, "X");
  // Typing over the selected "a" is a replacement, told as one update with the old and the new
  // text. The selection is then told as empty, with start and end both 10.
  EXPECT_EQ(TakeTold(), (std::vector<Told>{{QAccessible::TextUpdated, 9, "a", "X"},
                                           {QAccessible::TextCaretMoved, 10},
                                           {QAccessible::TextSelectionChanged, 10, {}, {}, 10}}));
  Key(Qt::Key_Home);
  EXPECT_EQ(TakeTold(), (std::vector<Told>{{QAccessible::TextCaretMoved, 6}}));
  Key(Qt::Key_Backspace);  // joins the lines
  // The character removed is the line end at offset 5, the one between "first" and the second
  // line.
  EXPECT_EQ(TakeTold(), (std::vector<Told>{{QAccessible::TextRemoved, 5, "\n"},
                                           {QAccessible::TextCaretMoved, 5}}));
  EXPECT_EQ(form_->Memo1->Text(), "firstsecXond");
}

TEST_F(ConsoleViewAccessibleEvents, ARunIsToldOnceAndOnlyWhatItChanged) {
  Get(Child() + " lines:3");
  // Three lines of six characters and two line ends make 20, which is where the caret ends.
  EXPECT_EQ(TakeTold(),
            (std::vector<Told>{{QAccessible::TextInserted, 0, "", "line 1\nline 2\nline 3"},
                               {QAccessible::TextCaretMoved, 20}}));
  // The same command again: the same text, nothing to tell.
  Get(Child() + " lines:3");
  EXPECT_EQ(TakeTold(), std::vector<Told>{});
  Get(Child() + " lines:4");
  // Only the added line is told, with the line end that now precedes it, at the old text's end.
  // The three equal lines are not repeated, and the caret goes from 20 to 27.
  EXPECT_EQ(TakeTold(), (std::vector<Told>{{QAccessible::TextInserted, 20, "", "\nline 4"},
                                           {QAccessible::TextCaretMoved, 27}}));
  // Too large to hand over: the lines in sight, where they are.
  Get(Child() + " lines:200000");
  const std::vector<Told> told = TakeTold();
  // Fatal, because the checks below take the three events by index.
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0], (Told{QAccessible::TextRemoved, 0, "line 1\nline 2\nline 3\nline 4"}));
  EXPECT_EQ(told[1].type, QAccessible::TextInserted);
  const int length = OffsetOfNumbered(200'001) - 1;
  // The piece is told at its true offset, so its end falls on the end of the whole text even
  // though the lines before it were not handed over.
  EXPECT_EQ(told[1].position + told[1].inserted.size(), length);
  // The last line has no line end, so there is one fewer than there are lines.
  EXPECT_EQ(told[1].inserted.count('\n') + 1, view_->RowsInSight());
  EXPECT_TRUE(told[1].inserted.endsWith("line 199999\nline 200000"));
  // Reads the same range through the text interface: what was told and what a reader finds when it
  // asks must be the same text.
  EXPECT_EQ(text_->text(told[1].position, length), told[1].inserted);
  EXPECT_EQ(told[2], (Told{QAccessible::TextCaretMoved, length}));
}

// ---- Find ----------------------------------------------------------------------------------

class FindBarTest : public ConsoleViewTest {
 protected:
  // Looked up at each call and null while the view has no such child. A test asserts it once after
  // opening the bar and then uses it freely.
  QLineEdit* Field() const { return view_->findChild<QLineEdit*>("findField"); }
  QWidget* Bar() const { return Field() != nullptr ? Field()->parentWidget() : nullptr; }
  template <class W>
  W* Control(const char* name) const {
    return view_->findChild<W*>(name);
  }
  QString CountLabel() const {
    auto* label = Control<QLabel>("findCount");
    return label != nullptr ? label->text() : QString();
  }
  FindController& Find() { return view_->Controller().Find(); }
  bool Counted() {
    // The count is finished after the key that started it has returned. Labels such as "2 of 3"
    // are certain only after this wait.
    return WaitFor([&] { return !Find().Counting(); }, 30s);
  }
  // The earlier end of the selection, whichever end has the caret. For a found match it is the
  // place where the match begins.
  TextPos SelectionStart() const { return view_->Model().Selection().first; }
};

TEST_F(FindBarTest, CtrlFOpensTheBarAboveTheTextAndTypingFindsAsYouType) {
  Show({"alpha beta", "gamma beta", "beta delta"});
  view_->Select({1, 0}, {1, 0});
  const QRect before = Viewport()->geometry();
  const int rows = view_->RowsInSight();
  Key(Qt::Key_F, Qt::ControlModifier);
  QLineEdit* field = Field();
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(Bar()->isVisible());
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(Bar()->parentWidget(), view_) << "the view's child, not the viewport's";
  // Above the text, which is as much shorter.
  EXPECT_EQ(Bar()->geometry().bottom() + 1, Viewport()->geometry().top());
  EXPECT_EQ(Viewport()->geometry().top(), before.top() + Bar()->height());
  EXPECT_LT(view_->RowsInSight(), rows);
  QWidget* form = WidgetOf<QWidget>(*form_);
  EXPECT_EQ(Bar()->font(), form->font()) << "the form's font";
  EXPECT_FALSE(field->font().bold());
  EXPECT_EQ(field->palette().color(QPalette::Base), form->palette().color(QPalette::Base))
      << "the form's colours, not the console's black";
  EXPECT_NE(field->palette().color(QPalette::Base), view_->palette().color(QPalette::Base));

  QTest::keyClicks(field, "beta");
  ASSERT_TRUE(Counted());
  EXPECT_EQ(form_->Memo1->SelText(), "beta");
  EXPECT_EQ(SelectionStart(), (TextPos{1, 6})) << "the first at or after the caret";
  EXPECT_EQ(CountLabel(), "2 of 3");
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    TextPos at;
    const char* count;
  };
  // One run through three matches, starting from the second. Each step goes on from the match
  // before it, and "wrapped" stands only with the step that passed the end or the start of the
  // text.
  const Step steps[] = {
      {Qt::Key_Return, Qt::NoModifier, {2, 0}, "3 of 3"},
      {Qt::Key_Enter, Qt::KeypadModifier, {0, 6}, "1 of 3 \u2014 wrapped"},
      {Qt::Key_F3, Qt::NoModifier, {1, 6}, "2 of 3"},
      {Qt::Key_Return, Qt::ShiftModifier, {0, 6}, "1 of 3"},
      {Qt::Key_F3, Qt::ShiftModifier, {2, 0}, "3 of 3 \u2014 wrapped"},
  };
  for (const Step& step : steps) {
    QTest::keyClick(field, step.key, step.modifiers);
    EXPECT_EQ(SelectionStart(), step.at) << "after key " << step.key;
    EXPECT_EQ(CountLabel(), QString::fromUtf8(step.count));
  }
  EXPECT_EQ(form_->Memo1->Text(), "alpha beta\ngamma beta\nbeta delta") << "nothing typed in";
  EXPECT_TRUE(field->hasFocus());

  // Ctrl+F again: the field's text selected.
  field->deselect();
  QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(field->selectedText(), "beta");
  // Esc: the bar goes, the focus and the text's room come back, the match stays selected.
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_TRUE(view_->hasFocus());
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
  // The same rectangle as before the bar was opened: the viewport gets back the full height the
  // bar had taken.
  EXPECT_EQ(Viewport()->geometry(), before);
  EXPECT_EQ(SelectionStart(), (TextPos{2, 0}));
  EXPECT_EQ(form_->Memo1->SelText(), "beta");
  // F3 in the view, the bar closed: the last search goes on.
  Key(Qt::Key_F3);
  EXPECT_EQ(SelectionStart(), (TextPos{0, 6}));
  Key(Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(SelectionStart(), (TextPos{2, 0}));
  // Searching on with F3 uses the last query and must not bring the bar back.
  EXPECT_FALSE(Bar()->isVisible());
  // Open, Esc in the view closes it too.
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Bar()->isVisible());
  view_->setFocus(Qt::OtherFocusReason);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FindBarTest, TheCountIsShownWholeAtTheWindowsDefaultSize) {
  // The window as it opens, at its default size (the form's 536 less the frame).
  ASSERT_LT(WidgetOf<QWidget>(*form_)->width(), 536);
  Key(Qt::Key_F, Qt::ControlModifier);
  auto* count = Control<QLabel>("findCount");
  ASSERT_NE(count, nullptr);
  ASSERT_TRUE(count->isVisible());
  for (const FindCount& shown : test::kLongFindCounts) {
    const QString text = QString::fromStdU16String(FormatFindCount(shown));
    SCOPED_TRACE(text.toStdString());
    count->setText(text);
    App().ProcessMessages();
    EXPECT_LE(count->fontMetrics().horizontalAdvance(text), count->contentsRect().width());
  }
  // The field keeps room to type in, and the count stays clear of Close.
  EXPECT_GE(Field()->width(), 8 * Field()->fontMetrics().averageCharWidth());
  EXPECT_LE(count->geometry().right(), Control<QWidget>("findClose")->geometry().left());
}

TEST_F(FindBarTest, TabGoesRoundTheBarsControls) {
  Show({"text"});
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_NE(Field(), nullptr);
  const std::vector<QWidget*> order = {Control<QCheckBox>("findMatchCase"),
                                       Control<QCheckBox>("findWholeWord"),
                                       Control<QCheckBox>("findMatchingLines"),
                                       Control<QToolButton>("findPrevious"),
                                       Control<QToolButton>("findNext"),
                                       Control<QToolButton>("findClose"),
                                       Field()};
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), Control<QToolButton>("findClose"));
  // Enter on a button presses it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_TRUE(view_->hasFocus());
  EXPECT_EQ(form_->Memo1->Text(), "text");
}

TEST_F(FindBarTest, TheMenuTheButtonsAndMatchCaseDriveIt) {
  Show({"Key key KEY"});
  ClickInContextMenu(QString::fromUtf8("&Find\u2026"));
  ASSERT_NE(Field(), nullptr);
  EXPECT_TRUE(Bar()->isVisible());
  // The offscreen platform leaves no window active after a popup: the window's own focus.
  QWidget* window = WidgetOf<QWidget>(*form_);
  EXPECT_EQ(window->focusWidget(), Field());
  auto* previous = Control<QToolButton>("findPrevious");
  auto* next = Control<QToolButton>("findNext");
  EXPECT_EQ(previous->toolTip(), "Previous match (Shift+F3)");
  EXPECT_EQ(next->toolTip(), "Next match (F3)");
  // The caret is at the end of the only line, so nothing lies after it and the search goes round
  // to offset 0. That is why the count says "wrapped" from the start.
  QTest::keyClicks(Field(), "Key");
  ASSERT_TRUE(Counted());
  // From the caret at the end: round to the first.
  EXPECT_EQ(SelectionStart(), (TextPos{0, 0}));
  EXPECT_EQ(CountLabel(), QString::fromUtf8("1 of 3 \u2014 wrapped"));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(SelectionStart(), (TextPos{0, 4}));
  EXPECT_EQ(CountLabel(), "2 of 3");
  // The search starts again from the selected match at offset 4, which no longer counts with the
  // case respected. Only "Key" at offset 0 is left, reached by wrapping.
  QTest::mouseClick(Control<QCheckBox>("findMatchCase"), Qt::LeftButton);
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), QString::fromUtf8("1 of 1 \u2014 wrapped"));
  EXPECT_EQ(form_->Memo1->SelText(), "Key");
  QTest::mouseClick(previous, Qt::LeftButton);
  // With a single match the previous one is that match itself, so the selection stays.
  EXPECT_EQ(SelectionStart(), (TextPos{0, 0}));
  QTest::mouseClick(Control<QToolButton>("findClose"), Qt::LeftButton);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_EQ(window->focusWidget(), view_);
  EXPECT_TRUE(messages_.empty());
}

// Only Matching Lines by its check box and by Alt+L in the bar: the view's rows are the lines
// that match, and Esc unticks the box and shows every line.
TEST_F(FindBarTest, OnlyMatchingLinesByItsCheckBoxAndAltL) {
  Show({"alpha", "beta", "alpha two", "gamma"});
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_NE(Field(), nullptr);
  auto* box = Control<QCheckBox>("findMatchingLines");
  EXPECT_EQ(box->text(), "Only Matching Lines");
  QTest::keyClicks(Field(), "alpha");
  ASSERT_TRUE(Counted());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), "2 lines");
  const ViewController& controller = view_->Controller();
  ASSERT_EQ(controller.PaintRows(), 2u);
  PaintRow row;
  controller.GetPaintRow(1, row);
  EXPECT_EQ(row.line, 2u);
  EXPECT_FALSE(controller.CanEdit());
  QTest::keyClick(Field(), Qt::Key_L, Qt::AltModifier);
  EXPECT_FALSE(Find().MatchingLines());
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(Field()->text(), "alpha");  // the key typed nothing
  EXPECT_EQ(controller.PaintRows(), 4u);
  QTest::keyClick(box, Qt::Key_L, Qt::AltModifier);
  EXPECT_TRUE(box->isChecked());
  ASSERT_TRUE(Counted());
  EXPECT_EQ(controller.PaintRows(), 2u);
  QTest::keyClick(Field(), Qt::Key_Escape);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(controller.PaintRows(), 4u);
  EXPECT_TRUE(messages_.empty());
}

// Whole word by its check box and by Alt+W in the bar, the box showing what the key did.
TEST_F(FindBarTest, WholeWordByItsCheckBoxAndAltW) {
  Show({"time timeout", "overtime time."});
  view_->Select({0, 0}, {0, 0});
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_NE(Field(), nullptr);
  auto* box = Control<QCheckBox>("findWholeWord");
  EXPECT_EQ(box->text(), "Whole word");
  QTest::keyClicks(Field(), "time");
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), "1 of 4");
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(Find().WholeWord());
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), "1 of 2");
  // The key from the field and from the box itself.
  QTest::keyClick(Field(), Qt::Key_W, Qt::AltModifier);
  EXPECT_FALSE(Find().WholeWord());
  EXPECT_FALSE(box->isChecked());
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), "1 of 4");
  EXPECT_EQ(Field()->text(), "time");  // the key typed nothing
  QTest::keyClick(box, Qt::Key_W, Qt::AltModifier);
  EXPECT_TRUE(Find().WholeWord());
  EXPECT_TRUE(box->isChecked());
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), "1 of 2");
  EXPECT_TRUE(messages_.empty());
}

// How many pixels of the cells [first, last) of `line` (in sight) are `rgb`.
int PixelsOf(ConsoleView& view, std::size_t line, std::size_t first, std::size_t last, QRgb rgb) {
  const QRect from = view.CellRect({line, first});
  // Spans whole cells from the first one to the right, so the stretch has to be in sight. The
  // range is half open, as in the callers' column numbers.
  const QRect rect(from.topLeft(),
                   QSize(static_cast<int>(last - first) * view.CellWidth(), from.height()));
  const QImage image = view.viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Compared without the top byte, so `rgb` has to be passed as 0xRRGGBB. A colour with its
    // alpha set would match nothing.
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == rgb;
  }
  return count;
}

TEST_F(FindBarTest, MatchesInSightAreDrawnInTheirColoursAndTheCurrentOneSelected) {
  Show({"beta beta", "nothing", "x beta"});
  view_->Select({0, 0}, {0, 0});
  Key(Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(Field(), "beta");
  ASSERT_TRUE(Counted());
  ASSERT_EQ(form_->Memo1->SelText(), "beta");
  ASSERT_EQ(SelectionStart(), (TextPos{0, 0}));
  const qreal ratio = Viewport()->devicePixelRatioF();
  // The area of a cell in the grabbed image: both width and height are multiplied by the device
  // ratio.
  const int cell = static_cast<int>(view_->CellWidth() * view_->RowHeight() * ratio * ratio);
  constexpr QRgb kSilver = 0xC0C0C0;
  // Black on amber, the glyphs' pixels aside; the current match inverted, as a selection.
  EXPECT_GT(PixelsOf(*view_, 0, 5, 9, kMatchBackRgb), 4 * cell / 2);
  EXPECT_GT(PixelsOf(*view_, 2, 2, 6, kMatchBackRgb), 4 * cell / 2);
  // The current match is a match as well but is drawn as the selection. The match colour must not
  // show in it.
  EXPECT_EQ(PixelsOf(*view_, 0, 0, 4, kMatchBackRgb), 0);
  // More than half of the four cells' area. The glyphs take some of the pixels, so the full area
  // cannot be asked for.
  EXPECT_GT(PixelsOf(*view_, 0, 0, 4, kSilver), 4 * cell / 2);
  EXPECT_EQ(PixelsOf(*view_, 1, 0, 7, kMatchBackRgb), 0);
  EXPECT_EQ(PixelsOf(*view_, 2, 0, 2, kMatchBackRgb), 0);
  // Closed, they are plain text again.
  QTest::keyClick(Field(), Qt::Key_Escape);
  EXPECT_EQ(PixelsOf(*view_, 0, 5, 9, kMatchBackRgb), 0);
}

// --- The History… list ---------------------------------------------------------------------

using test::ShownRuns;

// What the list dialog showed.
struct ListSeen {
  QString title;
  QString summary;
  int count = 0;
  std::vector<QStringList> rows;  // every row's cells, for a short list
  int current = -1;
  bool currentInSight = false;
  QStringList currentCells;  // as the list shows them
  QStringList currentRead;   // as a screen reader is told them
};

QStringList CellsOf(const QTreeView& list, int row) {
  QStringList cells;
  for (int c = 0; c < list.model()->columnCount(); ++c) {
    cells << list.model()->index(row, c).data().toString();
  }
  return cells;
}

QStringList ReadCellsOf(QTreeView& list, int row) {
  QStringList cells;
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&list);
  QAccessibleTableInterface* table = access != nullptr ? access->tableInterface() : nullptr;
  if (table == nullptr) return cells;
  for (int c = 0; c < table->columnCount(); ++c) {
    QAccessibleInterface* cell = table->cellAt(row, c);
    cells << (cell != nullptr ? cell->text(QAccessible::Name) : QStringLiteral("(none)"));
  }
  return cells;
}

class HistoryDialogTest : public FindBarTest {
 protected:
  explicit HistoryDialogTest(std::size_t bound = DefaultHistoryBound()) : recorder_(bound) {}
  void SetUp() override {
    FindBarTest::SetUp();
    test::RecordThreeRuns(recorder_, history_);
    ASSERT_NE(view_->AttachHistory(&history_), nullptr);
  }
  void TearDown() override {
    view_->AttachHistory(nullptr);
    FindBarTest::TearDown();
  }

  // Answers the list dialog from inside its loop, once it is shown: records it, then `answer`.
  void AnswerList(ListSeen& seen, std::function<void(QTreeView&)> answer) {
    auto* timer = new QTimer(view_);
    QObject::connect(timer, &QTimer::timeout, timer, [&seen, answer, timer] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      auto* list = dialog->findChild<QTreeView*>("historyList");
      auto* summary = dialog->findChild<QLabel*>("historySummary");
      ASSERT_NE(list, nullptr);
      ASSERT_NE(summary, nullptr);
      seen.title = dialog->windowTitle();
      seen.summary = summary->text();
      seen.count = list->model()->rowCount();
      for (int i = 0; seen.count <= 100 && i < seen.count; ++i) {
        seen.rows.push_back(CellsOf(*list, i));
      }
      seen.current = list->currentIndex().row();
      seen.currentInSight =
          list->viewport()->rect().contains(list->visualRect(list->currentIndex()));
      seen.currentCells = CellsOf(*list, seen.current);
      seen.currentRead = ReadCellsOf(*list, seen.current);
      answer(*list);
      // An answer that did not close the dialog fails the case rather than leave it waiting.
      QTimer::singleShot(5000, dialog, [dialog] {
        ADD_FAILURE() << "the answer left the list open";
        dialog->reject();
      });
    });
    timer->start(10);
  }

  RunRecorder recorder_;
  ShownRuns shown_;
  HistoryController history_{shown_};
};

TEST_F(HistoryDialogTest, CtrlHListsTheRunsAndEnterShowsTheOneSelected) {
  ListSeen seen;
  AnswerList(seen, [](QTreeView& list) {
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Return);
  });
  Key(Qt::Key_H, Qt::ControlModifier);
  ASSERT_EQ(seen.rows.size(), 3u);
  EXPECT_EQ(seen.title, QStringLiteral("History"));
  EXPECT_EQ(seen.current, 2) << "the newest selected first";
  EXPECT_EQ(seen.rows[1][2], QStringLiteral("exit status 1"));
  EXPECT_EQ(seen.rows[1][3], QStringLiteral("2")) << "lines added";
  EXPECT_EQ(seen.summary, QStringLiteral("3 entries kept, 3 runs"));
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 1"}));
  EXPECT_EQ(history_.ShownIndex(), std::optional<std::size_t>(1));
}

TEST_F(HistoryDialogTest, EscClosesTheListShowingNothingAndADoubleClickShowsThatRun) {
  ListSeen first;
  AnswerList(first, [](QTreeView& list) { QTest::keyClick(&list, Qt::Key_Escape); });
  Key(Qt::Key_H, Qt::ControlModifier);
  ASSERT_EQ(first.rows.size(), 3u);
  EXPECT_TRUE(shown_.shown.empty());

  ListSeen second;
  AnswerList(second, [](QTreeView& list) {
    const QPoint at = list.visualRect(list.model()->index(0, 0)).center();
    // As the system gives a double click: a click, then the second press as a double click.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  });
  // The menu's item does the same as the key.
  const auto items = ClickInContextMenu(QStringLiteral("Histor&y\u2026"));
  ASSERT_EQ(second.rows.size(), 3u);
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 0"}));
  bool saveHistory = false;
  for (const auto& [text, enabled] : items)
    saveHistory = saveHistory || (text.startsWith("Sa&ve History") && enabled);
  EXPECT_TRUE(saveHistory);
}

TEST_F(HistoryDialogTest, AltEnterInTheFindBarListsTheRunsThatHoldTheQuery) {
  Show({"run 2"});
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_NE(Field(), nullptr);
  QTest::keyClicks(Field(), QStringLiteral("DISK"));
  ListSeen seen;
  AnswerList(seen, [](QTreeView& list) { QTest::keyClick(&list, Qt::Key_Return); });
  QTest::keyClick(Field(), Qt::Key_Return, Qt::AltModifier);
  ASSERT_EQ(seen.rows.size(), 1u);
  EXPECT_EQ(seen.title, QStringLiteral("Runs That Hold the Query"));
  EXPECT_TRUE(seen.summary.startsWith(QStringLiteral("First "))) << seen.summary.toStdString();
  EXPECT_TRUE(seen.summary.endsWith(QStringLiteral(": 1 of 3 entries, 1 run")))
      << seen.summary.toStdString();
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 1"}));
}

// A day of runs and more: the list opens at the newest, its rows in sight read as each run's,
// by the list and by a screen reader, and a row far from it shows its run.
TEST_F(HistoryDialogTest, AHundredThousandRunsListAtOnceEachRowSayingItsRun) {
  constexpr int kRuns = 100'000;
  test::RecordRuns(recorder_, history_, 3, kRuns);
  ListSeen seen;
  AnswerList(seen, [](QTreeView& list) {
    QTest::keyClick(&list, Qt::Key_Home);
    for (int i = 0; i < 4; ++i) QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Return);
  });
  Key(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(seen.count, kRuns + 3);
  EXPECT_EQ(seen.summary, QStringLiteral("100003 entries kept, 100003 runs"));
  EXPECT_EQ(seen.current, kRuns + 2) << "the newest selected first";
  EXPECT_TRUE(seen.currentInSight);
  ASSERT_EQ(seen.currentCells.size(), 6);
  const int newest = kRuns + 2;
  EXPECT_EQ(seen.currentCells[1].toStdString(), DurationWords(std::chrono::milliseconds(newest)));
  EXPECT_EQ(seen.currentCells[2], QStringLiteral("exit status 0"));
  EXPECT_EQ(seen.currentCells[5], QStringLiteral("1"));
  EXPECT_EQ(seen.currentRead, seen.currentCells);
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 4"}));
  EXPECT_EQ(history_.ShownIndex(), std::optional<std::size_t>(4));
}

class BoundedHistoryDialogTest : public HistoryDialogTest {
 protected:
  BoundedHistoryDialogTest() : HistoryDialogTest(test::kFewRunsBound) {}
};

// Runs coming in while the list is open change none of its rows; the oldest may go meanwhile: a
// row still kept shows its run, found where it is now, and a row gone shows nothing.
TEST_F(BoundedHistoryDialogTest, RunsComingInWhileTheListIsOpenLeaveItsRowsAsTheyWere) {
  const int kept = static_cast<int>(test::RecordPastTheBound(recorder_, history_));
  ASSERT_NE(kept, 0) << "the bound lets the oldest go, a few dozen kept";
  ListSeen seen;
  int rowsAfter = -1;
  AnswerList(seen, [&](QTreeView& list) {
    test::RecordRuns(recorder_, history_, 403, kept / 2);  // the older half of the rows go
    rowsAfter = list.model()->rowCount();
    QTest::keyClick(&list, Qt::Key_End);
    QTest::keyClick(&list, Qt::Key_Return);
  });
  Key(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(seen.count, kept);
  EXPECT_EQ(rowsAfter, kept);
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 402"}));
  EXPECT_EQ(history_.ShownIndex(), std::optional<std::size_t>(history_.Count() - 1 - kept / 2));

  const int keptNow = static_cast<int>(history_.Count());
  ListSeen again;
  AnswerList(again, [&](QTreeView& list) {
    test::RecordRuns(recorder_, history_, 403 + kept / 2, 2 * kept);  // every row's run goes
    QTest::keyClick(&list, Qt::Key_Home);
    QTest::keyClick(&list, Qt::Key_Return);
  });
  Key(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(again.count, keptNow);
  EXPECT_EQ(shown_.shown.size(), 1u) << "a run gone shows nothing";
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
