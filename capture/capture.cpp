/*
 * Runs a command as a child process, gathers its two output streams in memory and turns them into
 * line lists, recording how and when the run ended. The public overloads all lead to the one
 * worker that takes options; those without options pass through an adapter that keeps only the
 * reason for a failed start. The worker checks the environment, starts the child, drains and reaps
 * it, settles the ending, and only then splits the bytes and replaces the caller's lists.
 */
#include "capture/capture.h"

#include <chrono>
#include <memory>
#include <utility>

#include "capture/line_split.h"
#include "process/process.h"

namespace kc {

namespace {

// Why a variable cannot be passed on, or empty.
std::string CheckEnvironment(const EnvironmentAdditions& additions) {
  for (const auto& [name, value] : additions) {
    // The name and value are joined by '=' and ended by NUL in an environment block, so a name
    // such as "A=B" would be read back as variable A.
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      return "an environment variable's name or value cannot be passed on";
    }
  }
  return {};
}

bool Capture(const std::string& commandLine, TStringList& outputLines, TStringList& errorLines,
             const CaptureOptions& options, RunEnding& ending) {
  using Clock = std::chrono::steady_clock;
  // A struct used for an earlier run must not carry its whyNot or hiddenAfterNul into this one.
  ending = RunEnding();
  ending.started = std::chrono::system_clock::now();
  const Clock::time_point start = Clock::now();
  // Takes the duration at the moment it is called, so it comes after Wait wherever a child was
  // started.
  auto ended = [&](RunEnd end, int status = 0) {
    ending.end = end;
    ending.status = status;
    ending.duration = Clock::now() - start;
  };

  std::string whyNot = CheckEnvironment(options.environment);
  std::unique_ptr<ChildProcess> child;
  // An empty whyNot means the check passed; otherwise child stays null and the refusal takes the
  // same path as a failed start.
  if (whyNot.empty()) {
    child = ChildProcess::Start(commandLine, &whyNot,
                                options.environment.empty() ? nullptr : &options.environment);
  }
  if (!child) {
    ended(RunEnd::NotStarted);
    ending.whyNot = std::move(whyNot);
    return false;
  }
  // Each stream has address space for the whole bound, so collecting moves no byte; the lines
  // then live in those very buffers.
  TMemoryStream output(options.maxBytes);
  TMemoryStream error(options.maxBytes);
  {
    AbortAttachment attachment(options.abort, *child);
    ProcessExit exit;
    try {
      child->Drain(output, error, options.maxBytes);
      exit = child->Wait();
    } catch (const OutputTooLarge&) {
      // Drain has ended the command; reaping it leaves nothing running.
      child->Wait();
      ended(RunEnd::TooLarge);
      if (!options.keepWhenTooLarge) throw;
    }
    // Past the bound the ending is already settled, and `exit` was never filled in.
    if (ending.end != RunEnd::TooLarge) {
      // The abort is asked before the exit status, since a command ended through it would
      // otherwise be reported as Signalled or Exited.
      if (options.abort != nullptr && options.abort->Aborted()) {
        ended(options.abort->Stopped() ? RunEnd::Stopped : RunEnd::Abandoned);
      } else {
        ended(exit.signalled ? RunEnd::Signalled : RunEnd::Exited, exit.code);
      }
    }
  }
  // The caller's lists change only once everything has succeeded, so an exception (the bound,
  // or memory running out while splitting) leaves them as they were.
  output.Rewind();
  // Splitting starts at the stream's position, so both must stand at their first byte.
  error.Rewind();
  if (!options.outputLines) {
    const std::string_view bytes = output.Remaining();
    const std::size_t nul = bytes.find('\0');
    // The NUL itself counts: for "ab\0cd" the size is 5 and nul is 2, giving 3. This has to be
    // measured before the split takes the buffer.
    if (nul != std::string_view::npos) ending.hiddenAfterNul = bytes.size() - nul;
  }
  TStringList newOutput;
  TStringList newError;
  if (options.outputLines) {
    options.outputLines(std::move(output), newOutput);
  } else {
    SplitLines(std::move(output), newOutput);
  }
  SplitLines(std::move(error), newError);
  outputLines = std::move(newOutput);
  errorLines = std::move(newError);
  return true;
}

bool Capture(const std::string& commandLine, TStringList& outputLines, TStringList& errorLines,
             RunAbort* abort, std::size_t maxBytes, std::string* whyNot) {
  CaptureOptions options;
  options.abort = abort;
  options.maxBytes = maxBytes;
  RunEnding ending;
  const bool started = Capture(commandLine, outputLines, errorLines, options, ending);
  // On success the caller's string keeps whatever it held.
  if (!started && whyNot != nullptr) *whyNot = std::move(ending.whyNot);
  return started;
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

// True means only that the command was started: a run that was stopped, signalled or kept past the
// bound also returns true, so `ending` has to be read.
bool CaptureCommandOutput(const std::string& commandLine, TStringList& outputLines,
                          TStringList& errorLines, const CaptureOptions& options,
                          RunEnding& ending) {
  return Capture(commandLine, outputLines, errorLines, options, ending);
}

}  // namespace kc
