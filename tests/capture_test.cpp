#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "process/process.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::FillLines;
using test::HasLines;
using test::ListOf;
using test::ProcessWatch;

// Not a speed requirement: only how long a test waits for something that must happen at all
// before calling it a failure rather than hanging.
constexpr auto kPatience = 60s;

const std::vector<std::string> kOldOutput{"old output"};
const std::vector<std::string> kOldError{"old error", ""};

std::string Watched(const ProcessWatch& watch) { return "\"pidto:" + watch.Path() + '"'; }

// ---- What a started command wrote -------------------------------------------------------

struct OutputCase {
  const char* name;
  const char* steps;
  std::vector<std::string> output;
  std::vector<std::string> error;

  friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

class CapturedOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CapturedOutputTest, ReplacesBothListsWithTheLines) {
  TStringList output = ListOf(kOldOutput);
  TStringList error = ListOf(kOldError);
  ASSERT_TRUE(CaptureCommandOutput(Child() + " " + GetParam().steps, output, error));
  EXPECT_TRUE(HasLines(output, GetParam().output)) << "standard output";
  EXPECT_TRUE(HasLines(error, GetParam().error)) << "standard error";
}

INSTANTIATE_TEST_SUITE_P(
    Runner, CapturedOutputTest,
    ::testing::Values(
        OutputCase{"OutputAndErrorKeptApart",
                   "out:abc err:xyz outhex:0a6465 errhex:0d0a",
                   {"abc", "de"},
                   {"xyz"}},
        OutputCase{"ErrorOnly", "err:failed", {}, {"failed"}},
        OutputCase{"NothingWritten", "", {}, {}},
        OutputCase{"NoFinalLineEnd", "outhex:610d0a62", {"a", "b"}, {}},
        OutputCase{"DoubleCrLfAtEnd", "outhex:610d0a0d0a", {"a", ""}, {}},
        OutputCase{"LfCr", "outhex:610a0d62", {"a", "", "b"}, {}},
        OutputCase{"NulCutsBothStreams", "outhex:610a6200630a64 errhex:78007a", {"a", "b"}, {"x"}},
        OutputCase{"BytesUnchanged", "outhex:ff80c4fe20", {"\xff\x80\xc4\xfe "}, {}},
        OutputCase{
            "QuotedArgumentReachesTheCommand", "\"out:two  spaces\" out:,", {"two  spaces,"}, {}},
        OutputCase{"StandardInputIsAtItsEnd", "readstdin", {"stdin:0"}, {}}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

TEST(Runner, CommandThatCrashesStillGivesWhatItWrote) {
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " out:before err:failing crash", output, error));
  EXPECT_TRUE(HasLines(output, {"before"}));
  // The runtime may add its own words about the crash after ours.
  ASSERT_FALSE(error.Empty());
  EXPECT_EQ(error[0], "failing");
}

TEST(Runner, CommandRunsInOurCurrentDirectory) {
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " cwd", output, error));
  ASSERT_EQ(output.Count(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(output[0], std::filesystem::current_path()));
}

TEST(Runner, CommandGetsOurEnvironment) {
  const test::ScopedEnv variable("KC_TEST_VARIABLE", "some value");
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " env:KC_TEST_VARIABLE", output, error));
  EXPECT_TRUE(HasLines(output, {"some value"}));
}

// ---- Much output, on one pipe or both ---------------------------------------------------

struct VolumeCase {
  const char* name;
  std::string steps;
  std::size_t outputBytes;
  std::size_t errorBytes;

  friend void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }
};

class VolumeTest : public ::testing::TestWithParam<VolumeCase> {};

// Every byte arrives, in order, whichever pipe fills first; a runner that read one pipe to its
// end before the other would stall here with the command blocked on the other pipe.
TEST_P(VolumeTest, CollectsEverythingWithoutStalling) {
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " " + GetParam().steps, output, error));
  EXPECT_TRUE(HasLines(output, FillLines(GetParam().outputBytes))) << "standard output";
  EXPECT_TRUE(HasLines(error, FillLines(GetParam().errorBytes))) << "standard error";
}

constexpr std::size_t kTenMiB = 10 * 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Runner, VolumeTest,
    ::testing::Values(
        // Many reads, and a last line cut short at the end.
        VolumeCase{"SeveralThousandBytes", "outfill:5000", 5000, 0},
        VolumeCase{"TenMiBToErrorWhileOutputStaysOpen", "errfill:10485760 outfill:1000", 1000,
                   kTenMiB},
        VolumeCase{"TenMiBToOutputWhileErrorStaysOpen", "outfill:10485760 errfill:1000", kTenMiB,
                   1000},
        VolumeCase{"TenMiBEachInterleaved", "interleave:10485760", kTenMiB, kTenMiB}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });

// ---- Commands that cannot be started ----------------------------------------------------

struct NotStartedCase {
  const char* name;
  std::function<std::string()> line;

  friend void PrintTo(const NotStartedCase& c, std::ostream* os) { *os << c.name; }
};

class NotStartedTest : public ::testing::TestWithParam<NotStartedCase> {};

TEST_P(NotStartedTest, ReturnsFalseAndLeavesTheListsAlone) {
  TStringList output = ListOf(kOldOutput);
  TStringList error = ListOf(kOldError);
  EXPECT_FALSE(CaptureCommandOutput(GetParam().line(), output, error));
  EXPECT_TRUE(HasLines(output, kOldOutput));
  EXPECT_TRUE(HasLines(error, kOldError));
}

std::string Fixture(const char* name) {
  return test::Program((std::filesystem::path(KC_FIXTURE_DIR) / name).string());
}

INSTANTIATE_TEST_SUITE_P(
    Runner, NotStartedTest,
    ::testing::Values(
        NotStartedCase{"Empty", [] { return std::string(); }},
        NotStartedCase{"Blank", [] { return std::string("   \t "); }},
        NotStartedCase{"NotFound", [] { return std::string("kc_no_such_program_4711 out:a"); }},
        NotStartedCase{"NotFoundAtPath",
                       [] { return test::Program("/nonexistent/kc_no_such_program") + " a"; }},
        NotStartedCase{"Directory", [] { return test::Program(KC_FIXTURE_DIR); }},
        NotStartedCase{"AccessRefused", [] { return Fixture("plain.txt"); }},
        NotStartedCase{"NotAProgram", [] { return Fixture("not_a_program.exe"); }},
        // A NUL would cut the line short and run something else than asked.
        NotStartedCase{"NulInLine", [] { return Child() + std::string(" out:a\0b", 9); }},
        NotStartedCase{"LineTooLong", [] { return Child() + " out:" + std::string(200000, 'x'); }}),
    [](const ::testing::TestParamInfo<NotStartedCase>& info) { return info.param.name; });

// ---- Processes the command starts ------------------------------------------------------

TEST(Runner, GrandchildHoldingThePipesDelaysTheReturnUntilItEnds) {
  TStringList output;
  TStringList error;
  // The command ends at once; what the grandchild writes later still arrives.
  ASSERT_TRUE(CaptureCommandOutput(
      Child() + " out:parent, spawn sleep:1500 out:grandchild err:late --", output, error));
  EXPECT_TRUE(HasLines(output, {"parent,grandchild"}));
  EXPECT_TRUE(HasLines(error, {"late"}));
}

// ---- Resources ------------------------------------------------------------------------

TEST(Runner, LeavesNoDescriptorOpenAfterManyRuns) {
  const std::string started = Child() + " out:a err:b";
  const std::string tooLarge = Child() + " outfill:4096";
  const auto runEachKind = [&] {
    TStringList output;
    TStringList error;
    ASSERT_TRUE(CaptureCommandOutput(started, output, error));
    ASSERT_FALSE(CaptureCommandOutput("kc_no_such_program_4711", output, error));
    ASSERT_THROW(CaptureCommandOutput(tooLarge, output, error, nullptr, 1000), OutputTooLarge);
  };
  // The first runs may make the runtime open what it keeps for good (a thread's bookkeeping).
  ASSERT_NO_FATAL_FAILURE(runEachKind());
  const std::size_t before = test::OpenHandleCount();
  for (int run = 0; run < 200; ++run) ASSERT_NO_FATAL_FAILURE(runEachKind());
  EXPECT_LE(test::OpenHandleCount(), before + test::LazyHandleAllowance());
}

TEST(Runner, UsesNoProcessorTimeWhileTheCommandIsSilent) {
  TStringList output;
  TStringList error;
  const auto before = test::ProcessCpuTime();
  ASSERT_TRUE(CaptureCommandOutput(Child() + " sleep:2000 out:done", output, error));
  const auto used = test::ProcessCpuTime() - before;
  EXPECT_TRUE(HasLines(output, {"done"}));
  EXPECT_LT(used, 200ms) << "a silent 2 s command cost "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(used).count()
                         << " ms of processor time";
}

// ---- Abandoning a run -----------------------------------------------------------------

TEST(Abort, FromAnotherThreadEndsTheCommandAndWhatItStarted) {
  ProcessWatch grandchild;
  RunAbort abort;
  TStringList output = ListOf(kOldOutput);
  TStringList error;
  bool started = false;
  std::thread run([&] {
    started = CaptureCommandOutput(
        Child() + " out:before spawn " + Watched(grandchild) + " sleep:600000 -- sleep:600000",
        output, error, abort);
  });
  const bool grandchildRan = grandchild.WaitStarted(kPatience);
  abort.Abort();
  run.join();
  ASSERT_TRUE(grandchildRan);
  EXPECT_TRUE(started);
  EXPECT_TRUE(grandchild.WaitEnded(kPatience)) << "the grandchild outlived the abandoned run";
  EXPECT_TRUE(abort.Aborted());
}

TEST(Abort, BeforeTheRunEndsItAtOnce) {
  RunAbort abort;
  abort.Abort();
  TStringList output;
  TStringList error;
  // Had the abort not reached the command, the call would last ten minutes.
  EXPECT_TRUE(CaptureCommandOutput(Child() + " sleep:600000", output, error, abort));
}

// ---- The bound on collected output ------------------------------------------------------

struct BoundCase {
  const char* name;
  std::size_t outputBytes;
  std::size_t errorBytes;

  friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }
};

class OutputBoundTest : public ::testing::TestWithParam<BoundCase> {};

constexpr std::size_t kSmallBound = 1024 * 1024;

TEST_P(OutputBoundTest, CountsBothPipesTogether) {
  const BoundCase& bound = GetParam();
  TStringList output = ListOf(kOldOutput);
  TStringList error = ListOf(kOldError);
  const std::string line = Child() + " outfill:" + std::to_string(bound.outputBytes) +
                           " errfill:" + std::to_string(bound.errorBytes);
  if (bound.outputBytes + bound.errorBytes > kSmallBound) {
    EXPECT_THROW(CaptureCommandOutput(line, output, error, nullptr, kSmallBound), OutputTooLarge);
    EXPECT_TRUE(HasLines(output, kOldOutput));
    EXPECT_TRUE(HasLines(error, kOldError));
  } else {
    ASSERT_TRUE(CaptureCommandOutput(line, output, error, nullptr, kSmallBound));
    EXPECT_TRUE(HasLines(output, FillLines(bound.outputBytes)));
    EXPECT_TRUE(HasLines(error, FillLines(bound.errorBytes)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runner, OutputBoundTest,
    ::testing::Values(BoundCase{"ExactlyTheBound", kSmallBound, 0},
                      BoundCase{"ExactlyTheBoundOverBoth", kSmallBound / 2, kSmallBound / 2},
                      BoundCase{"OneByteOverOnOutput", kSmallBound + 1, 0},
                      BoundCase{"OneByteOverOnError", 0, kSmallBound + 1},
                      BoundCase{"OverOnlyTogether", 600000, 600000}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// The grandchild writes the output and then sleeps; it keeps running when its writes fail, so
// only ending the whole tree ends it.
TEST(OutputBound, EndsEverythingTheCommandStarted) {
  ProcessWatch grandchild;
  TStringList output;
  TStringList error;
  EXPECT_THROW(CaptureCommandOutput(Child() + " spawn " + Watched(grandchild) +
                                        " nosigpipe outfill:2097152 sleep:600000 -- sleep:600000",
                                    output, error, nullptr, kSmallBound),
               OutputTooLarge);
  ASSERT_TRUE(grandchild.WaitStarted(0ms));
  EXPECT_TRUE(grandchild.WaitEnded(kPatience));
}

TEST(OutputBound, AtTheRealBoundEndsTheRunAsMemoryExhaustion) {
  ProcessWatch grandchild;
  TStringList output = ListOf(kOldOutput);
  TStringList error = ListOf(kOldError);
  const std::string line = Child() + " spawn " + Watched(grandchild) +
                           " nosigpipe outfill:" + std::to_string(kMaxCapturedBytes + 1) +
                           " sleep:600000 -- sleep:600000";
  try {
    CaptureCommandOutput(line, output, error);
    ADD_FAILURE() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_NE(dynamic_cast<const OutputTooLarge*>(&e), nullptr) << e.what();
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(HasLines(output, kOldOutput));
  EXPECT_TRUE(HasLines(error, kOldError));
  ASSERT_TRUE(grandchild.WaitStarted(0ms));
  EXPECT_TRUE(grandchild.WaitEnded(kPatience));
}

// ---- How a run ended, and the options ------------------------------------------------

// Runs `steps` of kc_child with `options` and what it says of the run.
struct EndedRun {
  bool started = false;
  TStringList output;
  TStringList error;
  RunEnding ending;
};

EndedRun RunWith(const std::string& line, const CaptureOptions& options = {}) {
  EndedRun run;
  run.output = ListOf(kOldOutput);
  run.error = ListOf(kOldError);
  run.started = CaptureCommandOutput(line, run.output, run.error, options, run.ending);
  return run;
}

struct ExitCase {
  const char* name;
  const char* steps;
  int status;
  std::vector<std::string> output;
  std::vector<std::string> error;

  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusTest, TellsTheStatusWhenAndHowLong) {
  const auto before = std::chrono::system_clock::now();
  const EndedRun run = RunWith(Child() + " sleep:50 " + GetParam().steps);
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.ending.end, RunEnd::Exited);
  EXPECT_EQ(run.ending.status, GetParam().status);
  EXPECT_TRUE(run.ending.whyNot.empty());
  EXPECT_GE(run.ending.started, before);
  EXPECT_LE(run.ending.started, after);
  EXPECT_GE(run.ending.duration, 50ms);
  EXPECT_LE(run.ending.duration, after - before);
  EXPECT_TRUE(HasLines(run.output, GetParam().output));
  EXPECT_TRUE(HasLines(run.error, GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Ending, ExitStatusTest,
    ::testing::Values(ExitCase{"Success", "out:fine", 0, {"fine"}, {}},
                      ExitCase{"One", "out:half err:oops exit:1", 1, {"half"}, {"oops"}},
                      ExitCase{"Three", "err:only exit:3", 3, {}, {"only"}}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

struct NotStartedOptionsCase {
  const char* name;
  std::string line;
  EnvironmentAdditions environment;

  friend void PrintTo(const NotStartedOptionsCase& c, std::ostream* os) { *os << c.name; }
};

class NotStartedEndingTest : public ::testing::TestWithParam<NotStartedOptionsCase> {};

TEST_P(NotStartedEndingTest, SaysWhyAndLeavesTheListsAlone) {
  CaptureOptions options;
  options.environment = GetParam().environment;
  const EndedRun run = RunWith(GetParam().line, options);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.ending.end, RunEnd::NotStarted);
  EXPECT_FALSE(run.ending.whyNot.empty());
  EXPECT_TRUE(HasLines(run.output, kOldOutput));
  EXPECT_TRUE(HasLines(run.error, kOldError));
}

INSTANTIATE_TEST_SUITE_P(
    Ending, NotStartedEndingTest,
    ::testing::Values(NotStartedOptionsCase{"NoSuchProgram", "kc_no_such_program_4711 out:a", {}},
                      NotStartedOptionsCase{"Empty", "", {}},
                      NotStartedOptionsCase{"VariableNameWithEquals", "", {{"A=B", "1"}}},
                      NotStartedOptionsCase{"EmptyVariableName", "", {{"", "1"}}},
                      NotStartedOptionsCase{"NulInValue", "", {{"KC_X", std::string("a\0b", 3)}}}),
    [](const ::testing::TestParamInfo<NotStartedOptionsCase>& info) { return info.param.name; });

// The bad variables are refused before anything starts, whatever the line.
TEST(Ending, BadVariableStartsNothingEvenForAGoodLine) {
  CaptureOptions options;
  options.environment = {{"A=B", "1"}};
  const EndedRun run = RunWith(Child() + " out:ran", options);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.ending.end, RunEnd::NotStarted);
}

// The split ends at the first NUL, as it always has; the ending counts what it left out, the NUL
// included, of the standard output only.
TEST(Ending, BytesFromTheFirstNulOnAreCounted) {
  struct Case {
    const char* args;
    std::uint64_t hidden;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {" outhex:610a6200636465 errhex:00", 4, {"a", "b"}},  // "a\nb\0cde"
      {" outhex:00", 1, {}},
      {" outhex:610a62 errhex:6100", 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const EndedRun run = RunWith(Child() + c.args, CaptureOptions{});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.ending.hiddenAfterNul, c.hidden);
    EXPECT_TRUE(HasLines(run.output, c.lines));
  }
}

TEST(Ending, TooLargeIsToldBeforeTheExceptionLeaves) {
  CaptureOptions options;
  options.maxBytes = kSmallBound;
  EndedRun run;
  run.output = ListOf(kOldOutput);
  EXPECT_THROW(CaptureCommandOutput(Child() + " outfill:2000000", run.output, run.error, options,
                                    run.ending),
               OutputTooLarge);
  EXPECT_EQ(run.ending.end, RunEnd::TooLarge);
  EXPECT_GT(run.ending.duration, 0ns);
  EXPECT_TRUE(HasLines(run.output, kOldOutput));
}

TEST(Ending, TooLargeCanKeepWhatWasCollected) {
  CaptureOptions options;
  options.maxBytes = kSmallBound;
  options.keepWhenTooLarge = true;
  const EndedRun run = RunWith(Child() + " err:first outfill:2000000", options);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.ending.end, RunEnd::TooLarge);
  EXPECT_TRUE(HasLines(run.error, {"first"}));
  // What came before the bound, in order: the fill's lines up to a cut in the last one.
  const std::vector<std::string> all = FillLines(kSmallBound);
  ASSERT_GT(run.output.Count(), 1u);
  ASSERT_LE(run.output.Count(), all.size());
  for (std::size_t i = 0; i + 1 < run.output.Count(); ++i) {
    ASSERT_EQ(run.output[i], all[i]) << "line " << i;
  }
  const std::size_t last = run.output.Count() - 1;
  EXPECT_EQ(all[last].substr(0, run.output[last].size()), run.output[last]);
}

// Stop ends the command and what it started, and what it printed until then is its output.
TEST(Ending, StoppedMidRunKeepsWhatWasPrinted) {
  ProcessWatch grandchild;
  RunAbort abort;
  CaptureOptions options;
  options.abort = &abort;
  EndedRun run;
  std::thread thread([&] {
    run = RunWith(Child() + " out:partial err:warned spawn " + Watched(grandchild) +
                      " sleep:600000 -- sleep:600000",
                  options);
  });
  const bool grandchildRan = grandchild.WaitStarted(kPatience);
  abort.Stop();
  thread.join();
  ASSERT_TRUE(grandchildRan);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.ending.end, RunEnd::Stopped);
  EXPECT_TRUE(HasLines(run.output, {"partial"}));
  EXPECT_TRUE(HasLines(run.error, {"warned"}));
  EXPECT_TRUE(grandchild.WaitEnded(kPatience)) << "the grandchild outlived the stopped run";
}

TEST(Ending, AbortIsNoStop) {
  RunAbort abort;
  abort.Abort();
  abort.Stop();
  CaptureOptions options;
  options.abort = &abort;
  const EndedRun run = RunWith(Child() + " sleep:600000", options);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.ending.end, RunEnd::Abandoned);
  EXPECT_FALSE(abort.Stopped());
}

TEST(Options, EnvironmentAdditionsReachTheCommandOverItsOwn) {
  const test::ScopedEnv replaced("KC_TEST_REPLACED", "ours");
  const test::ScopedEnv kept("KC_TEST_KEPT", "inherited");
  CaptureOptions options;
  options.environment = {{"FORCE_COLOR", "1"},
                         {"CLICOLOR_FORCE", "1"},
                         {"KC_TEST_REPLACED", "the run's"},
                         {"KC_TEST_ADDED", "added"}};
  const EndedRun run = RunWith(Child() +
                                   " env:FORCE_COLOR env:CLICOLOR_FORCE env:KC_TEST_REPLACED"
                                   " env:KC_TEST_ADDED env:KC_TEST_KEPT",
                               options);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(HasLines(run.output, {"1", "1", "the run's", "added", "inherited"}));
  // Our own environment is as it was: a run without the additions inherits it unchanged.
  const EndedRun plain = RunWith(Child() + " env:KC_TEST_REPLACED env:KC_TEST_ADDED");
  EXPECT_TRUE(HasLines(plain.output, {"ours", "(unset)"}));
}

// The rule gets the standard output's bytes; the error output is split as always.
TEST(Options, OutputLineRuleMakesTheOutputsLines) {
  CaptureOptions options;
  std::string seen;
  options.outputLines = [&seen](TMemoryStream&& bytes, TStringList& lines) {
    seen = std::string(bytes.Remaining());
    lines = ListOf({"rule", std::to_string(seen.size())});
  };
  const EndedRun run = RunWith(Child() + " outhex:610d0a62 errhex:630a64", options);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(seen, "a\r\nb");
  EXPECT_TRUE(HasLines(run.output, {"rule", "4"}));
  EXPECT_TRUE(HasLines(run.error, {"c", "d"}));
}

}  // namespace
}  // namespace kc
