#pragma once

// What a console view needs of the application it lives in.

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

}  // namespace kc
