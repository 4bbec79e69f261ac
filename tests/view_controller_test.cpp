// The console view's rules, without a window: keys, typing, the mouse, the wheel, scrolling,
// the context menu and the clipboard policy, as both backends get them from the controller.
// The same tables run on every build; the backends' own suites drive the real windows.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "base/text_decode.h"
#include "console/access/accessible_text.h"
#include "console/access/text_offsets.h"
#include "console/run/run_changes.h"
#include "console/run/run_lines.h"
#include "console/view/find_controller.h"
#include "console/view/view_controller.h"
#include "console/view/view_save.h"
#include "tests/code_pages.h"
#include "tests/save_support.h"
#include "tests/view_host_fake.h"

namespace kc {
namespace {

const test::Latin1Decoder kDecoder;

using Host = test::RecordingHost;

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
  // A refresh as the window makes one: the run compared with what the view keeps for its
  // command line (as the worker does), then Clear and Append.
  void Refresh(const std::string& command, const std::vector<std::string>& lines) {
    const std::shared_ptr<const TStringList> before = controller.ChangeBase(command);
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    ViewLines run = PrepareRun(std::move(list), nullptr);
    if (before != nullptr) MarkChanges(run, *before);
    run.command = command;
    controller.Clear();
    controller.Append(std::move(run));
  }
  // The spans of row `row` in sight, as "first-last" with C for Changed, S for Selected.
  std::string Spans(std::size_t row) const {
    PaintRow paint;
    controller.GetPaintRow(row, paint);
    std::string text;
    for (const StyleSpan& span : paint.spans) {
      if (!text.empty()) text += ' ';
      text += span.style == CellStyle::Changed    ? 'C'
              : span.style == CellStyle::Selected ? 'S'
                                                  : '?';
      text += std::to_string(span.first) + "-" + std::to_string(span.last);
    }
    return text;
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
  // Tab and Esc move on through the form; Alt is the window's but for the view's steps between
  // runs; letters without Ctrl are typed.
  for (Step step : {K(Key::Tab), K(Key::Escape), K(Key::A, kAlt), K(Key::A), K(Key::Other),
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

// The relative luminance's contrast of two colours, as the web's guidelines measure it.
double Contrast(Rgb a, Rgb b) {
  auto luminance = [](Rgb c) {
    auto channel = [](std::uint8_t v) {
      const double x = v / 255.0;
      return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(CellStyleColors, ChangedCellsReadWellAndLookLikeNoOtherStyle) {
  const Rgb silver{0xC0, 0xC0, 0xC0};
  const Rgb black{0, 0, 0};
  const StyleColors changed = ColorsOf(CellStyle::Changed, silver, black);
  EXPECT_GE(Contrast(changed.text, changed.back), 7.0) << "the text on its highlight";
  EXPECT_GE(Contrast(changed.back, black), 3.0) << "the highlight on the paper beside it";
  for (CellStyle other : {CellStyle::Normal, CellStyle::Selected, CellStyle::SelectedInactive}) {
    EXPECT_NE(ColorsOf(other, silver, black).back, changed.back) << static_cast<int>(other);
  }
  // Amber, as a find's matches are drawn, is a hue of its own too.
  EXPECT_GT(changed.back.b, changed.back.r);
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

// A line that starts with a zero-width code point: its start is where keys and the mouse
// reach its first cell, as Home does.
TEST(ViewControllerMouse, ALineThatStartsWithAMarkIsReachedAtItsStart) {
  struct Case {
    const char* name;
    std::function<void(View&)> act;
    TextPos caret;
  };
  const Case cases[] = {
      {"ClickOnTheFirstCell",
       [](View& v) {
         v.controller.MouseDown(View::Cell(1, 0), 0, 1);
         v.controller.MouseUp();
       },
       {1, 0}},
      {"ClickOnTheFirstCellsRightHalf",
       [](View& v) {
         v.controller.MouseDown({kCellW - 2, kCellH + 1}, 0, 1);
         v.controller.MouseUp();
       },
       {1, 2}},
      {"Down", [](View& v) { v.controller.KeyDown(Key::Down, 0); }, {1, 0}},
      {"Home",
       [](View& v) {
         v.controller.KeyDown(Key::Down, 0);
         v.controller.KeyDown(Key::End, 0);
         v.controller.KeyDown(Key::Home, 0);
       },
       {1, 0}},
  };
  for (const Case& c : cases) {
    View view(5, 20);
    view.Show({"x",
               "\xCC\x81"
               "a"});
    view.controller.ScrollTo(true, 0);
    view.controller.KeyDown(Key::Home, kCtrl);
    c.act(view);
    EXPECT_EQ(view.Caret(), c.caret) << c.name;
  }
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
  std::vector<bool> enabled;  // Undo, Redo, Cut, Copy, Paste, Delete, Select All, Save As (then
                              // Keep Place and Highlight Changes, always enabled)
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
  ASSERT_EQ(items.size(), 17u);
  std::vector<Command> commands;
  std::vector<bool> enabled;
  std::vector<std::optional<bool>> checked;
  for (const MenuItem& item : items) {
    commands.push_back(item.command);
    enabled.push_back(item.enabled);
    checked.push_back(item.checked);
  }
  EXPECT_EQ(commands,
            (std::vector<Command>{
                Command::Undo, Command::Redo, Command::Cut, Command::Copy, Command::Paste,
                Command::Delete, Command::SelectAll, Command::Find, Command::SaveAs,
                Command::ToggleKeepPlace, Command::ToggleChanges, Command::ToggleTerminalColours,
                Command::ToggleAskForColours, Command::ToggleRunStatus, Command::ToggleErrorOutput,
                Command::ToggleStopWhenChanged, Command::ToggleStopOnFailure}));
  // Find and the modes are always there.
  std::vector<bool> expected = c.enabled;
  expected.insert(expected.begin() + 7, true);
  expected.insert(expected.end(), 8, true);
  EXPECT_EQ(enabled, expected);
  // Only the modes are check items, each checked while it is on.
  std::vector<std::optional<bool>> checks(9, std::nullopt);
  checks.push_back(c.keepPlace);
  checks.insert(checks.end(), 7, false);
  EXPECT_EQ(checked, checks);
  for (std::size_t i : {2u, 6u, 7u, 9u}) EXPECT_TRUE(items[i].separatorBefore) << i;
  EXPECT_FALSE(items[8].separatorBefore) << "Find and Save As together";
  for (std::size_t i : {10u, 11u, 12u})
    EXPECT_FALSE(items[i].separatorBefore) << "the modes together";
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

// The view's owner as the window is one: a run under way or not, and the stops asked of it.
struct Owner final : RunOwner {
  bool RunUnderWay() const override { return running; }
  void StopRun() override {
    ++stops;
    running = false;
  }
  bool running = false;
  int stops = 0;
};

TEST(ViewControllerMenu, EachItemShowsTheKeyOfTheTableThatDoesTheSame) {
  View view;
  view.Show({"abc"});
  // With a run under way, so that Stop Run is there too.
  Owner owner;
  owner.running = true;
  view.controller.SetRunOwner(&owner);
  const std::pair<const char*, Key> names[] = {
      {"Z", Key::Z},        {"Y", Key::Y}, {"X", Key::X},
      {"C", Key::C},        {"V", Key::V}, {"A", Key::A},
      {"Del", Key::Delete}, {"S", Key::S}, {"Scroll Lock", Key::ScrollLock},
      {"D", Key::D},        {"E", Key::E}, {"F", Key::F},
      {"Break", Key::Break}};
  std::vector<std::string> shown;
  for (const MenuItem& item : view.controller.MenuItems()) {
    SCOPED_TRACE(item.label);
    ASSERT_NE(item.shortcut, nullptr);
    std::string text = item.shortcut;
    shown.push_back(text);
    if (text.empty()) continue;  // an item with no key of its own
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
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Ctrl+Z", "Ctrl+Y", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Del",
                                      "Ctrl+A", "Ctrl+F", "Ctrl+S", "Scroll Lock", "Ctrl+D", "", "",
                                      "", "Ctrl+E", "", "", "Ctrl+Break"}));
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

// --- Highlight Changes ---------------------------------------------------------------------

TEST(ViewControllerChanges, OffAtTheStartAndToggledByCtrlDAndTheMenuItsCheckShowingIt) {
  View view;
  auto changesItem = [](const std::vector<MenuItem>& items) {
    return *std::find_if(items.begin(), items.end(), [](const MenuItem& item) {
      return item.command == Command::ToggleChanges;
    });
  };
  auto item = [&] { return changesItem(view.controller.MenuItems()); };
  EXPECT_FALSE(view.controller.ShowsChanges());
  EXPECT_EQ(item().command, Command::ToggleChanges);
  EXPECT_EQ(item().checked, std::optional<bool>(false));
  EXPECT_TRUE(item().enabled);
  // Off, a refresh compares nothing: the view looks as it always has.
  view.Refresh("cmd", {"count 1", "same"});
  view.Refresh("cmd", {"count 2", "same"});
  EXPECT_EQ(view.Spans(0), "");
  EXPECT_FALSE(view.controller.Model().HasChanges());

  const int refreshes = view.host.refreshes;
  EXPECT_TRUE(view.controller.KeyDown(Key::D, kCtrl));
  EXPECT_TRUE(view.controller.ShowsChanges());
  EXPECT_EQ(item().checked, std::optional<bool>(true));
  EXPECT_GT(view.host.refreshes, refreshes) << "painted again";
  EXPECT_EQ(view.Text(), "count 2\nsame") << "nothing typed";
  view.Refresh("cmd", {"count 3", "same"});
  EXPECT_EQ(view.Spans(0), "") << "the first run after switching it on marks nothing";
  view.Refresh("cmd", {"count 4", "same"});
  EXPECT_EQ(view.Spans(0), "C6-7");

  // Off from the menu: the marks go with it, and on again the next run marks nothing.
  view.host.choose = Command::ToggleChanges;
  view.controller.ContextMenu(std::nullopt);
  EXPECT_FALSE(view.controller.ShowsChanges());
  EXPECT_EQ(changesItem(view.host.menus.back()).checked, std::optional<bool>(true))
      << "it was on when the menu opened";
  EXPECT_EQ(view.Spans(0), "");
  view.controller.Run(Command::ToggleChanges);
  EXPECT_TRUE(view.controller.ShowsChanges());
  view.Refresh("cmd", {"count 5", "same"});
  EXPECT_EQ(view.Spans(0), "");
  view.host.choose.reset();
  view.controller.ContextMenu(std::nullopt);
  EXPECT_EQ(changesItem(view.host.menus.back()).checked, std::optional<bool>(true));
  EXPECT_EQ(changesItem(view.host.menus.back()).shortcut, std::string("Ctrl+D"));
}

TEST(ViewControllerChanges, NewLinesAreMarkedWholeAndChangedLinesInTheCellsThatChanged) {
  View view(6, 8);
  view.controller.ShowChanges(true);
  view.Refresh("cmd", {"count: 0007", "same", "tab\there 1", "\xE4\xB8\xAD 1"});
  view.Refresh("cmd", {"count: 0008", "same", "tab\there 2", "\xE4\xB8\xAD 2", "new"});
  view.controller.ScrollTo(true, 0);
  ASSERT_EQ(view.controller.Left(), 0u);
  // Rows are cut to the cells in sight: 8 whole columns, and one partly.
  EXPECT_EQ(view.Spans(0), "C7-9") << "the number whole, to the cells in sight";
  EXPECT_EQ(view.Spans(1), "");
  EXPECT_EQ(view.Spans(2), "");  // column 13, past the tab stop
  EXPECT_EQ(view.Spans(3), "C3-4") << "after the wide character's two cells";
  EXPECT_EQ(view.Spans(4), "C0-9") << "the whole row";
  view.controller.ScrollTo(false, 7);
  ASSERT_EQ(view.controller.Left(), 7u);
  EXPECT_EQ(view.Spans(0), "C7-11");
  EXPECT_EQ(view.Spans(2), "C13-14");
  EXPECT_EQ(view.Spans(3), "");
  EXPECT_EQ(view.Spans(4), "C7-16");

  // The selection is drawn over the marks, which go on beside it.
  view.controller.Select({0, 8}, {0, 10});
  view.controller.ScrollTo(false, 7);
  view.controller.ScrollTo(true, 0);
  EXPECT_EQ(view.Spans(0), "C7-8 S8-10 C10-11");
  view.controller.Select({0, 9}, {0, 11});
  view.controller.ScrollTo(false, 7);
  view.controller.ScrollTo(true, 0);
  EXPECT_EQ(view.Spans(0), "C7-9 S9-11");
  view.controller.Select({4, 1}, {4, 2});
  view.controller.ScrollTo(false, 0);
  EXPECT_EQ(view.Spans(4 - view.controller.Top()), "C0-1 S1-2 C2-9");

  // An edited line is the user's: its marks are gone, the others' stay.
  view.controller.Select({3, 0}, {3, 0});
  view.controller.Type(u"x");
  view.controller.ScrollTo(true, 0);
  view.controller.ScrollTo(false, 0);
  EXPECT_EQ(view.Spans(3), "");
  EXPECT_EQ(view.Spans(4), "C0-9");
  EXPECT_TRUE(view.Text().starts_with("count: 0008\n")) << "the marks are no part of the text";
}

TEST(ViewControllerChanges, AltDownAndAltUpGoToTheChangesWithRowsAboveThem) {
  View view(10, 20);
  auto numbered = [](std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
      std::string digits = std::to_string(i);
      lines.push_back("line " + std::string(4 - digits.size(), '0') + digits);
    }
    return lines;
  };
  std::vector<std::string> lines = numbered(100);
  view.controller.ShowChanges(true);
  view.Refresh("cmd", lines);
  // No marks yet: the keys are the view's, and do nothing.
  const TextPos end = view.Caret();
  EXPECT_TRUE(view.controller.KeyDown(Key::Up, kAlt));
  EXPECT_TRUE(view.controller.KeyDown(Key::Down, kAlt));
  EXPECT_EQ(view.Caret(), end);
  EXPECT_EQ(view.controller.Top(), 90u);

  lines[1] = "line 0001 changed";  // grown at its end
  lines[20] = "line 9020";
  lines[60] = "line 0060!";
  lines.insert(lines.begin() + 81, "inserted");
  view.Refresh("cmd", lines);
  struct Step {
    Key key;
    TextPos caret;  // on the change's first changed character; a new line's start
    std::size_t top;
  };
  const Step steps[] = {
      {Key::Up, {81, 0}, 78},   {Key::Up, {60, 9}, 57},   {Key::Up, {20, 5}, 17},
      {Key::Up, {1, 9}, 0},     {Key::Up, {1, 9}, 0},  // none before the first: nothing moves
      {Key::Down, {20, 5}, 17}, {Key::Down, {60, 9}, 57}, {Key::Down, {81, 0}, 78},
      {Key::Down, {81, 0}, 78},
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(view.controller.KeyDown(step.key, kAlt));
    EXPECT_EQ(view.Caret(), step.caret) << "line " << step.caret.line;
    EXPECT_EQ(view.Anchor(), view.Caret());
    EXPECT_EQ(view.controller.Top(), step.top) << "line " << step.caret.line;
    EXPECT_EQ(view.controller.Left(), 0u) << "line " << step.caret.line;
  }
  // A change in sight with its rows of context: the view stays.
  view.controller.ScrollTo(true, 15);
  view.controller.Select({16, 0}, {16, 0});
  view.controller.KeyDown(Key::Down, kAlt);
  EXPECT_EQ(view.Caret().line, 20u);
  EXPECT_EQ(view.controller.Top(), 15u);
  // A view too small for three rows of context keeps what it has room for.
  view.controller.SetViewport(20 * kCellW, 3 * kCellH);
  view.controller.KeyDown(Key::Down, kAlt);
  EXPECT_EQ(view.Caret().line, 60u);
  EXPECT_EQ(view.controller.Top(), 59u);

  // Off, the keys do nothing.
  view.controller.ShowChanges(false);
  view.controller.KeyDown(Key::Up, kAlt);
  EXPECT_EQ(view.Caret().line, 60u);
}

// The caret's place is a text offset, not a cell: tabs and wide characters before the change
// take more cells than units. A change out of sight across is shown with the line's start where
// it fits beside it, else with a few cells before it.
TEST(ViewControllerChanges, AltDownPutsTheCaretOnTheFirstChangedCharacterAndShowsIt) {
  View view(10, 20);
  view.controller.ShowChanges(true);
  const std::string wide = "\xE4\xB8\xAD";  // two cells, one unit
  const std::string far(60, '.');
  const std::string tail(40, '-');
  const std::vector<std::string> before = {"same",         "\t" + wide + " 42 left",
                                           "same too",     far + " 7 far" + tail,
                                           "another same", "x 1 y 2"};
  view.Refresh("cmd", before);
  view.Refresh("cmd", {"same", "\t" + wide + " 43 left", "same too", far + " 8 far" + tail,
                       "another same", "x 1 y 3"});
  view.controller.Select({0, 0}, {0, 0});
  struct Step {
    Key key;
    TextPos caret;
    std::size_t left;
  };
  const Step steps[] = {
      {Key::Down, {1, 3}, 0},    // column 11: in sight
      {Key::Down, {3, 61}, 58},  // column 61: three cells before it in sight
      {Key::Down, {5, 6}, 0},    // back across: the line's start in sight with it
      {Key::Up, {3, 61}, 58},   {Key::Up, {1, 3}, 0},
  };
  for (const Step& step : steps) {
    view.controller.KeyDown(step.key, kAlt);
    EXPECT_EQ(view.Caret(), step.caret) << "line " << step.caret.line;
    EXPECT_EQ(view.controller.Left(), step.left) << "line " << step.caret.line;
  }
}

TEST(ViewControllerChanges, TheBaseIsTheLastRefreshOfTheSameCommandLineAndOnlyWhileOn) {
  View view;
  auto baseOf = [&](const std::string& command) {
    std::vector<std::string> lines;
    const std::shared_ptr<const TStringList> base = view.controller.ChangeBase(command);
    if (base == nullptr) return std::string("none");
    std::string text;
    for (std::string_view line : *base) text += std::string(line) + ";";
    return text;
  };
  view.Refresh("a", {"x"});
  EXPECT_EQ(baseOf("a"), "none") << "off: nothing kept";
  view.controller.ShowChanges(true);
  EXPECT_EQ(baseOf("a"), "none") << "kept from the first refresh after switching on";
  view.Refresh("a", {"x"});
  EXPECT_EQ(baseOf("a"), "x;");
  EXPECT_EQ(baseOf("b"), "none");
  EXPECT_EQ(baseOf(""), "none");
  // Another command line: nothing compared, and it is what is kept now.
  view.Refresh("b", {"y", "same"});
  EXPECT_EQ(view.Spans(0), "");
  EXPECT_EQ(baseOf("a"), "none");
  EXPECT_EQ(baseOf("b"), "y;same;");
  view.Refresh("b", {"z", "same"});
  EXPECT_EQ(view.Spans(0), "C0-21");

  // The time-synchronisation sequence appends: its lines are marked nothing, the refresh's
  // marks stay, and the refresh is still what the next one is compared with.
  TStringList step;
  step.Add("a step's output");
  view.controller.Append(PrepareRun(std::move(step), nullptr));
  EXPECT_EQ(view.controller.Model().LineCount(), 3u);
  view.controller.ScrollTo(true, 0);
  EXPECT_EQ(view.Spans(0), "C0-21");
  EXPECT_EQ(view.Spans(2), "");
  EXPECT_EQ(baseOf("b"), "z;same;");
  // Edits change nothing of what is compared: the run as collected.
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Type(u"typed ");
  EXPECT_EQ(baseOf("b"), "z;same;");

  // A run that printed nothing is the run before too: all of the next is new.
  view.Refresh("b", {});
  EXPECT_EQ(baseOf("b"), "");
  view.Refresh("b", {"w"});
  EXPECT_EQ(view.Spans(0), "C0-21");
  // A refresh that could not start the command leaves the view empty, and nothing to compare.
  view.controller.Clear();
  EXPECT_EQ(baseOf("b"), "none");

  // Off, the kept lines are let go: once the view shows other lines, nothing holds them.
  view.Refresh("b", {"v"});
  std::weak_ptr<const TStringList> kept = view.controller.ChangeBase("b");
  ASSERT_FALSE(kept.expired());
  view.controller.ShowChanges(false);
  EXPECT_EQ(baseOf("b"), "none");
  EXPECT_FALSE(view.controller.Model().HasChanges());
  view.controller.Clear();
  EXPECT_TRUE(kept.expired());

  // Switched off while a run was on its way: its marks are not shown when it comes.
  view.controller.ShowChanges(true);
  view.Refresh("b", {"u"});
  const std::shared_ptr<const TStringList> before = view.controller.ChangeBase("b");
  ASSERT_NE(before, nullptr);
  TStringList list;
  list.Add("t");
  ViewLines run = PrepareRun(std::move(list), nullptr);
  MarkChanges(run, *before);
  run.command = "b";
  ASSERT_NE(run.changes, nullptr);
  view.controller.ShowChanges(false);
  view.controller.Clear();
  view.controller.Append(std::move(run));
  EXPECT_FALSE(view.controller.Model().HasChanges());
  EXPECT_EQ(view.Spans(0), "");
}

// --- Keep Place ----------------------------------------------------------------------------

// The menu's Keep Place item.
const MenuItem& KeepPlaceItem(const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.command == Command::ToggleKeepPlace) return item;
  }
  throw std::logic_error("no Keep Place in the menu");
}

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
  EXPECT_EQ(KeepPlaceItem(view.host.menus[0]).checked, std::optional<bool>(true));
  EXPECT_FALSE(view.controller.KeepPlace());
  EXPECT_TRUE(view.controller.Badges().empty());
  view.controller.ContextMenu(std::nullopt);
  EXPECT_EQ(KeepPlaceItem(view.host.menus[1]).checked, std::optional<bool>(false));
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
  EXPECT_EQ(test::Contents(folder.Path()), (Files{{"out.txt", "first\r\nsecond!\r\n"}}))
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
  EXPECT_EQ(test::ReadBytes(folder / "typed.txt"), "typed\r\nby hand\r\n");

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
  EXPECT_EQ(test::ReadBytes(folder / "out.txt"), "old\n");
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
  EXPECT_EQ(test::Contents(folder.Path()), (Files{{"out.txt", "text\n"}}));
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
            (Files{{"first.txt", text + "\n"}, {"second.txt", text + "!\n"}}));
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

// --- The text as automation reads it ------------------------------------------------------------

std::u16string SeparatorText(std::size_t units) { return units == 2 ? u"\r\n" : u"\n"; }

// The model's lines joined by the separator, made the plain way, to hold the offsets against.
std::u16string Flat(const TextModel& model, std::size_t separator) {
  std::u16string text;
  for (std::size_t i = 0; i < model.LineCount(); ++i) {
    if (i > 0) text += SeparatorText(separator);
    text += model.Line(i);
  }
  return text;
}

// A text of several pieces: a run's lines, an edit's lines in the middle of them, an empty line,
// a combining mark, a surrogate pair and a lone surrogate.
void MakePieces(TextModel& model) {
  TStringList run;
  for (const char* line : {"alpha beta", "", "gamma", "delta  epsilon.", "zeta"}) run.Add(line);
  model.Append(PrepareRun(std::move(run), nullptr));
  model.MoveTo({2, 3}, false);
  model.Insert(u"x\u0301y \U0001F600\nnew line\n\xD800z");
  model.MoveTo({0, 5}, false);
  model.Insert(u"\n");
}

class TextOffsets : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TextOffsets, PositionsAndTextAgreeWithTheFlatTextAtEveryOffset) {
  const std::size_t separator = GetParam();
  TextModel model(kDecoder);
  MakePieces(model);
  const std::u16string flat = Flat(model, separator);
  ASSERT_EQ(model.TextLength(separator), flat.size());
  std::vector<std::size_t> starts;  // of each line in `flat`
  for (std::size_t i = 0, at = 0; i < model.LineCount(); ++i) {
    starts.push_back(at);
    at += model.LineLength(i) + separator;
  }
  for (std::size_t offset = 0; offset <= flat.size() + 3; ++offset) {
    const std::size_t at = std::min(offset, flat.size());
    const std::size_t line =
        static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) -
                                 starts.begin()) -
        1;
    // Inside a separator or past the end: the end of the line.
    const TextPos expected{line, std::min(at - starts[line], model.LineLength(line))};
    EXPECT_EQ(PosAtOffset(model, offset, separator), expected) << "offset " << offset;
    EXPECT_EQ(OffsetOf(model, expected, separator), starts[line] + expected.offset);
  }
  EXPECT_EQ(OffsetOf(model, {model.LineCount() + 5, 0}, separator), flat.size());
  EXPECT_EQ(OffsetOf(model, {0, 999}, separator), model.LineLength(0)) << "clamped to the line";
  for (std::size_t start = 0; start <= flat.size() + 1; ++start) {
    for (std::size_t end = 0; end <= flat.size() + 1; ++end) {
      const std::u16string expected =
          start < end && start < flat.size() ? flat.substr(start, end - start) : u"";
      ASSERT_EQ(TextBetween(model, start, end, separator), expected) << start << ".." << end;
    }
  }
}

TEST_P(TextOffsets, UnitsTileTheTextForwardAndBack) {
  const std::size_t separator = GetParam();
  TextModel model(kDecoder);
  MakePieces(model);
  const std::uint64_t length = model.TextLength(separator);
  for (TextUnit unit : {TextUnit::Character, TextUnit::Word, TextUnit::Line}) {
    SCOPED_TRACE(static_cast<int>(unit));
    // Forward from the start: each unit begins where the one before ends, and holds every
    // offset in it.
    std::vector<TextRange> forward;
    for (TextRange range = UnitAt(model, 0, unit, separator); range.start < length;
         range = UnitAfter(model, range.start, unit, separator)) {
      ASSERT_EQ(range.start, forward.empty() ? 0 : forward.back().end);
      ASSERT_LT(range.start, range.end);
      for (std::uint64_t offset = range.start; offset < range.end; ++offset) {
        ASSERT_EQ(UnitAt(model, offset, unit, separator), range) << "offset " << offset;
      }
      forward.push_back(range);
    }
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.back().end, length);
    EXPECT_EQ(UnitAfter(model, forward.back().start, unit, separator), (TextRange{length, length}));
    // Back from the last: the same units.
    std::vector<TextRange> back{forward.back()};
    while (back.back().start > 0)
      back.push_back(UnitBefore(model, back.back().start, unit, separator));
    EXPECT_EQ(std::vector<TextRange>(back.rbegin(), back.rend()), forward);
    EXPECT_EQ(UnitBefore(model, 0, unit, separator), (TextRange{0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Separators, TextOffsets, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "LF" : "CRLF"; });

struct UnitCase {
  std::uint64_t offset;
  TextUnit unit;
  TextRange at;
  TextRange before;
  TextRange after;
};

// "ab  cd." [0, 7) LF, "" [8, 8) LF, "x\u0301y \U0001F600" [9, 15) LF, "last" [16, 20).
class Units : public ::testing::TestWithParam<UnitCase> {};

TEST_P(Units, AtBeforeAndAfterAnOffset) {
  TextModel model(kDecoder);
  model.SetText(u"ab  cd.\n\nx\u0301y \U0001F600\nlast");
  const UnitCase& c = GetParam();
  EXPECT_EQ(UnitAt(model, c.offset, c.unit, 1), c.at);
  EXPECT_EQ(UnitBefore(model, c.offset, c.unit, 1), c.before);
  EXPECT_EQ(UnitAfter(model, c.offset, c.unit, 1), c.after);
}

using U = TextUnit;
INSTANTIATE_TEST_SUITE_P(
    Table, Units,
    ::testing::Values(
        // Characters: a mark goes with the letter before it, a pair is one, a line end is one.
        UnitCase{0, U::Character, {0, 1}, {0, 0}, {1, 2}},
        UnitCase{7, U::Character, {7, 8}, {6, 7}, {8, 9}},
        UnitCase{10, U::Character, {9, 11}, {8, 9}, {11, 12}},
        UnitCase{14, U::Character, {13, 15}, {12, 13}, {15, 16}},
        UnitCase{20, U::Character, {20, 20}, {19, 20}, {20, 20}},
        UnitCase{99, U::Character, {20, 20}, {19, 20}, {20, 20}},
        // Words: runs of word characters, of blanks, of others; a line end alone; at the end
        // the word before.
        UnitCase{1, U::Word, {0, 2}, {0, 0}, {2, 4}}, UnitCase{3, U::Word, {2, 4}, {0, 2}, {4, 6}},
        UnitCase{6, U::Word, {6, 7}, {4, 6}, {7, 8}}, UnitCase{8, U::Word, {8, 9}, {7, 8}, {9, 12}},
        UnitCase{13, U::Word, {13, 15}, {12, 13}, {15, 16}},
        UnitCase{20, U::Word, {16, 20}, {15, 16}, {20, 20}},
        // Lines, with their line ends; at the end the last line.
        UnitCase{3, U::Line, {0, 8}, {0, 0}, {8, 9}}, UnitCase{8, U::Line, {8, 9}, {0, 8}, {9, 16}},
        UnitCase{15, U::Line, {9, 16}, {8, 9}, {16, 20}},
        UnitCase{20, U::Line, {16, 20}, {9, 16}, {20, 20}}));

class FarOffsets : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FarOffsets, LinesFarFromTheCaretAfterAnEditBeforeThem) {
  const std::size_t separator = GetParam();
  TextModel model(kDecoder);
  TStringList run;
  for (int i = 1; i <= 200'000; ++i) run.Add("line " + std::to_string(i));
  model.Append(PrepareRun(std::move(run), nullptr));
  model.MoveTo({9, 0}, false);
  model.Insert(u"typed\n");  // line 10 is now "typed", and the run's lines after it one down
  std::uint64_t start = 5 + separator;  // "typed"
  for (int i = 1; i < 150'000; ++i) start += std::to_string(i).size() + 5 + separator;
  const std::u16string line = u"line 150000" + SeparatorText(separator);
  EXPECT_EQ(UnitAt(model, start + 7, TextUnit::Line, separator),
            (TextRange{start, start + line.size()}));
  EXPECT_EQ(TextBetween(model, start, start + line.size(), separator), line);
  EXPECT_EQ(PosAtOffset(model, start + 5, separator), (TextPos{150'000, 5}));
  EXPECT_EQ(OffsetOf(model, {150'000, 5}, separator), start + 5);
  EXPECT_EQ(UnitAt(model, start + 6, TextUnit::Word, separator),
            (TextRange{start + 5, start + 11}));
  EXPECT_EQ(OffsetOf(model, model.Caret(), separator), 9 * (6 + separator) + 5 + separator)
      << "the caret, after what was typed";
}

INSTANTIATE_TEST_SUITE_P(Separators, FarOffsets, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "LF" : "CRLF"; });

// --- What assistive technology is told ------------------------------------------------------

// A view whose changes are gathered as a backend gathers them, at each refresh.
struct ToldView : View {
  explicit ToldView(std::size_t separator = 1) : changes(separator) {
    changes.Reset(controller.Model());
    host.onRefresh = [this] { changes.Note(controller.Model()); };
  }
  // A run as the window's handler shows it: Clear and Append in one turn.
  void Run(const std::vector<std::string>& lines) {
    controller.Clear();
    Show(lines);
  }
  AccessibleNews Take(std::size_t lastLines = 5) {
    return changes.Take(controller.Model(), lastLines);
  }
  AccessibleChanges changes;
};

TextAnnouncement Told(std::uint64_t at, std::u16string removed, std::u16string inserted) {
  return {at, std::move(removed), at, std::move(inserted), true};
}

TEST(AccessibleChanges, ARunAgainTellsOnlyWhatDiffers) {
  ToldView view;
  view.Run({"Bytes     1234567  7654321", "Unicast   1000     2000"});
  AccessibleNews news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(0, u"", u"Bytes     1234567  7654321\nUnicast   1000     2000"));
  EXPECT_EQ(news.caret, 50u);
  // Refreshed: the counters that moved, and the text between them.
  view.Run({"Bytes     1234999  7654321", "Unicast   1000     2100"});
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(14, u"567  7654321\nUnicast   1000     20",
                             u"999  7654321\nUnicast   1000     21"));
  EXPECT_EQ(news.caret, 50u);
  // The same output again: nothing to tell, the caret where it was.
  view.Run({"Bytes     1234999  7654321", "Unicast   1000     2100"});
  news = view.Take();
  EXPECT_FALSE(news.text);
  EXPECT_FALSE(news.caret);
  EXPECT_FALSE(news.selection);
  // Characters that differ in the low half of a surrogate pair: told whole.
  view.Run({"mood \xF0\x9F\x98\x80 ok"});
  view.Take();
  view.Run({"mood \xF0\x9F\x98\x81 ok"});
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(5, u"\U0001F600", u"\U0001F601"));
}

class ToldEdits : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ToldEdits, KeysAreToldWhereTheyChangeTheText) {
  const std::size_t separator = GetParam();
  const std::u16string lineEnd = SeparatorText(separator);
  ToldView view(separator);
  view.Run({"first", "second"});
  view.Take();
  const std::uint64_t second = 5 + separator;
  // Typed faster than the loop turns: one insertion.
  view.controller.Select({1, 3}, {1, 3});
  view.controller.Type(u"a");
  view.controller.Type(u"b");
  AccessibleNews news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(second + 3, u"", u"ab"));
  EXPECT_EQ(news.caret, second + 5);
  EXPECT_FALSE(news.selection);
  view.controller.KeyDown(Key::Backspace, 0);
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(second + 4, u"b", u""));
  EXPECT_EQ(news.caret, second + 4);
  // At a line's start Backspace joins the lines: the line end goes.
  view.controller.Select({1, 0}, {1, 0});
  view.controller.KeyDown(Key::Backspace, 0);
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(5, lineEnd, u""));
  EXPECT_EQ(view.Text(), "firstsecaond");
  // A selection, then typed over.
  view.controller.Select({0, 0}, {0, 5});
  news = view.Take();
  EXPECT_FALSE(news.text);
  EXPECT_FALSE(news.caret) << "at the selection's end, where it was";
  EXPECT_EQ(news.selection, (TextRange{0, 5}));
  view.controller.Type(u"X");
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(0, u"first", u"X"));
  EXPECT_EQ(news.selection, (TextRange{1, 1})) << "the selection went";
  // Undo swaps the line back whole; what is told is what differs, and the selection is back.
  view.controller.Run(Command::Undo);
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(0, u"X", u"first"));
  EXPECT_EQ(news.selection, (TextRange{0, 5}));
  view.controller.Run(Command::Redo);
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(0, u"first", u"X"));
  // Enter at the end.
  view.controller.KeyDown(Key::End, kCtrl);
  view.controller.KeyDown(Key::Enter, 0);
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(*news.text, Told(8, u"", lineEnd));
  EXPECT_EQ(news.caret, 8 + separator);
  // The caret moving alone.
  view.controller.KeyDown(Key::Home, kCtrl);
  news = view.Take();
  EXPECT_FALSE(news.text);
  EXPECT_EQ(news.caret, 0u);
  EXPECT_FALSE(news.selection);
}

TEST_P(ToldEdits, LargeChangesAreToldByABoundedPart) {
  const std::size_t separator = GetParam();
  ToldView view(separator);
  view.Run({"small"});
  view.Take();
  // More than a screen reader is handed: the last lines, where they are.
  view.controller.Clear();
  view.ShowNumbered(100'000);
  const std::u16string all = Flat(view.controller.Model(), separator);
  ASSERT_GT(all.size(), AccessibleChanges::kAnnounceUnits);
  AccessibleNews news = view.Take(3);
  ASSERT_TRUE(news.text);
  const std::u16string last = u"line 99997" + SeparatorText(separator) + u"line 99998" +
                              SeparatorText(separator) + u"line 99999";
  EXPECT_EQ(news.text->inserted, last);
  EXPECT_EQ(news.text->insertedAt, all.size() - last.size());
  EXPECT_EQ(news.text->removedAt, 0u);
  EXPECT_EQ(news.text->removed, u"small");
  EXPECT_FALSE(news.text->exact);
  EXPECT_EQ(news.caret, all.size());
  // All of it deleted: told by its start.
  view.controller.SelectAll();
  view.controller.KeyDown(Key::Delete, 0);
  news = view.Take();
  ASSERT_TRUE(news.text);
  EXPECT_EQ(news.text->removedAt, 0u);
  EXPECT_GE(news.text->removed.size(), TextModel::kChangeHeadUnits);
  EXPECT_LT(news.text->removed.size(), 2 * TextModel::kChangeHeadUnits);
  EXPECT_EQ(news.text->removed, all.substr(0, news.text->removed.size()));
  EXPECT_EQ(news.text->inserted, u"");
  EXPECT_FALSE(news.text->exact);
  EXPECT_EQ(news.caret, 0u);
}

// Random edits, told after one to three of them: each telling, applied to what was told before,
// makes the text as it is now.
TEST_P(ToldEdits, WhatIsToldRebuildsTheText) {
  const std::size_t separator = GetParam();
  ToldView view(separator);
  std::mt19937 random(7);
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  auto somewhere = [&] {
    const TextModel& model = view.controller.Model();
    const std::size_t line = below(model.LineCount());
    return TextPos{line, below(model.LineLength(line) + 1)};
  };
  const std::vector<std::u16string> typed = {u"a", u"xyz", u"\U0001F600", u"e\u0301", u" "};
  std::u16string told = Flat(view.controller.Model(), separator);
  int changes = 0;
  for (int round = 0; round < 400; ++round) {
    const std::size_t edits = 1 + below(3);
    for (std::size_t i = 0; i < edits; ++i) {
      switch (below(9)) {
        case 0:
          view.Run({"run " + std::to_string(below(3)), "of", "lines " + std::to_string(below(2))});
          break;
        case 1:
          view.controller.Select(somewhere(), somewhere());
          view.controller.KeyDown(Key::Delete, 0);
          break;
        case 2:
          view.controller.Select(somewhere(), somewhere());
          view.controller.KeyDown(Key::Backspace, 0);
          break;
        case 3:
          view.controller.KeyDown(Key::Enter, 0);
          break;
        case 4:
          view.controller.Run(Command::Undo);
          break;
        case 5:
          view.controller.Run(Command::Redo);
          break;
        case 6:
          view.host.clipboard = u"pasted\nlines";
          view.controller.Paste();
          break;
        default: {
          const TextPos at = somewhere();
          view.controller.Select(at, at);
          view.controller.Type(typed[below(typed.size())]);
        }
      }
    }
    const AccessibleNews news = view.Take();
    if (news.text) {
      // A small text's changes are told whole, however many came together.
      const TextAnnouncement& change = *news.text;
      ASSERT_TRUE(change.exact) << "round " << round;
      ASSERT_EQ(change.removedAt, change.insertedAt);
      ASSERT_EQ(told.substr(change.removedAt, change.removed.size()), change.removed);
      told.replace(change.removedAt, change.removed.size(), change.inserted);
      ++changes;
    }
    ASSERT_EQ(told, Flat(view.controller.Model(), separator)) << "round " << round;
    const std::uint64_t caret = OffsetOf(view.controller.Model(), view.Caret(), separator);
    ASSERT_EQ(news.caret.value_or(caret), caret);
  }
  EXPECT_GT(changes, 300);
}

INSTANTIATE_TEST_SUITE_P(Separators, ToldEdits, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "LF" : "CRLF"; });

// --- The text as other programs count it: UTF-16 offsets, lines joined by CR LF -------------

TEST(TextOffsets, PositionsAndOffsetsCountALineBreakAsTwoUnits) {
  View view;
  // "ab", an empty line, then U+00FC and a pair: 2 + 2 + 0 + 2 + 3 units.
  view.Show({"ab", "", "\xC3\xBC\xF0\x9F\x98\x80"});
  const TextModel& model = view.controller.Model();
  EXPECT_EQ(TextUnits(model), 9u);
  struct Case {
    TextPos pos;
    std::uint64_t offset;
  };
  for (const Case& c : {Case{{0, 0}, 0}, Case{{0, 2}, 2}, Case{{1, 0}, 4}, Case{{2, 0}, 6},
                        Case{{2, 1}, 7}, Case{{2, 3}, 9}}) {
    EXPECT_EQ(OffsetOf(model, c.pos), c.offset) << c.pos.line << ":" << c.pos.offset;
    EXPECT_EQ(PosOf(model, c.offset), c.pos) << c.offset;
  }
  EXPECT_EQ(OffsetOf(model, {0, 99}), 2u) << "clamped to the line";
  EXPECT_EQ(OffsetOf(model, {99, 0}), 6u) << "clamped to the last line";
  EXPECT_EQ(PosOf(model, 3), (TextPos{0, 2})) << "within the line break: the line's end";
  EXPECT_EQ(PosOf(model, 5), (TextPos{1, 0}));
  EXPECT_EQ(PosOf(model, 1000), (TextPos{2, 3})) << "past the end: the end";
}

TEST(TextOffsets, TextOfAStretchHasItsLineBreaksAsCrLfAndStopsWhereAsked) {
  View view;
  view.Show({"ab", "", "cde"});
  const TextModel& model = view.controller.Model();
  struct Case {
    std::uint64_t from;
    std::uint64_t to;
    std::u16string text;
  };
  for (const Case& c :
       {Case{0, 9, u"ab\r\n\r\ncde"}, Case{1, 5, u"b\r\n\r"}, Case{3, 7, u"\n\r\nc"},
        Case{7, 100, u"de"}, Case{4, 4, u""}, Case{6, 2, u""}}) {
    EXPECT_EQ(TextBetween(model, c.from, c.to), c.text) << c.from << ".." << c.to;
  }
  // Pieces come a line's part or a line break at a time, and stop when told.
  std::vector<std::u16string> pieces;
  VisitText(model, 1, 9, [&](std::u16string_view piece) {
    pieces.emplace_back(piece);
    return pieces.size() < 3;
  });
  EXPECT_EQ(pieces, (std::vector<std::u16string>{u"b", u"\r\n", u"\r\n"}));
}

TEST(TextOffsets, FarOffsetsOfALargeViewAreFoundByTheModelsOffsets) {
  View view;
  view.ShowNumbered(1'000'000);  // "line 0" .. "line 999999"
  const TextModel& model = view.controller.Model();
  // Lines 0-9 take 6 units, 10-99 7, and so on; each has two more for its break, but the last.
  std::uint64_t length = 0;
  for (std::uint64_t digits = 1, first = 0, next = 10; first < 1'000'000;
       ++digits, first = next, next *= 10) {
    length += (std::min<std::uint64_t>(next, 1'000'000) - first) * (5 + digits + kCrLf);
  }
  length -= kCrLf;
  ASSERT_EQ(TextUnits(model), length);
  EXPECT_EQ(TextBetween(model, length - 11, length), u"line 999999");
  EXPECT_EQ(TextBetween(model, length - 13, length - 11), u"\r\n") << "the last break only";
  EXPECT_EQ(PosOf(model, length - 3), (TextPos{999'999, 8}));
  EXPECT_EQ(OffsetOf(model, {500'000, 2}), OffsetOf(model, {500'000, 0}) + 2);
  EXPECT_EQ(TextBetween(model, OffsetOf(model, {500'000, 0}), OffsetOf(model, {500'001, 0})),
            u"line 500000\r\n");
}

TEST(TextOffsets, SelectionByOffsetsKeepsItsDirection) {
  View view;
  view.Show({"one", "two"});
  SelectOffsets(view.controller, 7, 1);
  EXPECT_EQ(view.Anchor(), (TextPos{1, 2}));
  EXPECT_EQ(view.Caret(), (TextPos{0, 1}));
  const OffsetSelection selection = SelectionOffsets(view.controller.Model());
  EXPECT_EQ(selection.anchor, 7u);
  EXPECT_EQ(selection.caret, 1u);
  EXPECT_EQ(selection.Start(), 1u);
  EXPECT_EQ(selection.End(), 7u);
  EXPECT_EQ(view.Utf8Selection(), "ne\ntw");
}

TEST(TextOffsets, TheAccessibleValueIsTheWholeTextWhereSmallElseTheCaretsLine) {
  View view;
  view.Show({"first", "second"});
  EXPECT_EQ(AccessibleValue(view.controller), u"first\r\nsecond");
  view.controller.Clear();
  view.Show({std::string(kAccessibleWindow / 2, 'a'), std::string(kAccessibleWindow / 2, 'b')});
  EXPECT_EQ(AccessibleValue(view.controller), std::u16string(kAccessibleWindow / 2, u'b'))
      << "one unit over: the caret's line";
}

TEST(ViewControllerEdits, EditsSetTheModifiedFlagAndReplacingTheTextClearsIt) {
  View view;
  view.Show({"abc"});
  auto& controller = view.controller;
  EXPECT_FALSE(controller.Modified()) << "a run is no edit";
  const std::uint64_t edits = controller.Edits();
  controller.KeyDown(Key::Left, 0);
  controller.Select({0, 0}, {0, 1});
  EXPECT_FALSE(controller.Modified()) << "moves and selections are no edits";
  EXPECT_EQ(controller.Edits(), edits);
  controller.Type(u"x");
  EXPECT_TRUE(controller.Modified());
  EXPECT_EQ(controller.Edits(), edits + 1);
  controller.SetModified(false);
  controller.KeyDown(Key::Backspace, 0);
  EXPECT_TRUE(controller.Modified());
  EXPECT_EQ(controller.Edits(), edits + 2);
  EXPECT_TRUE(controller.Undo());
  EXPECT_EQ(controller.Edits(), edits + 3) << "an undo is an edit";
  controller.SetModified(false);
  view.host.clipboard = u"pasted";
  controller.Paste();
  EXPECT_TRUE(controller.Modified());

  for (auto replace : std::vector<std::function<void()>>{[&] { controller.SetText(u"new"); },
                                                         [&] { controller.Clear(); },
                                                         [&] { view.Show({"run"}); }}) {
    controller.Type(u"y");
    ASSERT_TRUE(controller.Modified());
    const std::uint64_t before = controller.Edits();
    replace();
    EXPECT_FALSE(controller.Modified());
    EXPECT_EQ(controller.Edits(), before) << "replacing the text is no edit";
  }
  controller.SetModified(true);
  EXPECT_TRUE(controller.Modified());
}

TEST(ViewControllerEdits, ReplacingTheSelectionWorksReadOnlyAndMayTakeTheUndoHistory) {
  View view(5, 20, ViewOptions{.readOnly = true});
  view.Show({"hello world"});
  auto& controller = view.controller;
  controller.Type(u"typed");
  EXPECT_EQ(view.Text(), "hello world") << "read-only: the user types nothing";
  controller.Select({0, 0}, {0, 5});
  controller.ReplaceSelection(u"bye", true);
  EXPECT_EQ(view.Text(), "bye world") << "another program's request is carried out";
  EXPECT_TRUE(controller.Modified());
  EXPECT_TRUE(controller.Model().CanUndo());
  EXPECT_FALSE(controller.Undo()) << "but the user's undo is not";
  controller.SetReadOnly(false);
  controller.ReplaceSelection(u"\r\nnext", true);
  EXPECT_EQ(view.Text(), "bye\nnext world");
  EXPECT_TRUE(controller.Undo());
  EXPECT_EQ(view.Text(), "bye world");
  controller.ReplaceSelection(u"!", false);
  EXPECT_FALSE(controller.Model().CanUndo()) << "not undoable: the history goes";
  controller.Select({0, 3}, {0, 0});
  controller.ReplaceSelection(u"", true);
  EXPECT_EQ(view.Text(), "! world") << "an empty text takes the selection out";
  controller.ClearUndo();
  EXPECT_FALSE(controller.Model().CanUndo());
}

// --- Text ranges, as UI Automation moves them ------------------------------------------------

enum class RangeOp { Move, MoveStart, MoveEnd, Expand };

struct RangeCase {
  const char* name;
  std::vector<std::string> lines;
  OffsetRange range;
  RangeOp op;
  RangeUnit unit;
  int count;
  OffsetRange after;
  int moved = 0;
};

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, MoveAndExpandByUnits) {
  const RangeCase& c = GetParam();
  View view;  // pages of five rows
  view.Show(c.lines);
  const TextRanges ranges(view.controller);
  OffsetRange range = c.range;
  int moved = 0;
  switch (c.op) {
    case RangeOp::Move:
      moved = ranges.Move(range, c.unit, c.count);
      break;
    case RangeOp::MoveStart:
    case RangeOp::MoveEnd:
      moved = ranges.MoveEndpoint(range, c.op == RangeOp::MoveEnd, c.unit, c.count);
      break;
    case RangeOp::Expand:
      range = ranges.Enclosing(range.start, c.unit);
      break;
  }
  EXPECT_EQ(range.start, c.after.start);
  EXPECT_EQ(range.end, c.after.end);
  EXPECT_EQ(moved, c.moved);
}

// "one two  three" (0-14), its break (14-16), an empty line and its break (16-18), "last line"
// (18-27). Words: "one " 0-4, "two  " 4-9, "three" 9-14, each break, "last " 18-23, "line".
const std::vector<std::string> kWords = {"one two  three", "", "last line"};
// A pair (1-3) and e with a combining acute (3-5) are one character each.
const std::vector<std::string> kMarks = {
    "a\xF0\x9F\x98\x80"
    "e\xCC\x81x"};
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ranges,
    ::testing::Values(
        RangeCase{
            "CharacterForward", kWords, {0, 0}, RangeOp::Move, RangeUnit::Character, 1, {1, 1}, 1},
        RangeCase{"ALineBreakIsOneCharacter",
                  kWords,
                  {14, 14},
                  RangeOp::Move,
                  RangeUnit::Character,
                  1,
                  {16, 16},
                  1},
        RangeCase{"CharacterBackOverABreak",
                  kWords,
                  {16, 16},
                  RangeOp::Move,
                  RangeUnit::Character,
                  -1,
                  {14, 14},
                  -1},
        RangeCase{"CharactersStopAtTheEnd",
                  kWords,
                  {25, 25},
                  RangeOp::Move,
                  RangeUnit::Character,
                  10,
                  {27, 27},
                  2},
        RangeCase{"ACharacterRangeMovesAsOne",
                  kWords,
                  {2, 3},
                  RangeOp::Move,
                  RangeUnit::Character,
                  2,
                  {4, 5},
                  2},
        RangeCase{"APairAndAMarkAreOneCharacterEach",
                  kMarks,
                  {0, 0},
                  RangeOp::Move,
                  RangeUnit::Character,
                  2,
                  {3, 3},
                  2},
        RangeCase{"BackFromWithinAMark",
                  kMarks,
                  {4, 4},
                  RangeOp::MoveStart,
                  RangeUnit::Character,
                  -1,
                  {3, 4},
                  -1},
        RangeCase{
            "ExpandWithinAPair", kMarks, {2, 2}, RangeOp::Expand, RangeUnit::Character, 0, {1, 3}},
        RangeCase{"ExpandToTheBreak",
                  kWords,
                  {15, 15},
                  RangeOp::Expand,
                  RangeUnit::Character,
                  0,
                  {14, 16}},
        RangeCase{"ExpandAtTheEndTakesTheLastCharacter",
                  kWords,
                  {27, 27},
                  RangeOp::Expand,
                  RangeUnit::Character,
                  0,
                  {26, 27}},
        RangeCase{"WordForward", kWords, {0, 0}, RangeOp::Move, RangeUnit::Word, 1, {4, 4}, 1},
        RangeCase{"AWordRangeIsTheWordAndItsBlanks",
                  kWords,
                  {5, 6},
                  RangeOp::Move,
                  RangeUnit::Word,
                  1,
                  {9, 14},
                  1},
        RangeCase{
            "WordsOnToTheBreak", kWords, {0, 4}, RangeOp::Move, RangeUnit::Word, 3, {14, 16}, 3},
        RangeCase{"WordsBackAcrossTheEmptyLine",
                  kWords,
                  {18, 23},
                  RangeOp::Move,
                  RangeUnit::Word,
                  -3,
                  {9, 14},
                  -3},
        RangeCase{"WordsStopAtTheLastWord",
                  kWords,
                  {18, 23},
                  RangeOp::Move,
                  RangeUnit::Word,
                  100,
                  {23, 27},
                  1},
        RangeCase{"ExpandToAWord", kWords, {11, 11}, RangeOp::Expand, RangeUnit::Word, 0, {9, 14}},
        RangeCase{"ExpandInBlanksToTheirWord",
                  kWords,
                  {8, 8},
                  RangeOp::Expand,
                  RangeUnit::Word,
                  0,
                  {4, 9}},
        RangeCase{"DegenerateLineForward",
                  kWords,
                  {5, 5},
                  RangeOp::Move,
                  RangeUnit::Line,
                  1,
                  {16, 16},
                  1},
        RangeCase{
            "LineRangeForward", kWords, {5, 7}, RangeOp::Move, RangeUnit::Line, 2, {18, 27}, 2},
        RangeCase{
            "LinesStopAtTheLast", kWords, {0, 16}, RangeOp::Move, RangeUnit::Line, 5, {18, 27}, 2},
        RangeCase{"LineBack", kWords, {18, 27}, RangeOp::Move, RangeUnit::Line, -1, {16, 18}, -1},
        RangeCase{"LinesBackStopAtTheFirst",
                  kWords,
                  {20, 20},
                  RangeOp::Move,
                  RangeUnit::Line,
                  -9,
                  {0, 0},
                  -3},
        RangeCase{"ExpandToTheEmptyLineAndItsBreak",
                  kWords,
                  {17, 17},
                  RangeOp::Expand,
                  RangeUnit::Line,
                  0,
                  {16, 18}},
        RangeCase{"AnEmptyLastLineIsALine",
                  {"ab", ""},
                  {0, 4},
                  RangeOp::Move,
                  RangeUnit::Line,
                  1,
                  {4, 4},
                  1},
        RangeCase{
            "EndBackALine", kWords, {5, 27}, RangeOp::MoveEnd, RangeUnit::Line, -1, {5, 18}, -1},
        RangeCase{"EndBackFromWithinALine",
                  kWords,
                  {0, 20},
                  RangeOp::MoveEnd,
                  RangeUnit::Line,
                  -1,
                  {0, 18},
                  -1},
        RangeCase{"StartPastTheEndTakesTheEndAlong",
                  kWords,
                  {0, 4},
                  RangeOp::MoveStart,
                  RangeUnit::Word,
                  2,
                  {9, 9},
                  2},
        RangeCase{"StartByLinesToTheEnd",
                  kWords,
                  {0, 5},
                  RangeOp::MoveStart,
                  RangeUnit::Line,
                  10,
                  {27, 27},
                  3},
        RangeCase{"ExpandToTheDocument",
                  kWords,
                  {11, 12},
                  RangeOp::Expand,
                  RangeUnit::Document,
                  0,
                  {0, 27}},
        RangeCase{"TheDocumentDoesNotMove",
                  kWords,
                  {0, 27},
                  RangeOp::Move,
                  RangeUnit::Document,
                  1,
                  {0, 27},
                  0},
        RangeCase{"EndToTheDocumentsEnd",
                  kWords,
                  {3, 4},
                  RangeOp::MoveEnd,
                  RangeUnit::Document,
                  1,
                  {3, 27},
                  1},
        // Lines 0-9 take 8 units with their breaks, then 9: pages of five lines start at 0, 40,
        // 80 (line 10), 125 and 170; the text ends at 177.
        RangeCase{"PagesAreTheRowsInSight",
                  NumberedLines(21),
                  {45, 45},
                  RangeOp::Expand,
                  RangeUnit::Page,
                  0,
                  {40, 80}},
        RangeCase{"PageForward",
                  NumberedLines(21),
                  {0, 3},
                  RangeOp::Move,
                  RangeUnit::Page,
                  2,
                  {80, 125},
                  2},
        RangeCase{"PagesStopAtTheLast",
                  NumberedLines(21),
                  {0, 0},
                  RangeOp::Move,
                  RangeUnit::Page,
                  9,
                  {177, 177},
                  5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextRangesFar, LineMovesFarFromTheCaretCountRatherThanStep) {
  View view;
  view.ShowNumbered(200'000);
  const TextModel& model = view.controller.Model();
  const TextRanges ranges(view.controller);
  OffsetRange range{OffsetOf(model, {100'000, 3}), OffsetOf(model, {100'000, 3})};
  ASSERT_EQ(ranges.Move(range, RangeUnit::Line, -1), -1);
  EXPECT_EQ(range.start, OffsetOf(model, {100'000, 0})) << "a degenerate range: one boundary";
  range = ranges.Enclosing(range.start, RangeUnit::Line);
  EXPECT_EQ(TextBetween(model, range.start, range.end), u"line 100000\r\n");
  EXPECT_EQ(ranges.Move(range, RangeUnit::Line, 50'000), 50'000);
  EXPECT_EQ(TextBetween(model, range.start, range.end), u"line 150000\r\n");
  EXPECT_EQ(ranges.Move(range, RangeUnit::Line, 1'000'000), 49'999);
  EXPECT_EQ(TextBetween(model, range.start, range.end), u"line 199999");
  EXPECT_EQ(ranges.MoveEndpoint(range, false, RangeUnit::Line, -199'999), -199'999);
  EXPECT_EQ(range.start, 0u);
  EXPECT_EQ(range.end, TextUnits(model));
}

TEST(TextRangesFind, FindsWithinTheRangeEitherWayAndInEitherCase) {
  View view;
  view.Show({"Alpha beta", "BETA gamma \xC3\x84rger", "beta"});
  const TextModel& model = view.controller.Model();
  const TextRanges ranges(view.controller);
  const OffsetRange all = ranges.Document();
  struct Case {
    OffsetRange range;
    std::u16string text;
    bool backward;
    bool ignoreCase;
    std::optional<OffsetRange> found;
  };
  const Case cases[] = {
      {all, u"beta", false, false, OffsetRange{6, 10}},
      {all, u"beta", true, false, OffsetRange{30, 34}},
      {all, u"BETA", false, false, OffsetRange{12, 16}},
      {{7, 40}, u"beta", false, true, OffsetRange{12, 16}} /* past the one cut */,
      {{0, 15}, u"beta", true, true, OffsetRange{6, 10}} /* the BETA is cut at the end */,
      {all, u"\u00E4RGER", false, true, OffsetRange{23, 28}},
      {all, u"delta", false, true, std::nullopt},
      {all, u"beta\r\nBETA", false, true, std::nullopt} /* within lines only */,
      {all, u"", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = ranges.Find(c.range, c.text, c.backward, c.ignoreCase);
    ASSERT_EQ(found.has_value(), c.found.has_value()) << Utf16ToUtf8(c.text);
    if (found) {
      EXPECT_EQ(*found, *c.found) << Utf16ToUtf8(c.text) << " at " << found->start;
      EXPECT_EQ(TextBetween(model, found->start, found->end).size(), c.text.size());
    }
  }
}

TEST(TextRangesSight, PartsOfTheRowsInSightOnlyAndWhatIsVisible) {
  View view;  // five rows of twenty columns of 8 x 16 pixels
  view.ShowNumbered(30);
  auto& controller = view.controller;
  controller.ScrollTo(true, 10);
  const TextModel& model = controller.Model();
  const TextRanges ranges(controller);
  // From the middle of line 8 (out of sight) to column 2 of line 12.
  const OffsetRange range{OffsetOf(model, {8, 3}), OffsetOf(model, {12, 2})};
  const std::vector<RowPart> parts = ranges.PartsInSight(range);
  ASSERT_EQ(parts.size(), 3u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].x, 0);
    EXPECT_EQ(parts[i].y, static_cast<int>(i) * kCellH);
    EXPECT_EQ(parts[i].height, kCellH);
  }
  EXPECT_EQ(parts[0].width, 8 * kCellW) << "\"line 10\" and its break";
  EXPECT_EQ(parts[2].width, 2 * kCellW);
  EXPECT_TRUE(ranges.PartsInSight({OffsetOf(model, {2, 0}), OffsetOf(model, {9, 0})}).empty());

  const std::uint64_t caret = OffsetOf(model, {11, 4});
  const std::vector<RowPart> at = ranges.PartsInSight({caret, caret});
  ASSERT_EQ(at.size(), 1u) << "a degenerate range in sight";
  EXPECT_EQ(at[0].x, 4 * kCellW);
  EXPECT_EQ(at[0].y, kCellH);
  EXPECT_EQ(at[0].width, 0);

  // Scrolled sideways: clipped to the viewport.
  view.Show({std::string(100, 'w')});
  controller.ScrollTo(false, 30);
  const std::size_t last = model.LineCount() - 1;
  const std::vector<RowPart> wide =
      ranges.PartsInSight({OffsetOf(model, {last, 0}), OffsetOf(model, {last, 100})});
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].x, 0);
  EXPECT_EQ(wide[0].width, 20 * kCellW);
  const std::vector<OffsetRange> visible = ranges.Visible();
  ASSERT_EQ(visible.size(), 5u);
  EXPECT_EQ(visible.back(),
            (OffsetRange{OffsetOf(model, {last, 30}), OffsetOf(model, {last, 50})}));
  EXPECT_EQ(ranges.AtPoint(View::Cell(4, 2)),
            (OffsetRange{OffsetOf(model, {last, 32}), OffsetOf(model, {last, 32})}));
}

TEST(TextRangesSight, ScrollIntoViewPutsTheStartAtTheTopOrTheEndAtTheBottom) {
  View view;
  view.ShowNumbered(100);
  auto& controller = view.controller;
  const TextModel& model = controller.Model();
  const OffsetRange range{OffsetOf(model, {40, 1}), OffsetOf(model, {60, 2})};
  ScrollIntoView(controller, range, true);
  EXPECT_EQ(controller.Top(), 40u);
  ScrollIntoView(controller, range, false);
  EXPECT_EQ(controller.Top(), 56u) << "line 60 the last of five rows";
  ScrollIntoView(controller, {OffsetOf(model, {70, 0}), OffsetOf(model, {80, 0})}, false);
  EXPECT_EQ(controller.Top(), 75u) << "ending with line 79's break: line 79 the last";
}

}  // namespace
}  // namespace kc
