#pragma once

// The window's thread, as the portable parts reach it: where work done on a worker reports back.

#include <functional>

namespace kc {

class WindowThread {
 public:
  virtual ~WindowThread() = default;
  // Any thread: runs `fn` on the window's thread soon; what it throws goes to the default
  // handling.
  virtual void Post(std::function<void()> fn) = 0;
};

}  // namespace kc
