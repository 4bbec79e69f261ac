#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "forms/forms.h"
#include "process/process.h"

namespace kc {

// Work carried out on a thread of its own on behalf of a form, one piece at a time. The work
// touches controls only through Synchronize; its completion is reported on the window's
// thread. Closing the form aborts the work (ending any command it runs) and waits for it.
class TBackgroundTask {
 public:
  using Work = std::function<void(TBackgroundTask& task)>;
  using Done = std::function<void(std::exception_ptr error)>;

  explicit TBackgroundTask(TForm& owner);
  ~TBackgroundTask();
  TBackgroundTask(const TBackgroundTask&) = delete;
  TBackgroundTask& operator=(const TBackgroundTask&) = delete;

  // Window thread, not Busy: runs `work` off the window's thread, then `done` on it with
  // what escaped the work, if anything.
  void Start(Work work, Done done);
  bool Busy() const { return busy_; }

  // Work thread: the abort that ends the command the work runs.
  RunAbort& Abort() { return *abort_; }
  // Work thread: runs `fn` on the window's thread and waits for it. Returns false without
  // running it once the task is being stopped. What `fn` throws is rethrown here.
  bool Synchronize(const std::function<void()>& fn);

  // Window thread: aborts the work, releases a waiting Synchronize and joins; `done` is not
  // called. Also called when the owner closes.
  void Stop();
  // Window thread: ends the command the work runs, and everything it started, as the user's
  // stop (RunAbort::Stop): the work goes on with what the command printed, Synchronize still
  // runs, and `done` comes as after any end. The next Start has an abort of its own.
  void StopCommand();

 private:
  struct Shared;
  void Finished();

  TForm& owner_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<RunAbort> abort_;
  std::thread thread_;
  Done done_;
  bool busy_ = false;
};

}  // namespace kc
