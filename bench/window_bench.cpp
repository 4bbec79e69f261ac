// Figures of the window, on the build's backend, driven from a controller thread while the
// window's own message loop runs, as in the program. One round per call.
//   bench_window cpu CHILD             CPU ms of the whole program while CHILD sleep:3000 runs
//   bench_window fill CHILD LINES N    ms from the runner's return until the view shows LINES
//                                      lines, N times, beside the control's own bulk fill
//   bench_window timer CHILD LOG RUNS  ms from each run's end to the next timer-driven start
//   bench_window latency CHILD         us until a posted call is handled, idle and during a run
// Each figure is printed as "sample FIGURE CANDIDATE VALUE".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/bulk_fill.h"
#include "bench/measure.h"
#include "bench/window_driver.h"
#include "capture/capture.h"
#include "ui/Unit1.h"

namespace kc {
namespace {

using bench::Clock;
using bench::Drive;
using bench::Ms;
using bench::Sample;
using bench::Window;
using namespace std::chrono_literals;

void WaitUntilIdle(Window& window, TForm1& form) {
  while (window.Call([&] { return form.Running(); })) std::this_thread::sleep_for(20ms);
}

void Cpu(TApplication& application, TForm1& form, const std::string& child) {
  double cpu = 0;
  Drive(application, form, [&](Window& window) {
    window.Call([&] { form.Edit1->SetText(SystemText{child + " sleep:3000"}); });
    const double before = window.Call([&] {
      const double now = bench::ProcessCpuSeconds();
      form.Button1->Click();
      return now;
    });
    std::this_thread::sleep_for(3000ms);
    WaitUntilIdle(window, form);
    cpu = window.Call([] { return bench::ProcessCpuSeconds(); }) - before;
  });
  Sample("cpu", "window", cpu * 1000);
}

std::string Joined(const TStringList& lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

std::size_t LinesIn(const std::string& text) {
  return text.empty() ? 0
                      : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::size_t LinesShown(TMemo& memo) { return LinesIn(memo.Text()); }

void Fill(TApplication& application, TForm1& form, const std::string& child, int lines,
          int rounds) {
  Drive(application, form, [&](Window& window) {
    // The runner's output, once: each round starts where the runner's call has returned.
    TStringList output;
    TStringList errors;
    if (!CaptureCommandOutput(child + " lines:" + std::to_string(lines), output, errors)) {
      throw std::runtime_error("the command could not be started");
    }
    // What a run does then: the view replaced in one redraw.
    auto append = [&] {
      const auto start = Clock::now();
      window.Call([&] {
        form.Memo1->BeginUpdate();
        form.Memo1->Clear();
        form.Memo1->Append(output);
        form.Memo1->EndUpdate();
      });
      return Ms(Clock::now() - start);
    };
    const std::string text = Joined(output);
    // The old control beside the memo, in its place while it is measured.
    std::unique_ptr<bench::OldControl> old;
    window.Call([&] { old = std::make_unique<bench::OldControl>(*form.Memo1); });
    auto bulk = [&] {
      window.Call([&] { old->Show(); });
      const auto start = Clock::now();
      window.Call([&] { old->BulkFill(text); });
      const double ms = Ms(Clock::now() - start);
      window.Call([&] { old->Hide(); });
      return ms;
    };
    // Once each untimed, checking that both show every line.
    append();
    bulk();
    for (const std::size_t shown : {window.Call([&] { return LinesShown(*form.Memo1); }),
                                    window.Call([&] { return LinesIn(old->Text()); })}) {
      if (shown != static_cast<std::size_t>(lines)) {
        throw std::runtime_error("a view shows " + std::to_string(shown) + " lines");
      }
    }
    for (int round = 0; round < rounds; ++round) {
      Sample("fill", "append", append());
      Sample("fill", "bulk", bulk());
    }
    window.Call([&] { old.reset(); });
  });
}

void Timer(TApplication& application, TForm1& form, const std::string& child,
           const std::string& log, int runs) {
  auto ends = [&] {
    std::ifstream in(log);
    std::vector<std::pair<std::string, long long>> events;
    std::string what;
    long long when;
    while (in >> what >> when) events.emplace_back(what, when);
    return events;
  };
  Drive(application, form, [&](Window& window) {
    window.Call([&] {
      form.Edit1->SetText(SystemText{child + " log:" + log + " sleep:300"});
      form.CheckBox1->SetChecked(true);
      form.Button1->Click();
    });
    // The first run is the click's; each after it is the timer's.
    for (;;) {
      std::this_thread::sleep_for(200ms);
      const auto events = ends();
      if (std::count_if(events.begin(), events.end(),
                        [](const auto& e) { return e.first == "end"; }) > runs) {
        break;
      }
    }
    window.Call([&] { form.CheckBox1->SetChecked(false); });
  });
  const auto events = ends();
  long long lastEnd = -1;
  int spacings = 0;
  for (const auto& [what, when] : events) {
    if (what == "end") lastEnd = when;
    if (what == "start" && lastEnd >= 0 && spacings < runs) {
      Sample("timer", "spacing", static_cast<double>(when - lastEnd) / 1000.0);
      ++spacings;
    }
  }
}

void Latency(TApplication& application, TForm1& form, const std::string& child) {
  auto sample = [&](Window& window, Clock::duration span) {
    std::vector<double> latencies;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      const auto posted = Clock::now();
      const auto handled = window.Call([] { return Clock::now(); });
      latencies.push_back(std::chrono::duration<double, std::micro>(handled - posted).count());
      std::this_thread::sleep_for(10ms);
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
  };
  std::vector<double> idle;
  std::vector<double> busy;
  Drive(application, form, [&](Window& window) {
    idle = sample(window, 2000ms);
    window.Call([&] {
      form.Edit1->SetText(SystemText{child + " drip:3000"});
      form.Button1->Click();
    });
    std::this_thread::sleep_for(200ms);
    busy = sample(window, 2400ms);
    if (!window.Call([&] { return form.Running(); })) {
      throw std::runtime_error("the command ended before the samples did");
    }
  });
  Sample("latency", "idle", idle[idle.size() / 2]);
  Sample("latency", "busy", busy[busy.size() / 2]);
  Sample("latency", "idlemax", idle.back());
  Sample("latency", "busymax", busy.back());
}

}  // namespace
}  // namespace kc

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    kc::TApplication application;
    kc::TForm1& form = application.CreateForm<kc::TForm1>();
    if (args.size() == 2 && args[0] == "cpu") {
      kc::Cpu(application, form, args[1]);
    } else if (args.size() == 4 && args[0] == "fill") {
      kc::Fill(application, form, args[1], std::stoi(args[2]), std::stoi(args[3]));
    } else if (args.size() == 4 && args[0] == "timer") {
      kc::Timer(application, form, args[1], args[2], std::stoi(args[3]));
    } else if (args.size() == 2 && args[0] == "latency") {
      kc::Latency(application, form, args[1]);
    } else {
      std::fputs(
          "usage: bench_window cpu CHILD | fill CHILD LINES N | timer CHILD LOG RUNS | "
          "latency CHILD\n",
          stderr);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_window: %s\n", e.what());
    return 1;
  }
  return 0;
}
