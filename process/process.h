#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "base/memory_stream.h"

namespace kc {

class ChildProcess;

// Lets another thread end a run. One-shot: once aborted, it ends every run it is attached to.
class RunAbort {
 public:
  void Abort();
  bool Aborted() const;

 private:
  friend class AbortAttachment;
  mutable std::mutex mutex_;
  bool aborted_ = false;
  ChildProcess* child_ = nullptr;
};

// A started command: the process, everything it starts, and the read ends of its two pipes.
// The platform files answer how; the portable runner says what, in which order.
class ChildProcess {
 public:
  // Starts `commandLine` hidden, standard input null, standard output and error into two new
  // pipes whose write ends are closed here once the process has them. Returns nullptr, having
  // released everything, when the process cannot be started; then `whyNot`, if given, says
  // why, in the system's words where it gives any.
  static std::unique_ptr<ChildProcess> Start(const std::string& commandLine,
                                             std::string* whyNot = nullptr);

  // Ends the process tree if still running, and releases every handle.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads both pipes to their end, each into its stream, so that neither can stall the
  // command. Past `maxBytes` in all, ends the process tree and throws OutputTooLarge.
  // Returns early once Terminate was called.
  void Drain(TMemoryStream& output, TMemoryStream& error, std::size_t maxBytes);

  // Waits, with no time limit, until the process has ended (or Terminate was called).
  void Wait();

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
