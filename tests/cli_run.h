#pragma once

#include <cstddef>
#include <string>

#include "base/string_list.h"

namespace kc::test {

// What `capture LINE` did, seen through kc_child's runsum: step.
struct CliRun {
  int exitStatus = -1;
  std::size_t outputSize = 0;
  std::string outputDigest;  // tests/helper/digest.h, of capture's standard output
  TStringList errorLines;    // capture's standard error
};

// kc_child (tests/helper/kc_child.cpp) with `steps`, as a line for capture to run.
std::string ChildLine(const std::string& steps);

// Runs capture with `line` as its one argument. The line goes in double quotes, so it holds no
// double quote of its own.
CliRun RunCapture(const std::string& line);

}  // namespace kc::test
