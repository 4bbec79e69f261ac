#pragma once

#include <cstddef>
#include <string>

#include "base/string_list.h"
#include "process/output_bound.h"

namespace kc {

class RunAbort;

// Runs `commandLine` as a hidden process with no standard input, collects its standard output
// and standard error apart to their end, waits for it to end and replaces the two lists with
// the lines of each. Returns false, leaving both lists untouched, when it cannot be started.
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines);

// The same, and when the command cannot be started `whyNot` says why, in the system's words
// where it gives any (the lists are left untouched, as above).
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, std::string& whyNot);

// The same, and `abort` may end the run from another thread: it ends the command and
// everything it started and makes the call return promptly.
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, RunAbort& abort);

// As above with a bound of our choice; for tests of the bound that need not move 512 MiB.
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, RunAbort* abort, std::size_t maxBytes);

}  // namespace kc
