// The kept runs as the view shows them, without a window: the steps between runs, what the
// strip says, Show Error Output, and the stops a run coming in asks for. Runs are recorded as
// the window's worker records them and handed over in the refresh's update bracket.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/run/run_changes.h"
#include "console/run/run_lines.h"
#include "console/view/history_rows.h"
#include "console/view/view_controller.h"
#include "tests/code_pages.h"
#include "tests/view_host_fake.h"

namespace kc {
namespace {

const test::Latin1Decoder kDecoder;

TStringList ListOf(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

RunEnding Exit(int status) {
  RunEnding ending;
  ending.status = status;
  ending.started = std::chrono::system_clock::now();
  ending.duration = std::chrono::milliseconds(250);
  return ending;
}

struct Watcher final : RunWatcher {
  void StopTimedRuns() override { ++stops; }
  void AskForAttention() override { ++alerts; }
  int stops = 0;
  int alerts = 0;
};

// The view's text of `list`: its lines joined by LF.
std::string Joined(const std::vector<std::string>& list) {
  std::string joined;
  for (const std::string& line : list) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

struct Runs {
  explicit Runs(std::size_t bound = 0)
      : controller(host, kDecoder, ViewOptions{.historyBound = bound}) {
    controller.SetCell(8, 16);
    controller.SetViewport(80 * 8, 5 * 16);
    controller.SetRunWatcher(&watcher);
  }
  ~Runs() { controller.SetRunWatcher(nullptr); }

  // A refresh as the form makes one: recorded, then handed over with its lines.
  void Run(const std::vector<std::string>& output, RunEnding ending = Exit(0),
           const std::vector<std::string>& error = {}) {
    const std::shared_ptr<const TStringList> before = controller.ChangeBase("cmd");
    ViewLines shown = PrepareRun(ListOf(output), nullptr);
    if (before != nullptr) MarkChanges(shown, *before);
    shown.command = "cmd";
    const std::shared_ptr<const LineSource> source = ShareLines(shown, nullptr);
    const TStringList none;
    HistoryUpdate update = controller.Recorder()->Record(
        ending, source ? source->StoredLines() : none, ListOf(error), source);
    if (update.newest.Repeats() == 1) update.text = PrepareKeptText(update.newest, nullptr);
    controller.BeginUpdate();
    controller.RunArrived(std::move(update));
    controller.Clear();
    controller.Append(std::move(shown));
    controller.EndUpdate();
  }
  void Runs_(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Run({"run " + std::to_string(i)});
  }
  std::string Text() const { return Utf16ToUtf8(controller.Model().Text()); }
  // The strip's first words: "Run 2 of 3", "Live run", or "" while it is not shown.
  std::string Strip() const {
    const std::string& text = controller.StripText();
    return text.substr(0, text.find(" - "));
  }

  test::RecordingHost host;
  ViewController controller;
  Watcher watcher;
};

struct StepCase {
  const char* name;
  std::size_t runs;
  std::vector<std::pair<Key, std::uint8_t>> keys;
  std::string text;   // shown after the keys
  std::string strip;  // its first words
};

class Stepping : public ::testing::TestWithParam<StepCase> {};

TEST_P(Stepping, KeysShowTheRunTheTableSays) {
  const StepCase& c = GetParam();
  Runs runs;
  runs.Runs_(c.runs);
  for (auto [key, modifiers] : c.keys) runs.controller.KeyDown(key, modifiers);
  EXPECT_EQ(runs.Text(), c.text);
  EXPECT_EQ(runs.Strip(), c.strip);
}

const std::pair<Key, std::uint8_t> kBack{Key::Left, kAlt}, kForward{Key::Right, kAlt},
    kOldest{Key::Home, kAlt}, kLive{Key::End, kAlt}, kEsc{Key::Escape, 0};

INSTANTIATE_TEST_SUITE_P(
    HistoryController, Stepping,
    ::testing::Values(
        StepCase{"NoRunsNothingToStepTo", 0, {kBack, kOldest, kForward, kLive}, "", ""},
        StepCase{"OneRunIsTheLiveOne", 1, {kBack, kOldest}, "run 0", ""},
        StepCase{"BackShowsTheRunBeforeTheLive", 3, {kBack}, "run 1", "Run 2 of 3"},
        StepCase{"BackTwiceThenNoFurther", 3, {kBack, kBack, kBack}, "run 0", "Run 1 of 3"},
        StepCase{"HomeTheOldest", 3, {kOldest}, "run 0", "Run 1 of 3"},
        StepCase{"HomeThenForward", 3, {kOldest, kForward}, "run 1", "Run 2 of 3"},
        StepCase{"ForwardPastTheKeptIsLive", 3, {kBack, kForward}, "run 2", ""},
        StepCase{"ForwardAtLiveStays", 3, {kForward}, "run 2", ""},
        StepCase{"EndIsLive", 3, {kOldest, kLive}, "run 2", ""},
        StepCase{"EscIsLive", 3, {kBack, kBack, kEsc}, "run 2", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryController, EscIsTheFormsAtLiveAndTheFindBarsWhileItIsOpen) {
  Runs runs;
  runs.Runs_(3);
  EXPECT_FALSE(runs.controller.KeyDown(Key::Escape, 0));
  runs.controller.KeyDown(Key::Left, kAlt);
  runs.controller.Find().Open();
  EXPECT_TRUE(runs.controller.KeyDown(Key::Escape, 0));
  EXPECT_FALSE(runs.controller.Find().IsOpen());
  EXPECT_EQ(runs.Text(), "run 1");  // the bar closed, the kept run still shown
  EXPECT_TRUE(runs.controller.KeyDown(Key::Escape, 0));
  EXPECT_EQ(runs.Text(), "run 2");
}

TEST(HistoryController, ARunArrivingWhileAnEarlierIsShownIsKeptAndTheViewStays) {
  Runs runs;
  runs.Runs_(3);
  runs.controller.KeyDown(Key::Left, kAlt);
  runs.Run({"run 3"});
  EXPECT_EQ(runs.Text(), "run 1");
  EXPECT_EQ(runs.Strip(), "Run 2 of 4");
  runs.controller.KeyDown(Key::End, kAlt);
  EXPECT_EQ(runs.Text(), "run 3");
  // A repeat of the live run is one entry: still four.
  runs.Run({"run 3"});
  EXPECT_EQ(runs.controller.History().Count(), 4u);
  EXPECT_EQ(runs.controller.History().At(3).Repeats(), 2u);
}

TEST(HistoryController, EditsToAKeptRunAreDroppedWhenStepping) {
  Runs runs;
  runs.Runs_(3);
  runs.controller.KeyDown(Key::Left, kAlt);
  runs.controller.Type(u" typed");
  EXPECT_EQ(runs.Text(), "run 1 typed");
  runs.controller.KeyDown(Key::Left, kAlt);
  runs.controller.KeyDown(Key::Right, kAlt);
  EXPECT_EQ(runs.Text(), "run 1");
}

// Runs of many lines, each changed from the one before in a few places: a kept run is a text of
// many pieces, made once and kept for the next time it is shown. Each step shows the run's own
// lines, its output or its error output as asked, and a text edited is not what comes back.
TEST(HistoryController, RunsOfManyPiecesShowTheirOwnLinesEachTimeTheyAreShown) {
  auto lines = [](int run, const char* tag) {
    std::vector<std::string> list;
    for (int i = 0; i < 400; ++i) {
      list.push_back(i % 40 == run ? std::string(tag) + " run " + std::to_string(run)
                                   : std::string(tag) + " line " + std::to_string(i));
    }
    return list;
  };
  Runs runs;
  for (int run = 0; run < 4; ++run) runs.Run(lines(run, "out"), Exit(0), lines(run, "err"));
  ASSERT_GT(runs.controller.History().At(1).OutputStretches(), 10u);

  struct Step {
    std::pair<Key, std::uint8_t> key;
    int run;
    const char* tag;
  };
  const std::pair<Key, std::uint8_t> kError{Key::E, kCtrl};
  const Step steps[] = {{kBack, 2, "out"},    {kBack, 1, "out"},    {kForward, 2, "out"},
                        {kBack, 1, "out"},    {kOldest, 0, "out"},  {kLive, 3, "out"},
                        {kBack, 2, "out"},    {kError, 2, "err"},   {kBack, 1, "err"},
                        {kForward, 2, "err"}, {kError, 2, "out"},   {kBack, 1, "out"},
                        {kForward, 2, "out"}, {kForward, 3, "out"}, {kBack, 2, "out"}};
  for (const Step& step : steps) {
    runs.controller.KeyDown(step.key.first, step.key.second);
    ASSERT_EQ(runs.Text(), Joined(lines(step.run, step.tag))) << step.tag << " " << step.run;
  }
  // The runs shown are kept made, within the bound.
  EXPECT_GT(runs.controller.KeptRunSources().TreeCount(), 0u);
  EXPECT_LE(runs.controller.KeptRunSources().TreeCount(), KeptSources::kTreeRuns);

  // Edited, and the edit undone: neither comes back.
  runs.controller.KeyDown(Key::Home, kCtrl);
  runs.controller.Type(u"typed ");
  runs.controller.KeyDown(Key::Left, kAlt);
  runs.controller.KeyDown(Key::Right, kAlt);
  EXPECT_EQ(runs.Text(), Joined(lines(2, "out")));
  runs.controller.Type(u"typed ");
  EXPECT_TRUE(runs.controller.Undo());
  runs.controller.KeyDown(Key::Left, kAlt);
  runs.controller.KeyDown(Key::Right, kAlt);
  EXPECT_EQ(runs.Text(), Joined(lines(2, "out")));
}

// Back to the live run, its text is the one it came in with, not one made again from the
// history's copy of its lines; and not where it was edited.
TEST(HistoryController, AltEndTakesBackTheLiveRunsOwnText) {
  Runs runs;
  runs.Run({"first", "run"});
  runs.Run({"second", "run"});
  const char* live = runs.controller.Model().StoredBytes(0)->data();
  runs.controller.KeyDown(Key::Left, kAlt);
  ASSERT_EQ(runs.Text(), "first\nrun");
  runs.controller.KeyDown(Key::End, kAlt);
  ASSERT_EQ(runs.Text(), "second\nrun");
  EXPECT_EQ(runs.controller.Model().StoredBytes(0)->data(), live);
  runs.controller.KeyDown(Key::Home, kCtrl);
  runs.controller.Type(u"typed ");
  runs.controller.KeyDown(Key::Left, kAlt);
  runs.controller.KeyDown(Key::End, kAlt);
  EXPECT_EQ(runs.Text(), "second\nrun");
}

// A run of many pieces has its text made on the worker: the first step back to it shows that
// very text, the run's own lines; edited, it is made again.
TEST(HistoryController, ARunOfManyPiecesIsShownFromTheTextMadeOnItsWorker) {
  auto lines = [](int run) {
    std::vector<std::string> list;
    for (int i = 0; i < 4000; ++i) {
      list.push_back(i % 8 == 0 ? "run " + std::to_string(run) + " line " + std::to_string(i)
                                : "line " + std::to_string(i));
    }
    return list;
  };
  Runs runs;
  for (int run = 0; run < 3; ++run) runs.Run(lines(run));
  ASSERT_GE(runs.controller.History().At(1).OutputStretches(), kPreparedStretches);
  EXPECT_EQ(runs.controller.KeptRunSources().TreeCount(), 2u);  // runs 1 and 2 made there
  runs.controller.KeyDown(Key::Left, kAlt);
  EXPECT_EQ(runs.Text(), Joined(lines(1)));
  EXPECT_EQ(runs.controller.KeptRunSources().Count(), 0u) << "nothing made on the window's thread";
  runs.controller.KeyDown(Key::Left, kAlt);
  EXPECT_EQ(runs.Text(), Joined(lines(0)));
  runs.controller.KeyDown(Key::Right, kAlt);
  EXPECT_EQ(runs.Text(), Joined(lines(1)));
  runs.controller.KeyDown(Key::Home, kCtrl);
  runs.controller.Type(u"typed ");
  runs.controller.KeyDown(Key::End, kAlt);
  runs.controller.KeyDown(Key::Left, kAlt);
  EXPECT_EQ(runs.Text(), Joined(lines(1)));
}

TEST(HistoryController, AnEntryShownWhileItFallsOffTheBoundStaysShown) {
  // Runs of distinct lines of 20 KiB each: a 64 KiB bound keeps a few.
  Runs runs(64 * 1024);
  auto big = [](int n) {
    return std::vector<std::string>(20, std::string(1000, static_cast<char>('a' + n)));
  };
  runs.Run(big(0));
  runs.Run(big(1));
  runs.controller.KeyDown(Key::Left, kAlt);
  const std::string shown = runs.Text();
  ASSERT_EQ(shown.substr(0, 3), "aaa");
  for (int n = 2; n < 8; ++n) runs.Run(big(n));
  ASSERT_GT(runs.controller.History().At(0).Serial(), 0u);  // the shown one has gone
  EXPECT_EQ(runs.Text(), shown);
  EXPECT_EQ(runs.Strip(), "Run no longer kept");
  // Forward from it: the oldest kept; back: nothing older.
  runs.controller.KeyDown(Key::Left, kAlt);
  EXPECT_EQ(runs.Text(), shown);
  runs.controller.KeyDown(Key::Right, kAlt);
  EXPECT_EQ(runs.controller.History().ShownIndex(), std::optional<std::size_t>(0));
  EXPECT_NE(runs.Text(), shown);
}

// The strip's buttons, Oldest, Back, Forward and Live, enabled where their steps can be taken.
struct ButtonsCase {
  const char* name;
  std::vector<std::pair<Key, std::uint8_t>> keys;  // from three runs, Run Status on
  bool oldest, back, forward, live;
};

class StripButtons : public ::testing::TestWithParam<ButtonsCase> {};

TEST_P(StripButtons, AreEnabledWhereTheirStepsCanBeTaken) {
  const ButtonsCase& c = GetParam();
  Runs runs;
  runs.controller.Run(Command::ToggleRunStatus);
  runs.Runs_(3);
  for (auto [key, modifiers] : c.keys) runs.controller.KeyDown(key, modifiers);
  const StripState& strip = runs.host.strip;
  ASSERT_TRUE(strip.shown);
  EXPECT_EQ(strip, runs.controller.Strip());
  EXPECT_EQ(strip.text, runs.controller.StripText());
  EXPECT_EQ(strip.oldest, c.oldest);
  EXPECT_EQ(strip.back, c.back);
  EXPECT_EQ(strip.forward, c.forward);
  EXPECT_EQ(strip.live, c.live);
  // A step whose button is disabled does nothing; one enabled moves.
  const std::pair<Command, bool> steps[] = {{Command::HistoryOldest, c.oldest},
                                            {Command::HistoryBack, c.back},
                                            {Command::HistoryForward, c.forward},
                                            {Command::HistoryLive, c.live}};
  for (auto [command, enabled] : steps) {
    Runs again;
    again.controller.Run(Command::ToggleRunStatus);
    again.Runs_(3);
    for (auto [key, modifiers] : c.keys) again.controller.KeyDown(key, modifiers);
    const std::string before = again.controller.StripText();
    again.controller.Run(command);
    EXPECT_EQ(again.controller.StripText() != before, enabled) << static_cast<int>(command);
  }
  // Not a badge over the text: that row is the strip's own, in the backend's bar.
  EXPECT_TRUE(runs.controller.Badges().empty());
}

INSTANTIATE_TEST_SUITE_P(
    HistoryController, StripButtons,
    ::testing::Values(ButtonsCase{"LiveBackAndOldest", {}, true, true, false, false},
                      ButtonsCase{"InTheMiddleAll", {kBack}, true, true, true, true},
                      ButtonsCase{"AtTheOldestForwardAndLive", {kOldest}, false, false, true, true},
                      ButtonsCase{"BackToTheOldest", {kBack, kBack}, false, false, true, true},
                      ButtonsCase{"ForwardToLive", {kBack, kForward}, true, true, false, false}),
    [](const ::testing::TestParamInfo<ButtonsCase>& info) { return std::string(info.param.name); });

TEST(HistoryController, TheStripHasNoButtonsToPressWithOneRunAndIsHiddenWithoutRunStatus) {
  Runs runs;
  runs.Runs_(1);
  EXPECT_FALSE(runs.host.strip.shown);
  runs.controller.Run(Command::ToggleRunStatus);
  EXPECT_TRUE(runs.host.strip.shown);
  EXPECT_FALSE(runs.host.strip.oldest || runs.host.strip.back || runs.host.strip.forward ||
               runs.host.strip.live);
  runs.controller.Run(Command::ToggleRunStatus);
  EXPECT_EQ(runs.host.strip, StripState{});
}

TEST(HistoryController, TheCountdownsTimerRunsWhileTheLiveStripSaysTheNextRun) {
  Runs runs;
  runs.Runs_(2);
  // Per Timer with the strip hidden: nothing to count down.
  runs.controller.SetNextRun(std::chrono::system_clock::now() + std::chrono::seconds(30));
  EXPECT_FALSE(runs.host.stripTimer);
  runs.controller.Run(Command::ToggleRunStatus);
  EXPECT_EQ(runs.host.stripTimer, ViewController::kStripTick);
  EXPECT_NE(runs.controller.StripText().find("next run in "), std::string::npos);
  // A kept run says no countdown, so none runs while it is shown.
  runs.controller.KeyDown(Key::Left, kAlt);
  EXPECT_FALSE(runs.host.stripTimer);
  runs.controller.KeyDown(Key::End, kAlt);
  EXPECT_TRUE(runs.host.stripTimer);
  // A tick makes the text again as of now: the next run already due says 0 s.
  runs.controller.SetNextRun(std::chrono::system_clock::now() - std::chrono::seconds(1));
  runs.controller.StripTick();
  EXPECT_NE(runs.controller.StripText().find("next run in 0 s"), std::string::npos)
      << runs.controller.StripText();
  runs.controller.SetNextRun(std::nullopt);
  EXPECT_FALSE(runs.host.stripTimer);
  EXPECT_EQ(runs.controller.StripText().find("next run"), std::string::npos);
  runs.controller.SetNextRun(std::chrono::system_clock::now() + std::chrono::seconds(5));
  runs.controller.Run(Command::ToggleRunStatus);
  EXPECT_FALSE(runs.host.stripTimer) << "stopped with the strip hidden";
}

TEST(HistoryController, TheStripSaysTheTimeDurationAndEndingAsTheHistoryListDoes) {
  Runs runs;
  RunEnding first = Exit(0);
  first.started = test::RunAt(0);
  first.duration = std::chrono::milliseconds(61'250);
  runs.Run({"a"}, first);
  RunEnding second = Exit(3);
  second.started = test::RunAt(75);
  second.duration = std::chrono::microseconds(412'600);
  runs.Run({"b"}, second);
  runs.controller.Run(Command::ToggleRunStatus);
  const HistoryRows rows(runs.controller.History().Entries(), test::Utc);
  auto said = [&](std::size_t row) {
    return rows.Cell(row, HistoryColumn::Time) + ", " + rows.Cell(row, HistoryColumn::Duration) +
           ", " + rows.Cell(row, HistoryColumn::Ending);
  };
  EXPECT_EQ(said(1), "2027-01-03 17:01:15, 0.412 s, exit status 3");
  EXPECT_NE(runs.controller.StripText().find(said(1)), std::string::npos)
      << runs.controller.StripText();
  runs.controller.KeyDown(Key::Left, kAlt);
  EXPECT_NE(runs.controller.StripText().find(said(0)), std::string::npos)
      << runs.controller.StripText();
  // Runs alike: the last one's time in the same words.
  RunEnding again = Exit(3);
  again.started = test::RunAt(80);
  runs.controller.KeyDown(Key::End, kAlt);
  runs.Run({"b"}, again);
  EXPECT_NE(runs.controller.StripText().find("2 runs alike, the last at 2027-01-03 17:01:20"),
            std::string::npos)
      << runs.controller.StripText();
}

TEST(HistoryController, StepToAnIndexAsTheListGivesIt) {
  Runs runs;
  runs.Runs_(4);
  HistoryController& history = runs.controller.History();
  EXPECT_TRUE(history.StepTo(1));
  EXPECT_EQ(runs.Text(), "run 1");
  EXPECT_EQ(history.Shown()->Serial(), history.At(1).Serial());
  EXPECT_TRUE(history.StepTo(3));  // the newest: live
  EXPECT_TRUE(history.ShowsLive());
  EXPECT_FALSE(history.StepTo(4));
}

TEST(HistoryController, ShowErrorOutputShowsTheShownRunsErrorOutputAndSaysSo) {
  Runs runs;
  runs.Run({"out 0"}, Exit(0), {"err 0"});
  runs.Run({"out 1"}, Exit(2), {"err 1a", "err 1b"});
  // Live.
  runs.controller.KeyDown(Key::E, kCtrl);
  EXPECT_EQ(runs.Text(), "err 1a\nerr 1b");
  EXPECT_NE(runs.controller.StripText().find("showing error output"), std::string::npos);
  EXPECT_NE(runs.controller.StripText().find("exit status 2"), std::string::npos);
  // A kept run.
  runs.controller.KeyDown(Key::Left, kAlt);
  EXPECT_EQ(runs.Text(), "err 0");
  // A run arriving while live shows its error output.
  runs.controller.KeyDown(Key::End, kAlt);
  runs.Run({"out 2"}, Exit(0), {"err 2"});
  EXPECT_EQ(runs.Text(), "err 2");
  // Off: as today, and no strip.
  runs.controller.KeyDown(Key::E, kCtrl);
  EXPECT_EQ(runs.Text(), "out 2");
  EXPECT_EQ(runs.Strip(), "");
}

TEST(HistoryController, RunStatusShowsTheStripForTheLiveRun) {
  Runs runs;
  runs.controller.Run(Command::ToggleRunStatus);
  EXPECT_EQ(runs.Strip(), "");  // no run yet
  RunEnding notStarted = Exit(0);
  notStarted.end = RunEnd::NotStarted;
  notStarted.whyNot = "no such file";
  runs.Run({}, notStarted);
  EXPECT_EQ(runs.Strip(), "Live run");
  EXPECT_NE(runs.controller.StripText().find("not started: no such file"), std::string::npos);
  runs.Run({"a"}, Exit(0), {"e1", "e2", "e3"});
  EXPECT_NE(runs.controller.StripText().find("3 error lines"), std::string::npos);
  runs.controller.SetNextRun(std::chrono::system_clock::now() + std::chrono::seconds(30));
  EXPECT_NE(runs.controller.StripText().find("next run in"), std::string::npos);
  RunEnding cut = Exit(0);
  cut.hiddenAfterNul = 4;
  runs.Run({"a", "b"}, cut);
  EXPECT_NE(runs.controller.StripText().find("cut at a NUL byte, 4 bytes not shown"),
            std::string::npos)
      << runs.controller.StripText();
}

TEST(HistoryController, HighlightChangesMarksAKeptRunAgainstTheOneBeforeIt) {
  Runs runs;
  runs.controller.ShowChanges(true);
  runs.Run({"same", "count 1"});
  runs.Run({"same", "count 2"});
  runs.Run({"same", "count 3", "new"});
  runs.controller.KeyDown(Key::Left, kAlt);
  ASSERT_EQ(runs.Text(), "same\ncount 2");
  PaintRow row;
  runs.controller.GetPaintRow(1, row);
  EXPECT_EQ(row.StyleAt(6), CellStyle::Changed) << "the digit that changed from run 1";
  EXPECT_EQ(row.StyleAt(0), CellStyle::Normal);
  runs.controller.GetPaintRow(0, row);
  EXPECT_EQ(row.StyleAt(0), CellStyle::Normal);
  // The oldest has none before it: nothing marked.
  runs.controller.KeyDown(Key::Home, kAlt);
  runs.controller.GetPaintRow(1, row);
  EXPECT_EQ(row.StyleAt(6), CellStyle::Normal);
  // Back to the live run, the next run is compared with it.
  runs.controller.KeyDown(Key::End, kAlt);
  runs.Run({"same", "count 4", "new"});
  runs.controller.GetPaintRow(1, row);
  EXPECT_EQ(row.StyleAt(6), CellStyle::Changed);
  runs.controller.GetPaintRow(2, row);
  EXPECT_EQ(row.StyleAt(0), CellStyle::Normal) << "as in the live run before";
}

struct StopCase {
  const char* name;
  bool onChange;
  bool onFailure;
  std::vector<std::pair<std::string, int>> runs;  // output, exit status (-1: not started)
  int stops;
};

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, ARunAsksForTheStopsThatAreOn) {
  const StopCase& c = GetParam();
  Runs runs;
  runs.controller.History().SetStopWhenChanged(c.onChange);
  runs.controller.History().SetStopOnFailure(c.onFailure);
  for (const auto& [output, status] : c.runs) {
    RunEnding ending = Exit(status);
    if (status < 0) {
      ending.end = RunEnd::NotStarted;
      ending.whyNot = "no such file";
    }
    runs.Run(output.empty() ? std::vector<std::string>{} : std::vector<std::string>{output},
             ending);
  }
  EXPECT_EQ(runs.watcher.stops, c.stops);
  EXPECT_EQ(runs.watcher.alerts, c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    HistoryController, Stops,
    ::testing::Values(StopCase{"OffNeverStops", false, false, {{"a", 0}, {"b", 1}, {"", -1}}, 0},
                      StopCase{"FailureOnExitStatus", false, true, {{"a", 0}, {"a", 1}}, 1},
                      StopCase{"FailureOnNotStarted", false, true, {{"", -1}}, 1},
                      StopCase{"FailureNotOnSuccess", false, true, {{"a", 0}, {"b", 0}}, 0},
                      StopCase{"ChangeNotOnTheFirstRun", true, false, {{"a", 0}}, 0},
                      StopCase{"ChangeNotOnARepeat", true, false, {{"a", 0}, {"a", 0}}, 0},
                      StopCase{"ChangeOnNewOutput", true, false, {{"a", 0}, {"a", 0}, {"b", 0}}, 1},
                      StopCase{"ChangeNotOnTheEndingAlone", true, false, {{"a", 0}, {"a", 3}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryController, MenuHasTheCheckItemsInTheirPlace) {
  Runs runs;
  runs.controller.Run(Command::ToggleStopOnFailure);
  const std::vector<MenuItem> items = runs.controller.MenuItems();
  std::vector<Command> order;
  for (const MenuItem& item : items) order.push_back(item.command);
  const auto at = [&](Command command) {
    return std::find(order.begin(), order.end(), command) - order.begin();
  };
  EXPECT_LT(at(Command::ToggleChanges), at(Command::ToggleRunStatus));
  EXPECT_LT(at(Command::ToggleRunStatus), at(Command::ToggleErrorOutput));
  EXPECT_LT(at(Command::ToggleErrorOutput), at(Command::ToggleStopWhenChanged));
  EXPECT_LT(at(Command::ToggleStopWhenChanged), at(Command::ToggleStopOnFailure));
  ASSERT_LT(static_cast<std::size_t>(at(Command::ToggleStopOnFailure)), items.size());
  EXPECT_EQ(items[at(Command::ToggleStopOnFailure)].checked, std::optional<bool>(true));
  EXPECT_EQ(items[at(Command::ToggleRunStatus)].checked, std::optional<bool>(false));
}

}  // namespace
}  // namespace kc
