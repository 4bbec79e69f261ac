// The console view's rules, without a window: keys, typing, the mouse, the wheel, scrolling,
// the context menu and the clipboard policy, as both backends get them from the controller.
// The same tables run on every build; the backends' own suites drive the real windows.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/view_controller.h"

namespace kc {
namespace {

class Latin1 final : public CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out.assign(bytes.begin(), bytes.end());
  }
};
const Latin1 kDecoder;

// What a backend would be: a clipboard of text, a menu that picks what it is told to, a queue
// of calls for the window's thread, and the timer's state.
class Host final : public ViewHost {
 public:
  struct Payload final : ClipboardPayload {
    std::u16string text;
  };

  void Refresh() override { ++refreshes; }
  bool ClipboardHasText() const override { return clipboard.has_value(); }
  std::u16string ClipboardText() const override { return clipboard.value_or(u""); }
  std::unique_ptr<ClipboardPayload> MakeClipboardPayload(std::u16string_view text) const override {
    auto payload = std::make_unique<Payload>();
    payload->text = text;
    return payload;
  }
  void PutOnClipboard(std::unique_ptr<ClipboardPayload> payload) override {
    if (refuseClipboard) throw std::runtime_error("refused");
    clipboard = static_cast<Payload&>(*payload).text;
  }
  void StartAutoScroll(std::chrono::milliseconds interval) override { autoScroll = interval; }
  void StopAutoScroll() override { autoScroll.reset(); }
  std::optional<Command> ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) override {
    menus.push_back(items);
    menuAt = at;
    return choose;
  }
  void Post(std::function<void()> fn) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(fn));
    posted_.notify_all();
  }
  void SelectionMade() override { ++selectionsMade; }
  void TextCleared() override { ++cleared; }
  // Find's host has a suite of its own (find_controller_test.cpp).
  void ShowFindBar(bool) override {}
  void ShowFindCount(std::u16string_view) override {}
  void FocusFindField() override {}
  void FocusView() override {}

  // Runs the calls posted so far, waiting up to a while for at least `count` of them.
  void RunPosted(std::size_t count = 0) {
    std::deque<std::function<void()>> calls;
    {
      std::unique_lock lock(mutex);
      posted_.wait_for(lock, std::chrono::seconds(30), [&] { return posted.size() >= count; });
      calls.swap(posted);
    }
    for (auto& call : calls) call();
  }

  int refreshes = 0;
  std::optional<std::u16string> clipboard;
  bool refuseClipboard = false;
  std::optional<std::chrono::milliseconds> autoScroll;
  std::vector<std::vector<MenuItem>> menus;
  ViewPoint menuAt;
  std::optional<Command> choose;
  int selectionsMade = 0;
  int cleared = 0;

 private:
  std::mutex mutex;
  std::condition_variable posted_;
  std::deque<std::function<void()>> posted;
};

constexpr int kCellW = 8;
constexpr int kCellH = 16;

// A controller with a viewport of `rows` x `columns` whole cells.
struct View {
  explicit View(std::size_t rows = 5, std::size_t columns = 20, ViewOptions options = {})
      : controller(host, kDecoder, options) {
    controller.SetCell(kCellW, kCellH);
    controller.SetViewport(static_cast<int>(columns) * kCellW, static_cast<int>(rows) * kCellH);
  }
  void Show(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    controller.Append(PrepareRun(std::move(list), nullptr));
  }
  void ShowNumbered(std::size_t count) {
    TStringList list;
    for (std::size_t i = 0; i < count; ++i) list.Add("line " + std::to_string(i));
    controller.Append(PrepareRun(std::move(list), nullptr));
  }
  std::string Text() const { return Utf16ToUtf8(controller.Model().Text()); }
  std::string Utf8Selection() const { return Utf16ToUtf8(controller.Model().SelectedText()); }
  TextPos Caret() const { return controller.Model().Caret(); }
  TextPos Anchor() const { return controller.Model().Anchor(); }
  // The left part of the cell at `column` of the row `row` in sight.
  static ViewPoint Cell(long long row, long long column) {
    return {static_cast<int>(column * kCellW + 1), static_cast<int>(row * kCellH + 1)};
  }

  Host host;
  ViewController controller;
};

// --- Keys ----------------------------------------------------------------------------------

// One step of a script: a key with modifiers, or typed text.
struct Step {
  Key key = Key::Other;
  std::uint8_t modifiers = 0;
  const char16_t* typed = nullptr;
};
Step K(Key key, std::uint8_t modifiers = 0) { return {key, modifiers, nullptr}; }
Step T(const char16_t* text) { return {Key::Other, 0, text}; }

struct KeyCase {
  const char* name;
  std::vector<std::string> lines;
  TextPos start;  // caret, no selection
  std::vector<Step> steps;
  const char* text;  // after, lines joined by LF
  TextPos caret;
  TextPos anchor;
  ViewOptions options = {};
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, EditAndMoveAsTheTableSays) {
  const KeyCase& c = GetParam();
  View view(5, 20, c.options);
  view.Show(c.lines);
  view.controller.Select(c.start, c.start);
  for (const Step& step : c.steps) {
    if (step.typed != nullptr) {
      view.controller.Type(step.typed);
    } else {
      view.controller.KeyDown(step.key, step.modifiers);
    }
  }
  EXPECT_EQ(view.Text(), c.text);
  EXPECT_EQ(view.Caret(), c.caret);
  EXPECT_EQ(view.Anchor(), c.anchor);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(
        KeyCase{"TypingInserts", {"ab"}, {0, 1}, {T(u"xy")}, "axyb", {0, 3}, {0, 3}},
        KeyCase{"ControlCharactersAreNotTyped",
                {"ab"},
                {0, 1},
                {T(u"\x01"), T(u"\x7F"), T(u"\x85"), T(u"\x9F"), T(u"\t")},
                "ab",
                {0, 1},
                {0, 1}},
        KeyCase{"NonBreakingSpaceAndBeyondAreTyped",
                {""},
                {0, 0},
                {T(u"\xA0\u00E4")},
                "\u00A0\u00E4",
                {0, 2},
                {0, 2}},
        KeyCase{"EnterBreaksTheLine", {"ab"}, {0, 1}, {K(Key::Enter)}, "a\nb", {1, 0}, {1, 0}},
        KeyCase{"ShiftAndCtrlEnterBreakTheLineToo",
                {"ab"},
                {0, 1},
                {K(Key::Enter, kShift), K(Key::Enter, kCtrl)},
                "a\n\nb",
                {2, 0},
                {2, 0}},
        KeyCase{"WithoutWantReturnsOnlyCtrlEnterBreaks",
                {"ab"},
                {0, 1},
                {K(Key::Enter), K(Key::Enter, kCtrl)},
                "a\nb",
                {1, 0},
                {1, 0},
                {false, false}},
        KeyCase{"BackspaceAndDelete",
                {"abcd"},
                {0, 2},
                {K(Key::Backspace), K(Key::Delete), K(Key::Backspace, kShift)},
                "d",
                {0, 0},
                {0, 0}},
        KeyCase{"BackspaceJoinsLines",
                {"ab", "cd"},
                {1, 0},
                {K(Key::Backspace)},
                "abcd",
                {0, 2},
                {0, 2}},
        KeyCase{"CtrlBackspaceDeletesTheWordBefore",
                {"one two three"},
                {0, 13},
                {K(Key::Backspace, kCtrl)},
                "one two ",
                {0, 8},
                {0, 8}},
        KeyCase{"CtrlDeleteDeletesTheWordAfter",
                {"one two three"},
                {0, 4},
                {K(Key::Delete, kCtrl)},
                "one three",
                {0, 4},
                {0, 4}},
        KeyCase{"CtrlBackspaceTakesASelectionOnly",
                {"one two three"},
                {0, 4},
                {K(Key::Right, kShift), K(Key::Right, kShift), K(Key::Backspace, kCtrl)},
                "one o three",
                {0, 4},
                {0, 4}},
        KeyCase{"ArrowsAndWords",
                {"one two", "three"},
                {0, 0},
                {K(Key::Right, kCtrl), K(Key::Right), K(Key::Down), K(Key::Left, kCtrl)},
                "one two\nthree",
                {1, 0},
                {1, 0}},
        KeyCase{"HomeEndAndTheDocumentsEnds",
                {"one", "two", "three"},
                {1, 1},
                {K(Key::End), K(Key::Home, kCtrl | kShift)},
                "one\ntwo\nthree",
                {0, 0},
                {1, 3}},
        KeyCase{"ShiftSelectsAndTypingReplaces",
                {"hello"},
                {0, 0},
                {K(Key::Right, kShift | kCtrl), T(u"bye")},
                "bye",
                {0, 3},
                {0, 3}},
        KeyCase{"AnArrowAcrossASelectionGoesToItsEdge",
                {"hello"},
                {0, 1},
                {K(Key::Right, kShift), K(Key::Right, kShift), K(Key::Left)},
                "hello",
                {0, 1},
                {0, 1}},
        KeyCase{"CtrlAThenTypingReplacesAll",
                {"a", "b"},
                {0, 0},
                {K(Key::A, kCtrl), T(u"z")},
                "z",
                {0, 1},
                {0, 1}},
        KeyCase{"ReadOnlyTakesNoEdits",
                {"ab"},
                {0, 1},
                {T(u"x"), K(Key::Enter), K(Key::Backspace), K(Key::Delete, kCtrl)},
                "ab",
                {0, 1},
                {0, 1},
                {true, true}},
        KeyCase{"PagesMoveTheCaretARowsWorth",
                {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
                {0, 0},
                {K(Key::PageDown), K(Key::PageDown, kShift)},
                "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11",
                {10, 0},
                {5, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewControllerKeys, OnlyTheViewsKeysAreTaken) {
  View view;
  view.Show({"ab"});
  // Tab and Esc move on through the form; Alt is the window's; letters without Ctrl are typed.
  for (Step step : {K(Key::Tab), K(Key::Escape), K(Key::Left, kAlt), K(Key::A), K(Key::Other),
                    K(Key::Home, kCtrl | kAlt)}) {
    EXPECT_FALSE(view.controller.KeyDown(step.key, step.modifiers));
  }
  EXPECT_TRUE(view.controller.KeyDown(Key::Left, 0));
  View plain(5, 20, {false, false});
  plain.Show({"ab"});
  EXPECT_FALSE(plain.controller.KeyDown(Key::Enter, 0)) << "the form's default button has it";
}

TEST(ViewControllerKeys, PageDownScrollsWithTheCaretAndStopsAtTheEnd) {
  View view(5);
  view.ShowNumbered(12);
  view.controller.Select({0, 0}, {0, 0});
  ASSERT_EQ(view.controller.Top(), 0u);
  view.controller.KeyDown(Key::PageDown, 0);
  EXPECT_EQ(view.controller.Top(), 5u);
  EXPECT_EQ(view.Caret().line, 5u);
  view.controller.KeyDown(Key::PageDown, 0);
  EXPECT_EQ(view.controller.Top(), 7u) << "as far as the last page";
  EXPECT_EQ(view.Caret().line, 10u);
  view.controller.KeyDown(Key::PageUp, 0);
  EXPECT_EQ(view.controller.Top(), 2u);
  EXPECT_EQ(view.Caret().line, 5u);
}

// --- What is in sight ----------------------------------------------------------------------

TEST(ViewControllerSight, ARunShowsItsEndAndTheCaretStaysInSight) {
  View view(5, 10);
  view.ShowNumbered(100);
  EXPECT_EQ(view.controller.Top(), 95u);
  EXPECT_TRUE(view.controller.EndInSight());
  EXPECT_EQ(view.controller.PaintRows(), 5u);
  PaintRow row;
  view.controller.GetPaintRow(4, row);
  EXPECT_EQ(row.line, 99u);

  // The caret goes up past the top: the view follows by just as much.
  view.controller.Select({90, 0}, {90, 0});
  EXPECT_EQ(view.controller.Top(), 90u);
  EXPECT_FALSE(view.controller.EndInSight());
  // Sideways too, by just enough, both ways.
  view.Show({std::string(50, 'x')});
  view.controller.Select({100, 0}, {100, 0});
  EXPECT_EQ(view.controller.Left(), 0u);
  view.controller.Select({100, 30}, {100, 30});
  EXPECT_EQ(view.controller.Left(), 21u);
  view.controller.Select({100, 15}, {100, 15});
  EXPECT_EQ(view.controller.Left(), 15u);
}

TEST(ViewControllerSight, ScrollRangesCountRowsAndColumnsWithACellForTheCaret) {
  View view(4, 10);
  view.Show({"12345678901234567890", "short"});
  EXPECT_EQ(view.controller.Vertical().count, 2u);
  EXPECT_EQ(view.controller.Vertical().page, 4u);
  EXPECT_EQ(view.controller.Vertical().MaxPos(), 0u);
  EXPECT_EQ(view.controller.Horizontal().count, 21u) << "the widest line and the caret after it";
  EXPECT_EQ(view.controller.Horizontal().MaxPos(), 11u);
  // Typed past the widest line: the range covers the caret.
  view.controller.Select({0, 20}, {0, 20});
  view.controller.Type(u"abcde");
  EXPECT_EQ(view.controller.Horizontal().count, 26u);
  // Scrolling is clamped to the ranges.
  view.controller.ScrollTo(true, 1000);
  EXPECT_EQ(view.controller.Top(), 0u);
  view.controller.ScrollTo(false, -5);
  EXPECT_EQ(view.controller.Left(), 0u);
  view.controller.ScrollTo(false, 1000);
  EXPECT_EQ(view.controller.Left(), 16u);
}

TEST(ViewControllerSight, AViewShowingItsEndGoesOnShowingItWhenResized) {
  View view(5);
  view.ShowNumbered(50);
  view.controller.SetViewport(20 * kCellW, 10 * kCellH);
  EXPECT_EQ(view.controller.Top(), 40u);
  view.controller.SetCell(kCellW, kCellH / 2);
  EXPECT_EQ(view.controller.Top(), 30u);
  // Scrolled away from the end, a resize keeps the top line.
  view.controller.ScrollTo(true, 3);
  view.controller.SetViewport(20 * kCellW, 5 * kCellH);
  EXPECT_EQ(view.controller.Top(), 3u);
}

TEST(ViewControllerSight, PaintRowsMarkTheSelectedCellsInSight) {
  View view(3, 4);
  view.Show({"abcdefgh", "ij"});
  view.controller.Select({0, 2}, {1, 1});
  view.controller.ScrollTo(false, 1);
  view.controller.ScrollTo(true, 0);
  PaintRow row;
  view.controller.GetPaintRow(0, row);
  ASSERT_EQ(row.spans.size(), 1u);
  // From column 2 to past the line's end: the line end is one cell, the row is cut to sight.
  EXPECT_EQ(row.spans[0].first, 2u);
  EXPECT_EQ(row.spans[0].last, 6u);
  EXPECT_EQ(row.StyleAt(1), CellStyle::Normal);
  EXPECT_EQ(row.StyleAt(2), CellStyle::Selected);
  ASSERT_FALSE(row.glyphs.empty());
  EXPECT_EQ(row.glyphs.front().column, 1u) << "from the first column in sight";
  view.controller.GetPaintRow(1, row);
  EXPECT_EQ(row.StyleAt(0), CellStyle::Normal) << "column 0 is out of sight";
  EXPECT_EQ(row.StyleAt(1), CellStyle::Normal);
  EXPECT_EQ(view.controller.PaintRows(), 2u) << "only rows that hold a line";
}

// --- The wheel -----------------------------------------------------------------------------

TEST(ViewControllerWheel, NotchesScrollTheSystemsLinesAndFineTurnsAddUp) {
  View view(5, 10);
  view.ShowNumbered(100);
  view.controller.ScrollTo(true, 50);
  view.controller.Wheel(120, false, 3);
  EXPECT_EQ(view.controller.Top(), 47u);
  view.controller.Wheel(-240, false, 3);
  EXPECT_EQ(view.controller.Top(), 53u);
  // A fine wheel: a line for each 40 of a notch of three lines, what is left kept.
  for (int i = 0; i < 3; ++i) view.controller.Wheel(20, false, 3);
  EXPECT_EQ(view.controller.Top(), 52u);
  view.controller.Wheel(20, false, 3);
  EXPECT_EQ(view.controller.Top(), 51u);
  // A page a notch.
  view.controller.Wheel(-120, false, 0);
  EXPECT_EQ(view.controller.Top(), 56u);
  // Sideways, towards the start is left.
  view.Show({std::string(100, 'x')});
  view.controller.ScrollTo(false, 20);
  view.controller.Wheel(-120, true, 3);
  EXPECT_EQ(view.controller.Left(), 23u);
  view.controller.Wheel(120, true, 3);
  EXPECT_EQ(view.controller.Left(), 20u);
}

// --- The mouse -----------------------------------------------------------------------------

TEST(ViewControllerMouse, ClickShiftClickDoubleClickAndDrag) {
  View view(5, 20);
  view.Show({"one two three", "four"});
  view.controller.ScrollTo(true, 0);
  view.controller.MouseDown(View::Cell(0, 4), 0, 1);
  view.controller.MouseUp();
  EXPECT_EQ(view.Caret(), (TextPos{0, 4}));
  // The nearest boundary: the right half of a cell is after it.
  view.controller.MouseDown({4 * kCellW + kCellW - 2, 1}, 0, 1);
  view.controller.MouseUp();
  EXPECT_EQ(view.Caret(), (TextPos{0, 5}));
  view.controller.MouseDown(View::Cell(1, 2), kShift, 1);
  view.controller.MouseUp();
  EXPECT_EQ(view.Anchor(), (TextPos{0, 5}));
  EXPECT_EQ(view.Caret(), (TextPos{1, 2}));
  // A double click selects the word under the pointer.
  view.controller.MouseDown(View::Cell(0, 9), 0, 1);
  view.controller.MouseUp();
  view.controller.MouseDown(View::Cell(0, 9), 0, 2);
  view.controller.MouseUp();
  EXPECT_EQ(view.Utf8Selection(), "three");
  // A drag selects from where it began.
  view.controller.MouseDown(View::Cell(0, 0), 0, 1);
  view.controller.MouseMove(View::Cell(0, 3));
  view.controller.MouseUp();
  EXPECT_EQ(view.Utf8Selection(), "one");
  EXPECT_GE(view.host.selectionsMade, 2);
}

TEST(ViewControllerMouse, DraggingPastAnEdgeScrollsOnFasterTheFarther) {
  View view(5, 20);
  view.ShowNumbered(100);
  view.controller.ScrollTo(true, 50);
  view.controller.MouseDown(View::Cell(2, 0), 0, 1);
  view.controller.MouseMove(View::Cell(-1, 0));
  ASSERT_TRUE(view.host.autoScroll.has_value());
  EXPECT_EQ(*view.host.autoScroll, ViewController::kAutoScrollInterval);
  const std::size_t first = view.controller.Top();
  view.controller.AutoScrollTick();
  const std::size_t slow = first - view.controller.Top();
  view.controller.MouseMove(View::Cell(-4, 0));
  const std::size_t before = view.controller.Top();
  view.controller.AutoScrollTick();
  const std::size_t fast = before - view.controller.Top();
  EXPECT_GE(slow, 1u);
  EXPECT_GT(fast, slow);
  EXPECT_EQ(view.Anchor(), (TextPos{52, 0}));
  // Back inside, the scrolling stops; released, the drag ends.
  view.controller.MouseMove(View::Cell(1, 0));
  EXPECT_FALSE(view.host.autoScroll.has_value());
  view.controller.MouseMove(View::Cell(-3, 0));
  view.controller.MouseUp();
  EXPECT_FALSE(view.host.autoScroll.has_value());
  const std::size_t released = view.controller.Top();
  view.controller.AutoScrollTick();
  EXPECT_EQ(view.controller.Top(), released);
}

TEST(ViewControllerMouse, PastingThePrimarySelectionAtAPoint) {
  View view(5, 20);
  view.Show({"abc", "def"});
  view.controller.ScrollTo(true, 0);
  view.controller.PasteAt(View::Cell(1, 1), u"XY");
  EXPECT_EQ(view.Text(), "abc\ndXYef");
  View readOnly(5, 20, {true, true});
  readOnly.Show({"abc"});
  readOnly.controller.PasteAt(View::Cell(0, 1), u"XY");
  EXPECT_EQ(readOnly.Text(), "abc");
}

// --- The context menu ----------------------------------------------------------------------

struct MenuCase {
  const char* name;
  bool selection;
  bool clipboard;
  bool readOnly;
  std::vector<bool> enabled;  // Cut, Copy, Paste, Delete, Select All
};

class Menu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(Menu, OffersWhatCanBeDone) {
  const MenuCase& c = GetParam();
  View view(5, 20, {c.readOnly, true});
  view.Show({"abc"});
  if (c.selection) view.controller.Select({0, 0}, {0, 2});
  if (c.clipboard) view.host.clipboard = u"x";
  std::vector<MenuItem> items = view.controller.MenuItems();
  ASSERT_EQ(items.size(), 6u);
  std::vector<Command> commands;
  std::vector<bool> enabled;
  for (const MenuItem& item : items) {
    commands.push_back(item.command);
    enabled.push_back(item.enabled);
  }
  EXPECT_EQ(commands, (std::vector<Command>{Command::Cut, Command::Copy, Command::Paste,
                                            Command::Delete, Command::SelectAll, Command::Find}));
  enabled.pop_back();
  EXPECT_EQ(enabled, c.enabled);
  EXPECT_TRUE(items[4].separatorBefore);
  // Find, always there, after a separator of its own.
  EXPECT_TRUE(items[5].enabled);
  EXPECT_TRUE(items[5].separatorBefore);
  EXPECT_STREQ(items[5].label, "&Find\u2026\tCtrl+F");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Menu,
    ::testing::Values(MenuCase{"Nothing", false, false, false, {false, false, false, false, true}},
                      MenuCase{"ASelection", true, false, false, {true, true, false, true, true}},
                      MenuCase{
                          "TextToPaste", false, true, false, {false, false, true, false, true}},
                      MenuCase{"ReadOnly", true, true, true, {false, true, false, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewControllerMenu, OpensAtThePointOrBelowTheCaretAndDoesWhatIsChosen) {
  View view(5, 20);
  view.Show({"abc", "def"});
  view.controller.ScrollTo(true, 0);
  view.controller.Select({0, 1}, {1, 1});
  view.host.choose = Command::Delete;
  view.controller.ContextMenu(ViewPoint{33, 7});
  EXPECT_EQ(view.host.menuAt.x, 33);
  EXPECT_EQ(view.Text(), "aef");
  // From the keyboard, below the caret's cell.
  view.host.choose = Command::SelectAll;
  view.controller.KeyDown(Key::F10, kShift);
  EXPECT_EQ(view.host.menuAt.x, 1 * kCellW);
  EXPECT_EQ(view.host.menuAt.y, 1 * kCellH);
  EXPECT_EQ(view.Utf8Selection(), "aef");
  // The menu key does the same; nothing chosen, nothing done.
  view.host.choose.reset();
  view.controller.KeyDown(Key::Menu, 0);
  EXPECT_EQ(view.host.menus.size(), 3u);
  EXPECT_EQ(view.Utf8Selection(), "aef");
  // Delete in the menu never takes a character without a selection.
  view.controller.Select({0, 0}, {0, 0});
  view.host.choose = Command::Delete;
  view.controller.ContextMenu(std::nullopt);
  EXPECT_EQ(view.Text(), "aef");
}

// --- The clipboard -------------------------------------------------------------------------

TEST(ViewControllerClipboard, SmallCopiesCutsAndPastesAtOnce) {
  View view(5, 20);
  view.Show({"one", "two"});
  view.controller.Select({0, 1}, {1, 2});
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_EQ(view.host.clipboard, u"ne\ntw");
  view.controller.KeyDown(Key::X, kCtrl);
  EXPECT_EQ(view.Text(), "oo");
  view.controller.KeyDown(Key::End, 0);
  view.controller.KeyDown(Key::Insert, kShift);
  EXPECT_EQ(view.Text(), "oone\ntw");
  // A refusing clipboard: the cut keeps its text, the error goes to the backend.
  view.controller.KeyDown(Key::A, kCtrl);
  view.host.refuseClipboard = true;
  EXPECT_THROW(view.controller.KeyDown(Key::Delete, kShift), std::runtime_error);
  EXPECT_EQ(view.Text(), "oone\ntw");
}

TEST(ViewControllerClipboard, LargeCopiesAreMadeOnAThreadAndOnlyTheNewestArrives) {
  View view(5, 20);
  view.ShowNumbered(ViewController::kLargeSelectionLines + 10);
  view.controller.KeyDown(Key::A, kCtrl);
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_FALSE(view.host.clipboard.has_value()) << "not yet: it is being made";
  view.host.RunPosted(1);
  ASSERT_TRUE(view.host.clipboard.has_value());
  EXPECT_TRUE(view.host.clipboard->starts_with(u"line 0\nline 1\n"));
  EXPECT_EQ(*view.host.clipboard, view.controller.Model().Text());
  // Two copies on their way: only the newer reaches the clipboard, even if the older is last.
  view.host.clipboard.reset();
  view.controller.KeyDown(Key::C, kCtrl);
  view.controller.Select({0, 0}, {0, 4});
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_EQ(view.host.clipboard, u"line");
  view.host.RunPosted(1);
  EXPECT_EQ(view.host.clipboard, u"line");
}

TEST(ViewControllerClipboard, ALargeCutTakesTheTextOutOnlyOnceTheClipboardHasIt) {
  View view(5, 20);
  view.ShowNumbered(ViewController::kLargeSelectionLines + 10);
  view.controller.KeyDown(Key::A, kCtrl);
  view.controller.KeyDown(Key::X, kCtrl);
  EXPECT_FALSE(view.controller.Model().Empty()) << "still there until the copy is in";
  view.host.RunPosted(1);
  EXPECT_TRUE(view.controller.Model().Empty());
  EXPECT_TRUE(view.host.clipboard->ends_with(u"\nline 4105"));

  // Changed meanwhile: it stays a copy, nothing is taken out blind.
  view.ShowNumbered(ViewController::kLargeSelectionLines + 10);
  view.controller.KeyDown(Key::A, kCtrl);
  view.controller.KeyDown(Key::X, kCtrl);
  view.controller.Type(u"!");
  view.host.RunPosted(1);
  EXPECT_EQ(view.Text(), "!");
  EXPECT_TRUE(view.host.clipboard->ends_with(u"\nline 4105"));

  // Refused: the text stays and the refusal is thrown on the window's thread.
  view.ShowNumbered(ViewController::kLargeSelectionLines + 10);
  const std::string before = view.Text();
  view.controller.KeyDown(Key::A, kCtrl);
  view.host.refuseClipboard = true;
  view.controller.KeyDown(Key::X, kCtrl);
  EXPECT_THROW(view.host.RunPosted(1), std::runtime_error);
  EXPECT_EQ(view.Text(), before);
}

TEST(ViewControllerClipboard, AControllerGoneBeforeItsCopyIsDoneIsLeftAlone) {
  auto host = std::make_unique<Host>();
  {
    ViewController controller(*host, kDecoder, {});
    TStringList list;
    for (int i = 0; i < 100'000; ++i) list.Add("a line of text");
    controller.Append(PrepareRun(std::move(list), nullptr));
    controller.SelectAll();
    controller.Copy();
  }
  host->RunPosted(1);
  EXPECT_FALSE(host->clipboard.has_value());
}

// --- Assistive technology ------------------------------------------------------------------

TEST(ViewControllerAccessibility, TheWindowIsTheCaretsLineOrABoundedPartOfIt) {
  View view;
  view.Show({"first", "second"});
  view.controller.Select({1, 3}, {1, 3});
  LineWindow window = view.controller.AccessibleWindow();
  EXPECT_EQ(window.line, 1u);
  EXPECT_EQ(window.base, 0u);
  EXPECT_EQ(window.text, u"second");
  EXPECT_EQ(window.Offset({1, 3}), 3u);
  EXPECT_EQ(window.Offset({0, 3}), std::nullopt);
  EXPECT_EQ(window.At(99), (TextPos{1, 6}));

  const std::size_t size = 3 * kAccessibleWindow;
  view.Show({std::string(size, 'x')});
  view.controller.Select({2, size / 2}, {2, size / 2});
  window = view.controller.AccessibleWindow();
  EXPECT_EQ(window.text.size(), kAccessibleWindow);
  EXPECT_EQ(window.base, size / 2 - kAccessibleWindow / 2);
  EXPECT_EQ(window.Offset(view.Caret()), kAccessibleWindow / 2);
}

}  // namespace
}  // namespace kc
