// A run read as the view's modes ask, through the runner with the tests' stand-in command: the
// output as a terminal shows it with its colours, the variables that ask for colours.

#include <gtest/gtest.h>

#include <string>

#include "capture/capture.h"
#include "console/run/run_lines.h"
#include "tests/helper/hex.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using test::Child;
using test::HasLines;

TEST(RunReading, TheRunnerReadsTheChildsOutputAsTheModesAsk) {
  const std::string printed = "\x1b[01;34mdir\x1b[0m\r\nplain\n";
  const std::string command =
      Child() + " outhex:" + test::ToHex(printed) + " env:FORCE_COLOR env:CLICOLOR_FORCE";
  const struct {
    RunReading reading;
    std::vector<std::string> lines;
    bool styled;
  } cases[] = {
      {{false, false}, {"\x1b[01;34mdir\x1b[0m", "plain", "(unset)", "(unset)"}, false},
      {{true, false}, {"dir", "plain", "(unset)", "(unset)"}, true},
      {{false, true}, {"\x1b[01;34mdir\x1b[0m", "plain", "1", "1"}, false},
      {{true, true}, {"dir", "plain", "1", "1"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reading.terminal) + std::to_string(c.reading.askForColours));
    CaptureOptions options;
    TerminalStyles styles;
    c.reading.Apply(options, styles);
    TStringList output;
    TStringList errors;
    RunEnding ending;
    ASSERT_TRUE(CaptureCommandOutput(command, output, errors, options, ending));
    EXPECT_TRUE(HasLines(output, c.lines));
    // One run: the reset at the line's end leaves nothing after it to style.
    ASSERT_EQ(styles.Runs(0).size(), c.styled ? 1u : 0u);
    if (!c.styled) continue;
    const TerminalStyle& blue = styles.Style(styles.Runs(0)[0].style);
    EXPECT_TRUE(blue.Has(TerminalStyle::kBold));
    EXPECT_EQ(blue.foreground, (TerminalColour{TerminalColour::Kind::Console, 4}));
    EXPECT_TRUE(styles.Runs(1).empty());
  }
}

}  // namespace
}  // namespace kc
