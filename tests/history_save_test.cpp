// Save History…: the file written for each kind of run the history keeps, the file replaced
// whole or not at all (real files in a folder of the test's own), the save on its own thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "console/run/run_history.h"
#include "console/save/history_save.h"
#include "tests/code_pages.h"
#include "tests/history_support.h"
#include "tests/save_support.h"

namespace kc {
namespace {

using test::Contents;
using test::TempFolder;
using test::WriteBytes;
using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;
using Clock = std::chrono::system_clock;

using test::Lines;
using test::Utc;

Clock::time_point At(int seconds) { return test::RunAt(seconds); }

struct RunToKeep {
  RunEnd end = RunEnd::Exited;
  int status = 0;
  std::string whyNot = {};
  int startedAt = 0;  // seconds after At(0)
  std::chrono::nanoseconds duration = 412ms;
  std::vector<std::string> output = {};
  std::vector<std::string> error = {};
};

void Record(RunHistory& history, const RunToKeep& run) {
  RunEnding ending;
  ending.end = run.end;
  ending.status = run.status;
  ending.whyNot = run.whyNot;
  ending.started = At(run.startedAt);
  ending.duration = run.duration;
  history.Record(ending, Lines(run.output), Lines(run.error));
}

HistorySaveOptions Options(std::string lineEnd) {
  HistorySaveOptions options;
  options.lineEnd = std::move(lineEnd);
  options.localTime = Utc;
  return options;
}

struct FormatCase {
  const char* name;
  std::vector<RunToKeep> runs;
  std::string expected;  // with "\n"; each is also checked with "\r\n"
};

std::vector<FormatCase> FormatCases() {
  return {
      {"Empty", {}, ""},
      {"NotStarted",
       {{.end = RunEnd::NotStarted, .whyNot = "no such file", .duration = 0ns}},
       "## 2027-01-03 17:00:00, 0.000 s, not started: no such file\n"},
      {"StoppedKeepsWhatItPrinted",
       {{.end = RunEnd::Stopped, .duration = 61500ms, .output = {"tick 1", "tick 2"}}},
       "## 2027-01-03 17:00:00, 61.500 s, stopped\ntick 1\ntick 2\n"},
      {"TooLarge",
       {{.end = RunEnd::TooLarge, .output = {"a lot"}}},
       "## 2027-01-03 17:00:00, 0.412 s, output too large\na lot\n"},
      {"RepeatsAreOneHeader",
       {{.startedAt = 0, .output = {"same"}},
        {.startedAt = 1, .duration = 9ms, .output = {"same"}},
        {.startedAt = 2, .output = {"same"}},
        {.status = 1, .startedAt = 3, .output = {"same"}}},
       "## 2027-01-03 17:00:00, 0.412 s, exit status 0, 3 runs, the last at 2027-01-03 17:00:02\n"
       "same\n"
       "## 2027-01-03 17:00:03, 0.412 s, exit status 1\nsame\n"},
      {"ErrorOutputOnly",
       {{.status = 2, .error = {"ls: cannot access 'x'"}}},
       "## 2027-01-03 17:00:00, 0.412 s, exit status 2\n## error output, 1 line\n"
       "ls: cannot access 'x'\n"},
      {"OutputThenErrorOutput",
       {{.end = RunEnd::Signalled, .status = 9, .output = {"one", ""}, .error = {"e1", "e2"}}},
       "## 2027-01-03 17:00:00, 0.412 s, signal 9\none\n\n## error output, 2 lines\ne1\ne2\n"},
      {"SharedLinesWrittenInEachRun",
       {{.startedAt = 0, .output = {"head", "1", "tail"}},
        {.startedAt = 1, .output = {"head", "2", "tail"}}},
       "## 2027-01-03 17:00:00, 0.412 s, exit status 0\nhead\n1\ntail\n"
       "## 2027-01-03 17:00:01, 0.412 s, exit status 0\nhead\n2\ntail\n"},
      {"Utf8AsStored",
       {{.output = {"caf\xC3\xA9 \xE2\x82\xAC"}}},
       "## 2027-01-03 17:00:00, 0.412 s, exit status 0\ncaf\xC3\xA9 \xE2\x82\xAC\n"},
  };
}

std::string WithLineEnd(const std::string& text, std::string_view lineEnd) {
  std::string out;
  for (char c : text) c == '\n' ? out += lineEnd : out += c;
  return out;
}

class HistoryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(HistoryFormat, WritesEachRunUnderItsHeader) {
  const FormatCase& c = GetParam();
  RunHistory history;
  for (const RunToKeep& run : c.runs) Record(history, run);
  for (std::string lineEnd : {"\n", "\r\n"}) {
    TempFolder folder;
    ASSERT_TRUE(SaveHistory(HistoryEntries(history), folder / "history.txt", Options(lineEnd)));
    EXPECT_EQ(Contents(folder.Path()), (Files{{"history.txt", WithLineEnd(c.expected, lineEnd)}}))
        << "line end " << (lineEnd.size() == 2 ? "CR LF" : "LF");
  }
}

INSTANTIATE_TEST_SUITE_P(HistorySave, HistoryFormat, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistorySave, CodePageRunsAreDecodedAndUtf8RunsAreNot) {
  const test::BoxDecoder box;
  RunHistory history;
  Record(history, {.startedAt = 0, .output = {"box \x80", "plain"}});
  Record(history, {.startedAt = 1, .output = {"caf\xC3\xA9"}});
  TempFolder folder;
  HistorySaveOptions options = Options("\n");
  options.consoleCodePage = &box;
  ASSERT_TRUE(SaveHistory(HistoryEntries(history), folder / "h.txt", options));
  EXPECT_EQ(test::ReadBytes(folder / "h.txt"),
            "## 2027-01-03 17:00:00, 0.412 s, exit status 0\nbox \xE2\x94\x80\nplain\n"
            "## 2027-01-03 17:00:01, 0.412 s, exit status 0\ncaf\xC3\xA9\n");
}

TEST(HistorySave, ReplacesTheOldFileWhole) {
  RunHistory history;
  Record(history, {.output = {"new"}});
  TempFolder folder;
  WriteBytes(folder / "h.txt", "old contents that are longer than the new\n");
  ASSERT_TRUE(SaveHistory(HistoryEntries(history), folder / "h.txt", Options("\n")));
  EXPECT_EQ(Contents(folder.Path()),
            (Files{{"h.txt", "## 2027-01-03 17:00:00, 0.412 s, exit status 0\nnew\n"}}));
}

class HistorySaveFails : public ::testing::TestWithParam<test::SaveFailure> {};

TEST_P(HistorySaveFails, LeavesTheOldFileAndNoTemporary) {
  const test::SaveFailure& failure = GetParam();
  TempFolder folder;
  WriteBytes(folder / "target.txt", "old\n");  // the old file the failures may make read-only
  const std::filesystem::path target = failure.arrange(folder.Path());
  const Files before = Contents(folder.Path());
  RunHistory history;
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) lines.push_back("line " + std::to_string(i));
  Record(history, {.output = lines});
  std::string message;
  try {
    SaveHistory(HistoryEntries(history), target, Options("\n"));
  } catch (const FileError& e) {
    message = e.what();
  }
  if (failure.undo) failure.undo();
  ASSERT_FALSE(message.empty()) << "the save did not fail";
  std::u8string name = target.filename().u8string();
  EXPECT_NE(message.find(std::string(name.begin(), name.end())), std::string::npos) << message;
  EXPECT_EQ(Contents(folder.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(HistorySave, HistorySaveFails,
                         ::testing::ValuesIn(test::PlatformSaveFailures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistorySaveJob, ClosedWhileWritingLeavesTheOldFile) {
  TempFolder folder;
  WriteBytes(folder / "h.txt", "old\n");
  test::HeldWorker held;  // outlives the job, whose worker it holds
  // The save held at the last run's line, after some MiB of runs were written.
  test::MarkedDecoder decoder([&] { held.Hold(); }, "STOP\x80");
  RunHistory history;
  for (int run = 0; run < 40; ++run) {
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
      lines.push_back(std::to_string(run) + " line \x80 " + std::to_string(i));
    }
    Record(history, {.startedAt = run, .output = lines});
  }
  Record(history, {.startedAt = 99, .output = {"STOP\x80"}});
  HistorySaveOptions options = Options("\n");
  options.consoleCodePage = &decoder;
  std::atomic<bool> called{false};
  auto job = std::make_unique<HistorySaveJob>(HistoryEntries(history), folder / "h.txt", options,
                                              [&](std::exception_ptr) { called = true; });
  ASSERT_TRUE(held.Reached());
  EXPECT_EQ(Contents(folder.Path()).size(), 2u) << "a temporary beside the file while writing";
  job->Cancel();  // as the window's closing does
  held.Release();
  job.reset();
  EXPECT_FALSE(called);
  EXPECT_EQ(Contents(folder.Path()), (Files{{"h.txt", "old\n"}}));
}

TEST(HistorySaveJob, ReportsSuccessOnItsOwnThread) {
  RunHistory history;
  Record(history, {.output = {"x"}});
  TempFolder folder;
  std::promise<std::pair<std::exception_ptr, std::thread::id>> reported;
  auto outcome = reported.get_future();
  HistorySaveJob job(HistoryEntries(history), folder / "h.txt", Options("\r\n"),
                     [&](std::exception_ptr error) {
                       reported.set_value({error, std::this_thread::get_id()});
                     });
  ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
  auto [error, thread] = outcome.get();
  EXPECT_FALSE(error);
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(test::ReadBytes(folder / "h.txt"),
            "## 2027-01-03 17:00:00, 0.412 s, exit status 0\r\nx\r\n");
}

}  // namespace
}  // namespace kc
