#include "capture/capture.h"

#include "capture/line_split.h"
#include "platform/process.h"

namespace kc {

bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, RunAbort* abort, std::size_t maxBytes) {
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(commandLine);
  if (!child) return false;
  TMemoryStream output;
  TMemoryStream error;
  {
    AbortAttachment attachment(abort, *child);
    child->Drain(output, error, maxBytes);
    child->Wait();
  }
  // Lists are filled only now, so an exception above leaves them as they were.
  output.Rewind();
  error.Rewind();
  LoadLinesFromStream(output, outputLines);
  LoadLinesFromStream(error, errorLines);
  return true;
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
