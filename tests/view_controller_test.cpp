// The console view's rules, without a window: keys, typing, the mouse, the wheel, scrolling,
// the context menu and the clipboard policy, as both backends get them from the controller.
// The same tables run on every build; the backends' own suites drive the real windows.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "base/text_decode.h"
#include "console/view_controller.h"
#include "console/view_save.h"
#include "tests/save_support.h"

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
// of calls for the window's thread, the timer's state, a save dialog that answers what it is
// told to and a clock that stands still.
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
  void ZoomChanged(int level) override {
    zooms.push_back(level);
    if (onZoom) onZoom(level);
  }
  std::optional<Command> ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) override {
    menus.push_back(items);
    menuAt = at;
    return choose;
  }
  void Post(std::function<void()> fn) override {
    std::lock_guard lock(mutex);
    ++posts;
    posted.push_back(std::move(fn));
    posted_.notify_all();
  }
  void SelectionMade() override { ++selectionsMade; }
  void TextCleared() override { ++cleared; }
  std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path& folder,
                                                   const std::string& name) override {
    asked.push_back({folder, name});
    if (whileAsking) whileAsking();
    return savePath;
  }
  std::tm LocalTime() const override { return now; }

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
  std::atomic<int> posts = 0;  // calls posted, from any thread
  std::vector<int> zooms;
  std::function<void(int)> onZoom;  // as a backend: a font of the new size, its cells
  struct Asked {
    std::filesystem::path folder;
    std::string name;
  };
  std::vector<Asked> asked;                       // the save dialogs opened
  std::optional<std::filesystem::path> savePath;  // what the dialog answers; none: cancelled
  std::function<void()> whileAsking;              // what happens while the dialog is open
  std::tm now = [] {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 24;
    when.tm_hour = 21;
    when.tm_min = 13;
    when.tm_sec = 5;
    return when;
  }();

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
    host.onZoom = [this](int level) {
      controller.SetCell(ViewController::ZoomedSize(kCellW, level),
                         ViewController::ZoomedSize(kCellH, level));
    };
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
        KeyCase{"TypingIsUndoneAsOneStep",
                {"ab"},
                {0, 1},
                {T(u"x"), T(u"y"), T(u"z"), K(Key::Z, kCtrl)},
                "ab",
                {0, 1},
                {0, 1}},
        KeyCase{"EnterAndPasteAreStepsOfTheirOwn",
                {"ab"},
                {0, 1},
                {T(u"x"), K(Key::Enter), T(u"y"), K(Key::Z, kCtrl), K(Key::Backspace, kAlt)},
                "axb",
                {0, 2},
                {0, 2}},
        KeyCase{"RedoByCtrlYAndCtrlShiftZ",
                {"ab"},
                {0, 2},
                {T(u"x"), K(Key::Enter), K(Key::Z, kCtrl), K(Key::Z, kCtrl), K(Key::Y, kCtrl),
                 K(Key::Z, kCtrl | kShift)},
                "abx\n",
                {1, 0},
                {1, 0}},
        KeyCase{"UndoBringsTheSelectionBack",
                {"one two"},
                {0, 0},
                {K(Key::Right, kCtrl | kShift), K(Key::Delete), K(Key::Z, kCtrl)},
                "one two",
                {0, 4},
                {0, 0}},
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

TEST(ViewControllerSight, WithoutTheFocusTheSelectionIsDimmedOrHiddenAsThePlatformHasIt) {
  for (SelectionWithoutFocus look :
       {SelectionWithoutFocus::Dimmed, SelectionWithoutFocus::Hidden}) {
    const bool hidden = look == SelectionWithoutFocus::Hidden;
    SCOPED_TRACE(hidden ? "hidden" : "dimmed");
    View view(3, 10, {false, true, look});
    view.Show({"abcdef"});
    view.controller.Select({0, 1}, {0, 3});
    PaintRow row;
    view.controller.GetPaintRow(0, row);
    ASSERT_EQ(row.spans.size(), 1u);
    EXPECT_EQ(row.spans[0].style, CellStyle::Selected) << "focused until told otherwise";

    const int refreshes = view.host.refreshes;
    view.controller.SetFocused(false);
    EXPECT_GT(view.host.refreshes, refreshes) << "painted again in the new look";
    view.controller.GetPaintRow(0, row);
    if (hidden) {
      EXPECT_TRUE(row.spans.empty());
    } else {
      ASSERT_EQ(row.spans.size(), 1u);
      EXPECT_EQ(row.spans[0].first, 1u);
      EXPECT_EQ(row.spans[0].last, 3u);
      EXPECT_EQ(row.spans[0].style, CellStyle::SelectedInactive);
    }
    EXPECT_EQ(view.Utf8Selection(), "bc") << "only its look changes";

    view.controller.SetFocused(true);
    view.controller.GetPaintRow(0, row);
    ASSERT_EQ(row.spans.size(), 1u);
    EXPECT_EQ(row.spans[0].style, CellStyle::Selected);
  }
}

TEST(CellStyleColors, EachStyleFromTheInkAndThePaper) {
  const Rgb silver{0xC0, 0xC0, 0xC0};
  const Rgb black{0, 0, 0};
  const Rgb white{0xFF, 0xFF, 0xFF};
  struct Case {
    CellStyle style;
    Rgb ink;
    Rgb paper;
    StyleColors colors;
  };
  const Case cases[] = {
      {CellStyle::Normal, silver, black, {silver, black}},
      {CellStyle::Selected, silver, black, {black, silver}},
      // Inverted, on a shade two thirds of the way from the paper to the ink.
      {CellStyle::SelectedInactive, silver, black, {black, {0x80, 0x80, 0x80}}},
      {CellStyle::SelectedInactive, black, white, {white, {0x55, 0x55, 0x55}}},
      {CellStyle::SelectedInactive, {0xFF, 0x00, 0x30}, black, {black, {0xAA, 0x00, 0x20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    EXPECT_EQ(ColorsOf(c.style, c.ink, c.paper), c.colors);
  }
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

// --- Zoom ----------------------------------------------------------------------------------

TEST(ViewControllerZoom, KeysStepWithinTheBoundsAndCtrlZeroGoesBack) {
  View view;
  view.Show({"abc"});
  const std::pair<Step, int> steps[] = {
      {K(Key::Plus, kCtrl), 1},  {K(Key::Plus, kCtrl | kShift), 2},  // '+' shifted
      {K(Key::Minus, kCtrl), 1}, {K(Key::Zero, kCtrl), 0},          {K(Key::Minus, kCtrl), -1},
  };
  for (const auto& [step, level] : steps) {
    EXPECT_TRUE(view.controller.KeyDown(step.key, step.modifiers));
    EXPECT_EQ(view.controller.Zoom(), level);
  }
  EXPECT_EQ(view.host.zooms, (std::vector<int>{1, 2, 1, 0, -1}));
  for (int i = 0; i < 30; ++i) view.controller.KeyDown(Key::Minus, kCtrl);
  EXPECT_EQ(view.controller.Zoom(), ViewController::kMinZoom);
  EXPECT_EQ(view.host.zooms.back(), ViewController::kMinZoom);
  const std::size_t told = view.host.zooms.size();
  for (int i = 0; i < 30; ++i) view.controller.KeyDown(Key::Plus, kCtrl);
  EXPECT_EQ(view.controller.Zoom(), ViewController::kMaxZoom);
  EXPECT_EQ(view.host.zooms.size(), told + ViewController::kMaxZoom - ViewController::kMinZoom)
      << "the host is told of changes only";
  // Without Ctrl they are typed, not the view's keys.
  EXPECT_FALSE(view.controller.KeyDown(Key::Plus, 0));
  EXPECT_FALSE(view.controller.KeyDown(Key::Zero, kShift));
  EXPECT_EQ(view.Text(), "abc");
}

TEST(ViewControllerZoom, CtrlWheelTakesANotchAStepAndFineTurnsAddUp) {
  View view(5, 10);
  view.ShowNumbered(100);
  view.controller.ScrollTo(true, 50);
  view.controller.Wheel(120, false, 3, kCtrl);
  EXPECT_EQ(view.controller.Zoom(), 1) << "away from the user: larger";
  EXPECT_EQ(view.controller.Top(), 50u) << "zooming, not scrolling";
  view.controller.Wheel(-240, false, 3, kCtrl);
  EXPECT_EQ(view.controller.Zoom(), -1);
  view.controller.Wheel(50, false, 3, kCtrl);
  view.controller.Wheel(50, false, 3, kCtrl);
  EXPECT_EQ(view.controller.Zoom(), -1);
  view.controller.Wheel(20, false, 3, kCtrl);
  EXPECT_EQ(view.controller.Zoom(), 0) << "a fine wheel's turns make a notch";
  view.controller.Wheel(120, false, 3, 0);
  EXPECT_EQ(view.controller.Zoom(), 0);
  EXPECT_EQ(view.controller.Top(), 47u) << "without Ctrl it scrolls";
}

TEST(ViewControllerZoom, SizesStepATenthOfTheFormsAndAPixelAtLeast) {
  struct Case {
    int size;
    int level;
    int zoomed;
  };
  const Case cases[] = {
      {16, 0, 16}, {16, 1, 18}, {16, -1, 14}, {16, 10, 32}, {16, -5, 8},  {-16, 2, -19},
      {6, 1, 7},   {6, -1, 5},  {3, -5, 1},   {16, 99, 32}, {16, -99, 8}, {20, 3, 26},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewController::ZoomedSize(c.size, c.level), c.zoomed) << c.size << " at " << c.level;
  }
  // Every step changes the size, whatever the form's.
  for (int size = 6; size <= 60; ++size) {
    for (int level = ViewController::kMinZoom; level < ViewController::kMaxZoom; ++level) {
      EXPECT_LT(ViewController::ZoomedSize(size, level),
                ViewController::ZoomedSize(size, level + 1))
          << size << " at " << level;
    }
  }
}

TEST(ViewControllerZoom, TheEndInSightStaysInSight) {
  View view(5, 20);
  view.ShowNumbered(100);
  ASSERT_TRUE(view.controller.EndInSight());
  for (int i = 0; i < 3; ++i) view.controller.KeyDown(Key::Minus, kCtrl);
  EXPECT_EQ(view.controller.CellHeight(), ViewController::ZoomedSize(kCellH, -3));
  EXPECT_EQ(view.controller.Rows(),
            static_cast<std::size_t>(5 * kCellH / view.controller.CellHeight()));
  EXPECT_TRUE(view.controller.EndInSight());
  EXPECT_EQ(view.controller.Top(), 100 - view.controller.Rows());
  view.controller.KeyDown(Key::Zero, kCtrl);
  EXPECT_EQ(view.controller.CellHeight(), kCellH);
  EXPECT_TRUE(view.controller.EndInSight());
  // Scrolled away from the end, the top line stays.
  view.controller.ScrollTo(true, 10);
  view.controller.KeyDown(Key::Plus, kCtrl);
  EXPECT_EQ(view.controller.Top(), 10u);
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

// A double or triple click, held and perhaps dragged: what it selects.
struct ClickCase {
  const char* name;
  int clicks;
  int row, column;               // pressed on this cell of the view
  int toRow = -1, toColumn = 0;  // dragged to this one, if any
  const char* selected;
  TextPos anchor;
  TextPos caret;
};

class Clicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(Clicks, SelectWordsOrLinesAndDragByThem) {
  const ClickCase& c = GetParam();
  View view(5, 20);
  view.Show({"one two three", "four five", "six"});
  view.controller.ScrollTo(true, 0);
  view.controller.MouseDown(View::Cell(c.row, c.column), 0, c.clicks);
  if (c.toRow >= 0) view.controller.MouseMove(View::Cell(c.toRow, c.toColumn));
  const int made = view.host.selectionsMade;
  view.controller.MouseUp();
  EXPECT_EQ(view.Utf8Selection(), c.selected);
  EXPECT_EQ(view.Anchor(), c.anchor);
  EXPECT_EQ(view.Caret(), c.caret);
  EXPECT_EQ(view.host.selectionsMade, made + 1) << "made when the button is let go";
  EXPECT_EQ(view.controller.Top(), 0u) << "the view stays while the pointer is in it";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Clicks,
    ::testing::Values(
        ClickCase{"DoubleClickAWord", 2, 0, 5, -1, 0, "two", {0, 4}, {0, 7}},
        ClickCase{"TripleClickALineWithItsEnd", 3, 0, 5, -1, 0, "one two three\n", {0, 0}, {1, 0}},
        ClickCase{"TripleClickTheLastLineToTheEnd", 3, 2, 1, -1, 0, "six", {2, 0}, {2, 3}},
        ClickCase{"TripleClickPastTheLinesEnd", 3, 1, 15, -1, 0, "four five\n", {1, 0}, {2, 0}},
        ClickCase{"WordsOnwards", 2, 0, 5, 1, 1, "two three\nfour", {0, 4}, {1, 4}},
        ClickCase{"WordsBackKeepTheFirstWord", 2, 1, 6, 0, 9, "three\nfour five", {1, 9}, {0, 8}},
        ClickCase{"WithinTheFirstWordItStays", 2, 0, 4, 0, 6, "two", {0, 4}, {0, 7}},
        ClickCase{"LinesDown", 3, 0, 2, 1, 2, "one two three\nfour five\n", {0, 0}, {2, 0}},
        ClickCase{"LinesUpKeepTheFirstLine",
                  3,
                  2,
                  1,
                  0,
                  0,
                  "one two three\nfour five\nsix",
                  {2, 3},
                  {0, 0}},
        ClickCase{"LinesBackOntoTheFirst", 3, 1, 0, 1, 7, "four five\n", {1, 0}, {2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewControllerMouse, DragsByLinesScrollPastTheEdgesAndAClickAfterIsByCharacters) {
  View view(4, 20);
  view.ShowNumbered(100);
  view.controller.ScrollTo(true, 50);
  // On the last row in sight: the line and its end, and the view stays.
  view.controller.MouseDown(View::Cell(3, 2), 0, 3);
  EXPECT_EQ(view.controller.Top(), 50u);
  EXPECT_EQ(view.Utf8Selection(), "line 53\n");
  // Held above the view, it goes on by whole lines.
  view.controller.MouseMove(View::Cell(-2, 0));
  ASSERT_TRUE(view.host.autoScroll.has_value());
  view.controller.AutoScrollTick();
  view.controller.AutoScrollTick();
  const std::size_t top = view.controller.Top();
  EXPECT_LT(top, 50u);
  EXPECT_EQ(view.Caret(), (TextPos{top, 0}));
  EXPECT_EQ(view.Anchor(), (TextPos{54, 0}));
  view.controller.MouseUp();
  EXPECT_FALSE(view.host.autoScroll.has_value());
  // A single click then a drag selects characters again.
  view.controller.MouseDown(View::Cell(1, 0), 0, 1);
  view.controller.MouseMove(View::Cell(1, 3));
  view.controller.MouseUp();
  EXPECT_EQ(view.Utf8Selection(), "lin");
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
  int undone;                 // edits made and undone before the menu opens, after one more
  std::vector<bool> enabled;  // Undo, Redo, Cut, Copy, Paste, Delete, Select All, Save As
  bool keepPlace = false;
};

class Menu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(Menu, OffersWhatCanBeDone) {
  const MenuCase& c = GetParam();
  View view(5, 20, {c.readOnly, true});
  view.Show({"abc"});
  if (c.undone >= 0) {
    view.controller.Type(u"x");
    view.controller.KeyDown(Key::Enter, 0);
    for (int i = 0; i < c.undone; ++i) view.controller.KeyDown(Key::Z, kCtrl);
  }
  if (c.selection) view.controller.Select({0, 0}, {0, 2});
  if (c.clipboard) view.host.clipboard = u"x";
  view.controller.SetKeepPlace(c.keepPlace);
  std::vector<MenuItem> items = view.controller.MenuItems();
  ASSERT_EQ(items.size(), 9u);
  std::vector<Command> commands;
  std::vector<bool> enabled;
  std::vector<std::optional<bool>> checked;
  for (const MenuItem& item : items) {
    commands.push_back(item.command);
    enabled.push_back(item.enabled);
    checked.push_back(item.checked);
  }
  EXPECT_EQ(commands,
            (std::vector<Command>{Command::Undo, Command::Redo, Command::Cut, Command::Copy,
                                  Command::Paste, Command::Delete, Command::SelectAll,
                                  Command::SaveAs, Command::ToggleKeepPlace}));
  // Keep Place is always there to switch.
  std::vector<bool> expected = c.enabled;
  expected.push_back(true);
  EXPECT_EQ(enabled, expected);
  // Only Keep Place is a check item, checked while it is on.
  std::vector<std::optional<bool>> checks(8, std::nullopt);
  checks.push_back(c.keepPlace);
  EXPECT_EQ(checked, checks);
  for (std::size_t i : {2u, 6u, 7u, 8u}) EXPECT_TRUE(items[i].separatorBefore) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Menu,
    ::testing::Values(MenuCase{"Nothing",
                               false,
                               false,
                               false,
                               -1,
                               {false, false, false, false, false, false, true, true}},
                      MenuCase{"ASelection",
                               true,
                               false,
                               false,
                               -1,
                               {false, false, true, true, false, true, true, true}},
                      MenuCase{"TextToPaste",
                               false,
                               true,
                               false,
                               -1,
                               {false, false, false, false, true, false, true, true}},
                      MenuCase{"AnEditToUndo",
                               false,
                               false,
                               false,
                               0,
                               {true, false, false, false, false, false, true, true}},
                      MenuCase{"SomeUndoneSomeNot",
                               false,
                               false,
                               false,
                               1,
                               {true, true, false, false, false, false, true, true}},
                      MenuCase{"AllUndone",
                               false,
                               false,
                               false,
                               2,
                               {false, true, false, false, false, false, true, true}},
                      MenuCase{"ReadOnlySavesToo",
                               true,
                               true,
                               true,
                               0,
                               {false, false, false, true, false, false, true, true}},
                      MenuCase{"KeepingThePlace",
                               false,
                               false,
                               false,
                               -1,
                               {false, false, false, false, false, false, true, true},
                               true}),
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

TEST(ViewControllerMenu, EachItemShowsTheKeyOfTheTableThatDoesTheSame) {
  View view;
  view.Show({"abc"});
  const std::pair<const char*, Key> names[] = {
      {"Z", Key::Z},        {"Y", Key::Y}, {"X", Key::X},
      {"C", Key::C},        {"V", Key::V}, {"A", Key::A},
      {"Del", Key::Delete}, {"S", Key::S}, {"ScrollLock", Key::ScrollLock}};
  std::vector<std::string> shown;
  for (const MenuItem& item : view.controller.MenuItems()) {
    SCOPED_TRACE(item.label);
    ASSERT_NE(item.shortcut, nullptr);
    std::string text = item.shortcut;
    shown.push_back(text);
    std::uint8_t modifiers = 0;
    if (text.starts_with("Ctrl+")) {
      modifiers = kCtrl;
      text.erase(0, 5);
    }
    std::optional<Key> key;
    for (const auto& [name, named] : names) {
      if (text == name) key = named;
    }
    ASSERT_TRUE(key.has_value()) << text;
    const std::optional<KeyBinding> binding = FindKeyBinding(*key, modifiers);
    ASSERT_TRUE(binding.has_value()) << item.shortcut;
    EXPECT_EQ(binding->command, item.command) << item.shortcut;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Ctrl+Z", "Ctrl+Y", "Ctrl+X", "Ctrl+C", "Ctrl+V",
                                             "Del", "Ctrl+A", "Ctrl+S", "ScrollLock"}));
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

// --- Keep Place ----------------------------------------------------------------------------

ViewLines RunOf(const std::vector<std::string>& lines, std::string command = {}) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  ViewLines shown = PrepareRun(std::move(list), nullptr);
  shown.command = std::move(command);
  return shown;
}

// `count` lines of `width` characters each.
std::vector<std::string> Lines(std::size_t count, std::size_t width) {
  return std::vector<std::string>(count, std::string(width, 'x'));
}

// A run's output replacing the text, as the window refreshes the memo: Clear and Append within
// one update bracket.
void Refresh(ViewController& controller, ViewLines lines) {
  controller.BeginUpdate();
  controller.Clear();
  controller.Append(std::move(lines));
  controller.EndUpdate();
}

struct PlaceCase {
  const char* name;
  std::vector<std::string> before;
  std::size_t top;
  std::size_t left;
  TextPos anchor;
  TextPos caret;
  std::vector<std::string> after;
  std::size_t keptTop;
  std::size_t keptLeft;
  TextPos keptAnchor;
  TextPos keptCaret;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class KeptPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(KeptPlace, IsClampedToTheNewText) {
  const PlaceCase& c = GetParam();
  View view(5, 20);
  view.controller.SetKeepPlace(true);
  view.Show(c.before);
  view.controller.Select(c.anchor, c.caret);
  view.controller.ScrollTo(true, static_cast<long long>(c.top));
  view.controller.ScrollTo(false, static_cast<long long>(c.left));
  ASSERT_EQ(view.controller.Top(), c.top);
  ASSERT_EQ(view.controller.Left(), c.left);
  Refresh(view.controller, RunOf(c.after));
  EXPECT_EQ(view.controller.Model().LineCount(), std::max<std::size_t>(c.after.size(), 1));
  EXPECT_EQ(view.controller.Top(), c.keptTop);
  EXPECT_EQ(view.controller.Left(), c.keptLeft);
  EXPECT_EQ(view.Anchor(), c.keptAnchor);
  EXPECT_EQ(view.Caret(), c.keptCaret);
}

// Five rows of twenty columns.
INSTANTIATE_TEST_SUITE_P(Table, KeptPlace,
                         ::testing::Values(PlaceCase{"LongerText",
                                                     Lines(30, 10),
                                                     10,
                                                     0,
                                                     {12, 3},
                                                     {14, 5},  //
                                                     Lines(100, 10),
                                                     10,
                                                     0,
                                                     {12, 3},
                                                     {14, 5}},
                                           PlaceCase{"ShorterTextTheLastPage",
                                                     Lines(30, 10),
                                                     20,
                                                     0,
                                                     {22, 4},
                                                     {22, 4},  //
                                                     Lines(8, 10),
                                                     3,
                                                     0,
                                                     {7, 4},
                                                     {7, 4}},
                                           PlaceCase{"CaretPastItsNewLinesEnd",
                                                     Lines(10, 30),
                                                     0,
                                                     0,
                                                     {2, 25},
                                                     {2, 25},  //
                                                     Lines(10, 4),
                                                     0,
                                                     0,
                                                     {2, 4},
                                                     {2, 4}},
                                           PlaceCase{"SelectionAcrossTheNewEnd",
                                                     Lines(30, 10),
                                                     2,
                                                     0,
                                                     {3, 1},
                                                     {25, 9},  //
                                                     Lines(10, 8),
                                                     2,
                                                     0,
                                                     {3, 1},
                                                     {9, 8}},
                                           PlaceCase{"LineAndOffsetEachClamped",
                                                     Lines(30, 10),
                                                     2,
                                                     0,
                                                     {3, 1},
                                                     {25, 6},  //
                                                     Lines(10, 8),
                                                     2,
                                                     0,
                                                     {3, 1},
                                                     {9, 6}},
                                           PlaceCase{"FirstColumnBeyondTheNewWidth",
                                                     Lines(10, 60),
                                                     0,
                                                     40,
                                                     {0, 45},
                                                     {0, 45},  //
                                                     Lines(10, 30),
                                                     0,
                                                     11,
                                                     {0, 30},
                                                     {0, 30}},
                                           PlaceCase{"FirstLineBeyondTheNewLines",
                                                     Lines(50, 10),
                                                     40,
                                                     0,
                                                     {0, 0},
                                                     {0, 0},  //
                                                     Lines(3, 10),
                                                     0,
                                                     0,
                                                     {0, 0},
                                                     {0, 0}},
                                           PlaceCase{"NothingPrinted",
                                                     Lines(30, 40),
                                                     10,
                                                     5,
                                                     {12, 3},
                                                     {14, 9},  //
                                                     {},
                                                     0,
                                                     0,
                                                     {0, 0},
                                                     {0, 0}},
                                           PlaceCase{"NeverBetweenTheHalvesOfAPair",
                                                     {"abcdef"},
                                                     0,
                                                     0,
                                                     {0, 1},
                                                     {0, 3},  //
                                                     {"ab\xF0\x9F\x98\x80x"},
                                                     0,
                                                     0,
                                                     {0, 1},
                                                     {0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ViewControllerKeepPlace, OnlyARefreshKeepsThePlaceAndAppendsGoOnShowingTheEnd) {
  View view(5, 20);
  view.ShowNumbered(30);
  auto scrollAway = [&] {
    view.controller.Select({3, 2}, {3, 2});
    view.controller.ScrollTo(true, 1);
  };
  auto kept = [&] { return view.controller.Top() == 1 && view.Caret() == TextPos{3, 2}; };

  scrollAway();
  Refresh(view.controller, RunOf(Lines(30, 10)));
  EXPECT_TRUE(view.controller.EndInSight()) << "off at first: the end, as always";

  view.controller.SetKeepPlace(true);
  scrollAway();
  Refresh(view.controller, RunOf(Lines(30, 10)));
  EXPECT_TRUE(kept());

  // The time sequence's steps append, each in a bracket of its own: to the end.
  view.controller.BeginUpdate();
  view.controller.Append(RunOf({"appended"}));
  view.controller.EndUpdate();
  EXPECT_TRUE(view.controller.EndInSight());
  EXPECT_EQ(view.controller.Model().LineCount(), 31u);

  // A refresh of a command that could not start clears alone: nothing is kept for later.
  scrollAway();
  view.controller.BeginUpdate();
  view.controller.Clear();
  view.controller.EndUpdate();
  view.controller.BeginUpdate();
  view.controller.Append(RunOf(Lines(30, 10)));
  view.controller.EndUpdate();
  EXPECT_TRUE(view.controller.EndInSight());

  // Clear and Append outside a bracket are no refresh.
  scrollAway();
  view.controller.Clear();
  view.controller.Append(RunOf(Lines(30, 10)));
  EXPECT_TRUE(view.controller.EndInSight());

  // Off again.
  view.controller.SetKeepPlace(false);
  scrollAway();
  Refresh(view.controller, RunOf(Lines(30, 10)));
  EXPECT_TRUE(view.controller.EndInSight());
}

TEST(ViewControllerKeepPlace, ADragUnderWayGoesOnFromTheKeptAnchor) {
  View view(5, 20);
  view.controller.SetKeepPlace(true);
  view.Show(Lines(30, 10));
  ASSERT_EQ(view.controller.Top(), 25u);
  view.controller.MouseDown(View::Cell(1, 2), 0, 1);
  view.controller.MouseMove(View::Cell(3, 4));
  const int made = view.host.selectionsMade;
  Refresh(view.controller, RunOf(Lines(30, 10)));
  EXPECT_EQ(view.Anchor(), (TextPos{26, 2}));
  EXPECT_EQ(view.Caret(), (TextPos{28, 4}));
  EXPECT_EQ(view.host.selectionsMade, made) << "still being made";
  view.controller.MouseMove(View::Cell(4, 6));
  view.controller.MouseUp();
  EXPECT_EQ(view.Anchor(), (TextPos{26, 2}));
  EXPECT_EQ(view.Caret(), (TextPos{29, 6}));
  EXPECT_EQ(view.host.selectionsMade, made + 1);

  // By lines, over a shorter text: from what is left of the line it began on.
  view.controller.MouseDown(View::Cell(3, 0), 0, 3);  // line 28
  Refresh(view.controller, RunOf(Lines(27, 10)));
  ASSERT_EQ(view.controller.Top(), 22u);
  view.controller.MouseMove(View::Cell(0, 0));  // line 22
  view.controller.MouseUp();
  EXPECT_EQ(view.Anchor(), (TextPos{26, 10}));
  EXPECT_EQ(view.Caret(), (TextPos{22, 0}));
}

TEST(ViewControllerKeepPlace, ScrollLockAndTheMenuSwitchItAndItsBadgeShowsInTheCorner) {
  View view(5, 20);
  view.ShowNumbered(3);
  EXPECT_FALSE(view.controller.KeepPlace());
  EXPECT_TRUE(view.controller.Badges().empty());
  const int refreshes = view.host.refreshes;
  EXPECT_TRUE(view.controller.KeyDown(Key::ScrollLock, 0));
  EXPECT_TRUE(view.controller.KeepPlace());
  EXPECT_GT(view.host.refreshes, refreshes) << "the badge is to be painted";
  std::vector<ViewBadge> badges = view.controller.Badges();
  ASSERT_EQ(badges.size(), 1u);
  EXPECT_STREQ(badges[0].text, "KEEP PLACE");
  EXPECT_EQ(badges[0].at.x + badges[0].width, 20 * kCellW) << "at the right edge";
  EXPECT_EQ(badges[0].at.y, 0);
  EXPECT_EQ(badges[0].width, 11 * kCellW) << "its ten cells and half a cell each side";
  EXPECT_EQ(badges[0].height, kCellH);
  EXPECT_EQ(badges[0].textAt.x, badges[0].at.x + kCellW / 2);
  EXPECT_EQ(badges[0].textAt.y, 0);
  // It stays in the corner as the view is resized.
  view.controller.SetViewport(33 * kCellW, 5 * kCellH);
  EXPECT_EQ(view.controller.Badges().at(0).at.x, 22 * kCellW);
  EXPECT_FALSE(view.controller.KeyDown(Key::ScrollLock, kCtrl)) << "Ctrl+Scroll Lock: Break";
  // Held down, the key repeats: the switch takes its first press only.
  EXPECT_TRUE(view.controller.KeyDown(Key::ScrollLock, 0, true));
  EXPECT_TRUE(view.controller.KeepPlace());

  // The menu shows it checked, and switches it off.
  view.host.choose = Command::ToggleKeepPlace;
  view.controller.ContextMenu(std::nullopt);
  ASSERT_EQ(view.host.menus.size(), 1u);
  EXPECT_EQ(view.host.menus[0].back().checked, std::optional<bool>(true));
  EXPECT_FALSE(view.controller.KeepPlace());
  EXPECT_TRUE(view.controller.Badges().empty());
  view.controller.ContextMenu(std::nullopt);
  EXPECT_EQ(view.host.menus[1].back().checked, std::optional<bool>(false));
  EXPECT_TRUE(view.controller.KeepPlace());
  EXPECT_EQ(view.Text(), "line 0\nline 1\nline 2");
}

// --- Saving --------------------------------------------------------------------------------

using Files = std::map<std::string, std::string>;

TEST(ViewControllerSave, AsksTheHostForAPathProposingTheRunsNameAndWritesWhatIsShown) {
  test::TempFolder folder;
  ViewOptions options;
  options.lineEnd = "\r\n";
  View view(5, 20, options);
  Refresh(view.controller, RunOf({"first", "second"}, "netstat -e"));
  view.controller.Type(u"!");
  view.host.savePath = folder / "out.txt";
  EXPECT_TRUE(view.controller.KeyDown(Key::S, kCtrl));
  ASSERT_EQ(view.host.asked.size(), 1u);
  EXPECT_EQ(view.host.asked[0].name, "netstat -e 2026-12-24 21-13-05.txt");
  EXPECT_TRUE(view.host.asked[0].folder.empty()) << "the host's own first folder";
  EXPECT_TRUE(view.controller.Saving());
  view.host.RunPosted(1);
  EXPECT_FALSE(view.controller.Saving());
  EXPECT_EQ(test::Contents(folder.Path()), (Files{{"out.txt", "first\r\nsecond!"}}))
      << "the user's edit too, with the backend's line ends";

  // Typed text only: no command to name it by. From the menu, in the folder used last.
  view.controller.SetText(u"typed\nby hand");
  view.host.savePath = folder / "typed.txt";
  view.host.choose = Command::SaveAs;
  view.controller.ContextMenu(std::nullopt);
  ASSERT_EQ(view.host.asked.size(), 2u);
  EXPECT_EQ(view.host.asked[1].name, "karvelconsole 2026-12-24 21-13-05.txt");
  EXPECT_EQ(view.host.asked[1].folder, folder.Path());
  view.host.RunPosted(1);
  EXPECT_EQ(test::ReadBytes(folder / "typed.txt"), "typed\r\nby hand");

  // Cancelled in the dialog: nothing is written.
  view.host.savePath.reset();
  view.controller.KeyDown(Key::S, kCtrl);
  EXPECT_EQ(view.host.asked.size(), 3u);
  EXPECT_FALSE(view.controller.Saving());
  EXPECT_EQ(test::Contents(folder.Path()).size(), 2u);
}

TEST(ViewControllerSave, ARunWhileTheDialogIsOpenChangesNeitherTheNameNorTheText) {
  test::TempFolder folder;
  View view;
  Refresh(view.controller, RunOf({"old"}, "first command"));
  view.host.savePath = folder / "out.txt";
  view.host.whileAsking = [&] { Refresh(view.controller, RunOf({"new"}, "second command")); };
  view.controller.KeyDown(Key::S, kCtrl);
  ASSERT_EQ(view.host.asked.size(), 1u);
  EXPECT_EQ(view.host.asked[0].name, "first command 2026-12-24 21-13-05.txt");
  view.host.RunPosted(1);
  EXPECT_EQ(test::ReadBytes(folder / "out.txt"), "old");
  EXPECT_EQ(view.Text(), "new");
  EXPECT_EQ(view.controller.RunCommand(), "second command");
}

TEST(ViewControllerSave, AFailureIsThrownOnTheWindowsThreadWithTheSystemsReason) {
  test::TempFolder folder;
  test::WriteBytes(folder / "out.txt", "old");
  View view;
  Refresh(view.controller, RunOf({"text"}, "cmd"));
  view.host.savePath = folder / "missing" / "out.txt";
  EXPECT_NO_THROW(view.controller.KeyDown(Key::S, kCtrl)) << "it fails later, on the worker";
  std::string message;
  try {
    view.host.RunPosted(1);
  } catch (const FileError& error) {
    message = error.what();
    EXPECT_NE(error.code().value(), 0);
  }
  ASSERT_FALSE(message.empty()) << "no failure reached the window's thread";
  EXPECT_NE(message.find("missing"), std::string::npos) << message;
  const std::size_t reason = message.find("): ");
  ASSERT_NE(reason, std::string::npos) << message;
  EXPECT_GT(message.size(), reason + 4) << "no reason: " << message;
  EXPECT_FALSE(view.controller.Saving());
  EXPECT_EQ(test::Contents(folder.Path()), (Files{{"out.txt", "old"}}));

  // The view goes on saving.
  view.host.savePath = folder / "out.txt";
  view.controller.KeyDown(Key::S, kCtrl);
  view.host.RunPosted(1);
  EXPECT_EQ(test::Contents(folder.Path()), (Files{{"out.txt", "text"}}));
}

// Reads bytes as Latin-1; once armed, a worker reading the line "HOLD" waits there until
// released, or for `hold` at most.
class HeldDecoder final : public CodePageDecoder {
 public:
  explicit HeldDecoder(std::chrono::milliseconds hold = std::chrono::seconds(60)) : hold_(hold) {}
  void Decode(std::string_view bytes, std::u16string& out) const override {
    if (bytes == "HOLD" && armed_) {
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, hold_, [&] { return released_; });
    }
    out.clear();
    for (unsigned char byte : bytes) out += static_cast<char16_t>(byte);
  }
  void Arm() { armed_ = true; }
  bool Reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return reached_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::chrono::milliseconds hold_;
  std::atomic<bool> armed_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool reached_ = false;
  bool released_ = false;
};

// A code-page run (decoded when saved) whose first line holds the save, out of sight.
ViewLines HeldRun(const CodePageDecoder& decoder) {
  TStringList list;
  list.Add("HOLD");
  list.Add("caf\xE9");
  for (int i = 0; i < 100; ++i) list.Add("line");
  return PrepareViewLines(std::move(list), LineEncoding::CodePage, decoder);
}

TEST(ViewControllerSave, ASecondSaveWaitsForTheFirstWhileTheWindowGoesOn) {
  test::TempFolder folder;
  HeldDecoder decoder;
  Host host;
  ViewController controller(host, decoder, {});
  struct ReleaseAtEnd {
    HeldDecoder& decoder;
    ~ReleaseAtEnd() { decoder.Release(); }  // before the controller waits for its worker
  } releaseAtEnd{decoder};
  controller.SetCell(kCellW, kCellH);
  controller.SetViewport(20 * kCellW, 5 * kCellH);
  controller.Append(HeldRun(decoder));
  decoder.Arm();
  host.savePath = folder / "first.txt";
  controller.KeyDown(Key::S, kCtrl);
  ASSERT_TRUE(decoder.Reached());

  // The window's thread goes on while the first is written: typing, and another save.
  controller.Type(u"!");
  host.savePath = folder / "second.txt";
  controller.KeyDown(Key::S, kCtrl);
  EXPECT_EQ(host.asked.size(), 2u);
  const Files during = test::Contents(folder.Path());
  ASSERT_EQ(during.size(), 1u) << "the first's temporary, and nothing of the second yet";
  EXPECT_EQ(during.begin()->first.front(), '.');

  decoder.Release();
  host.RunPosted(1);  // the first's outcome, which starts the second
  EXPECT_TRUE(controller.Saving());
  host.RunPosted(1);
  EXPECT_FALSE(controller.Saving());
  std::string text = "HOLD\ncaf\xC3\xA9";
  for (int i = 0; i < 100; ++i) text += "\nline";
  EXPECT_EQ(test::Contents(folder.Path()),
            (Files{{"first.txt", text}, {"second.txt", text + "!"}}));
}

TEST(ViewControllerSave, AViewClosedDuringASaveCancelsItLeavingTheOldFile) {
  test::TempFolder folder;
  test::WriteBytes(folder / "out.txt", "old");
  // Held a second, not until released: the controller's end waits for the worker.
  HeldDecoder decoder(std::chrono::seconds(1));
  Host host;
  auto controller = std::make_unique<ViewController>(host, decoder, ViewOptions{});
  controller->Append(HeldRun(decoder));
  decoder.Arm();
  host.savePath = folder / "out.txt";
  controller->KeyDown(Key::S, kCtrl);
  ASSERT_TRUE(decoder.Reached());
  const int posts = host.posts;
  controller.reset();
  EXPECT_EQ(host.posts, posts) << "a cancelled save reports nothing";
  EXPECT_EQ(test::Contents(folder.Path()), (Files{{"out.txt", "old"}}));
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
