#include "capture/capture.h"

#include <utility>

#include "capture/line_split.h"
#include "process/process.h"

namespace kc {

namespace {

bool Capture(const std::string& commandLine, TStringList& outputLines, TStringList& errorLines,
             RunAbort* abort, std::size_t maxBytes, std::string* whyNot) {
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(commandLine, whyNot);
  if (!child) return false;
  // Each stream has address space for the whole bound, so collecting moves no byte; the lines
  // then live in those very buffers.
  TMemoryStream output(maxBytes);
  TMemoryStream error(maxBytes);
  {
    AbortAttachment attachment(abort, *child);
    child->Drain(output, error, maxBytes);
    child->Wait();
  }
  // The caller's lists change only once everything has succeeded, so an exception (the bound,
  // or memory running out while splitting) leaves them as they were.
  output.Rewind();
  error.Rewind();
  TStringList newOutput;
  TStringList newError;
  SplitLines(std::move(output), newOutput);
  SplitLines(std::move(error), newError);
  outputLines = std::move(newOutput);
  errorLines = std::move(newError);
  return true;
}

}  // namespace

bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, RunAbort* abort, std::size_t maxBytes) {
  return Capture(commandLine, outputLines, errorLines, abort, maxBytes, nullptr);
}

bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, std::string& whyNot) {
  return Capture(commandLine, outputLines, errorLines, nullptr, kMaxCapturedBytes, &whyNot);
}

bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, RunAbort& abort) {
  return CaptureCommandOutput(commandLine, outputLines, errorLines, &abort, kMaxCapturedBytes);
}

bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines) {
  return CaptureCommandOutput(commandLine, outputLines, errorLines, nullptr, kMaxCapturedBytes);
}

}  // namespace kc
