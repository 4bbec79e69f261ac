#include "tests/cli_run.h"

#include <gtest/gtest.h>

#include <string_view>

#include "capture/capture.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc::test {

std::string ChildLine(const std::string& steps) { return NativePath(KC_CHILD_PATH) + " " + steps; }

CliRun RunCapture(const std::string& line) {
  const TempDir temp;
  const std::string outputFile = (temp.path() / "stdout").string();
  TStringList report;
  CliRun run;
  if (!CaptureCommandOutput(Child() + " \"runsum:" + outputFile + "\" " + Program(KC_CAPTURE_PATH) +
                                " \"" + line + '"',
                            report, run.errorLines)) {
    ADD_FAILURE() << "kc_child did not start";
    return run;
  }
  for (const std::string_view entry : report) {
    const std::string value(entry.substr(entry.find(':') + 1));
    if (entry.starts_with("exit:")) run.exitStatus = std::stoi(value);
    if (entry.starts_with("size:")) run.outputSize = std::stoull(value);
    if (entry.starts_with("fnv:")) run.outputDigest = value;
  }
  return run;
}

}  // namespace kc::test
