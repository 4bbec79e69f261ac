#pragma once

// A run's bytes as the form reads them with Terminal Colours on: read as a terminal shows them,
// made ready for the view with their colours kept. For the suites that show coloured runs.

#include <string>
#include <utility>

#include "base/memory_stream.h"
#include "base/string_list.h"
#include "console/run/run_lines.h"
#include "console/terminal/terminal_text.h"

namespace kc::test {

inline ViewLines ReadTerminalRun(const std::string& bytes) {
  TMemoryStream stream;
  stream.Write(bytes.data(), bytes.size());
  stream.Rewind();
  TStringList lines;
  TerminalStyles styles;
  ReadAsTerminal(std::move(stream), lines, styles);
  ViewLines run = PrepareRun(std::move(lines), nullptr);
  run.styles = KeptStyles(std::move(styles));
  return run;
}

}  // namespace kc::test
