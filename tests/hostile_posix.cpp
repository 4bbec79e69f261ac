// Hostile commands whose result only a POSIX system gives: a daemon that left the command's
// session, long command lines, and command-line bytes passed as they are.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "capture/capture.h"
#include "tests/cli_run.h"
#include "tests/helper/digest.h"
#include "tests/helper/hex.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::ChildLine;
using test::HasLines;
using test::ToHex;

// Without an abort the run lasts as long as anything holds its pipes, a daemon included.
TEST(HostilePosix, CaptureWaitsForADaemonHoldingThePipes) {
  const test::CliRun run = test::RunCapture(
      ChildLine("outhex:706172656e740a daemon sleep:1500 outhex:6461656d6f6e0a --"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.outputDigest, test::DigestOf("parent\ndaemon\n"));
  EXPECT_TRUE(HasLines(run.errorLines, {}));
}

// The daemon is out of reach of the group's end and keeps the pipes open, yet the abort's
// wake-up lets the call return.
TEST(HostilePosix, AbortReturnsWhileADaemonHoldsThePipes) {
  test::ProcessWatch daemon;
  const test::AbortedRun run = test::RunAndAbort(
      Child() + " daemon \"pidto:" + daemon.Path() + "\" sleep:600000 -- sleep:600000",
      [&] { return daemon.WaitStarted(60s); });
  ASSERT_TRUE(run.wasReady);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(daemon.WaitEnded(0ms)) << "the daemon was expected to escape the group";
}

TEST(HostilePosix, CommandLineOf40000CharactersRuns) {
  const std::string text(40000, 'x');
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " out:" + text, output, error));
  EXPECT_TRUE(HasLines(output, {text}));

  const test::CliRun run = test::RunCapture(ChildLine("out:" + text));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.outputDigest, test::DigestOf(text + "\n"));
}

// Control characters, UTF-8 and bytes that are no UTF-8 reach the program as they are; blanks
// and line ends too, inside the quotes.
TEST(HostilePosix, ControlCharactersAndNonAsciiReachTheCommandAsBytes) {
  const std::string text = "\x01\x07\t\x1b[31m\x7f\n \xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80 \xff\xfe";
  const test::CliRun run = test::RunCapture(ChildLine("'echohex:" + text + "'"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.outputDigest, test::DigestOf(ToHex(text) + "\n"));
  EXPECT_TRUE(HasLines(run.errorLines, {}));
}

}  // namespace
}  // namespace kc
