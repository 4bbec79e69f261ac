#pragma once

// A run's lines made ready for the view (ViewLines, console/text/text_model.h): their encoding
// chosen and their width measured, on the thread that made the lines, not on the window's.

#include "base/string_list.h"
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

}  // namespace kc
