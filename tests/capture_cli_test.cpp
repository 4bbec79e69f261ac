#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using test::HasLines;

struct CliCase {
  const char* name;
  // What follows the program's name on capture's command line.
  std::function<std::string()> arguments;
  int exitStatus;
  // capture's standard output, byte for byte, in hex.
  const char* outputHex;
  // capture's standard error as lines; nullopt for "some message".
  std::optional<std::vector<std::string>> errorLines;

  friend void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureCliTest : public ::testing::TestWithParam<CliCase> {};

// capture's exit status and exact output bytes are seen through kc_child's run: step, which
// runs it and reports both; its standard error comes through as the run's error lines.
TEST_P(CaptureCliTest, ExitStatusAndStreams) {
  const test::TempDir temp;
  const std::string outputFile = (temp.path() / "stdout").string();
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(test::Child() + " \"run:" + outputFile + "\" " +
                                       test::Program(KC_CAPTURE_PATH) + GetParam().arguments(),
                                   output, error));
  EXPECT_TRUE(HasLines(output, {"exit:" + std::to_string(GetParam().exitStatus),
                                std::string("stdout:") + GetParam().outputHex}));
  if (GetParam().errorLines) {
    EXPECT_TRUE(HasLines(error, *GetParam().errorLines));
  } else {
    EXPECT_FALSE(error.Empty());
  }
}

// kc_child as the command that capture runs, within capture's one quoted argument.
std::string Inner(const std::string& steps) {
  return " \"" + test::NativePath(KC_CHILD_PATH) + " " + steps + '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CaptureCliTest,
    ::testing::Values(
        // LF alone after each line, also where the command wrote CR LF or a lone CR.
        CliCase{"StartedWritesEachLineWithLf",
                [] { return Inner("outhex:610d0a0d62 errhex:780d0a err:y"); }, 0, "610a0a620a",
                std::vector<std::string>{"x", "y"}},
        CliCase{"StartedSilent", [] { return Inner(""); }, 0, "", std::vector<std::string>{}},
        CliCase{"EmptyLineNotStarted", [] { return std::string(" \"\""); }, 1, "",
                std::vector<std::string>{}},
        CliCase{"ProgramNotFound", [] { return std::string(" kc_no_such_program_4711"); }, 1, "",
                std::vector<std::string>{}},
        CliCase{"NoArgument", [] { return std::string(); }, 2, "", std::nullopt},
        CliCase{"TwoArguments", [] { return std::string(" a b"); }, 2, "", std::nullopt},
        CliCase{"OutputTooLarge",
                [] { return Inner("outfill:" + std::to_string(kMaxCapturedBytes + 1)); }, 3, "",
                std::vector<std::string>{OutputTooLarge().what()}}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kc
