// Hostile commands whose result only Windows gives: no process leaves the job, the system's
// command-line limit, and command lines in the ANSI code page.

#include <gtest/gtest.h>

#include <string>

#include "capture/capture.h"
#include "tests/cli_run.h"
#include "tests/helper/digest.h"
#include "tests/helper/hex.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using test::Child;
using test::ChildLine;
using test::HasLines;
using test::ListOf;
using test::ToHex;

// A daemon cannot leave the job, so it is not started and says so; the run goes on.
TEST(HostileWin32, CaptureOfADaemonSaysItCannotStart) {
  const test::CliRun run = test::RunCapture(ChildLine("out:parent daemon sleep:600000 --"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.outputDigest, test::DigestOf("parent\n"));
  EXPECT_TRUE(HasLines(run.errorLines, {"kc_child: cannot spawn"}));
}

// Over the system's 32767 characters: not started, the lists as they were. (capture cannot be
// given such a line at all: its own command line would be over the limit.)
TEST(HostileWin32, CommandLineOf40000CharactersIsNotStarted) {
  TStringList output = ListOf({"old"});
  TStringList error = ListOf({"old error"});
  EXPECT_FALSE(CaptureCommandOutput(Child() + " out:" + std::string(40000, 'x'), output, error));
  EXPECT_TRUE(HasLines(output, {"old"}));
  EXPECT_TRUE(HasLines(error, {"old error"}));
}

// The line is bytes in the ANSI code page (1252 here) and reaches the program as such. (No
// blank: the line goes to capture in quotes, so it cannot quote a word of its own.)
TEST(HostileWin32, ControlCharactersAndAnsiTextReachTheCommandAsBytes) {
  const std::string text = "\x01\x07\x1b[31m\x7f\xe4\xf6\xfc\x80\xa7\xdf";
  const test::CliRun run = test::RunCapture(ChildLine("echohex:" + text));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.outputDigest, test::DigestOf(ToHex(text) + "\n"));
  EXPECT_TRUE(HasLines(run.errorLines, {}));
}

}  // namespace
}  // namespace kc
