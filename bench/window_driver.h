#pragma once

// Drives the window from a controller thread while the window's own message loop runs, as a
// run's worker does in the program. Shared by the window's benchmarks.

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

#include "forms/forms.h"

namespace kc::bench {

using Clock = std::chrono::steady_clock;

// One figure's value, as the table reads it.
inline void Sample(const char* figure, const char* candidate, double value) {
  std::printf("sample %s %s %.6g\n", figure, candidate, value);
  std::fflush(stdout);
}

inline double Ms(Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

// Runs calls on the window's thread from the controller's, waiting for each as a run's
// Synchronize does.
class Window {
 public:
  explicit Window(TApplication& application) : application_(application) {}

  template <class F>
  auto Call(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    // Shared: the window's thread may still be inside set_value when get returns here.
    auto done = std::make_shared<std::promise<R>>();
    std::future<R> result = done->get_future();
    application_.Queue([&fn, done] {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          done->set_value();
        } else {
          done->set_value(fn());
        }
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
    return result.get();
  }

 private:
  TApplication& application_;
};

// Runs `script` on a thread of its own while the application's loop runs here; the script's
// end closes the form, which ends the loop.
inline void Drive(TApplication& application, TForm& form,
                  const std::function<void(Window&)>& script) {
  using namespace std::chrono_literals;
  Window window(application);
  std::exception_ptr error;
  std::thread controller([&] {
    try {
      // The window's first layout and paint come before anything is measured.
      std::this_thread::sleep_for(500ms);
      window.Call([] {});
      script(window);
    } catch (...) {
      error = std::current_exception();
    }
    window.Call([&] { form.Close(); });
  });
  application.Run();
  controller.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace kc::bench
