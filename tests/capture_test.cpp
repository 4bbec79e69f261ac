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

}  // namespace
}  // namespace kc
