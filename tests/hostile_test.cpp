// Hostile commands, through capture and through the runner: each ends with the specified
// result or a clear message, and leaves no process of its own behind.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "tests/cli_run.h"
#include "tests/helper/digest.h"
#include "tests/helper/fill.h"
#include "tests/resources.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::ChildLine;
using test::HasLines;
using test::ProcessWatch;

// Not a speed requirement: how long a wait for what must happen at all lasts before it counts
// as a failure. Under Wine on two busy cores, starting 200 processes took over a minute.
constexpr auto kPatience = 300s;
constexpr std::size_t kHundredMiB = std::size_t{100} * 1024 * 1024;

struct ExpectedOutput {
  std::size_t size;
  std::string digest;
};

ExpectedOutput Bytes(const std::string& bytes) { return {bytes.size(), test::DigestOf(bytes)}; }

// Built piece by piece: the whole would be hundreds of MiB.
ExpectedOutput FillOutput(std::size_t count) {
  test::Digest digest;
  constexpr std::size_t kBlock = 1024 * 1024;
  for (std::size_t done = 0; done < count; done += kBlock) {
    digest.Add(test::FillBytes(done, std::min(kBlock, count - done)));
  }
  return {count, digest.Hex()};
}

// kc_child's outrun: letters a..z over and over; capture ends the line with LF.
ExpectedOutput LetterLine(std::size_t count) {
  std::string block(1024 * 1024 + 26, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  test::Digest digest;
  for (std::size_t done = 0; done < count;) {
    const std::size_t size = std::min<std::size_t>(1024 * 1024, count - done);
    digest.Add(std::string_view(block).substr(done % 26, size));
    done += size;
  }
  digest.Add("\n");
  return {count + 1, digest.Hex()};
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// ---- Through capture ----------------------------------------------------------------------

struct CliCase {
  const char* name;
  std::string steps;
  int exitStatus;
  std::function<ExpectedOutput()> output;
  std::vector<std::string> errorLines;

  friend void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }
};

class HostileCliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(HostileCliTest, GivesTheSpecifiedResult) {
  const test::CliRun run = test::RunCapture(ChildLine(GetParam().steps));
  EXPECT_EQ(run.exitStatus, GetParam().exitStatus);
  const ExpectedOutput expected = GetParam().output();
  EXPECT_EQ(run.outputSize, expected.size);
  EXPECT_EQ(run.outputDigest, expected.digest);
  EXPECT_TRUE(HasLines(run.errorLines, GetParam().errorLines));
}

const std::string kTooLarge = OutputTooLarge().what();

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileCliTest,
    ::testing::Values(
        CliCase{"OutputAtTheBound",
                "outfill:" + std::to_string(kMaxCapturedBytes),
                0,
                [] { return FillOutput(kMaxCapturedBytes); },
                {}},
        // The bytes end at the first NUL; bytes that are no UTF-8 pass as they are.
        CliCase{"BinaryWithNulAndInvalidUtf8",
                "outhex:61ff0a62c328fe0a00630a errhex:78c3800a79ed00",
                0,
                [] { return Bytes("a\xff\nb\xc3(\xfe\n"); },
                {"x\xc3\x80", "y\xed"}},
        CliCase{"HundredMiBLineWithoutLineEnd",
                "outrun:" + std::to_string(kHundredMiB),
                0,
                [] { return LetterLine(kHundredMiB); },
                {}},
        // The run lasts until the command ends, not only until its output does.
        CliCase{"ClosesItsOutputEarlyAndKeepsRunning",
                "out:early closeout sleep:1500",
                0,
                [] { return Bytes("early\n"); },
                {}},
        // Each child prints once it has slept, so every line arrives after the command ended.
        CliCase{"ManyChildrenHoldingThePipes",
                "spawnmany:200 sleep:1000 outhex:630a --",
                0,
                [] { return Bytes(Repeated("c\n", 200)); },
                {}}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

std::string Watched(const ProcessWatch& watch) { return "pidto:" + watch.Path(); }

// Endless output, and the end of the run is no request it could ignore. (At the real bound: a
// run costs two minutes under Wine, so this one case is all.)
TEST(Hostile, CaptureEndsAnEndlessFloodThatIgnoresTermination) {
  ProcessWatch command;
  const test::CliRun run =
      test::RunCapture(ChildLine("ignoreterm " + Watched(command) + " endless"));
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.outputSize, 0u);
  EXPECT_TRUE(HasLines(run.errorLines, {kTooLarge}));
  ASSERT_TRUE(command.WaitStarted(0ms));
  EXPECT_TRUE(command.WaitEnded(kPatience));
}

TEST(Hostile, CaptureWaitsForACommandThatClosedItsOutput) {
  ProcessWatch command;
  const test::CliRun run =
      test::RunCapture(ChildLine(Watched(command) + " out:early closeout sleep:1500"));
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_TRUE(command.WaitStarted(0ms));
  EXPECT_TRUE(command.WaitEnded(0ms)) << "capture returned while the command still ran";
}

// ---- Abandoning a hostile run ---------------------------------------------------------------

struct AbortCase {
  const char* name;
  const char* steps;  // run after the process reports in
  friend void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }
};

class HostileAbortTest : public ::testing::TestWithParam<AbortCase> {};

TEST_P(HostileAbortTest, EndsTheCommand) {
  ProcessWatch command;
  const test::AbortedRun run =
      test::RunAndAbort(Child() + " \"" + Watched(command) + "\" " + GetParam().steps,
                        [&] { return command.WaitStarted(kPatience); });
  ASSERT_TRUE(run.wasReady) << "the command never got under way";
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(command.WaitEnded(kPatience));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileAbortTest,
    ::testing::Values(AbortCase{"IgnoringTermination", "ignoreterm sleep:600000"},
                      AbortCase{"OutputClosedEarly", "closeout sleep:600000"},
                      AbortCase{"FloodingIgnoringTermination", "ignoreterm nosigpipe endless"}),
    [](const ::testing::TestParamInfo<AbortCase>& info) { return info.param.name; });

std::vector<long> ReadPids(const std::string& file) {
  std::ifstream in(file);
  std::vector<long> pids;
  long pid;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(Hostile, AbortEndsManyChildrenHoldingThePipes) {
  const test::TempDir temp;
  const std::string pids = (temp.path() / "pids").string();
  const test::AbortedRun run =
      test::RunAndAbort(Child() + " spawnmany:200 \"pidfile:" + pids + "\" sleep:600000 --",
                        [&] { return WaitUntil([&] { return ReadPids(pids).size() == 200; }); });
  EXPECT_TRUE(run.wasReady) << "the command never got under way";
  EXPECT_TRUE(run.started);
  for (const long pid : ReadPids(pids)) {
    EXPECT_TRUE(WaitUntil([&] { return !test::ProcessRunning(pid); })) << "process " << pid;
  }
}

}  // namespace
}  // namespace kc
