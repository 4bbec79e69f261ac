// What a screen reader's query costs in a large view, through Qt's accessible text interface as
// the AT-SPI bridge calls it: the line at an offset near the end of the text.
//   bench_a11y MIB ROUNDS
//       the window's view holding MIB MiB of short lines (`seq 1 N`), made in this process and
//       handed over by TMemo::Prepare and Append; then, ROUNDS times, textAtOffset with the
//       line boundary at offsets 1, 1,000, 100,000 and 10,000,000 units before the end
// Each figure is printed as "sample FIGURE CANDIDATE VALUE": per round the worst call, in µs.

#include <QAccessible>
#include <QAccessibleInterface>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/run_lines.h"
#include "bench/window_driver.h"
#include "console/qt/console_view_qt.h"
#include "forms/forms_qt.h"
#include "ui/Unit1.h"

namespace kc {
namespace {

using bench::Clock;
using bench::Sample;

void Expect(bool holds, const std::string& what) {
  if (!holds) throw std::runtime_error(what);
}

void LineAtTheEnd(TApplication& application, TForm1& form, std::uint64_t mebibytes, int rounds) {
  const std::uint64_t lines = bench::SeqLinesWithin(mebibytes << 20);
  bench::Drive(application, form, [&](bench::Window& window) {
    Sample("a11y-line-bytes", "ours", static_cast<double>(bench::SeqBytes(lines)));
    Sample("a11y-line-lines", "ours", static_cast<double>(lines));
    ViewLines prepared = TMemo::Prepare(bench::SeqList(lines));
    window.Call([&] { bench::ShowRun(*form.Memo1, std::move(prepared)); });
    window.Call([&] {
      auto* view = WidgetOf<ConsoleView>(*form.Memo1);
      Expect(view != nullptr, "no view");
      QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(view)->textInterface();
      Expect(text != nullptr, "no text interface");
      const int length = text->characterCount();
      // The lines end at their numbers' ends: the last is `lines`, in a text of `SeqBytes - 1`
      // units (the last line end is no separator).
      Expect(static_cast<std::uint64_t>(length) == bench::SeqBytes(lines) - 1,
             "the text is " + std::to_string(length) + " units");
      for (int round = 0; round < rounds; ++round) {
        double worst = 0;
        for (int back : {1, 1'000, 100'000, 10'000'000}) {
          int start = 0;
          int end = 0;
          const auto begin = Clock::now();
          const QString line =
              text->textAtOffset(length - back, QAccessible::LineBoundary, &start, &end);
          worst = std::max(worst, bench::Ms(Clock::now() - begin) * 1000);
          Expect(start <= length - back && length - back < std::max(end, start + 1) &&
                     line.size() == end - start && !line.isEmpty(),
                 "no line at " + std::to_string(length - back));
        }
        Sample("a11y-line", "ours", worst);
      }
    });
  });
}

}  // namespace
}  // namespace kc

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 2) {
    std::fputs("usage: bench_a11y MIB ROUNDS\n", stderr);
    return 2;
  }
  try {
    kc::TApplication application;
    kc::TForm1& form = application.CreateForm<kc::TForm1>();
    kc::LineAtTheEnd(application, form, std::stoull(args[0]), std::stoi(args[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_a11y: %s\n", e.what());
    return 1;
  }
  return 0;
}
