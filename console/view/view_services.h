#pragma once

// What a console view needs of the application it lives in, and of its owner.

#include <functional>

namespace kc {

class ViewServices {
 public:
  // Any thread: runs `fn` on the window's thread soon (also during modal loops).
  virtual void Queue(std::function<void()> fn) = 0;
  // Runs `fn`, routing what escapes it to the application's default handling of exceptions.
  // Never throws, so native callbacks (window procedures, Qt event handlers) can call it.
  virtual void Guarded(const std::function<void()>& fn) noexcept = 0;

 protected:
  ~ViewServices() = default;
};

// What a view asks of its owner about the runs whose output it shows; the view itself knows
// nothing of runs. Window thread.
class RunOwner {
 public:
  virtual bool RunUnderWay() const = 0;
  // Ends the run under way and everything it started; what it printed until then is shown.
  virtual void StopRun() = 0;

 protected:
  ~RunOwner() = default;
};

}  // namespace kc
