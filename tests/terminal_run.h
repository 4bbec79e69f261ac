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

// `prepare` makes the plain lines ready, as the form does for its system.
template <typename Prepare>
ViewLines ReadTerminalRunWith(const std::string& bytes, Prepare prepare) {
  TMemoryStream stream;
  stream.Write(bytes.data(), bytes.size());
  stream.Rewind();
  TStringList lines;
  TerminalStyles styles;
  ReadAsTerminal(std::move(stream), lines, styles);
  ViewLines run = prepare(std::move(lines));
  run.styles = KeptStyles(std::move(styles));
  return run;
}

// Read as on Linux: UTF-8.
inline ViewLines ReadTerminalRun(const std::string& bytes) {
  return ReadTerminalRunWith(
      bytes, [](TStringList&& lines) { return PrepareRun(std::move(lines), nullptr); });
}

// Read as on Windows for output that is not UTF-8: stored in the console's code page, a byte a
// character, read by `decoder`.
inline ViewLines ReadCodePageTerminalRun(const std::string& bytes, const CodePageDecoder& decoder) {
  return ReadTerminalRunWith(bytes, [&decoder](TStringList&& lines) {
    return PrepareViewLines(std::move(lines), LineEncoding::CodePage, decoder);
  });
}

}  // namespace kc::test
