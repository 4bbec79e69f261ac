// The main window, on the real controls of the build's backend, with real commands.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "tests/ui/window_fixture.h"

namespace kc {
namespace {

using namespace std::chrono_literals;

TEST_F(WindowTest, StartsAsDesigned) {
  EXPECT_EQ(form_->Edit1->Text().bytes, "netstat -e");
  EXPECT_FALSE(form_->CheckBox1->Checked());
  EXPECT_EQ(form_->Memo1->Text(), "");
  EXPECT_EQ(form_->Caption, "karvelconsole");
  EXPECT_EQ(form_->Label1->Caption, "Befehl:");
  EXPECT_EQ(form_->Button1->Caption, "get");
  EXPECT_EQ(form_->CheckBox1->Caption, "per Timer");
  EXPECT_EQ(form_->Button2->Caption, "atomzeit");
  EXPECT_TRUE(form_->Timer1->Enabled());
  EXPECT_EQ(form_->Timer1->Interval, 1000u);
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
  EXPECT_EQ(form_->Cursor(), TCursor::crDefault);
  EXPECT_FALSE(form_->Button1->Default);
  EXPECT_FALSE(form_->Button2->Default);
}

TEST_F(WindowTest, ToolBarKeepsItsHeightAndTheViewTakesTheRest) {
  for (auto [width, height] : {std::pair{536, 640}, std::pair{900, 700}, std::pair{300, 200}}) {
    form_->SetBounds(100, 100, width, height);
    App().ProcessMessages();
    TRect client = form_->ClientRect();
    TRect bar = form_->Panel1->BoundsRect();
    TRect view = form_->Memo1->BoundsRect();
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(bar.Left, 0);
    EXPECT_EQ(bar.Top, 0);
    EXPECT_EQ(bar.Width, client.Width);
    EXPECT_EQ(bar.Height, 57);  // the tests run at 96 dpi
    EXPECT_EQ(view.Left, 0);
    EXPECT_EQ(view.Top, bar.Height);
    EXPECT_EQ(view.Width, client.Width);
    EXPECT_EQ(view.Height, client.Height - bar.Height);
  }
}

TEST_F(WindowTest, GetReplacesTheViewWithTheCommandsOutput) {
  form_->Memo1->SetText("typed by the user");
  Get(Child() + Quoted("out:first\nsecond\n"));
  EXPECT_EQ(form_->Memo1->Text(), "first\nsecond");
  Get(Child() + Quoted("out:third"));
  EXPECT_EQ(form_->Memo1->Text(), "third");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowTest, ViewEndsUpEmptyWhenNothingIsShown) {
  const std::vector<std::string> commands = {
      "",                                  // empty field
      "   ",                               // blank field
      "no-such-program-of-karvelconsole",  // not started
      Child() + Quoted("sleep:1"),         // started, prints nothing
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    form_->Memo1->SetText("old output");
    Get(command);
    EXPECT_EQ(form_->Memo1->Text(), "");
  }
}

TEST_F(WindowTest, StandardErrorIsNeverShown) {
  Get(Child() + " err:only-on-standard-error");
  EXPECT_EQ(form_->Memo1->Text(), "");
}

TEST_F(WindowTest, OldOutputStaysInSightUntilTheNewOneReplacesIt) {
  Get(Child() + Quoted("out:old"));
  form_->Edit1->SetText(SystemText{Child() + Quoted("sleep:700") + Quoted("out:new")});
  form_->Button1->Click();
  ASSERT_TRUE(form_->Running());
  EXPECT_EQ(form_->Cursor(), TCursor::crAppStart);
  Pause(200ms);
  EXPECT_EQ(form_->Memo1->Text(), "old");
  EXPECT_FALSE(form_->Memo1->Updating());
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  EXPECT_EQ(form_->Memo1->Text(), "new");
  EXPECT_EQ(form_->Cursor(), TCursor::crDefault);
}

TEST_F(WindowTest, LongOutputLeavesTheLastLinesInSight) {
  Get(Child() + " lines:3000");
  std::string text = form_->Memo1->Text();
  EXPECT_TRUE(text.starts_with("line 1\nline 2\n")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("\nline 2999\nline 3000")) << text.substr(text.size() - 40);
  EXPECT_TRUE(form_->Memo1->EndInSight());
}

TEST_F(WindowTest, ShowsTheLastLineWithoutALineEndAndKeepsEmptyLines) {
  Get(Child() + Quoted("out:a\r\n\r\nb"));
  EXPECT_EQ(form_->Memo1->Text(), "a\n\nb");
}

TEST_F(WindowTest, ClicksDuringARunWaitAndMergeIntoOne) {
  std::string log = File("runs.log");
  form_->Edit1->SetText(SystemText{Child() + Quoted("log:" + log) + Quoted("sleep:500")});
  for (int i = 0; i < 4; ++i) form_->Button1->Click();
  ASSERT_TRUE(WaitFor([&] { return !form_->Running() && ReadRuns(log).size() >= 2; }));
  Pause(300ms);
  std::vector<CommandRun> runs = ReadRuns(log);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GE(runs[1].start, runs[0].end);
}

TEST_F(WindowTest, TimerRefreshesOnlyWhenCheckedAndNeverOverlaps) {
  std::string log = File("timer.log");
  form_->Edit1->SetText(
      SystemText{Child() + Quoted("log:" + log) + Quoted("sleep:300") + Quoted("out:tick")});
  Pause(2500ms);
  EXPECT_TRUE(ReadRuns(log).empty()) << "ticks ran a command with the box clear";

  form_->CheckBox1->SetChecked(true);
  ASSERT_TRUE(WaitFor([&] { return ReadRuns(log).size() >= 3; }, 15s));
  EXPECT_EQ(form_->Memo1->Text(), "tick");

  // Editing the field changes the command from the next tick on.
  form_->Edit1->SetText(SystemText{Child() + Quoted("log:" + log) + Quoted("out:edited")});
  ASSERT_TRUE(WaitFor([&] { return form_->Memo1->Text() == "edited"; }, 10s));
  form_->CheckBox1->SetChecked(false);
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));

  std::vector<CommandRun> runs = ReadRuns(log);
  ASSERT_GE(runs.size(), 4u);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    ASSERT_NE(runs[i - 1].end, 0);
    // A full interval after the previous run's end, loosely: order and rough spacing only.
    EXPECT_GE(runs[i].start - runs[i - 1].end, 800'000) << "run " << i;
  }
  std::size_t count = runs.size();
  Pause(2500ms);
  EXPECT_EQ(ReadRuns(log).size(), count) << "ticks went on running with the box clear";
  EXPECT_TRUE(form_->Timer1->Enabled());
}

TEST_F(WindowTest, OutputOverTheBoundShowsAMessageAndTheWindowGoesOn) {
  form_->Memo1->SetText("old output");
  form_->CheckBox1->SetChecked(false);
  // The real bound takes minutes to reach under Wine; the runner's own tests cover it.
  form_->OutputBound = 1024 * 1024;
  Get(Child() + Quoted("flood:4"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("too large"), std::string::npos) << messages_[0];
  EXPECT_EQ(form_->Memo1->Text(), "");
  EXPECT_TRUE(form_->Timer1->Enabled());
  Get(Child() + Quoted("out:still working"));
  EXPECT_EQ(form_->Memo1->Text(), "still working");
}

TEST_F(WindowTest, TheRefreshsEndingIsKeptBesideItsLines) {
  EXPECT_FALSE(form_->Memo1->LastRunEnding().has_value());
  form_->OutputBound = 1024 * 1024;
  const struct {
    std::string command;
    RunEnd end;
    bool reason;  // says why it did not start
  } cases[] = {
      {Child() + Quoted("out:fine"), RunEnd::Exited, false},
      {"no-such-program-of-karvelconsole", RunEnd::NotStarted, true},
      {Child() + Quoted("flood:4"), RunEnd::TooLarge, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto before = std::chrono::system_clock::now();
    Get(c.command);
    const std::optional<RunEnding>& ending = form_->Memo1->LastRunEnding();
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->end, c.end);
    EXPECT_EQ(ending->status, 0);
    EXPECT_EQ(!ending->whyNot.empty(), c.reason) << ending->whyNot;
    EXPECT_GE(ending->started, before - 1s) << "this run's, not an earlier one's";
  }
  EXPECT_EQ(messages_.size(), 1u) << "the bound's message, as ever";
}

TEST_F(WindowTest, StopRunShowsWhatWasPrintedAndDropsTheClickThatWaitedForIt) {
  const std::string pids = File("pids.txt");
  const std::string ready = File("ready.txt");
  const std::string log = File("runs.log");
  form_->Memo1->SetText("old output");
  form_->Edit1->SetText(SystemText{Hanging(pids, ready, log)});
  form_->Button1->Click();
  form_->Button1->Click();  // waits for the first
  ASSERT_TRUE(WaitUntilHanging(pids, ready));
  form_->StopRun();
  ASSERT_NO_FATAL_FAILURE(ExpectStopped(pids));
  EXPECT_EQ(ReadRuns(log).size(), 1u) << "the click that waited ran";
  EXPECT_EQ(form_->Cursor(), TCursor::crDefault);
  // Nothing is left running: the next get runs at once.
  Get(Child() + Quoted("out:next"));
  EXPECT_EQ(form_->Memo1->Text(), "next");
  EXPECT_EQ(form_->Memo1->LastRunEnding()->end, RunEnd::Exited);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowTest, WithPerTimerTheNextRunComesAnIntervalAfterAStop) {
  const std::string pids = File("pids.txt");
  const std::string ready = File("ready.txt");
  const std::string log = File("runs.log");
  form_->Edit1->SetText(SystemText{Hanging(pids, ready, log)});
  form_->CheckBox1->SetChecked(true);
  ASSERT_TRUE(WaitUntilHanging(pids, ready));
  std::filesystem::remove(ready);
  form_->StopRun();
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  const auto stopped = Clock::now();
  EXPECT_TRUE(form_->CheckBox1->Checked()) << "per Timer stays on";
  EXPECT_TRUE(form_->Timer1->Enabled());
  ASSERT_TRUE(WaitFor([&] { return ReadRuns(log).size() == 2; }));
  // Loosely, as for any run's end: order and rough spacing only.
  EXPECT_GE(Clock::now() - stopped, 800ms);
  form_->CheckBox1->SetChecked(false);
  ASSERT_TRUE(WaitFor([&] { return std::ifstream(ready).good(); }));
  form_->StopRun();
  ExpectStopped(pids);
}

TEST_F(WindowTest, ClosingDuringARunEndsTheCommandAndWhatItStarted) {
  std::string pids = File("pids.txt");
  form_->Edit1->SetText(
      SystemText{Child() + Quoted("pids:" + pids) + " spawn" + Quoted("sleep:60000")});
  form_->Button1->Click();
  ASSERT_TRUE(WaitFor([&] { return ReadPids(pids).size() == 2; }));
  auto started = Clock::now();
  form_->Close();
  form_.reset();
  EXPECT_LT(Clock::now() - started, 5s);
  for (long pid : ReadPids(pids)) {
    EXPECT_TRUE(WaitFor([&] { return !test::ProcessAlive(pid); }, 5s)) << "process " << pid;
  }
}

}  // namespace
}  // namespace kc
