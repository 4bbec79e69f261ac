// The Qt console view in the real window, driven by real key, mouse, wheel and context-menu
// events, with the platform's own clipboard.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputDevice>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QMenu>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "console/cell_style.h"
#include "console/console_view_qt.h"
#include "forms/forms_qt.h"
#include "tests/ui/window_fixture.h"

namespace kc {
namespace {

using Move = std::function<void(QWidget*)>;

// Pixels of `rect` of the widget's own painting that are not black.
Rgb RgbOf(const QColor& color) {
  return {static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
          static_cast<std::uint8_t>(color.blue())};
}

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
      {"&Undo", false},      {"&Redo", false},
      {"Cu&t", false},       {"&Copy", false},
      {"&Paste", true},      {"&Delete", false},
      {"Select &All", true}, {QString::fromUtf8("&Save As\xE2\x80\xA6"), true},
      {"&Keep Place", true}};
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
  ASSERT_EQ(enabled.size(), 9u);
  EXPECT_FALSE(enabled[4].second);
  EXPECT_TRUE(enabled[0].second) << "what was done can be undone";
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

TEST_F(ConsoleViewTest, MenuShowsEachItemsShortcutAndTheKeysStillActOnce) {
  Show({"one"});
  QGuiApplication::clipboard()->setText("+");
  view_->Select({0, 0}, {0, 3});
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
  const std::vector<std::pair<QString, QKeySequence>> expected = {
      {"&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {"&Redo", QKeySequence(Qt::CTRL | Qt::Key_Y)},
      {"Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X)},
      {"&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"&Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
      {"&Delete", QKeySequence(Qt::Key_Delete)},
      {"Select &All", QKeySequence(Qt::CTRL | Qt::Key_A)},
      {QString::fromUtf8("&Save As\xE2\x80\xA6"), QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"&Keep Place", QKeySequence(Qt::Key_ScrollLock)}};
  EXPECT_EQ(shown, expected);
  // The keys go through the view's table, once each.
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), "one");
  Key(Qt::Key_End);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form_->Memo1->Text(), "oneone");
  QGuiApplication::clipboard()->setText("+");
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form_->Memo1->Text(), "oneone+");
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(form_->Memo1->Text(), "");
  EXPECT_EQ(Clipboard(), "oneone+");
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

TEST_F(ConsoleViewTest, TripleClickSelectsALineAndHeldClicksDragByWordsAndLines) {
  Show({"first line", "second words here", "third"});
  // As the platform sends them: press, release, double click, release, press.
  auto clicks = [&](int count, QPoint at) {
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
    for (int i = 1; i < count; ++i) {
      QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
      if (i == 1) {
        QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
      } else {
        QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
      }
    }
  };
  auto release = [&](QPoint at) {
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };
  clicks(3, Cell(1, 9));
  release(Cell(1, 9));
  EXPECT_EQ(form_->Memo1->SelText(), "second words here\n") << "the line and its end";
  EXPECT_EQ(Caret(), (TextPos{2, 0}));

  clicks(2, Cell(0, 2));
  QTest::mouseMove(Viewport(), Cell(1, 9));
  EXPECT_EQ(form_->Memo1->SelText(), "first line\nsecond words") << "by words, onwards";
  QTest::mouseMove(Viewport(), Cell(0, 1));
  EXPECT_EQ(form_->Memo1->SelText(), "first") << "the first word stays";
  release(Cell(0, 1));

  clicks(3, Cell(2, 1));
  QTest::mouseMove(Viewport(), Cell(1, 2));
  release(Cell(1, 2));
  EXPECT_EQ(form_->Memo1->SelText(), "second words here\nthird") << "by lines, backwards";
  EXPECT_EQ(Caret(), (TextPos{1, 0}));

  // A press far from a double click, or later than the system's interval, is a click again.
  clicks(2, Cell(0, 7));
  clicks(1, Cell(2, 3));
  release(Cell(2, 3));
  EXPECT_EQ(form_->Memo1->SelText(), "");
  EXPECT_EQ(Caret(), (TextPos{2, 3}));
  clicks(2, Cell(0, 7));
  release(Cell(0, 7));
  Pause(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50));
  clicks(1, Cell(0, 7));
  release(Cell(0, 7));
  EXPECT_EQ(form_->Memo1->SelText(), "");
}

TEST_F(ConsoleViewTest, DraggingFartherPastTheEdgeScrollsMoreAStep) {
  ShowNumbered(2000);
  Key(Qt::Key_Home, Qt::ControlModifier);
  QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(2, 1));
  // The rows each step of the timer scrolls, with the pointer `rows` below the view.
  auto step = [&](int rows) {
    QTest::mouseMove(Viewport(), QPoint(5, Viewport()->height() + rows * view_->RowHeight() - 2));
    const std::size_t before = view_->TopLine();
    EXPECT_TRUE(WaitFor([&] { return view_->TopLine() != before; }, 10s));
    return view_->TopLine() - before;
  };
  const std::size_t closer = step(1);
  const std::size_t farther = step(5);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, Cell(2, 1));
  EXPECT_GE(closer, 1u);
  EXPECT_GT(farther, closer);
}

TEST_F(ConsoleViewTest, CtrlWheelAndCtrlPlusMinusZeroZoomTheCells) {
  ShowNumbered(500);
  const int width = view_->CellWidth();
  const int height = view_->RowHeight();
  auto wheel = [&](int angle) {
    const QPointF at(10, 10);
    QWheelEvent event(at, Viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &event);
  };
  const std::size_t top = view_->TopLine();
  wheel(120);
  wheel(120);
  EXPECT_GT(view_->RowHeight(), height) << "Ctrl and the wheel away from the user: larger";
  EXPECT_GE(view_->CellWidth(), width);
  EXPECT_TRUE(form_->Memo1->EndInSight()) << "the end stays in sight";
  EXPECT_NE(view_->TopLine(), top) << "fewer rows in sight";
  const int zoomed = view_->RowHeight();
  Key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  Key(Qt::Key_Equal, Qt::ControlModifier);  // the same key unshifted
  EXPECT_GT(view_->RowHeight(), zoomed);
  EXPECT_GT(view_->CellWidth(), width);
  Key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(view_->RowHeight(), height);
  EXPECT_EQ(view_->CellWidth(), width);
  Key(Qt::Key_Minus, Qt::ControlModifier);
  wheel(-120);
  EXPECT_LT(view_->RowHeight(), height);
  EXPECT_TRUE(form_->Memo1->EndInSight());
  Key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(view_->RowHeight(), height);
  EXPECT_EQ(form_->Memo1->Text().substr(0, 7), "line 1\n") << "nothing typed";
  EXPECT_TRUE(messages_.empty());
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

TEST_F(ConsoleViewTest, CaretBlinksAtTheSystemsRateThenStays) {
  QStyleHints& hints = *QGuiApplication::styleHints();
  const int flash = hints.cursorFlashTime();
  hints.setCursorFlashTime(200);  // shown and hidden a tenth of a second each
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
  Key(Qt::Key_Left);
  EXPECT_GT(CaretPixels(Viewport()), 0);
  // Ten blinks without input, and it stays shown.
  Pause(2500ms);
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
  const QRect blank = view_->CellRect({0, 2}).adjusted(1, 0, 0, 0);  // clear of any caret
  const Rgb ink = RgbOf(view_->palette().color(QPalette::Text));
  const Rgb paper = RgbOf(view_->palette().color(QPalette::Base));
  auto onlyIn = [&](CellStyle style) {
    const Rgb back = ColorsOf(style, ink, paper).back;
    const QImage image = Viewport()->grab(blank).toImage().convertToFormat(QImage::Format_RGB32);
    int other = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) other += RgbOf(QColor(image.pixel(x, y))) != back;
    }
    return other == 0 && !image.isNull();
  };
  EXPECT_TRUE(onlyIn(CellStyle::Selected));
  WidgetOf<QWidget>(*form_->Edit1)->setFocus(Qt::OtherFocusReason);
  App().ProcessMessages();
  ASSERT_FALSE(view_->hasFocus());
  EXPECT_TRUE(onlyIn(CellStyle::SelectedInactive)) << "dimmed, as a text control's";
  EXPECT_NE(ColorsOf(CellStyle::SelectedInactive, ink, paper).back,
            ColorsOf(CellStyle::Selected, ink, paper).back);
  EXPECT_EQ(form_->Memo1->SelText(), "b c");
  view_->setFocus(Qt::OtherFocusReason);
  App().ProcessMessages();
  EXPECT_TRUE(onlyIn(CellStyle::Selected));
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

}  // namespace
}  // namespace kc
