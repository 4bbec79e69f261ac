#pragma once

// A run's lines made ready for the view (ViewLines, console/text/text_model.h): their encoding
// chosen and their width measured, on the thread that made the lines, not on the window's.

#include <memory>

#include "base/string_list.h"
#include "capture/capture.h"
#include "console/terminal/terminal_text.h"
#include "console/text/line_source.h"
#include "console/text/text_model.h"

namespace kc {

// `lines`, stored in `encoding` (a code page's read by `decoder`), measured per block.
ViewLines PrepareViewLines(TStringList&& lines, LineEncoding encoding,
                           const CodePageDecoder& decoder);
// The same for a run of a command, read as its console shows it: in `consoleCodePage` (the OEM
// code page on Windows), unless the whole output is UTF-8 beyond ASCII. Where the system has no
// console code page (null: Linux), output is UTF-8.
ViewLines PrepareRun(TStringList&& lines, const CodePageDecoder* consoleCodePage);

// How a run is read for the view, as the view's Terminal Colours and Ask for Colours say.
struct RunReading {
  bool terminal = false;       // the output read as a terminal shows it, its colours kept
  bool askForColours = false;  // FORCE_COLOR=1 and CLICOLOR_FORCE=1 in the command's environment
  bool operator==(const RunReading&) const = default;
  // The runner's options for it: with `terminal`, the line rule reads the output into `styles`
  // (which must outlive the run); off, the output is split as the runner splits it.
  void Apply(CaptureOptions& options, TerminalStyles& styles) const;
};

// The styles a run was read with, to travel with its lines (ViewLines::styles); null for none.
std::shared_ptr<const TerminalStyles> KeptStyles(TerminalStyles&& styles);

}  // namespace kc
