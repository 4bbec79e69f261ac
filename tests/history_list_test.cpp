// The History… list's rules, with no window: the rows and what they say, the run chosen shown
// through the history's step, Save History… to a real file, and the view's items and keys that
// call them (Ctrl+H, the menu, Alt+Enter in the find bar).

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "console/run/run_lines.h"
#include "console/view/history_controller.h"
#include "console/view/history_list.h"
#include "console/view/history_rows.h"
#include "console/view/view_controller.h"
#include "tests/code_pages.h"
#include "tests/history_support.h"
#include "tests/save_support.h"
#include "tests/view_host_fake.h"

namespace kc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

const test::BoxDecoder kDecoder;

using test::Lines;
using test::ShownRuns;
using test::Utc;

// Second 0 reads 2027-01-03 17:00:00 in UTC, which is where the times spelled out in the tests
// below come from.
Clock::time_point At(int seconds) { return test::RunAt(seconds); }

// The list dialog: keeps what it was given and answers what it is told to.
class ListDialog final : public HistoryListHost {
 public:
  // Copies the title, summary, selected row and time column as text, one element per opening, so a
  // test can check them once the call is over and the rows are gone. A find without a match still
  // adds an element, an empty list.
  std::optional<std::size_t> ChooseHistoryRow(const HistoryRows& rows) override {
    titles.push_back(rows.Title());
    summaries.push_back(rows.Summary());
    initial.push_back(rows.InitialRow());
    std::vector<std::string> firsts;
    for (std::size_t row = 0; row < rows.Count(); ++row) {
      firsts.push_back(rows.Cell(row, HistoryColumn::Time));
    }
    listed.push_back(firsts);
    // Runs after the rows are noted and before the answer goes back, so whatever it records
    // arrives while the caller is still waiting on the dialog.
    if (whileOpen) whileOpen();
    return answer;
  }
  std::vector<std::string> titles, summaries;
  std::vector<std::size_t> initial;
  std::vector<std::vector<std::string>> listed;
  // A row number, counted from 0 within the rows listed and not within the whole history. Empty
  // stands for Esc. It stays set from one opening to the next, so a test that wants Esc later has
  // to reset it.
  std::optional<std::size_t> answer;
  std::function<void()> whileOpen;
};

// A history fed as a finished run would feed it: the recorder turns the ending and lines into what
// the controller's Arrived takes. The dialog, host and view are fakes that keep what reaches them.
struct Runs {
  void Record(int second, const std::vector<std::string>& output,
              const std::vector<std::string>& error = {}, int status = 0,
              std::chrono::nanoseconds duration = 250ms) {
    RunEnding ending;
    ending.status = status;
    ending.started = At(second);
    ending.duration = duration;
    history.Arrived(recorder.Record(ending, Lines(output), Lines(error)), nullptr);
  }
  HistorySaveOptions Options() {
    HistorySaveOptions options;
    // Times are written in UTC, so the expected strings hold in whatever time zone the test runs.
    options.localTime = Utc;
    return options;
  }

  // The order of these members matters: history is built on view, and list on history, dialog and
  // host, so each must be declared before its user. Destruction runs the other way, list first.
  RunRecorder recorder;
  ShownRuns view;
  HistoryController history{view};
  ListDialog dialog;
  test::RecordingHost host;
  HistoryList list{history, dialog, host, host, Options()};
};

// The third run repeats the second's output and status, so it adds no row and only raises Repeats
// to 2. The row keeps the first one's time and 1.500 s, not the repeat's 0.250 s. Added and
// Removed compare with the entry before: from a, b to a, c, d is two added (c, d) and one removed
// (b). The first entry has nothing before it, so both its lines count as added.
TEST(HistoryRows, EachColumnOfEachRun) {
  Runs runs;
  runs.Record(0, {"a", "b"});
  runs.Record(1, {"a", "c", "d"}, {}, 2, 1500ms);
  runs.Record(2, {"a", "c", "d"}, {}, 2);
  const HistoryRows rows(runs.history.Entries(), Utc);
  ASSERT_EQ(rows.Count(), 2u);
  const std::vector<std::vector<std::string>> expected = {
      {"2027-01-03 17:00:00", "0.250 s", "exit status 0", "2", "0", "1"},
      {"2027-01-03 17:00:01", "1.500 s", "exit status 2", "2", "1", "2"},
  };
  // In the same order as the cells of each expected row, since the two are compared position by
  // position.
  const HistoryColumn columns[] = {HistoryColumn::Time,    HistoryColumn::Duration,
                                   HistoryColumn::Ending,  HistoryColumn::Added,
                                   HistoryColumn::Removed, HistoryColumn::Repeats};
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    std::vector<std::string> cells;
    for (HistoryColumn column : columns) cells.push_back(rows.Cell(row, column));
    EXPECT_EQ(cells, expected[row]) << "row " << row;
  }
  EXPECT_EQ(rows.Summary(), "2 entries kept, 3 runs");
  EXPECT_EQ(rows.InitialRow(), 1u) << "the newest, none being shown";
  EXPECT_STREQ(HistoryRows::Heading(HistoryColumn::Ending), "Ended");
}

TEST(HistoryList, EnterOnARowShowsThatRunAndEscShowsNone) {
  Runs runs;
  for (int second = 0; second < 4; ++second) runs.Record(second, {"run " + std::to_string(second)});
  runs.dialog.answer = 1;
  runs.list.ShowHistory();
  EXPECT_EQ(runs.view.shown, (std::vector<std::string>{"run 1"}));
  ASSERT_EQ(runs.history.ShownIndex(), std::optional<std::size_t>(1));

  // Opened again, the shown run's row is the one selected; Esc leaves the view as it is.
  runs.dialog.answer.reset();
  // With no answer the view is not asked to show anything, so the count of shown runs stays at the
  // one from the first opening.
  runs.list.ShowHistory();
  EXPECT_EQ(runs.dialog.initial.back(), 1u);
  EXPECT_EQ(runs.view.shown.size(), 1u);
  EXPECT_EQ(runs.dialog.titles.back(), std::string("History"));
}

// Row 0 must still mean the first run after three more have arrived behind the open list.
TEST(HistoryList, RunsComingInWhileTheListIsOpenChangeNeitherTheRowsNorTheChoice) {
  Runs runs;
  runs.Record(0, {"first"});
  runs.Record(1, {"second"});
  runs.dialog.answer = 0;
  runs.dialog.whileOpen = [&] {
    for (int second = 2; second < 5; ++second)
      runs.Record(second, {"later " + std::to_string(second)});
  };
  runs.list.ShowHistory();
  EXPECT_EQ(runs.dialog.listed.back().size(), 2u);
  EXPECT_EQ(runs.view.shown, (std::vector<std::string>{"first"}));
}

// The two "ok" runs are equal but not adjacent, so they stay separate entries and the summary
// counts 4. The query is in entry 1's output and entry 3's error output, so rows 0 and 1 stand for
// entries 1 and 3, and a chosen row has to be mapped back to its entry.
TEST(HistoryList, FindListsTheRunsThatHoldTheQueryAndSaysFirstLastAndHowMany) {
  Runs runs;
  runs.Record(0, {"ok"});
  runs.Record(1, {"disk full"}, {}, 1);
  runs.Record(2, {"ok"});
  runs.Record(3, {"ok"}, {"DISK FULL again"}, 1);
  runs.dialog.answer = 0;
  runs.list.FindInHistory(u"disk full", false);
  EXPECT_EQ(runs.dialog.listed.back(),
            (std::vector<std::string>{"2027-01-03 17:00:01", "2027-01-03 17:00:03"}));
  EXPECT_EQ(runs.dialog.summaries.back(),
            "First 2027-01-03 17:00:01, last 2027-01-03 17:00:03: 2 of 4 entries, 2 runs");
  EXPECT_EQ(runs.dialog.titles.back(), std::string("Runs That Hold the Query"));
  // The first row is the second entry; the second row, the newest, is the live run again.
  EXPECT_EQ(runs.history.ShownIndex(), std::optional<std::size_t>(1));
  runs.dialog.answer = 1;
  runs.list.FindInHistory(u"disk full", false);
  EXPECT_EQ(runs.dialog.initial.back(), 0u) << "the shown run's row";
  EXPECT_TRUE(runs.history.ShowsLive());

  // Matching case drops "DISK FULL again" and leaves only entry 1.
  runs.list.FindInHistory(u"disk full", true);
  EXPECT_EQ(runs.dialog.listed.back().size(), 1u);
  runs.dialog.answer.reset();
  // A query found nowhere still opens the dialog, with no rows and a summary that says so.
  runs.list.FindInHistory(u"nowhere", false);
  EXPECT_TRUE(runs.dialog.listed.back().empty());
  EXPECT_EQ(runs.dialog.summaries.back(), "No kept run holds it.");
}

// The proposed name carries the command and a time with hyphens in place of colons, which Windows
// file names can't hold. In the file each run has a "##" line with time, duration and status, then
// its output; error output follows under a heading of its own, only for a run that has some.
TEST(HistoryList, SaveHistoryWritesTheFileTheDialogNames) {
  Runs runs;
  runs.Record(0, {"one"});
  runs.Record(1, {"two"}, {"oops"}, 1);
  test::TempFolder folder;
  runs.host.savePath = folder / "history.txt";
  runs.list.SaveHistory("netstat -e");
  ASSERT_EQ(runs.host.asked.size(), 1u);
  EXPECT_EQ(runs.host.asked[0].name, "netstat -e history 2026-12-24 21-13-05.txt");
  // The save ends in a call posted to the host; only once that has run does the test expect
  // SaveBusy to be false and read the file.
  runs.host.RunPosted(1);
  EXPECT_FALSE(runs.list.SaveBusy());
  EXPECT_EQ(test::ReadBytes(folder / "history.txt"),
            "## 2027-01-03 17:00:00, 0.250 s, exit status 0\none\n"
            "## 2027-01-03 17:00:01, 0.250 s, exit status 1\ntwo\n## error output, 1 line\noops\n");
}

TEST(HistoryList, AFailedSaveThrowsOnTheWindowsThread) {
  Runs runs;
  runs.Record(0, {"one"});
  test::TempFolder folder;
  // The folder "missing" is never created, so the file can't be written there.
  runs.host.savePath = folder / "missing" / "history.txt";
  runs.list.SaveHistory("netstat -e");
  // SaveHistory itself returns normally; the error comes out of the posted call. Afterwards the
  // folder is still empty, with neither "missing" nor a partial file left in it.
  EXPECT_THROW(runs.host.RunPosted(1), FileError);
  EXPECT_TRUE(test::Contents(folder.Path()).empty());
}

// --- The view's items and keys ---------------------------------------------------------------

struct View {
  // The controller takes runs.host, so runs is declared before it and outlives it. The viewport
  // comes to 20 by 5 cells of 8 by 16.
  View() : controller(runs.host, kDecoder, ViewOptions{}) {
    controller.SetCell(8, 16);
    controller.SetViewport(160, 80);
    TStringList lines = Lines({"text"});
    controller.Append(PrepareRun(std::move(lines), nullptr));
  }
  Runs runs;
  ViewController controller;
};

std::vector<std::string> Labels(const std::vector<MenuItem>& items) {
  std::vector<std::string> labels;
  for (const MenuItem& item : items) labels.push_back(item.label);
  return labels;
}

// Without history commands the menu lacks both items; with them but no run kept, they are present
// and disabled. Their positions therefore don't change when a run arrives, and the index found
// once serves for both checks.
TEST(HistoryListView, TheItemsComeAfterFindAndSaveAsAndAreOffWithNoRunKept) {
  View view;
  const std::vector<std::string> without = Labels(view.controller.MenuItems());
  view.controller.SetHistoryCommands(&view.runs.list);
  std::vector<MenuItem> items = view.controller.MenuItems();
  std::vector<std::string> labels = Labels(items);
  ASSERT_EQ(labels.size(), without.size() + 2);
  auto find = std::find(labels.begin(), labels.end(), "&Find\xE2\x80\xA6");
  ASSERT_NE(find, labels.end());
  EXPECT_EQ(std::vector<std::string>(find, find + 4),
            (std::vector<std::string>{"&Find\xE2\x80\xA6", "Histor&y\xE2\x80\xA6",
                                      "&Save As\xE2\x80\xA6", "Sa&ve History\xE2\x80\xA6"}));
  // History… comes right after Find…, and Save History… two places further on, past Save As….
  const std::size_t history = static_cast<std::size_t>(find - labels.begin()) + 1;
  EXPECT_STREQ(items[history].shortcut, "Ctrl+H");
  EXPECT_FALSE(items[history].enabled);
  EXPECT_FALSE(items[history + 2].enabled);
  EXPECT_FALSE(items[history].separatorBefore);

  view.runs.Record(0, {"one"});
  // The items are a snapshot of the state when asked for, so they are fetched again after the run
  // is recorded.
  items = view.controller.MenuItems();
  EXPECT_TRUE(items[history].enabled);
  EXPECT_TRUE(items[history + 2].enabled);
  // Each item's access key is its own, Stop Run's too while a run is under way: a key two items
  // share only moves between them in a Win32 menu.
  struct Running final : RunOwner {
    bool RunUnderWay() const override { return true; }
    void StopRun() override {}
  } running;
  view.controller.SetRunOwner(&running);
  std::set<char> keys;
  for (const MenuItem& item : view.controller.MenuItems()) {
    const char* amp = std::strchr(item.label, '&');
    ASSERT_NE(amp, nullptr) << item.label;
    // Lower-cased so that "&S" and "&s" count as one key. The cast matters because tolower is
    // undefined for a negative char, which a UTF-8 byte can be.
    const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(amp[1])));
    EXPECT_TRUE(keys.insert(key).second) << item.label << ": '" << key << "' is another's";
  }
  // running is declared after view and so destroyed before it; clearing the owner keeps the
  // controller from holding a pointer to a dead object.
  view.controller.SetRunOwner(nullptr);
  // The menu's choice opens the list.
  view.runs.host.choose = Command::ShowHistory;
  view.controller.ContextMenu(ViewPoint{});
  EXPECT_EQ(view.runs.dialog.titles.size(), 1u);
}

TEST(HistoryListView, CtrlHOpensTheListOnceARunIsKept) {
  View view;
  view.controller.SetHistoryCommands(&view.runs.list);
  // Unlike a find without a match, the key opens no dialog at all while the history is empty.
  view.controller.KeyDown(Key::H, kCtrl);
  EXPECT_TRUE(view.runs.dialog.titles.empty()) << "nothing to list";
  view.runs.Record(0, {"one"});
  view.controller.KeyDown(Key::H, kCtrl);
  EXPECT_EQ(view.runs.dialog.titles.size(), 1u);
}

TEST(HistoryListView, AltEnterInTheFindBarListsTheRunsThatHoldItsQuery) {
  View view;
  view.controller.SetHistoryCommands(&view.runs.list);
  view.runs.Record(0, {"alpha"});
  view.runs.Record(1, {"beta"});
  FindController& find = view.controller.Find();
  find.Open();
  // Match case is off to begin with, so BETA finds "beta", the second run.
  find.SetQuery(u"BETA");
  EXPECT_TRUE(find.BarKey(Key::Enter, kAlt));
  ASSERT_EQ(view.runs.dialog.listed.size(), 1u);
  EXPECT_EQ(view.runs.dialog.listed[0], (std::vector<std::string>{"2027-01-03 17:00:01"}));
  find.SetMatchCase(true);
  // The same query with case matched finds nothing, yet the list opens a second time, which is why
  // listed[1] exists and is empty.
  find.BarKey(Key::Enter, kAlt);
  EXPECT_TRUE(view.runs.dialog.listed[1].empty()) << "Match case as the bar has it";
}

}  // namespace
}  // namespace kc
