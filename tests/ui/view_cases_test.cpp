// The console view's keys, clicks, drags and wheel in the real window, on either backend through
// its driver (tests/ui/view_driver.h): what both platforms do the same way, each case once.
// What only one platform has (its messages, painting, caret, scroll bars, clipboard formats,
// input methods, accessibility) is in console_view_qt_tests.cpp and console_view_win32_tests.cpp.

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "console/view/find_controller.h"
#include "tests/ui/view_driver.h"

namespace kc {
namespace {

using test::Chord;

// "line 0" to "line <count - 1>" on lines of their own.
std::string Numbered(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += '\n';
    text += "line " + std::to_string(i);
  }
  return text;
}

// A step of a case: a key pressed, or text typed.
using Step = std::variant<Chord, const char*>;
Step K(Key key, std::uint8_t modifiers = 0) { return Chord{key, modifiers}; }
Step Letter(char letter, std::uint8_t modifiers = 0) {
  return Chord{Key::Other, modifiers, letter};
}
Step T(const char* text) { return text; }

class ViewCase : public ViewCaseTest {
 protected:
  // Three runs by per Timer, stopped by the third's failure: "count: 0001" to "count: 0003".
  // Whether find's count of the text came to its end in time.
  bool Counted() {
    return WaitFor([&] { return !View().Controller().Find().Counting(); });
  }
  // Per Timer on until the command that writes `log` has run once more, then off.
  void OneTimerRun(const std::string& log) {
    const std::size_t runs = ReadRuns(log).size();
    form_->CheckBox1->SetChecked(true);
    ASSERT_TRUE(WaitFor([&] { return ReadRuns(log).size() > runs && !form_->Running(); }));
    form_->CheckBox1->SetChecked(false);
    ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  }
  void ThreeRuns() {
    const std::string command =
        Child() + " count:" + test::Quote(test::NativePath(File("count"))) + " fail:3";
    View().ChooseInMenu("Stop on Fa&ilure");
    form_->Edit1->SetText(SystemText{command});
    form_->CheckBox1->SetChecked(true);
    ASSERT_TRUE(WaitFor([&] { return !form_->CheckBox1->Checked(); }));
    ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
    ASSERT_EQ(View().Controller().History().Count(), 3u);
  }
  // The shown run's count.
  std::string Count() const {
    const std::string text = form_->Memo1->Text();
    const std::size_t at = text.find("count: ");
    return at == std::string::npos ? text : text.substr(at + 7, 4);
  }
  void Do(const Step& step) {
    if (const Chord* chord = std::get_if<Chord>(&step)) {
      View().Press(*chord);
    } else {
      View().Type(std::get<const char*>(step));
    }
  }
};

// ---- Keys ----------------------------------------------------------------------------------

TEST_F(ViewCase, KeysEditMoveAndSelect) {
  struct Case {
    const char* name;
    const char* start;  // typed text; the caret at its end
    std::vector<Step> steps;
    const char* text;
    const char* selected = "";
  };
  const std::uint8_t shiftCtrl = kShift | kCtrl;
  const Case cases[] = {
      {"a character at the caret", "ab", {K(Key::Left), T("x")}, "axb"},
      {"Home and End", "abc", {K(Key::Home), T("x"), K(Key::End), T("y")}, "xabcy"},
      {"Ctrl+Left by words",
       "one two three",
       {K(Key::Left, kCtrl), K(Key::Left, kCtrl), T("x")},
       "one xtwo three"},
      {"Ctrl+Right by words", "one two", {K(Key::Home), K(Key::Right, kCtrl), T("x")}, "one xtwo"},
      {"Ctrl+Home and Ctrl+End",
       "a\nb",
       {K(Key::Home, kCtrl), T("x"), K(Key::End, kCtrl), T("y")},
       "xa\nby"},
      {"Up keeps the column", "abc\nde", {K(Key::Up), T("x")}, "abxc\nde"},
      {"Down to a shorter line",
       "abcd\nef\nghij",
       {K(Key::Up), K(Key::Up), K(Key::Down), T("x")},
       "abcd\nefx\nghij"},
      {"Backspace and Delete",
       "abcd",
       {K(Key::Left), K(Key::Left), K(Key::Backspace), K(Key::Delete)},
       "ad"},
      {"Backspace joins lines", "ab\ncd", {K(Key::Home), K(Key::Backspace)}, "abcd"},
      {"Enter splits the line", "abcd", {K(Key::Left), K(Key::Left), K(Key::Enter)}, "ab\ncd"},
      {"Shift+Left selects", "abcd", {K(Key::Left, kShift), K(Key::Left, kShift)}, "abcd", "cd"},
      {"typing replaces the selection",
       "abcd",
       {K(Key::Left, kShift), K(Key::Left, kShift), T("x")},
       "abx"},
      {"Shift+Home selects to the line's start", "ab\ncd", {K(Key::Home, kShift)}, "ab\ncd", "cd"},
      {"Shift+Up selects across the line end", "ab\ncd", {K(Key::Up, kShift)}, "ab\ncd", "\ncd"},
      {"Shift+Ctrl+Home selects to the start",
       "ab\ncd",
       {K(Key::Home, shiftCtrl)},
       "ab\ncd",
       "ab\ncd"},
      {"Shift+Ctrl+Left selects a word", "one two", {K(Key::Left, shiftCtrl)}, "one two", "two"},
      {"Ctrl+A, then typing replaces all", "abc\ndef", {K(Key::A, kCtrl), T("x")}, "x"},
      {"Ctrl+letters type nothing", "abc", {Letter('B', kCtrl), Letter('Q', kCtrl)}, "abc"},
      {"Delete removes the selection", "abcd", {K(Key::Left, kShift), K(Key::Delete)}, "abc"},
      {"Ctrl+C, Ctrl+V",
       "ab",
       {K(Key::Left, kShift), K(Key::C, kCtrl), K(Key::Home), K(Key::V, kCtrl)},
       "bab"},
      {"Ctrl+X cuts",
       "abcd",
       {K(Key::Left, kShift), K(Key::X, kCtrl), K(Key::Home), K(Key::V, kCtrl)},
       "dabc"},
      {"Shift+Delete cuts, Shift+Insert pastes",
       "abcd",
       {K(Key::Left, kShift), K(Key::Left, kShift), K(Key::Delete, kShift), K(Key::Home),
        K(Key::Insert, kShift)},
       "cdab"},
      {"Ctrl+Insert copies",
       "ab",
       {K(Key::Home, kShift), K(Key::Insert, kCtrl), K(Key::End), K(Key::Insert, kShift)},
       "abab"},
      {"Esc does nothing to the text", "ab", {K(Key::Escape)}, "ab"},
      {"Ctrl+Backspace deletes the word before", "one two", {K(Key::Backspace, kCtrl)}, "one "},
      {"Ctrl+Delete deletes the word after",
       "one two",
       {K(Key::Home), K(Key::Delete, kCtrl)},
       "two"},
      {"Ctrl+Backspace takes a selection only",
       "one two",
       {K(Key::Left, kShift), K(Key::Backspace, kCtrl)},
       "one tw"},
      {"Ctrl+Enter breaks the line once",
       "abcd",
       {K(Key::Left), K(Key::Left), K(Key::Enter, kCtrl)},
       "ab\ncd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_->Memo1->SetText(c.start);
    for (const Step& step : c.steps) Do(step);
    EXPECT_EQ(form_->Memo1->Text(), c.text);
    EXPECT_EQ(form_->Memo1->SelText(), c.selected);
    EXPECT_EQ(form_->ActiveControl(), form_->Memo1) << "the keys stay in the view";
  }
}

TEST_F(ViewCase, TypingEnterBackspaceAndDeleteEditTheText) {
  Show({"output"});
  View().Type(" ab");
  View().Press(Key::Enter);
  View().Type("cd");
  EXPECT_EQ(form_->Memo1->Text(), "output ab\ncd");
  View().Press(Key::Backspace);
  EXPECT_EQ(form_->Memo1->Text(), "output ab\nc");
  View().Press(Key::Home);
  View().Press(Key::Backspace);  // joins the lines
  EXPECT_EQ(form_->Memo1->Text(), "output abc");
  View().Press(Key::Home);
  View().Press(Key::Delete);
  View().Press(Key::Right);
  View().Press(Key::Delete);
  EXPECT_EQ(form_->Memo1->Text(), "uput abc");
  // A non-ASCII character, as a keyboard layout types it.
  View().Type("\xc3\xa4");
  EXPECT_EQ(form_->Memo1->Text(), "u\xc3\xa4put abc");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewCase, CaretMovesByCharacterWordLineAndDocument) {
  Show({"alpha beta  gamma.delta", "second line", "x"});
  View().Press(Key::Home, kCtrl);
  EXPECT_EQ(Caret(), (TextPos{0, 0}));
  struct Move {
    Key key;
    std::uint8_t modifiers;
    TextPos caret;
  };
  const Move moves[] = {
      {Key::Right, kCtrl, {0, 6}},   // "beta"
      {Key::Right, kCtrl, {0, 12}},  // past the two blanks: "gamma"
      {Key::Right, kCtrl, {0, 17}},  // "."
      {Key::Right, kCtrl, {0, 18}},  // "delta"
      {Key::Right, kCtrl, {0, 23}},  // the line's end
      {Key::Right, kCtrl, {1, 0}},   // the next line
      {Key::Left, kCtrl, {0, 23}},  {Key::Left, kCtrl, {0, 18}},
      {Key::Left, 0, {0, 17}},      {Key::Home, 0, {0, 0}},
      {Key::End, 0, {0, 23}},       {Key::Down, 0, {1, 11}},  // the column, as far as the line goes
      {Key::Down, 0, {2, 1}},       {Key::Up, 0, {1, 11}},
      {Key::Up, 0, {0, 23}},  // the column wanted, kept across short lines
      {Key::End, kCtrl, {2, 1}},    {Key::Home, kCtrl, {0, 0}},
  };
  for (const Move& move : moves) {
    View().Press(move.key, move.modifiers);
    EXPECT_EQ(Caret(), move.caret)
        << "after key " << static_cast<int>(move.key) << " with " << int{move.modifiers}
        << ": line " << Caret().line << ", " << Caret().offset;
  }
}

TEST_F(ViewCase, ShiftWithAMoveSelects) {
  struct Case {
    const char* name;
    std::vector<std::pair<Key, std::uint8_t>> keys;  // from the start of line 1
    std::string selected;
  };
  const std::uint8_t word = kShift | kCtrl;
  const Case cases[] = {
      {"characters", {{Key::Right, kShift}, {Key::Right, kShift}}, "ab"},
      {"word", {{Key::Right, word}}, "abc "},
      {"to the line's end", {{Key::End, kShift}}, "abc def"},
      {"a line down", {{Key::Down, kShift}}, "abc def\n"},
      {"to the document's end", {{Key::End, word}}, "abc def\nlast"},
      {"back to the line before", {{Key::Left, kShift}}, "\n"},
      {"and shrunk again", {{Key::Right, kShift}, {Key::Right, kShift}, {Key::Left, kShift}}, "a"},
  };
  Show({"first", "abc def", "last"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View().Select({1, 0}, {1, 0});
    for (auto [key, modifiers] : c.keys) View().Press(key, modifiers);
    EXPECT_EQ(form_->Memo1->SelText(), c.selected);
  }
  // A plain arrow ends the selection at its edge.
  View().Select({1, 0}, {1, 0});
  View().Press(Key::End, kShift);
  View().Press(Key::Left);
  EXPECT_EQ(Caret(), (TextPos{1, 0}));
  EXPECT_EQ(form_->Memo1->SelText(), "");
}

TEST_F(ViewCase, PageDownAndUpTurnAPageWithTheCaret) {
  ShowNumbered(1000);
  View().Press(Key::Home, kCtrl);
  const std::size_t rows = static_cast<std::size_t>(View().RowsInSight());
  ASSERT_GT(rows, 5u);
  EXPECT_EQ(View().TopLine(), 0u);
  View().Press(Key::PageDown);
  EXPECT_EQ(Caret().line, rows);
  EXPECT_EQ(View().TopLine(), rows);
  View().Press(Key::PageDown, kShift);
  EXPECT_EQ(Caret().line, 2 * rows);
  EXPECT_TRUE(form_->Memo1->SelText().starts_with("line " + std::to_string(rows + 1) + "\nline "))
      << form_->Memo1->SelText().substr(0, 20);
  View().Press(Key::PageUp);
  EXPECT_EQ(Caret().line, rows);
  EXPECT_EQ(View().TopLine(), rows);
  for (std::size_t i = 0; i < 2000 / rows; ++i) View().Press(Key::PageDown);
  EXPECT_EQ(Caret().line, 999u);
  View().Press(Key::End);
  EXPECT_TRUE(form_->Memo1->EndInSight());
}

TEST_F(ViewCase, PageKeysMoveAPageAndTheCaretStaysInSight) {
  form_->Memo1->SetText(Numbered(300));
  const std::size_t rows = static_cast<std::size_t>(View().RowsInSight());
  ASSERT_GT(rows, 2u);
  EXPECT_EQ(View().TopLine(), 300 - rows) << "the end in sight";
  View().Press(Key::Home, kCtrl);
  EXPECT_EQ(View().TopLine(), 0u);
  View().Press(Key::PageDown, kShift);
  const std::string selected = form_->Memo1->SelText();
  EXPECT_EQ(static_cast<std::size_t>(std::count(selected.begin(), selected.end(), '\n')), rows)
      << "Shift+Page Down selects a page of lines";
  EXPECT_TRUE(selected.starts_with("line 0\nline 1\n"));
  EXPECT_EQ(View().TopLine(), rows) << "the page scrolled with the caret";
  View().Press(Key::PageDown);
  View().Press(Key::PageUp);
  EXPECT_EQ(View().TopLine(), rows);
  for (std::size_t i = 0; i < rows; ++i) View().Press(Key::Down);
  EXPECT_GE(View().TopLine(), rows + 1) << "Down past the last row scrolls";
  View().Press(Key::End, kCtrl);
  EXPECT_TRUE(form_->Memo1->EndInSight());
}

TEST_F(ViewCase, TabLeavesTheViewAndEnterStaysInIt) {
  Show({"x"});
  ASSERT_EQ(form_->ActiveControl(), form_->Memo1);
  View().Press(Key::Tab);
  EXPECT_NE(form_->ActiveControl(), form_->Memo1);
  EXPECT_EQ(form_->Memo1->Text(), "x");
  View().Focus();
  View().Press(Chord{Key::Enter, 0, 0, true});  // the keypad's
  EXPECT_EQ(form_->Memo1->Text(), "x\n");
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
}

TEST_F(ViewCase, CtrlWheelAndCtrlPlusMinusZeroZoomTheCells) {
  ShowNumbered(500);
  const int width = View().Controller().CellWidth();
  const int height = View().Controller().CellHeight();
  auto cellWidth = [&] { return View().Controller().CellWidth(); };
  auto cellHeight = [&] { return View().Controller().CellHeight(); };
  const std::size_t top = View().TopLine();
  View().Wheel(120, kCtrl);
  View().Wheel(120, kCtrl);
  EXPECT_GT(cellHeight(), height) << "Ctrl and the wheel away from the user: larger";
  EXPECT_GE(cellWidth(), width);
  EXPECT_TRUE(form_->Memo1->EndInSight()) << "the end stays in sight";
  EXPECT_NE(View().TopLine(), top) << "fewer rows in sight";
  const int zoomed = cellHeight();
  View().Press(Key::Plus, kCtrl | kShift);
  View().Press(Key::Plus, kCtrl);  // the same key unshifted
  View().Press(Chord{Key::Plus, kCtrl, 0, true});
  EXPECT_GT(cellHeight(), zoomed);
  EXPECT_GT(cellWidth(), width);
  View().Press(Key::Zero, kCtrl);
  EXPECT_EQ(cellHeight(), height);
  EXPECT_EQ(cellWidth(), width);
  View().Press(Key::Minus, kCtrl);
  View().Wheel(-120, kCtrl);
  EXPECT_LT(cellHeight(), height);
  EXPECT_TRUE(form_->Memo1->EndInSight());
  View().Press(Chord{Key::Zero, kCtrl, 0, true});
  EXPECT_EQ(cellHeight(), height);
  EXPECT_EQ(cellWidth(), width);
  EXPECT_EQ(form_->Memo1->Text().substr(0, 7), "line 1\n") << "nothing typed";
  EXPECT_TRUE(form_->Memo1->Text().ends_with("\nline 500")) << "nothing typed";
  EXPECT_TRUE(messages_.empty());
}

// ---- Context menu --------------------------------------------------------------------------

// Each item's text and whether it can be chosen.
std::vector<std::pair<std::string, bool>> Offered(const std::vector<test::MenuItemSeen>& items) {
  std::vector<std::pair<std::string, bool>> offered;
  for (const test::MenuItemSeen& item : items) offered.emplace_back(item.text, item.enabled);
  return offered;
}

// The menu's items and which can be chosen, with nothing done yet to undo and text to paste:
// Cut, Copy and Delete with a selection only.
std::vector<std::pair<std::string, bool>> MenuOffering(bool selection) {
  return {{"&Undo", false},
          {"&Redo", false},
          {"Cu&t", selection},
          {"&Copy", selection},
          {"&Paste", true},
          {"&Delete", selection},
          {"Select &All", true},
          {"&Find\u2026", true},
          {"Histor&y\u2026", false},  // no run kept yet
          {"&Save As\u2026", true},
          {"Sa&ve History\u2026", false},
          {"&Keep Place", true},
          {"&Highlight Changes", true},
          {"Ter&minal Colours", true},
          {"Ask for Co&lours", true},
          {"Ru&n Status", true},
          {"Show &Error Output", true},
          {"Stop When Output Chan&ges", true},
          {"Stop on Fa&ilure", true}};
}

TEST_F(ViewCase, ContextMenuOffersWhatCanBeDoneAndDoesIt) {
  Show({"one two"});
  View().SetClipboardText("pasted ");
  View().Select({0, 3}, {0, 3});
  EXPECT_EQ(Offered(View().ChooseInMenu("&Paste", test::MenuBy::RightClick)), MenuOffering(false))
      << "nothing selected: only Paste, Select All and the commands of the whole view";
  EXPECT_EQ(form_->Memo1->Text(), "onepasted  two");

  View().Select({0, 0}, {0, 3});
  View().ChooseInMenu("&Copy");
  EXPECT_EQ(View().ClipboardText(), "one");
  View().ChooseInMenu("Cu&t");
  EXPECT_EQ(form_->Memo1->Text(), "pasted  two");
  View().Select({0, 6}, {0, 7});
  View().ChooseInMenu("&Delete");
  EXPECT_EQ(form_->Memo1->Text(), "pasted two");
  View().ChooseInMenu("Select &All");
  EXPECT_EQ(form_->Memo1->SelText(), "pasted two");

  // An empty clipboard has nothing to paste.
  View().ClearClipboard();
  const auto enabled = Offered(View().ChooseInMenu("&Copy"));
  ASSERT_EQ(enabled.size(), 19u);
  EXPECT_FALSE(enabled[4].second);
  EXPECT_TRUE(enabled[0].second) << "what was done can be undone";
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewCase, ContextMenuFromEachWayChoosesOnTheSelection) {
  form_->Memo1->SetText("alpha beta");
  View().SetClipboardText("pasted ");
  EXPECT_EQ(Offered(View().ChooseInMenu("Select &All", test::MenuBy::RightClick)),
            MenuOffering(false))
      << "nothing selected: only Paste, Select All and the commands of the whole view";
  EXPECT_EQ(form_->Memo1->SelText(), "alpha beta") << "Select All chosen";
  // From the keyboard, with a selection: Shift+F10, then Delete.
  View().Press(Key::End);
  View().Press(Key::Left, kShift | kCtrl);
  EXPECT_EQ(Offered(View().ChooseInMenu("&Delete", test::MenuBy::ShiftF10)), MenuOffering(true));
  EXPECT_EQ(form_->Memo1->Text(), "alpha ");
  // The menu key, then Paste.
  View().ChooseInMenu("&Paste", test::MenuBy::MenuKey);
  EXPECT_EQ(form_->Memo1->Text(), "alpha pasted ");
  EXPECT_FALSE(View().MenuOpen()) << "one menu for each, none left open";
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewCase, ContextMenuShowsEachItemsShortcutAndTheKeysStillActOnce) {
  Show({"one"});
  View().SetClipboardText("+");
  View().Select({0, 0}, {0, 3});
  std::vector<std::string> shortcuts;
  for (const test::MenuItemSeen& item : View().ChooseInMenu("", test::MenuBy::ShiftF10)) {
    shortcuts.push_back(item.shortcut);
  }
  EXPECT_EQ(shortcuts,
            (std::vector<std::string>{"Ctrl+Z", "Ctrl+Y", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Del",
                                      "Ctrl+A", "Ctrl+F", "Ctrl+H", "Ctrl+S", "", "Scroll Lock",
                                      "Ctrl+D", "", "", "", "Ctrl+E", "", ""}))
      << "as keyboards write them";
  EXPECT_EQ(form_->Memo1->Text(), "one") << "Esc chose nothing";
  // The keys go through the view's table, once each.
  View().Press(Key::C, kCtrl);
  EXPECT_EQ(View().ClipboardText(), "one");
  View().Press(Key::End);
  View().Press(Key::V, kCtrl);
  EXPECT_EQ(form_->Memo1->Text(), "oneone");
  View().SetClipboardText("+");
  View().Press(Key::V, kCtrl);
  EXPECT_EQ(form_->Memo1->Text(), "oneone+");
  View().Press(Key::A, kCtrl);
  View().Press(Key::X, kCtrl);
  EXPECT_EQ(form_->Memo1->Text(), "");
  EXPECT_EQ(View().ClipboardText(), "oneone+");
  EXPECT_TRUE(messages_.empty());
}

// Ctrl+Break and the menu item each end a command that does not end by itself, and what it
// started, showing what it printed; without a run the item is not there and the key does nothing.
TEST_F(ViewCase, CtrlBreakAndTheMenuEndTheCommandAndWhatItStartedShowingWhatItPrinted) {
  const std::string stopRun = "St&op Run";
  StopEachWay(
      {
          {"Ctrl+Break",
           [&] {
             View().Focus();
             View().Press(Key::Break, kCtrl);
           }},
          {"the menu",
           [&] {
             View().Focus();
             // Last, and there while the run is under way only.
             const std::vector<test::MenuItemSeen> items = View().ChooseInMenu(stopRun);
             EXPECT_EQ(items.size(), 20u);
             if (!items.empty()) {
               EXPECT_EQ(items.back().text, stopRun);
               EXPECT_EQ(items.back().shortcut, "Ctrl+Break");
             }
           }},
      },
      [&] {
        for (const test::MenuItemSeen& item : View().ChooseInMenu("")) {
          EXPECT_NE(item.text, stopRun);
        }
        View().Press(Key::Break, kCtrl);
      });
  EXPECT_TRUE(messages_.empty());
}

// ---- Mouse and wheel -------------------------------------------------------------------------

TEST_F(ViewCase, ClickDragShiftClickAndDoubleClickSelect) {
  Show({"first line", "second words here"});
  View().Click({1, 3});
  EXPECT_EQ(Caret(), (TextPos{1, 3}));
  EXPECT_EQ(form_->Memo1->SelText(), "");
  View().Click({0, 6}, kShift);
  EXPECT_EQ(form_->Memo1->SelText(), "line\nsec");
  View().MouseDown({0, 2});
  View().MouseMove({1, 1});
  View().MouseUp();
  EXPECT_EQ(form_->Memo1->SelText(), "rst line\ns");
  View().Presses(2, {1, 9});
  View().MouseUp();
  EXPECT_EQ(form_->Memo1->SelText(), "words");
  // Past the end of a line: the caret goes to its end.
  View().Click({0, 40});
  EXPECT_EQ(Caret(), (TextPos{0, 10}));
}

TEST_F(ViewCase, MouseClickDragShiftClickAndDoubleClick) {
  form_->Memo1->SetText("hello\nworld, again");
  View().FocusField();
  ASSERT_NE(form_->ActiveControl(), form_->Memo1);
  View().Click({1, 2});
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1) << "a click gives the view the focus";
  View().Type("x");
  EXPECT_EQ(form_->Memo1->Text(), "hello\nwoxrld, again") << "the click placed the caret";
  View().MouseDown({0, 1});
  View().MouseMove({1, 2});
  View().MouseMove({1, 3});
  View().MouseUp();
  EXPECT_EQ(form_->Memo1->SelText(), "ello\nwox") << "a drag selects";
  View().MouseMove({1, 5});
  EXPECT_EQ(form_->Memo1->SelText(), "ello\nwox") << "moving without the button selects nothing";
  View().Click({0, 1});
  View().Click({0, 4}, kShift);
  EXPECT_EQ(form_->Memo1->SelText(), "ell") << "Shift+click extends";
  View().Presses(2, {1, 10});
  View().MouseUp();
  EXPECT_EQ(form_->Memo1->SelText(), "again") << "a double click selects the word";
}

TEST_F(ViewCase, TripleClickSelectsALineAndHeldClicksDragByWordsAndLines) {
  Show({"first line", "second words here", "third"});
  View().Presses(3, {1, 9});
  View().MouseUp();
  EXPECT_EQ(form_->Memo1->SelText(), "second words here\n") << "the line and its end";
  EXPECT_EQ(Caret(), (TextPos{2, 0}));

  View().Presses(2, {0, 2});
  View().MouseMove({1, 9});
  EXPECT_EQ(form_->Memo1->SelText(), "first line\nsecond words") << "by words, onwards";
  View().MouseMove({0, 1});
  EXPECT_EQ(form_->Memo1->SelText(), "first") << "the first word stays";
  View().MouseUp();

  View().Presses(3, {2, 1});
  View().MouseMove({1, 2});
  View().MouseUp();
  EXPECT_EQ(form_->Memo1->SelText(), "second words here\nthird") << "by lines, backwards";
  EXPECT_EQ(Caret(), (TextPos{1, 0}));

  // A press far from a double click, or later than the system's time for one, is a click
  // again; whether the double click's button was let go before or not.
  View().Presses(2, {0, 7});
  View().Presses(1, {2, 3});
  View().MouseUp();
  EXPECT_EQ(form_->Memo1->SelText(), "");
  EXPECT_EQ(Caret(), (TextPos{2, 3}));
  View().Presses(2, {0, 7});
  View().MouseUp();
  View().Click({2, 3});
  EXPECT_EQ(form_->Memo1->SelText(), "");
  View().Presses(2, {0, 7});
  View().MouseUp();
  Pause(View().DoubleClickTime() + 50ms);
  View().Click({0, 7});
  EXPECT_EQ(form_->Memo1->SelText(), "");
}

TEST_F(ViewCase, DraggingPastTheEdgeScrollsOn) {
  ShowNumbered(1000);
  View().Press(Key::Home, kCtrl);
  const std::size_t rows = static_cast<std::size_t>(View().RowsInSight());
  View().MouseDown({2, 1});
  View().MouseMoveOutside(1);
  ASSERT_TRUE(WaitFor([&] { return View().TopLine() >= 5; }, 10s));
  View().MouseUp();
  const std::size_t top = View().TopLine();
  // The selection follows the edge; it stops when the button is let go.
  EXPECT_GE(Caret().line, top + rows - 1);
  EXPECT_EQ(View().Model().Anchor(), (TextPos{2, 1}));
  Pause(200ms);
  EXPECT_EQ(View().TopLine(), top);
}

TEST_F(ViewCase, DraggingPastTheEdgeGoesOnScrolling) {
  form_->Memo1->SetText(Numbered(500));
  const std::size_t end = View().TopLine();
  ASSERT_GT(end, 100u);
  View().MouseDown({end, 2});
  View().MouseMoveOutside(-1);
  const std::size_t afterMove = View().TopLine();
  EXPECT_LT(afterMove, end);
  Pause(600ms);
  const std::size_t later = View().TopLine();
  EXPECT_LT(later + 3, afterMove) << "the mouse held above the view scrolls on";
  View().MouseUp();
  const std::size_t stopped = View().TopLine();
  Pause(300ms);
  EXPECT_EQ(View().TopLine(), stopped) << "releasing the button stops it";
  // From where the button went down to the caret, now on the first line in sight.
  const std::string selected = form_->Memo1->SelText();
  EXPECT_TRUE(selected.ends_with("\nli")) << selected.substr(selected.size() - 20);
  EXPECT_TRUE(selected.starts_with("ine " + std::to_string(stopped) + "\n"))
      << selected.substr(0, 20);
}

TEST_F(ViewCase, DraggingFartherPastTheEdgeScrollsMoreAStep) {
  // The rows each step of the timer scrolls, with the pointer `rows` past the edge.
  auto step = [&](int rows) {
    View().MouseMoveOutside(rows);
    const std::size_t before = View().TopLine();
    EXPECT_TRUE(WaitFor([&] { return View().TopLine() != before; }, 10s));
    const std::size_t after = View().TopLine();
    return after > before ? after - before : before - after;
  };
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction > 0 ? "below" : "above");
    form_->Memo1->SetText(Numbered(3000));
    if (direction > 0) View().Press(Key::Home, kCtrl);
    View().MouseDown({View().TopLine() + 2, 1});
    const std::size_t closer = step(direction);
    const std::size_t farther = step(5 * direction);
    View().MouseUp();
    EXPECT_GE(closer, 1u);
    EXPECT_GT(farther, closer);
  }
}

TEST_F(ViewCase, WheelScrollsRowsAndSidewaysWithShiftOrATilt) {
  std::vector<std::string> lines;
  for (int i = 0; i < 500; ++i) lines.push_back(std::string(300, static_cast<char>('a' + i % 26)));
  Show(lines);
  View().Press(Key::Home, kCtrl);
  const int perNotch = View().WheelRows();
  ASSERT_GT(perNotch, 0) << "a notch scrolls rows, not a page";
  const auto rows = static_cast<std::size_t>(perNotch);
  const auto columns = static_cast<std::size_t>(View().WheelColumns());
  View().Wheel(-120);
  EXPECT_EQ(View().TopLine(), rows);
  View().Wheel(-60);  // half a notch, twice: a high-resolution wheel
  View().Wheel(-60);
  EXPECT_EQ(View().TopLine(), 2 * rows) << "two half notches are one";
  View().Wheel(120);
  EXPECT_EQ(View().TopLine(), rows) << "away from the user scrolls up";
  EXPECT_EQ(View().LeftColumn(), 0u);
  View().Wheel(-120, kShift);
  EXPECT_EQ(View().LeftColumn(), columns) << "Shift+wheel scrolls sideways";
  View().Tilt(120);
  EXPECT_EQ(View().LeftColumn(), 2 * columns) << "tilting right scrolls right";
  EXPECT_EQ(View().TopLine(), rows);
  EXPECT_EQ(Caret(), (TextPos{0, 0})) << "the wheel moves the view, not the caret";

  // At the end, where it stops.
  form_->Memo1->SetText(std::string(400, 'w') + "\n" + Numbered(300));
  const std::size_t end = View().TopLine();
  View().Wheel(120);
  EXPECT_EQ(View().TopLine(), end - rows);
  View().Wheel(-120);
  View().Wheel(-120);
  EXPECT_EQ(View().TopLine(), end) << "no farther than the end";
}

// ---- Find ----------------------------------------------------------------------------------

TEST_F(ViewCase, ATimerRunKeepsTheCurrentMatchAtItsLine) {
  auto selectionStart = [&] { return View().Model().Selection().first; };
  const std::string log = File("runs.log");
  Get(Child() + Quoted("log:" + log) + " lines:3000");
  View().Focus();
  View().Press(Key::F, kCtrl);
  View().Type("line 15");
  ASSERT_TRUE(Counted());
  // From the caret at the end, round to the first: "line 15", then "line 150".
  EXPECT_EQ(selectionStart(), (TextPos{14, 0}));
  View().Press(Key::Enter);
  ASSERT_EQ(selectionStart(), (TextPos{149, 0}));
  ASSERT_EQ(View().FindCount(), "2 of 111");

  ASSERT_NO_FATAL_FAILURE(OneTimerRun(log));
  ASSERT_TRUE(Counted());
  EXPECT_EQ(form_->Memo1->Text().substr(0, 14), "line 1\nline 2\n") << "a new run is shown";
  EXPECT_EQ(selectionStart(), (TextPos{149, 0}));
  EXPECT_EQ(form_->Memo1->SelText(), "line 15");
  EXPECT_EQ(View().FindCount(), "2 of 111");
  EXPECT_LE(View().TopLine(), 149u);
  EXPECT_GT(View().TopLine() + static_cast<std::size_t>(View().RowsInSight()), 149u);
  EXPECT_TRUE(messages_.empty());
}

// Only Matching Lines in the real window: a Timer run filtered again, clicks and keys by the rows
// shown, copy of their lines only, Esc showing every line with the caret's in sight.
TEST_F(ViewCase, OnlyMatchingLinesShowsTheRunsMatchingLinesAsRows) {
  const std::string log = File("runs.log");
  Get(Child() + Quoted("log:" + log) + " lines:3000");
  View().Focus();
  View().Press(Key::F, kCtrl);
  View().Type("line 15");
  ASSERT_TRUE(Counted());
  View().Press(Key::L, kAlt);
  ASSERT_TRUE(Counted());
  EXPECT_EQ(View().FindCount(), "111 lines");
  const ViewController& controller = View().Controller();
  ASSERT_NE(controller.Find().ShownLines(), nullptr);
  EXPECT_EQ(controller.Vertical().count, 111u);
  EXPECT_FALSE(controller.CanEdit());
  // The rows: "line 15", then "line 150" to "line 159" (lines 14, 149...).
  View().Focus();
  View().Press(Key::Home, kCtrl);
  EXPECT_EQ(Caret(), (TextPos{14, 0}));
  View().Press(Key::Down);
  EXPECT_EQ(Caret(), (TextPos{149, 0}));
  View().Click({149, 3});
  View().Click({151, 4}, kShift);
  EXPECT_EQ(controller.Model().Selection(), (std::pair{TextPos{149, 3}, TextPos{151, 4}}));
  View().ClearClipboard();
  View().Press(Key::C, kCtrl);
  EXPECT_EQ(View().ClipboardText(), "e 150\nline 151\nline") << "line 150's row, then 151's";
  const std::string text = form_->Memo1->Text();
  View().Type("x");
  EXPECT_EQ(form_->Memo1->Text(), text) << "read-only while it filters";

  // Runs with per Timer are filtered again.
  ASSERT_NO_FATAL_FAILURE(OneTimerRun(log));
  ASSERT_TRUE(Counted());
  EXPECT_EQ(View().FindCount(), "111 lines");
  const std::vector<LineNumber>* shown = controller.Find().ShownLines();
  ASSERT_NE(shown, nullptr);
  PaintRow row;
  controller.GetPaintRow(0, row);
  EXPECT_NE(std::find(shown->begin(), shown->end(), row.line), shown->end()) << row.line;

  View().Press(Key::F, kCtrl);
  View().Press(Key::Escape);
  EXPECT_EQ(controller.Find().ShownLines(), nullptr);
  EXPECT_EQ(controller.Vertical().count, controller.Model().LineCount());
  const std::size_t caret = controller.Model().Caret().line;
  EXPECT_LE(View().TopLine(), caret);
  EXPECT_GT(View().TopLine() + static_cast<std::size_t>(View().RowsInSight()), caret);
  EXPECT_TRUE(messages_.empty());
}

// A selection large enough to be copied off the window's thread takes the shown lines' text,
// as a small one's copy does.
TEST_F(ViewCase, OnlyMatchingLinesCopiesALargeSelectionsShownLines) {
  ShowNumbered(80000);
  View().Press(Key::F, kCtrl);
  View().Type("line 7");
  ASSERT_TRUE(Counted());
  View().Press(Key::L, kAlt);
  ASSERT_TRUE(Counted());
  ASSERT_EQ(View().FindCount(), "11,111 lines");
  std::string shown;
  for (int i = 1; i <= 80000; ++i) {
    if (std::to_string(i).front() == '7') shown += "line " + std::to_string(i) + "\n";
  }
  View().Focus();
  View().Press(Key::A, kCtrl);
  View().SetClipboardText("before");
  View().Press(Key::C, kCtrl);
  ASSERT_TRUE(WaitFor([&] { return View().ClipboardText() != "before"; }, 60s));
  EXPECT_TRUE(View().ClipboardText() == shown)
      << "the clipboard holds " << View().ClipboardText().size() << " bytes, not " << shown.size();

  // A small selection, copied at once: "line 7", "line 70" to "line 79", "line 700", part of
  // "line 701".
  std::string small = "line 7\n";
  for (int i = 70; i <= 79; ++i) small += "line " + std::to_string(i) + "\n";
  small += "line 700\nlin";
  View().Select({6, 0}, {700, 3});
  View().SetClipboardText("before");
  View().Press(Key::C, kCtrl);
  ASSERT_TRUE(WaitFor([&] { return View().ClipboardText() != "before"; }, 60s));
  EXPECT_EQ(View().ClipboardText(), small);
  EXPECT_TRUE(messages_.empty());
}

// ---- The kept runs -------------------------------------------------------------------------

TEST_F(ViewCase, TheStripsButtonsStepAsTheKeysDoAndAreDisabledAtTheEnds) {
  using B = test::ViewDriver::StripButton;
  ASSERT_NO_FATAL_FAILURE(ThreeRuns());
  EXPECT_FALSE(View().StripShown());
  View().Press(Key::Left, kAlt);
  ASSERT_TRUE(View().StripShown());
  EXPECT_EQ(View().StripLabel(), View().Controller().StripText());
  EXPECT_EQ(View().StripLabel().substr(0, 10), "Run 2 of 3");
  struct Expected {
    B click;
    std::string count;
    bool oldest, back, forward, live;
  };
  const Expected steps[] = {{B::Back, "0001", false, false, true, true},
                            {B::Forward, "0002", true, true, true, true},
                            {B::Oldest, "0001", false, false, true, true},
                            {B::Forward, "0002", true, true, true, true},
                            {B::Live, "0003", true, true, false, false}};
  for (const Expected& step : steps) {
    View().ClickStripButton(step.click);
    EXPECT_EQ(Count(), step.count) << static_cast<int>(step.click);
    if (step.click == B::Live) break;
    EXPECT_EQ(View().StripLabel(), View().Controller().StripText());
    EXPECT_EQ(View().StripButtonEnabled(B::Oldest), step.oldest) << step.count;
    EXPECT_EQ(View().StripButtonEnabled(B::Back), step.back) << step.count;
    EXPECT_EQ(View().StripButtonEnabled(B::Forward), step.forward) << step.count;
    EXPECT_EQ(View().StripButtonEnabled(B::Live), step.live) << step.count;
  }
  EXPECT_FALSE(View().StripShown()) << "live, Run Status off";
  // With Run Status the live run's strip offers back and oldest only.
  View().ChooseInMenu("Ru&n Status");
  ASSERT_TRUE(View().StripShown());
  EXPECT_TRUE(View().StripButtonEnabled(B::Back));
  EXPECT_FALSE(View().StripButtonEnabled(B::Forward));
  EXPECT_FALSE(View().StripButtonEnabled(B::Live));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewCase, TabGoesRoundTheStripsButtonsAndEnterPressesOne) {
  using B = test::ViewDriver::StripButton;
  ASSERT_NO_FATAL_FAILURE(ThreeRuns());
  View().Press(Key::Left, kAlt);
  View().FocusStripButton(B::Oldest);
  EXPECT_EQ(View().FocusedStripButton(), "Oldest run");
  View().Press(Key::Tab);
  EXPECT_EQ(View().FocusedStripButton(), "Run before");
  View().Press(Key::Enter);
  EXPECT_EQ(Count(), "0001");
  // Its step taken to the end, the button is disabled: the focus stays in the strip.
  EXPECT_EQ(View().FocusedStripButton(), "Run after");
  View().Press(Key::Tab, kShift);  // round the ones that can be pressed
  EXPECT_EQ(View().FocusedStripButton(), "Live run");
  // The steps' keys work from the strip as from the view; Esc back to live gives the view the
  // focus as the strip goes.
  View().Press(Key::Right, kAlt);
  EXPECT_EQ(Count(), "0002");
  View().Press(Key::Escape);
  EXPECT_EQ(Count(), "0003");
  EXPECT_FALSE(View().StripShown());
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewCase, TheStripTakesARowOfItsOwnBelowTheFindBar) {
  ASSERT_NO_FATAL_FAILURE(ThreeRuns());
  const std::size_t rows = View().Controller().Rows();
  const int top = View().BarsInSight().textTop;
  View().Press(Key::Home, kAlt);
  ASSERT_TRUE(View().StripShown());
  test::ViewDriver::Bars bars = View().BarsInSight();
  // At the top of the view's area, inside its frame.
  EXPECT_LE(bars.stripTop, top);
  EXPECT_GT(bars.stripBottom, top);
  // The first row is below the strip, not under it: the text's area shrank by the strip's row.
  EXPECT_GE(bars.textTop, bars.stripBottom);
  EXPECT_GE(bars.textTop - top, bars.stripBottom - bars.stripTop);
  EXPECT_LT(View().Controller().Rows(), rows);
  EXPECT_EQ(View().TopLine(), 0u);
  // Both open: the find bar first, then the strip, then the text.
  View().Press(Key::F, kCtrl);
  bars = View().BarsInSight();
  EXPECT_LE(bars.findTop, top);
  EXPECT_GT(bars.findBottom, top);
  EXPECT_GE(bars.stripTop, bars.findBottom);
  EXPECT_GE(bars.textTop, bars.stripBottom);
  // A click on the first row's cell lands on line 0, where it is painted.
  View().Focus();
  View().Click({0, 2});
  EXPECT_EQ(Caret(), (TextPos{0, 2}));
  View().Press(Key::Escape);  // the find bar closes, the strip stays at the top
  View().Press(Key::Escape);
  bars = View().BarsInSight();
  EXPECT_EQ(bars.stripBottom, 0) << "live: the strip went";
  EXPECT_EQ(bars.textTop, top);
  EXPECT_TRUE(messages_.empty());
}

// A kept run stays in sight while the timer's runs come in, but a click on get asks to see the
// run it starts.
TEST_F(ViewCase, GetShowsTheRunItStartsWhereAKeptRunIsInSight) {
  ASSERT_NO_FATAL_FAILURE(ThreeRuns());
  View().Press(Key::Left, kAlt);
  ASSERT_EQ(Count(), "0002");
  form_->Button1->Click();
  ASSERT_TRUE(WaitFor([&] { return View().Controller().History().Count() == 4; }));
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  EXPECT_EQ(Count(), "0004");
  EXPECT_TRUE(View().Controller().History().ShowsLive());
  EXPECT_EQ(View().Controller().StripText(), "");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewCase, TheStripCountsDownToTheNextRunOverTheTimer) {
  ASSERT_NO_FATAL_FAILURE(ThreeRuns());
  View().ChooseInMenu("Ru&n Status");
  // As the form says it with per Timer on: the next run a while away.
  form_->Memo1->SetNextRun(std::chrono::system_clock::now() + std::chrono::seconds(30));
  auto left = [&] {
    const std::string label = View().StripLabel();
    const std::size_t at = label.find("next run in ");
    return at == std::string::npos ? -1 : std::stoi(label.substr(at + 12));
  };
  const int first = left();
  ASSERT_GE(first, 28) << View().StripLabel();
  ASSERT_TRUE(WaitFor([&] { return left() < first; })) << View().StripLabel();
  EXPECT_EQ(View().StripLabel(), View().Controller().StripText());
  // A kept run says no countdown.
  View().Press(Key::Left, kAlt);
  EXPECT_EQ(left(), -1) << View().StripLabel();
  form_->Memo1->SetNextRun(std::nullopt);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewCase, StopOnFailureClearsPerTimerAsksForAttentionAndTheRunsStepBack) {
  const std::string counter = File("count");
  const std::string command =
      Child() + " count:" + test::Quote(test::NativePath(counter)) + " fail:3";
  std::vector<test::MenuItemSeen> items = View().ChooseInMenu("Stop on Fa&ilure");
  ASSERT_TRUE(View().Controller().History().StopOnFailure());
  form_->Edit1->SetText(SystemText{command});
  form_->CheckBox1->SetChecked(true);
  // The third run fails: per Timer is cleared and the window asks for attention, once.
  ASSERT_TRUE(WaitFor([&] { return !form_->CheckBox1->Checked(); }));
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  Pause(2 * std::chrono::milliseconds(form_->Timer1->Interval));
  EXPECT_FALSE(form_->Running()) << "no run after the stop";
  EXPECT_EQ(form_->AlertsAsked(), 1);
  const HistoryController& history = View().Controller().History();
  ASSERT_EQ(history.Count(), 3u);
  EXPECT_EQ(history.At(2).Ending().status, 1);
  EXPECT_EQ(history.At(1).Ending().status, 0);
  EXPECT_EQ(form_->Memo1->Text(), "unchanged first\ncount: 0003\nunchanged last");
  // Back through the kept runs by the keys, the strip saying which; Esc to the live one.
  View().Press(Key::Left, kAlt);
  EXPECT_EQ(form_->Memo1->Text(), "unchanged first\ncount: 0002\nunchanged last");
  EXPECT_EQ(View().Controller().StripText().substr(0, 10), "Run 2 of 3");
  View().Press(Key::Home, kAlt);
  EXPECT_EQ(form_->Memo1->Text(), "unchanged first\ncount: 0001\nunchanged last");
  View().Press(Key::Escape);
  EXPECT_EQ(form_->Memo1->Text(), "unchanged first\ncount: 0003\nunchanged last");
  EXPECT_EQ(View().Controller().StripText(), "");
  // Run Status keeps the strip for the live run, saying how it ended.
  View().ChooseInMenu("Ru&n Status");
  EXPECT_NE(View().Controller().StripText().find("exit status 1"), std::string::npos)
      << View().Controller().StripText();
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
