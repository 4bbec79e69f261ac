#pragma once

// Drives the window from a controller thread while the window's own message loop runs, as a
// run's worker does in the program. Shared by the window's benchmarks.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "console/text/text_model.h"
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

// Shows a run's prepared lines as the window's handler does: Clear, then Append, in one update
// bracket. On the window's thread.
inline void ShowRun(TMemo& memo, ViewLines lines) {
  TMemoUpdate bracket(memo);
  memo.Clear();
  memo.Append(std::move(lines));
}

// Posts a call to the window's thread every `interval` from a thread of its own, as a timer or
// another thread's message would come, and keeps the longest any waited to be handled.
class Poster {
 public:
  Poster(TApplication& application, Clock::duration interval)
      : application_(application), interval_(interval), worst_(std::make_shared<Worst>()) {
    thread_ = std::thread([this] { Post(); });
  }
  ~Poster() { Stop(); }
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;

  // Stops posting; once every posted call has been handled, the longest wait in ms.
  double WorstMs(Window& window) {
    Stop();
    window.Call([] {});  // after every call posted before it
    std::lock_guard lock(worst_->mutex);
    return worst_->ms;
  }

 private:
  struct Worst {
    std::mutex mutex;
    double ms = 0;
  };

  void Post() {
    std::unique_lock lock(mutex_);
    do {
      const auto posted = Clock::now();
      application_.Queue([worst = worst_, posted] {
        const double ms = Ms(Clock::now() - posted);
        std::lock_guard hold(worst->mutex);
        worst->ms = std::max(worst->ms, ms);
      });
    } while (!changed_.wait_for(lock, interval_, [this] { return stop_; }));
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  TApplication& application_;
  Clock::duration interval_;
  std::shared_ptr<Worst> worst_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kc::bench
