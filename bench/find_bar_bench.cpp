// Figures of the find bar in the real window, on the build's backend, with the lines of
// `bench_find make FILE MIB` in the memo's view (read back into one buffer and split in place,
// as the runner keeps a run, then handed over by TMemo::Prepare and Append).
//   bench_find_bar keystroke FILE QUERY
//       ms from a key typed into the bar's field until the view has painted the matches of the
//       lines in sight, for each prefix of QUERY typed at a typist's pace, with the view and
//       the caret at the top, the middle and the end
//   bench_find_bar wait FILE ROUNDS
//       the longest a call posted to the window's thread every 2 ms waited while whole searches
//       ran, started by typing each of a few queries into the field as fast as keys come; the
//       same with nothing searched beside it; one sample a round each
// Each figure is printed as "sample FIGURE CANDIDATE VALUE".

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/find_bar_driver.h"
#include "bench/run_lines.h"
#include "bench/window_driver.h"
#include "console/view/find_controller.h"
#include "console/view/view_controller.h"
#include "ui/Unit1.h"

namespace kc {
namespace {

using bench::Clock;
using bench::Drive;
using bench::FindBarDriver;
using bench::Ms;
using bench::Poster;
using bench::Sample;
using bench::Window;
using namespace std::chrono_literals;

// The file's lines in the memo, as a run's are handed over; then the bar opened.
std::unique_ptr<FindBarDriver> Load(Window& window, TForm1& form, const std::string& path) {
  TStringList lines = bench::ReadRunFile(path);
  Sample("findbar-lines", "count", static_cast<double>(lines.Count()));
  ViewLines prepared = TMemo::Prepare(std::move(lines));
  return window.Call([&] {
    bench::ShowRun(*form.Memo1, std::move(prepared));
    auto bar = std::make_unique<FindBarDriver>(*form.Memo1);
    bar->Open();
    return bar;
  });
}

void WaitCounted(Window& window, FindBarDriver& bar) {
  while (window.Call([&] { return bar.Controller().Find().Counting(); })) {
    std::this_thread::sleep_for(2ms);
  }
}

void Keystroke(TApplication& application, TForm1& form, const std::string& path,
               const std::string& query) {
  Drive(application, form, [&](Window& window) {
    std::unique_ptr<FindBarDriver> bar = Load(window, form, path);
    for (const double place : {0.0, 0.5, 1.0}) {
      window.Call([&] {
        // The view and the caret at the place; the query typed anew.
        ViewController& view = bar->Controller();
        const auto top =
            static_cast<std::size_t>(place * static_cast<double>(view.Vertical().MaxPos()));
        view.ScrollTo(true, static_cast<long long>(top));
        view.Select({top, 0}, {top, 0});
        bar->SelectField();
      });
      for (const char c : query) {
        const double ms = window.Call([&] {
          const auto start = Clock::now();
          bar->Type(c);
          if (!application.ProcessMessagesUntil(
                  [&] { return bar->Controller().Find().MatchesInSightKnown(); }, 10s)) {
            throw std::runtime_error("the matches in sight did not come");
          }
          bar->Paint();
          return Ms(Clock::now() - start);
        });
        Sample("findbar-key", "ours", ms);
        std::this_thread::sleep_for(60ms);  // a typist's pace; the window goes on meanwhile
      }
      WaitCounted(window, *bar);
    }
    window.Call([&] { bar.reset(); });
  });
}

void Wait(TApplication& application, TForm1& form, const std::string& path, int rounds) {
  const char* const queries[] = {"timeout", "e", "ERROR", "id=4"};
  Drive(application, form, [&](Window& window) {
    std::unique_ptr<FindBarDriver> bar = Load(window, form, path);
    for (int round = 0; round < rounds; ++round) {
      {
        Poster idle(application, 2ms);
        std::this_thread::sleep_for(300ms);
        Sample("findbar-wait", "idle", idle.WorstMs(window));
      }
      double worst = 0;
      for (const char* query : queries) {
        Poster poster(application, 2ms);
        window.Call([&] { bar->SelectField(); });
        // Each key an event of its own, as fast as they come: each cancels the search before.
        for (const char* c = query; *c != '\0'; ++c) window.Call([&] { bar->Type(*c); });
        const auto typed = Clock::now();
        WaitCounted(window, *bar);
        Sample("findbar-counted", "ours", Ms(Clock::now() - typed));
        worst = std::max(worst, poster.WorstMs(window));
      }
      Sample("findbar-wait", "ours", worst);
    }
    window.Call([&] { bar.reset(); });
  });
}

}  // namespace
}  // namespace kc

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    kc::TApplication application;
    kc::TForm1& form = application.CreateForm<kc::TForm1>();
    if (args.size() == 3 && args[0] == "keystroke") {
      kc::Keystroke(application, form, args[1], args[2]);
    } else if (args.size() == 3 && args[0] == "wait") {
      kc::Wait(application, form, args[1], std::stoi(args[2]));
    } else {
      std::fputs("usage: bench_find_bar keystroke FILE QUERY | wait FILE ROUNDS\n", stderr);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_find_bar: %s\n", e.what());
    return 1;
  }
  return 0;
}
