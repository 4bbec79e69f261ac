#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_stream.h"

namespace kc {

class ChildProcess;

// Lets another thread end a run. One-shot: once aborted, it ends every run it is attached to.
class RunAbort {
 public:
  // The run is abandoned (its window is closing).
  void Abort();
  // The user asked the run to stop: it ends the same way, and what it printed until then is
  // its output.
  void Stop();
  bool Aborted() const;
  bool Stopped() const;

 private:
  friend class AbortAttachment;
  void End(bool stop);
  mutable std::mutex mutex_;
  bool aborted_ = false;
  bool stopped_ = false;
  ChildProcess* child_ = nullptr;
};

// Variables added to the command's environment, each over one of the same name. Each name is
// non-empty without '=' and neither holds a NUL (the runner checks this before Start).
using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// How a process ended, as the system tells it.
struct ProcessExit {
  bool signalled = false;  // ended by a signal (POSIX only)
  int code = 0;            // the exit status, or the signal
};

// A started command: the process, everything it starts, and the read ends of its two pipes.
// The platform files answer how; the portable runner says what, in which order.
class ChildProcess {
 public:
  // Starts `commandLine` hidden, standard input null, standard output and error into two new
  // pipes whose write ends are closed here once the process has them. Returns nullptr, having
  // released everything, when the process cannot be started; then `whyNot`, if given, says
  // why, in the system's words where it gives any.
  // `additions`, if given, are added to the environment the command inherits from ours.
  static std::unique_ptr<ChildProcess> Start(const std::string& commandLine,
                                             std::string* whyNot = nullptr,
                                             const EnvironmentAdditions* additions = nullptr);

  // Ends the process tree if still running, and releases every handle.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads both pipes to their end, each into its stream, so that neither can stall the
  // command. Past `maxBytes` in all, ends the process tree and throws OutputTooLarge.
  // Returns early once Terminate was called.
  void Drain(TMemoryStream& output, TMemoryStream& error, std::size_t maxBytes);

  // Waits, with no time limit, until the process has ended (or Terminate was called), and
  // tells how it ended.
  ProcessExit Wait();

  // Ends the process and everything it started, and wakes Drain and Wait. Any thread.
  void Terminate();

  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Attaches a run to a RunAbort for the attachment's lifetime; terminates at once if the
// abort came first.
class AbortAttachment {
 public:
  AbortAttachment(RunAbort* abort, ChildProcess& child);
  ~AbortAttachment();
  AbortAttachment(const AbortAttachment&) = delete;
  AbortAttachment& operator=(const AbortAttachment&) = delete;

 private:
  RunAbort* abort_;
};

}  // namespace kc
