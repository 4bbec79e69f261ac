#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "tests/helper/hex.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

struct CliCase {
  const char* name;
  // What follows the program's name on capture's command line.
  std::function<std::string()> arguments;
  int exitStatus;
  // capture's standard output, byte for byte; with outputStartsWith, what it starts with.
  std::string output;
  bool outputStartsWith;
  // capture's standard error, a pattern a line. A pattern that ends in "..." stands for a line
  // that starts with what comes before and goes on; with moreErrorLines, any lines may follow.
  std::vector<std::string> errorLines;
  bool moreErrorLines;

  friend void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }
};

::testing::AssertionResult LinesMatch(const TStringList& actual,
                                      const std::vector<std::string>& patterns, bool more) {
  if (actual.Count() < patterns.size() || (!more && actual.Count() != patterns.size())) {
    return ::testing::AssertionFailure()
           << actual.Count() << " lines, expected " << (more ? "at least " : "") << patterns.size();
  }
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::string_view line = actual[i];
    std::string_view pattern = patterns[i];
    const bool start = pattern.ends_with("...");
    if (start) pattern.remove_suffix(3);
    if (start ? !(line.starts_with(pattern) && line.size() > pattern.size()) : line != pattern) {
      return ::testing::AssertionFailure()
             << "line " << i << " is \"" << line << "\", expected \"" << patterns[i] << '"';
    }
  }
  return ::testing::AssertionSuccess();
}

class CaptureCliTest : public ::testing::TestWithParam<CliCase> {};

// capture's exit status and exact output bytes are seen through kc_child's run: step, which
// runs it and reports both; its standard error comes through as the run's error lines.
TEST_P(CaptureCliTest, ExitStatusAndStreams) {
  const CliCase& c = GetParam();
  const test::TempDir temp;
  const std::string outputFile = (temp.path() / "stdout").string();
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(test::Child() + " \"run:" + outputFile + "\" " +
                                       test::Program(KC_CAPTURE_PATH) + c.arguments(),
                                   output, error));
  ASSERT_EQ(output.Count(), 2u);
  EXPECT_EQ(output[0], "exit:" + std::to_string(c.exitStatus));
  ASSERT_TRUE(output[1].starts_with("stdout:")) << output[1];
  std::string bytes;
  ASSERT_TRUE(test::FromHex(output[1].substr(7), bytes));
  if (c.outputStartsWith) {
    EXPECT_TRUE(bytes.starts_with(c.output)) << bytes;
  } else {
    EXPECT_EQ(bytes, c.output);
  }
  EXPECT_TRUE(LinesMatch(error, c.errorLines, c.moreErrorLines));
}

// kc_child as the command that capture runs, within capture's one quoted argument.
std::string Inner(const std::string& steps) {
  return " \"" + test::NativePath(KC_CHILD_PATH) + " " + steps + '"';
}

std::function<std::string()> Arguments(const char* arguments) {
  return [arguments] { return std::string(arguments); };
}

constexpr char kUsageLine[] = "usage: capture [--] \"COMMAND LINE\"\n";
constexpr char kNotStarted[] = "capture: could not start: ...";
constexpr char kUsageAfter[] = "usage: capture [--] \"COMMAND LINE\"";

INSTANTIATE_TEST_SUITE_P(
    Cli, CaptureCliTest,
    ::testing::Values(
        // LF alone after each line, also where the command wrote CR LF or a lone CR.
        CliCase{"StartedWritesEachLineWithLf",
                [] { return Inner("outhex:610d0a0d62 errhex:780d0a err:y"); },
                0,
                "a\n\nb\n",
                false,
                {"x", "y"},
                false},
        CliCase{"StartedSilent", [] { return Inner(""); }, 0, "", false, {}, false},
        // Not started: one line with the reason, the system's where it gives one.
        CliCase{"EmptyLineNotStarted", Arguments(" \"\""), 1, "", false, {kNotStarted}, false},
        CliCase{"ProgramNotFound",
                Arguments(" kc_no_such_program_4711"),
                1,
                "",
                false,
                {kNotStarted},
                false},
        // Help and version on standard output; the first option decides.
        CliCase{"Help", Arguments(" --help"), 0, kUsageLine, true, {}, false},
        CliCase{"ShortHelp", Arguments(" -h"), 0, kUsageLine, true, {}, false},
        CliCase{"HelpBeforeALine",
                Arguments(" --help \"nothing to run\""),
                0,
                kUsageLine,
                true,
                {},
                false},
        CliCase{"Version",
                Arguments(" --version"),
                0,
                "capture " KC_PROJECT_VERSION "\n",
                false,
                {},
                false},
        // After -- nothing is an option: the line runs, even one that looks like an option.
        CliCase{"LineAfterDoubleDash",
                [] { return " --" + Inner("out:a"); },
                0,
                "a\n",
                false,
                {},
                false},
        CliCase{"OptionAfterDoubleDashIsALine",
                Arguments(" -- --help"),
                1,
                "",
                false,
                {kNotStarted},
                false},
        // Wrong usage: what is wrong, then the usage, all on standard error.
        CliCase{"NoArgument",
                Arguments(""),
                2,
                "",
                false,
                {"capture: no command line given", kUsageAfter},
                true},
        CliCase{"OnlyDoubleDash",
                Arguments(" --"),
                2,
                "",
                false,
                {"capture: no command line given", kUsageAfter},
                true},
        CliCase{"TwoArguments",
                Arguments(" a b"),
                2,
                "",
                false,
                {"capture: more than one argument...", kUsageAfter},
                true},
        CliCase{"UnknownOption",
                Arguments(" -x"),
                2,
                "",
                false,
                {"capture: unknown option '-x'...", kUsageAfter},
                true},
        CliCase{"DashLineWithoutDoubleDash",
                Arguments(" \"-x y\""),
                2,
                "",
                false,
                {"capture: unknown option '-x y'...", kUsageAfter},
                true},
        CliCase{"OutputTooLarge",
                [] { return Inner("outfill:" + std::to_string(kMaxCapturedBytes + 1)); },
                3,
                "",
                false,
                {OutputTooLarge().what()},
                false}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kc
