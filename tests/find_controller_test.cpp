// Find in the console view, without a window: the bar's rules as both backends get them from the
// find controller, with the real search engine on its threads and its reports run as a window's
// thread would run them (here, when the test says so, which makes "while it counts" exact).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/run/run_changes.h"
#include "console/run/run_lines.h"
#include "console/view/find_controller.h"
#include "console/view/view_controller.h"
#include "tests/code_pages.h"
#include "tests/view_host_fake.h"

namespace kc {
namespace {

const test::Latin1Decoder kDecoder;

using Host = test::RecordingHost;

constexpr int kCellW = 8;
constexpr int kCellH = 16;

struct View {
  explicit View(std::size_t rows = 5, std::size_t columns = 20)
      : controller(host, kDecoder, {}), find(controller.Find()) {
    controller.SetCell(kCellW, kCellH);
    controller.SetViewport(static_cast<int>(columns) * kCellW, static_cast<int>(rows) * kCellH);
  }

  static ViewLines Lines(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    return PrepareRun(std::move(list), nullptr);
  }
  void Show(const std::vector<std::string>& lines) { controller.Append(Lines(lines)); }
  // A new run, as the window hands it over: the text cleared, then the run's lines.
  void Run(const std::vector<std::string>& lines) {
    controller.Clear();
    controller.Append(Lines(lines));
  }
  // A run of `command` as the window hands one over: compared with the run before it where
  // changes are shown, then the text cleared and the run's lines appended in one update.
  void Refresh(const std::vector<std::string>& lines, const std::string& command = "cmd") {
    ViewLines run = Lines(lines);
    if (const auto before = controller.ChangeBase(command)) MarkChanges(run, *before);
    run.command = command;
    controller.BeginUpdate();
    controller.Clear();
    controller.Append(std::move(run));
    controller.EndUpdate();
  }
  // Lines "line N", with `word` at the end of the lines in `at`.
  static std::vector<std::string> Numbered(std::size_t count, const std::vector<std::size_t>& at,
                                           const std::string& word = " target") {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
    for (std::size_t i : at) lines[i] += word;
    return lines;
  }

  void Type(const std::u16string& query) { find.SetQuery(query); }
  // Runs the search's reports until it has counted.
  void Settle() {
    while (find.Counting()) {
      for (auto& call : host.Take()) call();
    }
  }
  void TypeAndSettle(const std::u16string& query) {
    Type(query);
    Settle();
  }

  std::string Selected() const { return Utf16ToUtf8(controller.Model().SelectedText()); }
  std::pair<TextPos, TextPos> Selection() const { return controller.Model().Selection(); }
  std::string Count() const { return Utf16ToUtf8(find.CountText()); }
  // The spans of `line`, which must be in sight.
  std::vector<StyleSpan> Spans(std::size_t line) const {
    EXPECT_GE(line, controller.Top());
    PaintRow row;
    controller.GetPaintRow(line - controller.Top(), row);
    EXPECT_EQ(row.line, line);
    return row.spans;
  }
  std::vector<std::pair<std::size_t, std::size_t>> Matches(std::size_t line) const {
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    for (const StyleSpan& span : Spans(line)) {
      if (span.style == CellStyle::Match) cells.emplace_back(span.first, span.last);
    }
    return cells;
  }

  Host host;
  ViewController controller;
  FindController& find;
};

using Cells = std::vector<std::pair<std::size_t, std::size_t>>;
using Sel = std::pair<TextPos, TextPos>;

// --- Typing, next and previous --------------------------------------------------------------

TEST(FindBar, TypingSearchesFromTheCaretAndRefinesTheMatchWhereItIs) {
  View view;
  view.Show({"alpha beta", "gamma bet beta", "beta delta"});
  view.controller.Select({1, 0}, {1, 0});
  view.controller.KeyDown(Key::F, kCtrl);
  EXPECT_TRUE(view.host.bar);
  EXPECT_EQ(view.host.focus, Host::Focus::Field);
  EXPECT_TRUE(view.find.IsOpen());

  view.Type(u"b");
  // Found at once in the lines in sight, the first at or after the caret; counted on threads.
  EXPECT_EQ(view.Selection(), (Sel{{1, 6}, {1, 7}}));
  EXPECT_EQ(view.Count(), "2 of 4\u2026");
  view.Settle();
  EXPECT_EQ(view.Selection(), (Sel{{1, 6}, {1, 7}}));
  EXPECT_EQ(view.Count(), "2 of 4");
  // More letters refine the match from where it is, up to where it no longer fits.
  view.TypeAndSettle(u"be");
  EXPECT_EQ(view.Selection(), (Sel{{1, 6}, {1, 8}}));
  view.TypeAndSettle(u"beta");
  EXPECT_EQ(view.Selection(), (Sel{{1, 10}, {1, 14}}));
  EXPECT_EQ(view.Selected(), "beta");
  EXPECT_EQ(view.Count(), "2 of 3");
  // The selection is the match: Ctrl+C copies it.
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_EQ(view.host.clipboard, u"beta");
  // Backspace in the field goes back to the shorter query, from the same match.
  view.TypeAndSettle(u"bet");
  EXPECT_EQ(view.Selection(), (Sel{{1, 10}, {1, 13}}));

  view.TypeAndSettle(u"zzz");
  EXPECT_EQ(view.Count(), "No matches");
  EXPECT_EQ(view.Selected(), "bet") << "the selection stays where it was";
  view.TypeAndSettle(u"");
  EXPECT_EQ(view.Count(), "");
}

TEST(FindBar, NextAndPreviousWrapAndSaySoUntilTheNextMove) {
  View view;
  view.Show({"alpha beta", "gamma beta", "beta delta"});
  view.controller.Select({1, 0}, {1, 0});
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"beta");
  ASSERT_EQ(view.Selection(), (Sel{{1, 6}, {1, 10}}));
  struct Move {
    const char* how;
    std::function<void()> press;
    Sel selection;
    const char* count;
  };
  FindController& find = view.find;
  ViewController& controller = view.controller;
  const Move moves[] = {
      {"Enter", [&] { find.BarKey(Key::Enter, 0); }, {{2, 0}, {2, 4}}, "3 of 3"},
      {"F3 in the field, past the end",
       [&] { find.BarKey(Key::F3, 0); },
       {{0, 6}, {0, 10}},
       "1 of 3 \u2014 wrapped"},
      {"F3 in the view", [&] { controller.KeyDown(Key::F3, 0); }, {{1, 6}, {1, 10}}, "2 of 3"},
      {"Shift+Enter", [&] { find.BarKey(Key::Enter, kShift); }, {{0, 6}, {0, 10}}, "1 of 3"},
      {"Shift+F3 in the view, past the start",
       [&] { controller.KeyDown(Key::F3, kShift); },
       {{2, 0}, {2, 4}},
       "3 of 3 \u2014 wrapped"},
      {"the previous button",
       [&] { controller.Run(Command::FindPrevious); },
       {{1, 6}, {1, 10}},
       "2 of 3"},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.how);
    move.press();
    EXPECT_EQ(view.Selection(), move.selection);
    EXPECT_EQ(view.Count(), move.count);
    EXPECT_EQ(view.host.count, view.find.CountText()) << "the bar shows it";
  }
  // From the caret when it left the current match.
  view.controller.Select({0, 2}, {0, 2});
  view.controller.KeyDown(Key::F3, 0);
  EXPECT_EQ(view.Selection(), (Sel{{0, 6}, {0, 10}}));
}

TEST(FindBar, TypingOnAtAMatchWrappedToStillSaysItWrapped) {
  View view;
  view.Show({"key", "keel"});  // the caret at the end
  view.controller.Run(Command::Find);
  // However fast the keys come: counted after each, or all before the first count.
  view.TypeAndSettle(u"k");
  EXPECT_EQ(view.Count(), "1 of 2 \u2014 wrapped");
  view.TypeAndSettle(u"ke");
  EXPECT_EQ(view.Count(), "1 of 2 \u2014 wrapped");
  view.TypeAndSettle(u"key");
  EXPECT_EQ(view.Count(), "1 of 1 \u2014 wrapped");
  view.controller.Run(Command::CloseFind);
  view.controller.Select({1, 4}, {1, 4});
  view.controller.Run(Command::Find);
  view.Type(u"k");
  view.Type(u"ke");
  view.TypeAndSettle(u"kee");
  EXPECT_EQ(view.Count(), "1 of 1 \u2014 wrapped");
  EXPECT_EQ(view.Selection(), (Sel{{1, 0}, {1, 3}}));
  // From a match reached without wrapping, typing on does not say so.
  view.controller.Select({0, 0}, {0, 0});
  view.TypeAndSettle(u"k");
  EXPECT_EQ(view.Count(), "1 of 2");
  view.TypeAndSettle(u"ke");
  EXPECT_EQ(view.Count(), "1 of 2");
}

TEST(FindBar, MovesAskedForWhileItCountsAreMadeOnceItHas) {
  View view(2, 20);  // two lines in sight
  view.Show({"one x", "two x", "three x", "four x"});
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.Type(u"x");
  // The reports wait in the queue: it is counting, whatever the engine has done. Moves within
  // the lines searched first are made at once; one past them waits for the count.
  EXPECT_EQ(view.Selection(), (Sel{{0, 4}, {0, 5}}));
  view.find.BarKey(Key::Enter, 0);
  EXPECT_EQ(view.Selection(), (Sel{{1, 4}, {1, 5}}));
  EXPECT_EQ(view.Count(), "2 of 2\u2026");
  view.find.BarKey(Key::Enter, 0);
  view.find.BarKey(Key::Enter, 0);
  EXPECT_EQ(view.Selection(), (Sel{{1, 4}, {1, 5}}));
  view.Settle();
  EXPECT_EQ(view.Selection(), (Sel{{3, 5}, {3, 6}})) << "two on";
  EXPECT_EQ(view.Count(), "4 of 4");
  EXPECT_EQ(view.controller.Top(), 2u);
}

TEST(FindBar, F3WithTheBarClosedFindsTheLastSearch) {
  View view;
  view.Show({"a key", "no", "key b", "the key"});
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"key");
  ASSERT_EQ(view.Selection(), (Sel{{0, 2}, {0, 5}}));
  view.host.focus = Host::Focus::Unchanged;
  // Esc in the view closes the bar; the focus goes back, the match stays selected.
  EXPECT_TRUE(view.controller.KeyDown(Key::Escape, 0));
  EXPECT_FALSE(view.host.bar);
  EXPECT_FALSE(view.find.IsOpen());
  EXPECT_EQ(view.host.focus, Host::Focus::View);
  EXPECT_EQ(view.Selection(), (Sel{{0, 2}, {0, 5}}));
  EXPECT_TRUE(view.Matches(2).empty()) << "no highlights with the bar closed";
  EXPECT_FALSE(view.controller.KeyDown(Key::Escape, 0)) << "closed, Esc is the form's";

  EXPECT_TRUE(view.controller.KeyDown(Key::F3, 0));
  EXPECT_EQ(view.Selection(), (Sel{{2, 0}, {2, 3}}));
  EXPECT_FALSE(view.host.bar);
  view.controller.KeyDown(Key::F3, kShift);
  EXPECT_EQ(view.Selection(), (Sel{{0, 2}, {0, 5}}));

  // The text changed since: F3 searches it again, from the caret.
  view.controller.Select({3, 0}, {3, 0});
  view.controller.Type(u"key ");
  view.controller.Select({1, 0}, {1, 0});
  view.controller.KeyDown(Key::F3, 0);
  EXPECT_TRUE(view.find.Counting());
  view.Settle();
  EXPECT_EQ(view.Selection(), (Sel{{2, 0}, {2, 3}}));
  view.controller.KeyDown(Key::F3, 0);
  EXPECT_EQ(view.Selection(), (Sel{{3, 0}, {3, 3}})) << "the typed one";
  EXPECT_FALSE(view.host.bar);
}

TEST(FindBar, F3WithNothingSearchedYetOpensTheBar) {
  View view;
  view.Show({"text"});
  view.controller.KeyDown(Key::F3, 0);
  EXPECT_TRUE(view.host.bar);
  EXPECT_EQ(view.host.focus, Host::Focus::Field);
}

TEST(FindBar, CtrlFAndTheMenuOpenTheBarOrGoBackToItsField) {
  View view;
  view.Show({"text"});
  view.host.choose = Command::Find;
  view.controller.ContextMenu(std::nullopt);
  EXPECT_TRUE(view.host.bar);
  EXPECT_EQ(view.host.focus, Host::Focus::Field);
  view.host.focus = Host::Focus::Unchanged;
  EXPECT_TRUE(view.controller.KeyDown(Key::F, kCtrl));
  EXPECT_EQ(view.host.focus, Host::Focus::Field) << "open: the field again, its text selected";
  view.host.focus = Host::Focus::Unchanged;
  EXPECT_TRUE(view.find.BarKey(Key::F, kCtrl));
  EXPECT_EQ(view.host.focus, Host::Focus::Field);
  // Esc in the field closes it; other keys are the field's own.
  EXPECT_FALSE(view.find.BarKey(Key::A, 0));
  EXPECT_FALSE(view.find.BarKey(Key::Tab, 0));
  EXPECT_TRUE(view.find.BarKey(Key::Escape, 0));
  EXPECT_FALSE(view.host.bar);
  EXPECT_EQ(view.host.focus, Host::Focus::View);
}

TEST(FindBar, OpeningAgainShowsTheLastQuerysMatchesWithoutMoving) {
  View view;
  view.Show({"ab ab", "ab"});
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"ab");
  view.controller.Run(Command::CloseFind);
  view.controller.Select({1, 1}, {1, 1});
  view.controller.Run(Command::Find);
  EXPECT_EQ(view.Selection(), (Sel{{1, 1}, {1, 1}}));
  EXPECT_EQ(view.Matches(0), (Cells{{0, 2}, {3, 5}}));
  EXPECT_EQ(view.Count(), "3 matches");
}

// --- Match case -----------------------------------------------------------------------------

struct CaseCase {
  const char* name;
  std::vector<std::string> lines;
  const char16_t* query;
  bool matchCase;
  std::uint64_t count;
};

class FindBarCase : public ::testing::TestWithParam<CaseCase> {};

TEST_P(FindBarCase, LettersMatchInEitherCaseUnlessAsked) {
  const CaseCase& c = GetParam();
  View view;
  view.Show(c.lines);
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.find.SetMatchCase(c.matchCase);
  view.TypeAndSettle(c.query);
  EXPECT_EQ(view.find.Count().count, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindBarCase,
    ::testing::Values(
        CaseCase{"AsciiEitherCase", {"Beta beta", "BETA"}, u"beta", false, 3},
        CaseCase{"AsciiMatchCase", {"Beta beta", "BETA"}, u"beta", true, 1},
        CaseCase{"Utf8EitherCase", {"\xC3\x84pfel", "\xC3\xA4pfel"}, u"\u00E4pfel", false, 2},
        CaseCase{"Utf8MatchCase", {"\xC3\x84pfel", "\xC3\xA4pfel"}, u"\u00E4pfel", true, 1},
        CaseCase{"Literal", {"a.c abc a.c"}, u"a.c", false, 2},
        CaseCase{"NotAcrossLines", {"ab", "cd"}, u"bc", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindBar, TurningMatchCaseSearchesAgainFromTheMatch) {
  View view;
  view.Show({"Key key KEY key"});
  view.controller.Select({0, 1}, {0, 1});
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"key");
  EXPECT_EQ(view.Selection(), (Sel{{0, 4}, {0, 7}}));
  EXPECT_EQ(view.Count(), "2 of 4");
  view.find.SetMatchCase(true);
  view.Settle();
  EXPECT_EQ(view.Selection(), (Sel{{0, 4}, {0, 7}})) << "still a match with the case";
  EXPECT_EQ(view.Count(), "1 of 2");
  view.find.BarKey(Key::Enter, 0);
  EXPECT_EQ(view.Selection(), (Sel{{0, 12}, {0, 15}})) << "KEY is skipped";
}

// Whole word by the bar's key or its box: searched again from the match, the box shown as the
// key left it, a run's new lines searched with it; with Match case too.
TEST(FindBar, WholeWordSearchesAgainAndAltWTurnsIt) {
  View view;
  view.Show({"Key keys key_ key KEY."});
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"key");
  EXPECT_EQ(view.Count(), "1 of 5");
  EXPECT_TRUE(view.find.BarKey(Key::W, kAlt));
  view.Settle();
  EXPECT_TRUE(view.find.WholeWord());
  EXPECT_TRUE(view.host.checkedWord);
  EXPECT_EQ(view.Selection(), (Sel{{0, 0}, {0, 3}}));
  EXPECT_EQ(view.Count(), "1 of 3");
  view.find.BarKey(Key::Enter, 0);
  EXPECT_EQ(view.Selection(), (Sel{{0, 14}, {0, 17}})) << "keys and key_ are skipped";
  view.find.SetMatchCase(true);
  view.Settle();
  EXPECT_TRUE(view.host.checkedCase);
  EXPECT_TRUE(view.host.checkedWord);
  EXPECT_EQ(view.Count(), "1 of 1");
  view.Run({"a key", "monkey", "key-key"});
  view.Settle();
  EXPECT_EQ(view.Count(), "1 of 3");
  EXPECT_EQ(view.Selection(), (Sel{{0, 2}, {0, 5}}));
  EXPECT_FALSE(view.find.BarKey(Key::W, kCtrl)) << "Alt+W only";
  EXPECT_TRUE(view.find.BarKey(Key::W, kAlt));
  view.Settle();
  EXPECT_FALSE(view.find.WholeWord());
  EXPECT_FALSE(view.host.checkedWord);
  EXPECT_EQ(view.Count(), "1 of 4");
}

// --- Only Matching Lines ----------------------------------------------------------------------

using Shown = std::vector<LineNumber>;

Shown ShownOf(const FindController& find) {
  const std::vector<LineNumber>* lines = find.ShownLines();
  return lines != nullptr ? *lines : Shown{99999};  // every line
}
const Shown kEvery{99999};

// On and off, typing refining the list, read-only while it filters, the bar's count.
TEST(FindBar, OnlyMatchingLinesListsTheLinesThatHoldAMatch) {
  View view;
  view.Show(View::Numbered(12, {2, 5, 9}, " key keys"));
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"key");
  EXPECT_EQ(ShownOf(view.find), kEvery) << "off";
  EXPECT_TRUE(view.controller.CanEdit());
  view.find.SetMatchingLines(true);
  view.Settle();
  EXPECT_EQ(ShownOf(view.find), (Shown{2, 5, 9}));
  EXPECT_EQ(view.Count(), "3 lines") << "a line with two matches counts once";
  EXPECT_FALSE(view.controller.CanEdit());
  view.controller.KeyDown(Key::Backspace, 0);
  EXPECT_EQ(view.controller.Model().LineCount(), 12u) << "read-only";
  // Typing refines the list; whole words and the case search it again.
  view.TypeAndSettle(u"key ");
  EXPECT_EQ(ShownOf(view.find), (Shown{2, 5, 9}));
  view.TypeAndSettle(u"line 5 ");
  EXPECT_EQ(ShownOf(view.find), (Shown{5}));
  EXPECT_EQ(view.Count(), "1 line");
  view.TypeAndSettle(u"absent");
  EXPECT_EQ(ShownOf(view.find), Shown{});
  EXPECT_EQ(view.Count(), "No matching lines");
  view.TypeAndSettle(u"line 1");
  EXPECT_EQ(ShownOf(view.find), (Shown{1, 10, 11}));
  view.find.SetWholeWord(true);
  view.Settle();
  EXPECT_EQ(ShownOf(view.find), (Shown{1}));
  view.find.SetMatchCase(true);
  view.Settle();
  EXPECT_EQ(ShownOf(view.find), (Shown{1}));
  view.find.SetMatchingLines(false);
  EXPECT_EQ(ShownOf(view.find), kEvery);
  EXPECT_TRUE(view.controller.CanEdit());
  EXPECT_NE(view.Count().find(" of "), std::string::npos) << view.Count();
}

// Each new run is filtered again: fewer, more or no matching lines; until its search has
// counted the list before stays.
TEST(FindBar, OnlyMatchingLinesFiltersEachNewRunAgain) {
  struct Step {
    const char* name;
    std::vector<std::size_t> at;  // the lines of the run's 30 that hold the query
  };
  const Step steps[] = {
      {"the first run", {3, 4, 20}},
      {"fewer", {20}},
      {"more", {0, 1, 2, 28, 29}},
      {"none", {}},
      {"again", {7}},
  };
  View view;
  view.Show(View::Numbered(30, {}));
  view.controller.Run(Command::Find);
  view.find.SetMatchingLines(true);
  view.TypeAndSettle(u"target");
  Shown before = ShownOf(view.find);
  EXPECT_EQ(before, Shown{});
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    view.Run(View::Numbered(30, step.at));
    EXPECT_EQ(ShownOf(view.find), before) << "the list before, while it counts";
    view.Settle();
    const Shown expected(step.at.begin(), step.at.end());
    EXPECT_EQ(ShownOf(view.find), expected);
    EXPECT_EQ(view.Count(), expected.empty() ? "No matching lines"
                                             : std::to_string(expected.size()) +
                                                   (expected.size() == 1 ? " line" : " lines"));
    EXPECT_FALSE(view.controller.CanEdit());
    before = expected;
  }
}

// Esc, clearing the query or turning it off shows every line again, the caret's line in sight.
TEST(FindBar, OnlyMatchingLinesEndsWithTheCaretsLineInSight) {
  for (const char* how : {"Esc", "cleared query", "box off"}) {
    SCOPED_TRACE(how);
    View view(5, 20);
    view.Show(View::Numbered(200, {10, 150, 190}));
    view.controller.Select({0, 0}, {0, 0});
    view.controller.Run(Command::Find);
    view.find.SetMatchingLines(true);
    view.TypeAndSettle(u"target");
    ASSERT_EQ(ShownOf(view.find), (Shown{10, 150, 190}));
    ASSERT_EQ(view.Selection().first.line, 10u);
    view.find.Next();
    ASSERT_EQ(view.Selection().first.line, 150u);
    view.controller.ScrollTo(true, 0);  // the view's place, not the caret's
    const std::string which = how;
    if (which == "Esc") {
      EXPECT_TRUE(view.find.BarKey(Key::Escape, 0));
      EXPECT_FALSE(view.find.MatchingLines()) << "Esc turns it off";
    } else if (which == "cleared query") {
      view.TypeAndSettle(u"");
      EXPECT_TRUE(view.find.MatchingLines()) << "the box stays: typing filters again";
    } else {
      view.find.SetMatchingLines(false);
    }
    EXPECT_EQ(ShownOf(view.find), kEvery);
    EXPECT_TRUE(view.controller.CanEdit());
    EXPECT_LE(view.controller.Top(), 150u);
    EXPECT_GT(view.controller.Top() + view.controller.Rows(), 150u);
    if (which == "cleared query") {
      view.TypeAndSettle(u"target");
      EXPECT_EQ(ShownOf(view.find), (Shown{10, 150, 190}));
    }
  }
}

// --- The view while Only Matching Lines filters it --------------------------------------------

// `view` showing `count` numbered lines filtered to those in `at`.
void Filter(View& view, std::size_t count, const std::vector<std::size_t>& at) {
  view.Show(View::Numbered(count, at));
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.find.SetMatchingLines(true);
  view.TypeAndSettle(u"target");
  ASSERT_EQ(ShownOf(view.find), Shown(at.begin(), at.end()));
}

// The lines painted from the top row on, a row each.
Shown Painted(const ViewController& controller) {
  Shown lines;
  PaintRow row;
  for (std::size_t i = 0; i < controller.PaintRows(); ++i) {
    controller.GetPaintRow(i, row);
    lines.push_back(static_cast<LineNumber>(row.line));
  }
  return lines;
}

// The rows are the shown lines: painting, the scroll range, points and positions, the badge.
TEST(FindBar, OnlyMatchingLinesRowsAreTheShownLines) {
  View view(3, 20);
  Filter(view, 40, {3, 4, 20, 27, 35});
  ViewController& c = view.controller;
  EXPECT_EQ(c.Vertical().count, 5u) << "a row a shown line";
  EXPECT_EQ(Painted(c), (Shown{3, 4, 20}));
  c.ScrollTo(true, 2);
  EXPECT_EQ(c.Top(), 20u);
  EXPECT_EQ(c.Vertical().pos, 2u);
  EXPECT_EQ(Painted(c), (Shown{20, 27, 35}));
  c.ScrollTo(true, 100);
  EXPECT_EQ(c.Vertical().pos, 2u) << "no further than the last row at the bottom";
  c.ScrollBy(-1, 0);
  EXPECT_EQ(Painted(c), (Shown{4, 20, 27}));
  // Points and positions, by rows: a hidden line has the row of the next shown line.
  EXPECT_EQ(c.PointOf({27, 2}).y, 2 * kCellH);
  EXPECT_EQ(c.PointOf({27, 2}).x, 2 * kCellW);
  EXPECT_EQ(c.PointOf({3, 0}).y, -kCellH);
  EXPECT_EQ(c.PointOf({10, 0}).y, kCellH) << "line 10 is not shown: line 20's row";
  const struct {
    ViewPoint point;
    TextPos pos;
  } points[] = {
      {{0, 0}, {4, 0}},
      {{2 * kCellW, kCellH + 3}, {20, 2}},
      {{3 * kCellW, 2 * kCellH}, {27, 3}},
      {{0, 10 * kCellH}, {35, 0}},  // below the last row: the last line
      {{0, -5 * kCellH}, {3, 0}},   // above the first: the first
  };
  for (const auto& [point, pos] : points) {
    EXPECT_EQ(c.PosAt(point), pos) << point.x << "," << point.y;
  }
  const std::vector<ViewBadge> badges = c.Badges();
  ASSERT_EQ(badges.size(), 1u);
  EXPECT_STREQ(badges[0].text, "MATCHING LINES");
  // No matching line: no rows at all, and nothing to click on.
  view.TypeAndSettle(u"absent");
  EXPECT_EQ(c.PaintRows(), 0u);
  EXPECT_EQ(c.Vertical().MaxPos(), 0u);
  const TextPos caret = c.Model().Caret();
  c.MouseDown({0, 0}, 0, 1);
  c.MouseUp();
  EXPECT_EQ(c.Model().Caret(), caret);
  view.find.SetMatchingLines(false);
  EXPECT_TRUE(c.Badges().empty());
  EXPECT_EQ(c.Vertical().count, 40u);
}

// The caret moves by shown rows, and the view keeps it in sight.
TEST(FindBar, OnlyMatchingLinesKeysMoveByShownRows) {
  const std::vector<std::size_t> at = {2, 5, 9, 14, 20, 21, 33};
  auto end = [](std::size_t line) { return "line " + std::to_string(line) + " target"; };
  const struct {
    const char* name;
    TextPos from;
    Key key;
    std::uint8_t modifiers;
    TextPos to;
  } cases[] = {
      {"Down", {5, 3}, Key::Down, 0, {9, 3}},
      {"Up", {5, 3}, Key::Up, 0, {2, 3}},
      {"Up on the first row", {2, 3}, Key::Up, 0, {2, 0}},
      {"Down on the last row", {33, 3}, Key::Down, 0, {33, end(33).size()}},
      {"Down keeps the column", {9, 12}, Key::Down, 0, {14, 12}},
      {"Left at a line's start", {5, 0}, Key::Left, 0, {2, end(2).size()}},
      {"Right at a line's end", {5, end(5).size()}, Key::Right, 0, {9, 0}},
      {"Ctrl+Right at a line's end", {5, end(5).size()}, Key::Right, kCtrl, {9, 0}},
      {"Ctrl+Home", {9, 3}, Key::Home, kCtrl, {2, 0}},
      {"Ctrl+End", {9, 3}, Key::End, kCtrl, {33, end(33).size()}},
      {"Page Down", {2, 3}, Key::PageDown, 0, {14, 3}},
      {"Page Up", {20, 3}, Key::PageUp, 0, {5, 3}},
      {"Page Down onto the last row", {20, 3}, Key::PageDown, 0, {33, 3}},
      {"Page Down on the last row", {33, 3}, Key::PageDown, 0, {33, end(33).size()}},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.name);
    View view(3, 40);
    Filter(view, 40, at);
    ViewController& c = view.controller;
    c.Select(step.from, step.from);
    EXPECT_TRUE(c.KeyDown(step.key, step.modifiers));
    EXPECT_EQ(c.Model().Caret(), step.to);
    EXPECT_FALSE(c.Model().HasSelection());
    const int y = c.CaretPoint().y;
    EXPECT_GE(y, 0) << "in sight";
    EXPECT_LT(y, 3 * kCellH) << "in sight";
  }
  // With Shift the selection runs from where the caret was, over the hidden lines between.
  View view(3, 40);
  Filter(view, 40, at);
  view.controller.Select({5, 3}, {5, 3});
  view.controller.KeyDown(Key::Down, kShift);
  view.controller.KeyDown(Key::Down, kShift);
  EXPECT_EQ(view.Selection(), (Sel{{5, 3}, {14, 3}}));
  // Typing and deleting stay refused; the caret still moves.
  view.controller.KeyDown(Key::Delete, 0);
  view.controller.Type(u"x");
  EXPECT_EQ(view.controller.Model().LineCount(), 40u);
  EXPECT_EQ(view.Selected(),
            "e 5 target\nline 6\nline 7\nline 8\nline 9 target\nline 10\nline 11\nline "
            "12\nline 13\nlin");
}

// Clicks and drags land on the rows' lines; a copy takes only the shown lines of the selection.
TEST(FindBar, OnlyMatchingLinesClicksAndCopyTakeTheShownLines) {
  View view(4, 40);
  Filter(view, 20, {1, 6, 7, 15});
  ViewController& c = view.controller;
  c.MouseDown({2 * kCellW, kCellH}, 0, 1);
  c.MouseUp();
  EXPECT_EQ(c.Model().Caret(), (TextPos{6, 2}));
  c.MouseDown({4 * kCellW, 3 * kCellH}, kShift, 1);
  c.MouseUp();
  EXPECT_EQ(view.Selection(), (Sel{{6, 2}, {15, 4}}));
  c.Copy();
  EXPECT_EQ(view.host.clipboard, u"ne 6 target\nline 7 target\nline");
  // A drag from the first row to the third.
  c.MouseDown({0, 0}, 0, 1);
  c.MouseMove({0, 2 * kCellH});
  c.MouseUp();
  EXPECT_EQ(view.Selection(), (Sel{{1, 0}, {7, 0}}));
  const struct {
    const char* name;
    TextPos from, to;
    std::u16string text;
  } copies[] = {
      {"from a hidden line to a hidden line", {3, 0}, {10, 2}, u"line 6 target\nline 7 target\n"},
      {"to the start of a shown line", {6, 0}, {15, 0}, u"line 6 target\nline 7 target\n"},
      {"within a line", {7, 2}, {7, 6}, u"ne 7"},
      {"over no shown line", {2, 0}, {5, 3}, u""},
      {"everything, to a hidden line",
       {0, 0},
       {19, 7},
       u"line 1 target\nline 6 target\nline 7 target\nline 15 target\n"},
      {"to a shown line's end",
       {0, 0},
       {15, 14},
       u"line 1 target\nline 6 target\nline 7 target\nline 15 target"},
  };
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.name);
    view.host.clipboard.reset();
    c.Select(copy.from, copy.to);
    c.Copy();
    EXPECT_EQ(view.host.clipboard.value_or(u"(none)"), copy.text);
  }
  view.host.clipboard.reset();
  c.Run(Command::SelectAll);
  c.Copy();
  EXPECT_EQ(view.host.clipboard, u"line 1 target\nline 6 target\nline 7 target\nline 15 target\n")
      << "the last shown line's end is selected";
  // Turned off, a copy is of the text as it is.
  view.find.SetMatchingLines(false);
  c.Select({6, 0}, {8, 0});
  c.Copy();
  EXPECT_EQ(view.host.clipboard, u"line 6 target\nline 7 target\n");
}

// A large selection's shown lines are made on a thread of their own, from a run's stored lines
// and from a line edited before the filter alike, and reach the clipboard as a small one's do.
TEST(FindBar, OnlyMatchingLinesLargeCopiesAreMadeOffTheWindowThread) {
  constexpr std::size_t kCount = ViewController::kLargeSelectionLines + 100;
  constexpr std::size_t kLast = kCount - 1;
  constexpr std::size_t kFar = ViewController::kLargeSelectionLines + 50;
  View view(4, 40);
  ViewController& c = view.controller;
  view.Show(View::Numbered(kCount, {1, 7, kFar, kLast}));
  // Line 6 becomes the user's text, which holds the query too.
  c.Select({6, 6}, {6, 6});
  c.Type(u" target");
  c.Select({0, 0}, {0, 0});
  c.Run(Command::Find);
  view.find.SetMatchingLines(true);
  view.TypeAndSettle(u"target");
  ASSERT_EQ(ShownOf(view.find), (Shown{1, 6, 7, kFar, kLast}));
  const std::u16string far = u"line " + Utf8ToUtf16Lossy(std::to_string(kFar)) + u" target";
  const std::u16string last = u"line " + Utf8ToUtf16Lossy(std::to_string(kLast)) + u" target";
  const struct {
    const char* name;
    TextPos from, to;
    std::u16string text;
    bool large;
  } copies[] = {
      {"everything",
       {0, 0},
       {kLast, 99},
       u"line 1 target\nline 6 target\nline 7 target\n" + far + u"\n" + last,
       true},
      {"within shown lines far apart",
       {6, 2},
       {kFar, 4},
       u"ne 6 target\nline 7 target\nline",
       true},
      {"to a hidden line",
       {0, 0},
       {kFar + 3, 2},
       u"line 1 target\nline 6 target\nline 7 target\n" + far + u"\n",
       true},
      {"over no shown line", {8, 0}, {kFar - 1, 3}, u"", true},
      {"small, over the edited line", {5, 0}, {7, 3}, u"line 6 target\nlin", false},
  };
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.name);
    view.host.clipboard.reset();
    c.Select(copy.from, copy.to);
    c.Copy();
    if (copy.large) {
      EXPECT_FALSE(view.host.clipboard.has_value()) << "made on its thread, not yet in";
      view.host.RunPosted(1);
    }
    EXPECT_EQ(view.host.clipboard.value_or(u"(none)"), copy.text);
  }
}

// Next and Previous land on shown lines, each in sight.
TEST(FindBar, OnlyMatchingLinesFindMovesStayInSight) {
  View view(3, 40);
  Filter(view, 500, {10, 11, 250, 251, 252, 499});
  const std::size_t order[] = {11, 250, 251, 252, 499, 10, 11};
  for (std::size_t line : order) {
    view.find.Next();
    EXPECT_EQ(view.Selection().first.line, line);
    const int y = view.controller.CaretPoint().y;
    EXPECT_GE(y, 0) << line;
    EXPECT_LT(y, 3 * kCellH) << line;
  }
  view.find.Previous();
  EXPECT_EQ(view.Selection().first.line, 10u);
  EXPECT_EQ(Painted(view.controller).front(), 10u);
}

// Alt+Down and Alt+Up pass over the changes of lines not shown.
TEST(FindBar, OnlyMatchingLinesChangesOnShownLinesOnly) {
  View view(3, 40);
  view.controller.ShowChanges(true);
  std::vector<std::string> lines = View::Numbered(20, {2, 8, 14});
  view.Refresh(lines);
  view.controller.Run(Command::Find);
  view.find.SetMatchingLines(true);
  view.TypeAndSettle(u"target");
  for (std::size_t line : {5, 8, 11, 14}) lines[line] += " changed";
  view.Refresh(lines);
  view.Settle();
  ASSERT_EQ(ShownOf(view.find), (Shown{2, 8, 14}));
  ViewController& c = view.controller;
  c.Select({2, 0}, {2, 0});
  const struct {
    Key key;
    std::size_t line;
  } steps[] = {{Key::Down, 8}, {Key::Down, 14}, {Key::Down, 14}, {Key::Up, 8}, {Key::Up, 8}};
  for (const auto& step : steps) {
    c.KeyDown(step.key, kAlt);
    EXPECT_EQ(c.Model().Caret().line, step.line);
  }
}

// Each run while it filters: the rows show its matching lines once counted; Keep Place keeps
// the top line and the caret where they are still shown.
TEST(FindBar, OnlyMatchingLinesRunsAndKeepPlace) {
  View view(3, 40);
  Filter(view, 60, {5, 10, 20, 30, 40, 50});
  ViewController& c = view.controller;
  c.SetKeepPlace(true);
  for (int i = 0; i < 3; ++i) view.find.Next();
  const Sel current = view.Selection();
  ASSERT_EQ(current.first.line, 30u);
  c.ScrollTo(true, 2);
  ASSERT_EQ(Painted(c), (Shown{20, 30, 40}));
  const struct {
    const char* name;
    std::vector<std::size_t> at;
    Shown painted;
  } runs[] = {
      {"the same", {5, 10, 20, 30, 40, 50}, {20, 30, 40}},
      {"more", {1, 5, 10, 20, 25, 30, 40, 50}, {20, 25, 30}},
      {"fewer below", {5, 10, 20, 30}, {10, 20, 30}},
      {"none", {}, {}},
      {"again", {20, 30, 40, 50}, {20, 30, 40}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    view.Refresh(View::Numbered(60, run.at));
    view.Settle();
    EXPECT_EQ(ShownOf(view.find), Shown(run.at.begin(), run.at.end()));
    EXPECT_EQ(Painted(c), run.painted);
    if (std::count(run.at.begin(), run.at.end(), 30)) {
      EXPECT_EQ(view.Selection(), current) << "the current match kept";
    }
    EXPECT_EQ(c.Vertical().count, std::max<std::size_t>(run.at.size(), 1));
    EXPECT_LE(c.Vertical().pos, c.Vertical().MaxPos());
  }
}

// --- Highlights -----------------------------------------------------------------------------

TEST(FindBar, MatchesInSightAreHighlightedAndTheCurrentOneIsTheSelection) {
  View view(5, 20);
  // A tab before the first matches; a wide character before the third line's.
  view.Show({"x\tbeta beta", "nothing here",
             "\xE6\xBC\xA2"
             "beta",
             "betabeta"});
  view.controller.Select({3, 0}, {3, 0});
  view.controller.Run(Command::Find);
  view.Type(u"beta");
  EXPECT_TRUE(view.find.MatchesInSightKnown()) << "at once, in the keystroke's paint";
  view.Settle();
  EXPECT_TRUE(view.find.MatchesInSightKnown());
  EXPECT_EQ(view.Matches(0), (Cells{{8, 12}, {13, 17}}));
  EXPECT_TRUE(view.Matches(1).empty());
  EXPECT_EQ(view.Matches(2), (Cells{{2, 6}}));
  // The current match is drawn selected, the other in the line as a match.
  const std::vector<StyleSpan> spans = view.Spans(3);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].style, CellStyle::Selected);
  EXPECT_EQ(spans[0].first, 0u);
  EXPECT_EQ(spans[0].last, 4u);
  EXPECT_EQ(spans[1].style, CellStyle::Match);
  EXPECT_EQ(spans[1].first, 4u);
  EXPECT_EQ(spans[1].last, 8u);

  // A selection over part of a match leaves the rest of it a match.
  view.controller.Select({0, 1}, {0, 4});
  EXPECT_EQ(view.Matches(0), (Cells{{10, 12}, {13, 17}}));
  // Scrolled sideways, what is in sight of them.
  View narrow(5, 6);
  narrow.Show({"x\tbeta beta", "more"});
  narrow.controller.Select({1, 0}, {1, 0});
  narrow.controller.Run(Command::Find);
  narrow.TypeAndSettle(u"beta");
  narrow.controller.Select({1, 0}, {1, 0});
  narrow.controller.ScrollTo(false, 10);
  ASSERT_EQ(narrow.controller.Left(), 10u);
  EXPECT_EQ(narrow.Matches(0), (Cells{{10, 12}, {13, 17}}));
  // A match wider than the view: its start in sight, a cell of what is before it too.
  narrow.TypeAndSettle(u"beta beta");
  EXPECT_EQ(narrow.Selection(), (Sel{{0, 2}, {0, 11}}));
  EXPECT_EQ(narrow.controller.Left(), 7u);
  // Closed, none.
  view.controller.Run(Command::CloseFind);
  EXPECT_TRUE(view.Matches(0).empty());
}

TEST(FindBar, LinesThatComeIntoSightWhileItCountsAreHighlightedAtOnce) {
  View view(5, 40);
  view.Show(View::Numbered(200, {1, 3, 150, 152}));
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.Type(u"target");
  // Its reports are not yet in; the lines scrolled to are searched on the spot.
  view.controller.ScrollTo(true, 149);
  EXPECT_TRUE(view.find.MatchesInSightKnown());
  EXPECT_EQ(view.Matches(150), (Cells{{9, 15}}));
  EXPECT_EQ(view.Matches(152), (Cells{{9, 15}}));
  EXPECT_TRUE(view.Matches(151).empty());
  view.controller.ScrollTo(true, 0);
  EXPECT_EQ(view.Matches(3), (Cells{{7, 13}}));
  view.Settle();
  EXPECT_EQ(view.Matches(3), (Cells{{7, 13}}));
}

TEST(FindBar, LinesThatHoldMuchAreLeftToTheSearchsThreads) {
  View view(5, 40);
  std::vector<std::string> lines = View::Numbered(100, {60}, " needle");
  const std::string wide(FindController::kOnTheSpotBytes / 2, 'x');
  for (std::size_t i = 1; i <= 3; ++i) lines[i] = wide + " needle";
  view.Show(lines);
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.Type(u"needle");
  EXPECT_FALSE(view.find.MatchesInSightKnown()) << "too much to search on the window's thread";
  EXPECT_EQ(view.Selection(), (Sel{{0, 0}, {0, 0}}));
  EXPECT_EQ(view.Count(), "Searching\u2026");
  // Small lines scrolled into sight meanwhile are searched at once; large ones are not.
  view.controller.ScrollTo(true, 58);
  EXPECT_TRUE(view.find.MatchesInSightKnown());
  EXPECT_EQ(view.Matches(60), (Cells{{8, 14}}));
  view.controller.ScrollTo(true, 2);
  EXPECT_FALSE(view.find.MatchesInSightKnown());
  view.controller.ScrollTo(true, 0);
  view.Settle();
  EXPECT_TRUE(view.find.MatchesInSightKnown());
  EXPECT_EQ(view.Selection(), (Sel{{1, wide.size() + 1}, {1, wide.size() + 7}}));
  EXPECT_EQ(view.Count(), "1 of 4");
}

TEST(FindBar, AMatchOutOfSightIsScrolledToWithRowsAroundIt) {
  View view(10, 40);
  view.Show(View::Numbered(100, {20, 50, 80, 82}));
  view.controller.Select({0, 0}, {0, 0});
  ASSERT_EQ(view.controller.Top(), 0u);
  view.controller.Run(Command::Find);
  struct Step {
    Command command;
    std::size_t line;
    std::size_t top;
  };
  view.TypeAndSettle(u"target");
  EXPECT_EQ(view.Selection().first.line, 20u);
  EXPECT_EQ(view.controller.Top(), 20u + 3 + 1 - 10) << "three rows below it";
  const Step steps[] = {
      {Command::FindNext, 50, 44},     {Command::FindNext, 80, 74},
      {Command::FindNext, 82, 74},  // in sight: no scrolling
      {Command::FindNext, 20, 17},  // wrapped: three rows above it
      {Command::FindPrevious, 82, 76},
  };
  for (const Step& step : steps) {
    view.controller.Run(step.command);
    EXPECT_EQ(view.Selection().first.line, step.line);
    EXPECT_EQ(view.controller.Top(), step.top) << "at line " << step.line;
  }
}

// --- New runs, edits ------------------------------------------------------------------------

TEST(FindBar, ANewRunIsSearchedAgainAndTheCurrentMatchStaysAtItsLine) {
  struct Case {
    const char* name;
    std::vector<std::size_t> at;  // the lines the new run has it in
    std::size_t line;             // the current match after
    const char* count;            // once counted
    bool atOnce;                  // known in the new run's first paint
  };
  const Case cases[] = {
      {"at the same line", {3, 12, 33}, 12, "2 of 3", true},
      {"gone from it: the next after it", {3, 14, 33}, 14, "2 of 3", true},
      {"the next far after", {3, 35}, 35, "2 of 2", false},
      {"none after: the first", {4}, 4, "1 of 1 \u2014 wrapped", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View view(10, 40);
    view.Show(View::Numbered(40, {5, 12, 30}));
    view.controller.Select({10, 0}, {10, 0});
    view.controller.Run(Command::Find);
    view.TypeAndSettle(u"target");
    ASSERT_EQ(view.Selection().first.line, 12u);
    ASSERT_EQ(view.Count(), "2 of 3");
    view.Run(View::Numbered(40, c.at));
    if (c.atOnce) {
      EXPECT_EQ(view.Selection().first.line, c.line);
      EXPECT_TRUE(view.find.MatchesInSightKnown()) << "the first paint shows them";
    }
    view.Settle();
    EXPECT_EQ(view.Selection().first.line, c.line);
    EXPECT_EQ(view.Selected(), "target");
    EXPECT_EQ(view.Count(), c.count);
    const std::size_t top = view.controller.Top();
    EXPECT_TRUE(c.line >= top && c.line < top + 10) << "in sight";
  }
}

TEST(FindBar, ANewRunKeepsTheMatchNearestOnItsLineAndOutlivesAnEmptyRun) {
  View view(10, 40);
  std::vector<std::string> two = View::Numbered(40, {});
  two[12] += " target and target";
  view.Show(two);
  view.controller.Select({12, 10}, {12, 10});
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"target");
  ASSERT_EQ(view.Selection(), (Sel{{12, 19}, {12, 25}}));
  view.find.BarKey(Key::Enter, kShift);
  view.Run(two);
  EXPECT_EQ(view.Selection(), (Sel{{12, 8}, {12, 14}}));
  view.Settle();
  view.find.BarKey(Key::Enter, 0);
  view.Run(two);
  EXPECT_EQ(view.Selection(), (Sel{{12, 19}, {12, 25}}));
  // A run that prints nothing has no matches; the next one finds the line again.
  view.Run({});
  view.Settle();
  EXPECT_EQ(view.Count(), "No matches");
  view.Run(two);
  EXPECT_EQ(view.Selection(), (Sel{{12, 19}, {12, 25}}));
  view.Settle();
  EXPECT_EQ(view.Count(), "2 of 2");
}

TEST(FindBar, ARunWithTheBarClosedLetsGoOfTheOldTextsResult) {
  View view;
  view.Show({"target one", "two"});
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"target");
  view.controller.Run(Command::CloseFind);
  view.Run({"none here", "target two"});
  EXPECT_FALSE(view.find.Counting()) << "nothing is searched for a closed bar";
  view.controller.Select({0, 0}, {0, 0});
  view.controller.KeyDown(Key::F3, 0);
  view.Settle();
  EXPECT_EQ(view.Selection(), (Sel{{1, 0}, {1, 6}})) << "searched in the new run's text";
}

TEST(FindBar, EditsAreSearchedAgainWithoutMovingTheCaret) {
  View view;
  view.Show({"one", "two"});
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.TypeAndSettle(u"xy");
  EXPECT_EQ(view.Count(), "No matches");
  view.controller.Select({1, 3}, {1, 3});
  view.controller.Type(u" xy");
  view.Settle();
  EXPECT_EQ(view.Count(), "1 match");
  EXPECT_EQ(view.Selection(), (Sel{{1, 6}, {1, 6}})) << "typing goes on where it is";
  EXPECT_EQ(view.Matches(1), (Cells{{4, 6}}));
}

// --- A new run in every state find can be in --------------------------------------------------

// "1" to "100" as `seq 1 100` prints them, one a line; the lines whose number `drop` says have
// their 5s made x's.
std::vector<std::string> Seq(const std::function<bool(std::size_t)>& drop = nullptr) {
  std::vector<std::string> lines;
  for (std::size_t n = 1; n <= 100; ++n) {
    std::string line = std::to_string(n);
    if (drop && drop(n)) std::replace(line.begin(), line.end(), '5', 'x');
    lines.push_back(line);
  }
  return lines;
}

// Where the tests expect find to be, worked out apart from the engine: the matches of an ASCII
// query in ASCII lines, each looked for after the one before.
std::vector<SearchMatch> PlainMatches(const std::vector<std::string>& lines,
                                      const std::string& query) {
  std::vector<SearchMatch> matches;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    for (std::size_t at = lines[line].find(query); at != std::string::npos;
         at = lines[line].find(query, at + query.size())) {
      matches.push_back({line, at, query.size()});
    }
  }
  return matches;
}

TextPos StartOf(const SearchMatch& match) { return {match.line, match.offset}; }
Sel SpanOf(const SearchMatch& match) {
  return {StartOf(match), {match.line, match.offset + match.length}};
}

std::optional<FoundMatch> NextFrom(const std::vector<SearchMatch>& matches, TextPos from) {
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (StartOf(matches[i]) >= from) return FoundMatch{matches[i], i, false};
  }
  if (matches.empty()) return std::nullopt;
  return FoundMatch{matches.front(), 0, true};
}

std::optional<FoundMatch> PreviousFrom(const std::vector<SearchMatch>& matches, TextPos before) {
  for (std::size_t i = matches.size(); i-- > 0;) {
    if (StartOf(matches[i]) < before) return FoundMatch{matches[i], i, false};
  }
  if (matches.empty()) return std::nullopt;
  return FoundMatch{matches.back(), matches.size() - 1, true};
}

// Counted, and at `want` (or, with none, where the selection was: `before`).
void ExpectFound(View& view, const std::vector<SearchMatch>& all,
                 const std::optional<FoundMatch>& want, Sel before) {
  const FindCount count = view.find.Count();
  EXPECT_FALSE(count.counting);
  EXPECT_EQ(count.count, all.size());
  if (!want) {
    EXPECT_FALSE(count.current);
    EXPECT_EQ(view.Selection(), before);
    return;
  }
  EXPECT_TRUE(count.current);
  EXPECT_EQ(view.find.Current(), want->match);
  EXPECT_EQ(view.Selection(), SpanOf(want->match)) << "the current match is the selection";
  EXPECT_EQ(count.index, want->index);
  EXPECT_EQ(count.wrapped, want->wrapped);
  if (view.find.IsOpen()) {
    EXPECT_EQ(view.host.count, view.find.CountText()) << "the bar shows it";
  }
}

TEST(FindBar, ANewRunInAnyStateOfTheSearchIsCountedAfreshAndEveryMoveReadsItsResult) {
  const std::vector<std::string> first = Seq();  // "5" twenty times: 5, 15, ..., 55 twice, ...
  struct Next {
    const char* name;
    std::vector<std::string> lines;
  };
  const Next nexts[] = {
      {"the same matches", Seq()},
      {"fewer", Seq([](std::size_t n) { return n > 60; })},
      {"none", Seq([](std::size_t) { return true; })},
  };
  enum class Act { Enter, F3, ShiftF3, AltDown, Typing, Esc };
  const std::pair<Act, const char*> acts[] = {
      {Act::Enter, "Enter"},      {Act::F3, "F3"},         {Act::ShiftF3, "Shift+F3"},
      {Act::AltDown, "Alt+Down"}, {Act::Typing, "typing"}, {Act::Esc, "Esc"},
  };
  const SearchMatch was{44, 1, 1};  // "45": the current match when the run comes

  auto check = [&](bool keepPlace, bool open, bool counting, bool settled, const Next& next,
                   Act act) {
    View view(10, 40);
    view.controller.ShowChanges(true);  // for Alt+Down
    view.Refresh(first);
    view.controller.Select({40, 0}, {40, 0});
    view.controller.SetKeepPlace(keepPlace);
    view.controller.Run(Command::Find);
    view.Type(u"5");
    ASSERT_EQ(view.find.Current(), was);
    if (!counting || !open) view.Settle();
    if (!open) {
      view.controller.Run(Command::CloseFind);
      if (counting) {
        // Closed, F3 counts anew once the text has changed.
        view.Refresh(first);
        view.controller.KeyDown(Key::F3, 0);
      }
    }
    ASSERT_EQ(view.find.Counting(), counting);

    view.Refresh(next.lines);
    const std::vector<SearchMatch> fives = PlainMatches(next.lines, "5");
    if (open) {
      // The match at the line of the one that was current, at once, then counted in the new run.
      const std::optional<FoundMatch> kept = NextFrom(fives, StartOf(was));
      const bool atItsLine = kept && kept->match.line == was.line;
      if (atItsLine) {
        EXPECT_EQ(view.find.Current(), kept->match);
        EXPECT_EQ(view.Selection(), SpanOf(kept->match));
      }
      if (settled) {
        const Sel before = view.Selection();
        view.Settle();
        ExpectFound(view, fives, atItsLine ? kept : std::nullopt, before);
      }
    } else {
      EXPECT_FALSE(view.find.Counting()) << "nothing is searched for a closed bar";
      EXPECT_FALSE(view.find.Count().current);
    }

    std::vector<SearchMatch> all = fives;
    Sel before = view.Selection();
    std::optional<FoundMatch> want;
    switch (act) {
      case Act::Enter:
        if (!view.find.IsOpen()) view.controller.KeyDown(Key::F, kCtrl);
        before = view.Selection();
        EXPECT_TRUE(view.find.BarKey(Key::Enter, 0));
        want = NextFrom(all, before.second);
        break;
      case Act::F3:
        view.controller.KeyDown(Key::F3, 0);
        want = NextFrom(all, before.second);
        break;
      case Act::ShiftF3:
        view.controller.KeyDown(Key::F3, kShift);
        want = PreviousFrom(all, before.first);
        break;
      case Act::AltDown:
        view.controller.KeyDown(Key::Down, kAlt);
        before = view.Selection();
        view.controller.KeyDown(Key::F3, 0);
        want = NextFrom(all, before.second);
        break;
      case Act::Typing:
        if (!view.find.IsOpen()) view.controller.KeyDown(Key::F, kCtrl);
        before = view.Selection();
        view.Type(u"55");
        all = PlainMatches(next.lines, "55");
        want = NextFrom(all, before.first);
        break;
      case Act::Esc:
        view.controller.KeyDown(Key::Escape, 0);
        EXPECT_FALSE(view.find.IsOpen());
        before = view.Selection();
        view.controller.KeyDown(Key::F3, 0);
        want = NextFrom(all, before.second);
        break;
    }
    view.Settle();
    ExpectFound(view, all, want, before);
    // And once more, from there.
    before = view.Selection();
    view.controller.KeyDown(Key::F3, 0);
    view.Settle();
    ExpectFound(view, all, NextFrom(all, before.second), before);
  };

  for (const bool keepPlace : {true, false}) {
    for (const bool open : {true, false}) {
      for (const bool counting : {false, true}) {
        // Open, the new run's count is waited for before the key, or not.
        for (const bool settled : {true, false}) {
          if (!open && !settled) continue;
          for (const Next& next : nexts) {
            for (const auto& [act, actName] : acts) {
              SCOPED_TRACE(std::string("Keep Place ") + (keepPlace ? "on" : "off") + ", bar " +
                           (open ? "open" : "closed") + ", search " +
                           (counting ? "counting" : "finished") +
                           (open ? (settled ? ", the run counted" : ", the run counting") : "") +
                           "; next run: " + next.name + "; then " + actName);
              check(keepPlace, open, counting, settled, next, act);
            }
          }
        }
      }
    }
  }
}

TEST(FindBar, AClickWhileALargeViewIsCountedMakesTheNextMoveStartThere) {
  // Far more lines than in sight, the caret at the end: typing's first match after the caret
  // is beyond the lines searched first, and waits for the whole count.
  View view(25, 80);
  std::vector<std::size_t> at;
  for (std::size_t line = 40; line < 63'715; line += 88) at.push_back(line);
  ASSERT_EQ(at.size(), 724u);
  const std::vector<std::string> lines = View::Numbered(63'715, at);
  view.Show(lines);
  view.controller.Run(Command::Find);
  view.Type(u"target");
  ASSERT_TRUE(view.find.Counting());
  // A click on the first row while it counts, then Next.
  view.controller.ScrollTo(true, 30'000);
  view.controller.MouseDown({kCellW * 2, kCellH / 2}, 0, 1);
  view.controller.MouseUp();
  ASSERT_EQ(view.Selection(), (Sel{{30'000, 2}, {30'000, 2}}));
  ASSERT_TRUE(view.find.Counting());
  view.controller.KeyDown(Key::F3, 0);
  view.Settle();
  const std::vector<SearchMatch> all = PlainMatches(lines, " target");
  const std::optional<FoundMatch> want = NextFrom(all, {30'000, 2});
  ASSERT_TRUE(want);
  const SearchMatch match{want->match.line, want->match.offset + 1, 6};
  EXPECT_EQ(view.find.Current(), match);
  EXPECT_EQ(view.Selection(), SpanOf(match));
  EXPECT_EQ(view.find.Count().index, want->index);
  EXPECT_EQ(view.Count(), std::to_string(want->index + 1) + " of 724");
}

// --- Cancelling -----------------------------------------------------------------------------

TEST(FindBar, ANewKeystrokeCancelsTheSearchBeforeAndItsLateReportsAreDropped) {
  View view(5, 40);
  std::vector<std::string> lines = View::Numbered(20000, {});
  lines[2] += " a";
  lines[3] += " ab";
  view.Show(lines);
  view.controller.Select({0, 0}, {0, 0});
  view.controller.Run(Command::Find);
  view.Type(u"a");
  EXPECT_EQ(view.Selection(), (Sel{{2, 7}, {2, 8}}));
  std::deque<std::function<void()>> late = view.host.Take(2);  // "a"'s first and last report
  view.Type(u"ab");
  EXPECT_EQ(view.Selection(), (Sel{{3, 7}, {3, 9}}));
  // "a"'s reports come in after the keystroke: none of them may count for "ab".
  for (auto& call : late) call();
  EXPECT_TRUE(view.find.Counting());
  EXPECT_EQ(view.Selection(), (Sel{{3, 7}, {3, 9}}));
  EXPECT_EQ(view.Matches(2), (Cells{})) << "no highlight of \"a\"";
  EXPECT_EQ(view.Count(), "1 of 1\u2026");
  view.Settle();
  EXPECT_EQ(view.Selection(), (Sel{{3, 7}, {3, 9}}));
  EXPECT_EQ(view.Count(), "1 of 1");
  // Closing the bar stops a count too: nothing it reports later counts.
  view.Type(u"a");
  late = view.host.Take(2);
  view.controller.Run(Command::CloseFind);
  for (auto& call : late) call();
  EXPECT_FALSE(view.find.Counting());
  EXPECT_EQ(view.Selection(), (Sel{{3, 7}, {3, 8}}));
}

TEST(FindBar, AViewGoneBeforeItsSearchReportsIsLeftAlone) {
  auto host = std::make_unique<Host>();
  std::deque<std::function<void()>> late;
  {
    ViewController controller(*host, kDecoder, {});
    TStringList list;
    for (int i = 0; i < 100'000; ++i) list.Add("a line of text");
    controller.Append(PrepareRun(std::move(list), nullptr));
    controller.Run(Command::Find);
    controller.Find().SetQuery(u"text");
    late = host->Take();
    ASSERT_FALSE(late.empty());
  }
  const std::u16string count = host->count;
  for (auto& call : late) call();  // they find no controller
  EXPECT_EQ(host->count, count);
}

// --- The count ------------------------------------------------------------------------------

struct CountCase {
  FindCount count;
  const char* text;
};

class FindBarCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(FindBarCount, Reads) {
  EXPECT_EQ(Utf16ToUtf8(FormatFindCount(GetParam().count)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindBarCount,
    ::testing::Values(
        CountCase{{}, ""}, CountCase{{.query = true}, "No matches"},
        CountCase{{.query = true, .counting = true}, "Searching\u2026"},
        CountCase{{.query = true, .count = 1}, "1 match"},
        CountCase{{.query = true, .count = 3401}, "3,401 matches"},
        CountCase{{.query = true, .count = 999, .counting = true}, "999 matches\u2026"},
        CountCase{{.query = true, .count = 3401, .current = true, .index = 11}, "12 of 3,401"},
        CountCase{{.query = true, .count = 3401, .counting = true, .current = true, .index = 11},
                  "12 of 3,401\u2026"},
        CountCase{{.query = true, .count = 3401, .counting = true, .current = true},
                  "? of 3,401\u2026"},
        CountCase{{.query = true, .count = 1234567, .current = true, .index = 999},
                  "1,000 of 1,234,567"},
        CountCase{{.query = true, .count = 3401, .current = true, .index = 0, .wrapped = true},
                  "1 of 3,401 \u2014 wrapped"},
        // Counting lags the match known in sight: never fewer than it.
        CountCase{{.query = true, .count = 2, .counting = true, .current = true, .index = 6},
                  "7 of 7\u2026"}));

}  // namespace
}  // namespace kc
