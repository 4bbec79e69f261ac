// What the runner does that only Windows shows: the command interpreter's built-ins, the
// command-line length limit, and the job that holds everything the command starts.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::HasLines;
using test::ListOf;

constexpr auto kPatience = 60s;

TEST(Win32, InterpreterBuiltinIsNoProgramButTheInterpreterRunsIt) {
  TStringList output = ListOf({"old"});
  TStringList error = ListOf({"old error"});
  EXPECT_FALSE(CaptureCommandOutput("echo hi", output, error));
  EXPECT_TRUE(HasLines(output, {"old"}));
  EXPECT_TRUE(HasLines(error, {"old error"}));
  ASSERT_TRUE(CaptureCommandOutput("cmd /c echo hi", output, error));
  EXPECT_TRUE(HasLines(output, {"hi"}));
  EXPECT_TRUE(HasLines(error, {}));
  // The interpreter keeps the blank before the redirection.
  ASSERT_TRUE(CaptureCommandOutput("cmd /c echo there 1>&2", output, error));
  EXPECT_TRUE(HasLines(output, {}));
  EXPECT_TRUE(HasLines(error, {"there "}));
}

// CreateProcess takes 32767 characters at most, its terminating null included.
TEST(Win32, CommandLineUpToTheSystemLimitStarts) {
  struct Case {
    std::size_t length;
    bool starts;
  };
  for (const Case& c : {Case{32766, true}, Case{32767, false}}) {
    SCOPED_TRACE(c.length);
    std::string line = Child() + " out:";
    const std::size_t text = c.length - line.size();
    line += std::string(text, 'x');
    TStringList output = ListOf({"old"});
    TStringList error;
    ASSERT_EQ(CaptureCommandOutput(line, output, error), c.starts);
    EXPECT_TRUE(HasLines(output, {c.starts ? std::string(text, 'x') : "old"}));
  }
}

// The job ends what the interpreter started too, although the interpreter's own end would not
// end it. (The pipe's name has no blank, so no quotes that cmd /c might strip.)
TEST(Win32, AbortEndsWhatTheInterpreterStarted) {
  test::ProcessWatch grandchild;
  const test::AbortedRun run =
      test::RunAndAbort("cmd /c " + Child() + " pidto:" + grandchild.Path() + " sleep:600000",
                        [&] { return grandchild.WaitStarted(kPatience); });
  ASSERT_TRUE(run.wasReady);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(grandchild.WaitEnded(kPatience)) << "the interpreter's child outlived the abort";
}

// Nothing the command starts can leave the job, so an abort always reaches all of it.
TEST(Win32, NoProcessCanBreakAwayFromTheJob) {
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " spawnaway out:escaped --", output, error));
  EXPECT_TRUE(HasLines(output, {}));
  EXPECT_TRUE(HasLines(error, {"kc_child: cannot spawn"}));
}

// Windows matches variables' names without case: an addition replaces the inherited variable
// whatever its case, and the block stays one the system reads (sorted, the drives' entries
// first), so that the interpreter still finds its own variables.
TEST(Win32, EnvironmentAdditionReplacesAVariableWhateverItsCase) {
  const test::ScopedEnv inherited("KC_TEST_CASE", "ours");
  CaptureOptions options;
  options.environment = {{"kc_test_case", "the run's"}, {"AAA_KC_FIRST", "first"}};
  TStringList output;
  TStringList error;
  RunEnding ending;
  ASSERT_TRUE(CaptureCommandOutput("cmd /c set kc_test&set AAA_KC&echo %SystemRoot%", output, error,
                                   options, ending));
  ASSERT_EQ(output.Count(), 3u) << (output.Empty() ? std::string() : std::string(output[0]))
                                << (error.Empty() ? std::string() : " / " + std::string(error[0]));
  EXPECT_TRUE(output[0] == "kc_test_case=the run's" || output[0] == "KC_TEST_CASE=the run's")
      << output[0];
  EXPECT_EQ(output[1], "AAA_KC_FIRST=first");
  EXPECT_NE(output[2], "%SystemRoot%");
  EXPECT_EQ(ending.end, RunEnd::Exited);
  EXPECT_EQ(ending.status, 0);
}

// The exit status as the command gave it, a large one included.
TEST(Win32, ExitStatusIsTheCommandsOwn) {
  TStringList output;
  TStringList error;
  RunEnding ending;
  ASSERT_TRUE(CaptureCommandOutput("cmd /c exit 1234", output, error, CaptureOptions{}, ending));
  EXPECT_EQ(ending.end, RunEnd::Exited);
  EXPECT_EQ(ending.status, 1234);
}

}  // namespace
}  // namespace kc
