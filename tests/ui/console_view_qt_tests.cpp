// The Qt console view in the real window, driven by real key, mouse, wheel and context-menu
// events, with the platform's own clipboard.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputDevice>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "console/console_view_qt.h"
#include "console/find_controller.h"
#include "forms/forms_qt.h"
#include "tests/ui/window_fixture.h"

namespace kc {
namespace {

using Move = std::function<void(QWidget*)>;

// Pixels of `rect` of the widget's own painting that are not black.
int InkIn(QWidget* widget, const QRect& rect) {
  const QImage image = widget->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ink += (image.pixel(x, y) & 0xFFFFFF) != 0;
  }
  return ink;
}

class ConsoleViewTest : public WindowTest {
 protected:
  void SetUp() override {
    // QTest's events come from default input devices that Qt registers in a list of its own
    // the first time. That list must be made before the test program's one application, which
    // lives to the program's end: statics end in the reverse order of their making, and the
    // application's devices unregister from the list as it ends.
    (void)QInputDevice::devices();
    WindowTest::SetUp();
    view_ = WidgetOf<ConsoleView>(*form_->Memo1);
    ASSERT_NE(view_, nullptr);
    view_->setFocus(Qt::OtherFocusReason);
    App().ProcessMessages();
  }

  void Show(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    form_->Memo1->Append(TMemo::Prepare(std::move(list)));
  }

  void ShowNumbered(std::size_t count) {
    TStringList list;
    for (std::size_t i = 1; i <= count; ++i) list.Add("line " + std::to_string(i));
    form_->Memo1->Append(TMemo::Prepare(std::move(list)));
  }

  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(view_, key, modifiers);
  }

  TextPos Caret() const { return view_->Model().Caret(); }

  // A point in the left part of the cell at `column` of `line`, as the view shows them now.
  QPoint Cell(std::size_t line, std::size_t column) const {
    const int x = ConsoleView::kMargin +
                  static_cast<int>(column - view_->LeftColumn()) * view_->CellWidth() + 1;
    const int y = ConsoleView::kMargin +
                  static_cast<int>(line - view_->TopLine()) * view_->RowHeight() +
                  view_->RowHeight() / 2;
    return {x, y};
  }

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
        if (!action->isSeparator()) items.emplace_back(action->text(), action->isEnabled());
      }
      for (QAction* action : menu->actions()) {
        if (action->text() != text) continue;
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

  static QString Clipboard() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

  ConsoleView* view_ = nullptr;
};

// ---- Keys ----------------------------------------------------------------------------------

TEST_F(ConsoleViewTest, TypingEnterBackspaceAndDeleteEditTheText) {
  Show({"output"});
  QTest::keyClicks(view_, " ab");
  Key(Qt::Key_Return);
  QTest::keyClicks(view_, "cd");
  EXPECT_EQ(form_->Memo1->Text(), "output ab\ncd");
  Key(Qt::Key_Backspace);
  EXPECT_EQ(form_->Memo1->Text(), "output ab\nc");
  Key(Qt::Key_Home);
  Key(Qt::Key_Backspace);  // joins the lines
  EXPECT_EQ(form_->Memo1->Text(), "output abc");
  Key(Qt::Key_Home);
  Key(Qt::Key_Delete);
  Key(Qt::Key_Right);
  Key(Qt::Key_Delete);
  EXPECT_EQ(form_->Memo1->Text(), "uput abc");
  // A non-ASCII character, as a keyboard layout types it.
  QTest::sendKeyEvent(QTest::Click, view_, Qt::Key_Adiaeresis, QString::fromUtf8("\xc3\xa4"),
                      Qt::NoModifier);
  EXPECT_EQ(form_->Memo1->Text(), "u\xc3\xa4put abc");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, CaretMovesByCharacterWordLineAndDocument) {
  Show({"alpha beta  gamma.delta", "second line", "x"});
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Caret(), (TextPos{0, 0}));
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    TextPos caret;
  };
  const Step steps[] = {
      {Qt::Key_Right, Qt::ControlModifier, {0, 6}},   // "beta"
      {Qt::Key_Right, Qt::ControlModifier, {0, 12}},  // past the two blanks: "gamma"
      {Qt::Key_Right, Qt::ControlModifier, {0, 17}},  // "."
      {Qt::Key_Right, Qt::ControlModifier, {0, 18}},  // "delta"
      {Qt::Key_Right, Qt::ControlModifier, {0, 23}},  // the line's end
      {Qt::Key_Right, Qt::ControlModifier, {1, 0}},   // the next line
      {Qt::Key_Left, Qt::ControlModifier, {0, 23}},
      {Qt::Key_Left, Qt::ControlModifier, {0, 18}},
      {Qt::Key_Left, Qt::NoModifier, {0, 17}},
      {Qt::Key_Home, Qt::NoModifier, {0, 0}},
      {Qt::Key_End, Qt::NoModifier, {0, 23}},
      {Qt::Key_Down, Qt::NoModifier, {1, 11}},  // the column, as far as the line goes
      {Qt::Key_Down, Qt::NoModifier, {2, 1}},
      {Qt::Key_Up, Qt::NoModifier, {1, 11}},
      {Qt::Key_Up, Qt::NoModifier, {0, 23}},  // the column wanted, kept across short lines
      {Qt::Key_End, Qt::ControlModifier, {2, 1}},
      {Qt::Key_Home, Qt::ControlModifier, {0, 0}},
  };
  for (const Step& step : steps) {
    Key(step.key, step.modifiers);
    EXPECT_EQ(Caret(), step.caret) << "after key " << step.key << " with " << step.modifiers
                                   << ": line " << Caret().line << ", " << Caret().offset;
  }
}

TEST_F(ConsoleViewTest, ShiftWithAMoveSelects) {
  struct Case {
    const char* name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;  // from the start of line 1
    std::string selected;
  };
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers word = Qt::ShiftModifier | Qt::ControlModifier;
  const Case cases[] = {
      {"characters", {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}, "ab"},
      {"word", {{Qt::Key_Right, word}}, "abc "},
      {"to the line's end", {{Qt::Key_End, shift}}, "abc def"},
      {"a line down", {{Qt::Key_Down, shift}}, "abc def\n"},
      {"to the document's end", {{Qt::Key_End, word}}, "abc def\nlast"},
      {"back to the line before", {{Qt::Key_Left, shift}}, "\n"},
      {"and shrunk again",
       {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Left, shift}},
       "a"},
  };
  Show({"first", "abc def", "last"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->Select({1, 0}, {1, 0});
    for (auto [key, modifiers] : c.keys) Key(key, modifiers);
    EXPECT_EQ(form_->Memo1->SelText(), c.selected);
  }
  // A plain arrow ends the selection at its edge.
  view_->Select({1, 0}, {1, 0});
  Key(Qt::Key_End, shift);
  Key(Qt::Key_Left);
  EXPECT_EQ(Caret(), (TextPos{1, 0}));
  EXPECT_EQ(form_->Memo1->SelText(), "");
}

TEST_F(ConsoleViewTest, PageDownAndUpTurnAPageWithTheCaret) {
  ShowNumbered(1000);
  Key(Qt::Key_Home, Qt::ControlModifier);
  const std::size_t rows = static_cast<std::size_t>(view_->RowsInSight());
  ASSERT_GT(rows, 5u);
  EXPECT_EQ(view_->TopLine(), 0u);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Caret().line, rows);
  EXPECT_EQ(view_->TopLine(), rows);
  Key(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(Caret().line, 2 * rows);
  EXPECT_TRUE(form_->Memo1->SelText().starts_with("line " + std::to_string(rows + 1) + "\nline "))
      << form_->Memo1->SelText().substr(0, 20);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Caret().line, rows);
  EXPECT_EQ(view_->TopLine(), rows);
  for (int i = 0; i < 2000 / static_cast<int>(rows); ++i) Key(Qt::Key_PageDown);
  EXPECT_EQ(Caret().line, 999u);
  Key(Qt::Key_End);
  EXPECT_TRUE(form_->Memo1->EndInSight());
}

TEST_F(ConsoleViewTest, TabLeavesTheViewAndEnterStaysInIt) {
  Show({"x"});
  ASSERT_EQ(form_->ActiveControl(), form_->Memo1);
  Key(Qt::Key_Tab);
  EXPECT_NE(form_->ActiveControl(), form_->Memo1);
  EXPECT_EQ(form_->Memo1->Text(), "x");
  view_->setFocus(Qt::OtherFocusReason);
  Key(Qt::Key_Enter);
  EXPECT_EQ(form_->Memo1->Text(), "x\n");
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
}

TEST_F(ConsoleViewTest, InputMethodCommitsTextAtTheCaretItIsToldOf) {
  Show({"abc"});
  Key(Qt::Key_Left);
  // While composing, the text stays as it is; the composition is only shown.
  const QRect after = view_->CellRect({0, 3});  // the cell after the text
  EXPECT_EQ(InkIn(Viewport(), after), 0);
  QInputMethodEvent composing(QString::fromUtf8("ka"), {});
  QApplication::sendEvent(view_, &composing);
  EXPECT_EQ(form_->Memo1->Text(), "abc");
  EXPECT_GT(InkIn(Viewport(), after), 0) << "the composition is not shown";
  QInputMethodEvent compose;
  compose.setCommitString(QString::fromUtf8("\xe6\xbc\xa2"));  // a wide character
  QApplication::sendEvent(view_, &compose);
  EXPECT_EQ(form_->Memo1->Text(),
            "ab\xe6\xbc\xa2"
            "c");
  EXPECT_EQ(view_->Model().CaretColumn(), 4u);  // two cells for it
  const QRect caret = view_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  EXPECT_EQ(caret.left(), Viewport()->x() + ConsoleView::kMargin + 4 * view_->CellWidth());
  EXPECT_EQ(caret.height(), view_->RowHeight());
  EXPECT_EQ(view_->inputMethodQuery(Qt::ImSurroundingText).toString(),
            QString::fromUtf8("ab\xe6\xbc\xa2"
                              "c"));
  EXPECT_EQ(view_->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
}

// ---- Clipboard and context menu --------------------------------------------------------------

TEST_F(ConsoleViewTest, CopyCutAndPasteKeysUseTheClipboard) {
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
    QGuiApplication::clipboard()->setText("before");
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
  const std::string shown = form_->Memo1->Text();
  QGuiApplication::clipboard()->setText("before");
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([] { return Clipboard() != "before"; }, 30s));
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
  EXPECT_EQ(form_->Memo1->Text(), "");

  // A cut whose text changes before its copy is ready stays a copy.
  ShowNumbered(300000);
  QGuiApplication::clipboard()->setText("before");
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_X, Qt::ControlModifier);
  Key(Qt::Key_End, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([] { return Clipboard() != "before"; }, 30s));
  EXPECT_TRUE(form_->Memo1->Text() == shown);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, ContextMenuOffersWhatCanBeDoneAndDoesIt) {
  Show({"one two"});
  QGuiApplication::clipboard()->setText("pasted ");
  view_->Select({0, 3}, {0, 3});
  const auto items = ClickInContextMenu("&Paste");
  const std::vector<std::pair<QString, bool>> expected = {
      {"Cu&t", false},    {"&Copy", false},      {"&Paste", true},
      {"&Delete", false}, {"Select &All", true}, {"&Find\u2026\tCtrl+F", true}};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(form_->Memo1->Text(), "onepasted  two");

  view_->Select({0, 0}, {0, 3});
  ClickInContextMenu("&Copy");
  EXPECT_EQ(Clipboard(), "one");
  ClickInContextMenu("Cu&t");
  EXPECT_EQ(form_->Memo1->Text(), "pasted  two");
  view_->Select({0, 6}, {0, 7});
  ClickInContextMenu("&Delete");
  EXPECT_EQ(form_->Memo1->Text(), "pasted two");
  ClickInContextMenu("Select &All");
  EXPECT_EQ(form_->Memo1->SelText(), "pasted two");

  // An empty clipboard has nothing to paste.
  QGuiApplication::clipboard()->clear();
  const auto enabled = ClickInContextMenu("&Copy");
  ASSERT_EQ(enabled.size(), 6u);
  EXPECT_FALSE(enabled[2].second);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, TheMenuKeyAndShiftF10OpenTheMenuOnce) {
  Show({"one two"});
  // Closes each menu that opens while `open` runs; how many did.
  auto menusOpenedBy = [&](const std::function<void()>& open) {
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
    App().ProcessMessages();
    return menus;
  };
  EXPECT_EQ(menusOpenedBy([&] { Key(Qt::Key_Menu); }), 1);
  EXPECT_EQ(menusOpenedBy([&] { Key(Qt::Key_F10, Qt::ShiftModifier); }), 1);
  EXPECT_EQ(menusOpenedBy([&] { Key(Qt::Key_F10); }), 0);
  // X11 sends the menu key as a key and as a context menu event: the key opens it.
  EXPECT_EQ(menusOpenedBy([&] {
              const QPoint at = view_->CellRect(Caret()).center();
              QContextMenuEvent event(QContextMenuEvent::Keyboard, at, Viewport()->mapToGlobal(at));
              QApplication::sendEvent(Viewport(), &event);
            }),
            0);
  EXPECT_EQ(form_->Memo1->Text(), "one two");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ConsoleViewTest, MiddleClickPastesThePrimarySelection) {
  if (!QGuiApplication::clipboard()->supportsSelection()) {
    GTEST_SKIP() << "the platform " << QGuiApplication::platformName().toStdString()
                 << " has no primary selection";
  }
  Show({"hello world", "x"});
  // A selection made with the mouse is offered for pasting.
  QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(0, 6));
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
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(ToUtf8(QGuiApplication::clipboard()->text(QClipboard::Selection)) == shown);
}

// ---- Mouse and wheel -------------------------------------------------------------------------

TEST_F(ConsoleViewTest, ClickDragShiftClickAndDoubleClickSelect) {
  Show({"first line", "second words here"});
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(1, 3));
  EXPECT_EQ(Caret(), (TextPos{1, 3}));
  EXPECT_EQ(form_->Memo1->SelText(), "");
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ShiftModifier, Cell(0, 6));
  EXPECT_EQ(form_->Memo1->SelText(), "line\nsec");
  QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(0, 2));
  QTest::mouseMove(Viewport(), Cell(1, 1));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(1, 1));
  EXPECT_EQ(form_->Memo1->SelText(), "rst line\ns");
  QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(1, 9));
  EXPECT_EQ(form_->Memo1->SelText(), "words");
  // Past the end of a line: the caret goes to its end.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(0, 40));
  EXPECT_EQ(Caret(), (TextPos{0, 10}));
}

TEST_F(ConsoleViewTest, DraggingPastTheEdgeScrollsOn) {
  ShowNumbered(1000);
  Key(Qt::Key_Home, Qt::ControlModifier);
  const int rows = view_->RowsInSight();
  QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(2, 1));
  QTest::mouseMove(Viewport(), QPoint(5, Viewport()->height() + 20));
  ASSERT_TRUE(WaitFor([&] { return view_->TopLine() >= 5; }, 10s));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, Viewport()->height() + 20));
  const std::size_t top = view_->TopLine();
  // The selection follows the edge; it stops when the button is let go.
  EXPECT_GE(Caret().line, top + static_cast<std::size_t>(rows) - 1);
  EXPECT_EQ(view_->Model().Anchor(), (TextPos{2, 1}));
  Pause(200ms);
  EXPECT_EQ(view_->TopLine(), top);
}

TEST_F(ConsoleViewTest, WheelScrollsRowsAndSidewaysWithShift) {
  std::vector<std::string> lines;
  for (int i = 0; i < 500; ++i) lines.push_back(std::string(300, 'a' + i % 26));
  Show(lines);
  Key(Qt::Key_Home, Qt::ControlModifier);
  const int perNotch = QApplication::wheelScrollLines();
  auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
    const QPointF at(10, 10);
    QWheelEvent event(at, Viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &event);
  };
  wheel({0, -120}, Qt::NoModifier);
  EXPECT_EQ(view_->TopLine(), static_cast<std::size_t>(perNotch));
  wheel({0, -60}, Qt::NoModifier);  // half a notch, twice: a high-resolution wheel
  wheel({0, -60}, Qt::NoModifier);
  EXPECT_EQ(view_->TopLine(), static_cast<std::size_t>(2 * perNotch));
  wheel({0, 120}, Qt::NoModifier);
  EXPECT_EQ(view_->TopLine(), static_cast<std::size_t>(perNotch));
  EXPECT_EQ(view_->LeftColumn(), 0u);
  wheel({0, -120}, Qt::ShiftModifier);
  EXPECT_EQ(view_->LeftColumn(), static_cast<std::size_t>(perNotch));
  wheel({-120, 0}, Qt::NoModifier);  // a sideways wheel
  EXPECT_EQ(view_->LeftColumn(), static_cast<std::size_t>(2 * perNotch));
  EXPECT_EQ(view_->TopLine(), static_cast<std::size_t>(perNotch));
  EXPECT_EQ(Caret(), (TextPos{0, 0})) << "the wheel moves the view, not the caret";
}

// ---- Scroll bars, caret, accessibility --------------------------------------------------------

TEST_F(ConsoleViewTest, ScrollBarsCountRowsAndColumns) {
  TStringList list;
  for (int i = 1; i <= 100000; ++i) list.Add("row " + std::to_string(i));
  list.Add(std::string(500, 'w') + "\t|");  // 500 cells, a tab to 504, the bar: 505
  form_->Memo1->Append(TMemo::Prepare(std::move(list)));
  const QScrollBar* vertical = view_->verticalScrollBar();
  const QScrollBar* horizontal = view_->horizontalScrollBar();
  const int rows = view_->RowsInSight();
  const int columns = view_->ColumnsInSight();
  EXPECT_EQ(rows, (Viewport()->height() - ConsoleView::kMargin) / view_->RowHeight());
  EXPECT_EQ(vertical->pageStep(), rows);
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
  vertical->setValue(100);
  EXPECT_EQ(view_->TopLine(), 100u);
  vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view_->TopLine(), 100u + static_cast<std::size_t>(view_->RowsInSight()));
  horizontal->setValue(7);
  EXPECT_EQ(view_->LeftColumn(), 7u);
  EXPECT_EQ(Caret(), (TextPos{0, 0}));
  // The next move of the caret brings it back, scrolling just as far as it must.
  Key(Qt::Key_Right);
  EXPECT_EQ(view_->TopLine(), 0u);
  EXPECT_EQ(view_->LeftColumn(), 1u);
  EXPECT_EQ(vertical->value(), 0);
  EXPECT_EQ(horizontal->value(), 1);
}

// White pixels in the view: the caret's, drawn by inverting the black under it.
int CaretPixels(QWidget* viewport) {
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
  const int high = static_cast<int>(std::ceil(view_->RowHeight() * ratio));
  const int pixels = CaretPixels(Viewport());
  EXPECT_GE(pixels, high);
  EXPECT_LE(pixels, high * static_cast<int>(std::ceil(ratio)) * 2);
  form_->Edit1->SelectAll();
  WidgetOf<QWidget>(*form_->Edit1)->setFocus(Qt::OtherFocusReason);
  App().ProcessMessages();
  ASSERT_FALSE(view_->hasFocus());
  EXPECT_EQ(CaretPixels(Viewport()), 0);
}

TEST_F(ConsoleViewTest, AccessibleTextIsTheCaretLine) {
  Show({"first", "second line"});
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_TRUE(accessible->state().editable);
  EXPECT_TRUE(accessible->state().multiLine);
  EXPECT_EQ(accessible->text(QAccessible::Value), "second line");
  QAccessibleTextInterface* text = accessible->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 11);
  EXPECT_EQ(text->cursorPosition(), 11);
  EXPECT_EQ(text->text(0, 6), "second");
  text->setSelection(0, 7, 11);
  EXPECT_EQ(form_->Memo1->SelText(), "line");
  int start = 0;
  int end = 0;
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(7, 11));
  Key(Qt::Key_Up);
  EXPECT_EQ(accessible->text(QAccessible::Value), "first");
  EXPECT_EQ(text->cursorPosition(), 5);

  // A line longer than a screen reader is handed: a window of it around the caret.
  form_->Memo1->Clear();
  Show({std::string(300000, 'a') + "END"});
  EXPECT_LE(text->characterCount(), 65536);
  EXPECT_TRUE(accessible->text(QAccessible::Value).endsWith("aEND"));
  EXPECT_EQ(text->cursorPosition(), text->characterCount());
}

// ---- Find ----------------------------------------------------------------------------------

class FindBarTest : public ConsoleViewTest {
 protected:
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
    return WaitFor([&] { return !Find().Counting(); }, 30s);
  }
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
  EXPECT_EQ(Viewport()->geometry(), before);
  EXPECT_EQ(SelectionStart(), (TextPos{2, 0}));
  EXPECT_EQ(form_->Memo1->SelText(), "beta");
  // F3 in the view, the bar closed: the last search goes on.
  Key(Qt::Key_F3);
  EXPECT_EQ(SelectionStart(), (TextPos{0, 6}));
  Key(Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(SelectionStart(), (TextPos{2, 0}));
  EXPECT_FALSE(Bar()->isVisible());
  // Open, Esc in the view closes it too.
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Bar()->isVisible());
  view_->setFocus(Qt::OtherFocusReason);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FindBarTest, TabGoesRoundTheBarsControls) {
  Show({"text"});
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_NE(Field(), nullptr);
  const std::vector<QWidget*> order = {
      Control<QCheckBox>("findMatchCase"), Control<QToolButton>("findPrevious"),
      Control<QToolButton>("findNext"), Control<QToolButton>("findClose"), Field()};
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
  ClickInContextMenu(QString::fromUtf8("&Find\u2026\tCtrl+F"));
  ASSERT_NE(Field(), nullptr);
  EXPECT_TRUE(Bar()->isVisible());
  // The offscreen platform leaves no window active after a popup: the window's own focus.
  QWidget* window = WidgetOf<QWidget>(*form_);
  EXPECT_EQ(window->focusWidget(), Field());
  auto* previous = Control<QToolButton>("findPrevious");
  auto* next = Control<QToolButton>("findNext");
  EXPECT_EQ(previous->toolTip(), "Previous match (Shift+F3)");
  EXPECT_EQ(next->toolTip(), "Next match (F3)");
  QTest::keyClicks(Field(), "Key");
  ASSERT_TRUE(Counted());
  // From the caret at the end: round to the first.
  EXPECT_EQ(SelectionStart(), (TextPos{0, 0}));
  EXPECT_EQ(CountLabel(), QString::fromUtf8("1 of 3 \u2014 wrapped"));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(SelectionStart(), (TextPos{0, 4}));
  EXPECT_EQ(CountLabel(), "2 of 3");
  QTest::mouseClick(Control<QCheckBox>("findMatchCase"), Qt::LeftButton);
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), QString::fromUtf8("1 of 1 \u2014 wrapped"));
  EXPECT_EQ(form_->Memo1->SelText(), "Key");
  QTest::mouseClick(previous, Qt::LeftButton);
  EXPECT_EQ(SelectionStart(), (TextPos{0, 0}));
  QTest::mouseClick(Control<QToolButton>("findClose"), Qt::LeftButton);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_EQ(window->focusWidget(), view_);
  EXPECT_TRUE(messages_.empty());
}

// How many pixels of the cells [first, last) of `line` (in sight) are `rgb`.
int PixelsOf(ConsoleView& view, std::size_t line, std::size_t first, std::size_t last, QRgb rgb) {
  const QRect from = view.CellRect({line, first});
  const QRect rect(from.topLeft(),
                   QSize(static_cast<int>(last - first) * view.CellWidth(), from.height()));
  const QImage image = view.viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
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
  const int cell = static_cast<int>(view_->CellWidth() * view_->RowHeight() * ratio * ratio);
  constexpr QRgb kSilver = 0xC0C0C0;
  // Black on amber, the glyphs' pixels aside; the current match inverted, as a selection.
  EXPECT_GT(PixelsOf(*view_, 0, 5, 9, kMatchBackRgb), 4 * cell / 2);
  EXPECT_GT(PixelsOf(*view_, 2, 2, 6, kMatchBackRgb), 4 * cell / 2);
  EXPECT_EQ(PixelsOf(*view_, 0, 0, 4, kMatchBackRgb), 0);
  EXPECT_GT(PixelsOf(*view_, 0, 0, 4, kSilver), 4 * cell / 2);
  EXPECT_EQ(PixelsOf(*view_, 1, 0, 7, kMatchBackRgb), 0);
  EXPECT_EQ(PixelsOf(*view_, 2, 0, 2, kMatchBackRgb), 0);
  // Closed, they are plain text again.
  QTest::keyClick(Field(), Qt::Key_Escape);
  EXPECT_EQ(PixelsOf(*view_, 0, 5, 9, kMatchBackRgb), 0);
}

TEST_F(FindBarTest, ATimerRunKeepsTheCurrentMatchAtItsLine) {
  const std::string log = File("runs.log");
  Get(Child() + Quoted("log:" + log) + " lines:3000");
  Key(Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(Field(), "line 15");
  ASSERT_TRUE(Counted());
  // From the caret at the end, round to the first: "line 15", then "line 150".
  EXPECT_EQ(SelectionStart(), (TextPos{14, 0}));
  QTest::keyClick(Field(), Qt::Key_Return);
  ASSERT_EQ(SelectionStart(), (TextPos{149, 0}));
  ASSERT_EQ(CountLabel(), "2 of 111");

  const std::size_t runs = ReadRuns(log).size();
  form_->CheckBox1->SetChecked(true);
  ASSERT_TRUE(WaitFor([&] { return ReadRuns(log).size() > runs && !form_->Running(); }, 30s));
  form_->CheckBox1->SetChecked(false);
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  ASSERT_TRUE(Counted());
  EXPECT_EQ(form_->Memo1->Text().substr(0, 14), "line 1\nline 2\n") << "a new run is shown";
  EXPECT_EQ(SelectionStart(), (TextPos{149, 0}));
  EXPECT_EQ(form_->Memo1->SelText(), "line 15");
  EXPECT_EQ(CountLabel(), "2 of 111");
  EXPECT_LE(view_->TopLine(), 149u);
  EXPECT_GT(view_->TopLine() + static_cast<std::size_t>(view_->RowsInSight()), 149u);
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
