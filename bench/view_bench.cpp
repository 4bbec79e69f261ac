// Figures of the console view with large outputs, on the build's backend, each beside the old
// control (the platform's own edit control, bench/bulk_fill.h) in the same run. Short lines are
// those of `seq 1 N` (bench_child seq:N).
//   bench_view handover CHILD LINES ROUNDS
//       ms from the runner's return until the view has painted LINES lines, run as the window's
//       handler runs it (capture on a worker, TMemo::Prepare there, then Synchronize with the
//       update bracket, Clear and Append), beside the runner's own time and the old control's
//       bulk fill of the same lines; the worst wait of a call posted every ~5 ms meanwhile; then
//       a key typed at the end and Page Down at the top, middle and end of both views
//   bench_view peak CHILD LINES ours|old
//       peak resident memory of this process after showing CHILD seq:LINES: through the
//       window's button (ours) or captured and put into the old control by its bulk call (old)
//   bench_view pagedown MIB CAP_MIB SECONDS
//       Page Down at the top, middle and end of a view holding MIB MiB of short lines, made in
//       this process and handed over by TMemo::Prepare and Append
//   bench_view full CHILD MIB CAP_MIB SECONDS
//       the window's button runs CHILD seqmib:MIB under the real output bound; peak memory
//   bench_view changes CHILD DIR LINES ROUNDS
//       as handover, with a listing of LINES lines (bench/listing_lines.h) that CHILD prints
//       from a file in DIR, changed in 1 % of its lines from round to round: ROUNDS rounds with
//       Highlight Changes off, then on (Ctrl+D), each the runner's time, the worker's
//       preparation (the diff included when on), the hand-over, the lines marked and the
//       worst wait of a posted call
//   bench_view colours CHILD MIB ROUNDS
//       as handover, CHILD seqmib:MIB (no escapes) run with Terminal Colours off and on, in
//       turn: the runner's return until painted, the runner's time (its line rule included)
//       and the two together
//   bench_view cellcolours LINES COLUMNS ROUNDS
//       Page Down in a view of LINES lines of COLUMNS cells, each cell a colour of its own (24-bit
//       SGR, read as a terminal reads it), beside the same text without colours
//   bench_view history LINES RUNS ROUNDS
//       RUNS runs of LINES lines, 1 % changed from run to run, each recorded as the window's
//       worker records it and handed over as its handler does: the hand-over's ms with the
//       history on and off by turns, and the worst wait of a call posted every ~5 ms meanwhile;
//       then ROUNDS times Alt+Left from the live run to each kept run and Alt+End back, each
//       until painted
// pagedown and full give up, printing why, when this process passes CAP_MIB MiB resident or
// SECONDS seconds: the window is then taken as killed (for memory) or frozen.
// Each figure is printed as "sample FIGURE CANDIDATE VALUE".

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bulk_fill.h"
#include "bench/listing_lines.h"
#include "bench/measure.h"
#include "bench/run_lines.h"
#include "bench/window_driver.h"
#include "capture/capture.h"
#include "console/terminal/terminal_text.h"
#include "forms/background.h"
#include "forms/memo_backend.h"
#include "ui/Unit1.h"

namespace kc {
namespace {

using bench::Clock;
using bench::Drive;
using bench::Ms;
using bench::Poster;
using bench::Sample;
using bench::ViewDriver;
using bench::ViewKey;
using bench::Window;
using namespace std::chrono_literals;

std::string SeqText(std::uint64_t lines) {
  std::string text;
  text.reserve(bench::SeqBytes(lines));
  bench::SeqCounter counter;
  for (std::uint64_t i = 0; i < lines; ++i) {
    if (i > 0) text += '\n';
    text += counter.Next();
  }
  return text;
}

std::size_t LinesIn(const std::string& text) {
  return text.empty() ? 0
                      : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void Expect(bool holds, const std::string& what) {
  if (!holds) throw std::runtime_error(what);
}

void WaitUntilIdle(Window& window, TForm1& form) {
  while (window.Call([&] { return form.Running(); })) std::this_thread::sleep_for(20ms);
}

// Ends the process when it passes a resident size or a time, as a user's system or the user
// would end a window that takes all memory or never answers, after printing which.
class Watchdog {
 public:
  Watchdog(std::string figure, long long capKiB, std::chrono::seconds limit)
      : figure_(std::move(figure)), capKiB_(capKiB), limit_(limit), end_(Clock::now() + limit) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, 20ms, [this] { return stop_; })) {
      const long long resident = bench::ResidentKiB();
      const bool late = Clock::now() > end_;
      if (resident <= capKiB_ && !late) continue;
      Sample((figure_ + "-peak").c_str(), "ours",
             static_cast<double>(bench::PeakResidentSelfKiB()));
      if (late) {
        Sample((figure_ + "-frozen").c_str(), "ours", static_cast<double>(limit_.count()));
      } else {
        Sample((figure_ + "-killed").c_str(), "ours", static_cast<double>(capKiB_));
      }
      std::fprintf(stderr, "bench_view: %s: given up at %lld MiB resident%s\n", figure_.c_str(),
                   resident / 1024, late ? ", out of time" : "");
      std::fflush(stderr);
      std::_Exit(3);
    }
  }

  std::string figure_;
  long long capKiB_;
  std::chrono::seconds limit_;
  Clock::time_point end_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

struct RunTimes {
  double runner = 0;       // the capture call, start to return
  double shown = 0;        // the capture's return until Synchronize has returned
  double prepared = 0;     // TMemo::Prepare on the worker, the diff included
  double handed = 0;       // Synchronize's call
  std::size_t marked = 0;  // lines the diff marked
};

// One run of `command` into the view as TForm1::RefreshOutput runs it, on a task of the form's:
// compared with the run before where the memo keeps one (Highlight Changes).
RunTimes RunAsTheHandler(Window& window, TForm1& form, TBackgroundTask& task,
                         const std::string& command, RunReading reading = {}) {
  RunTimes times;
  std::promise<void> finished;
  window.Call([&] {
    std::shared_ptr<const TStringList> before = form.Memo1->ChangeBase(command);
    task.Start(
        [&, before](TBackgroundTask& worker) mutable {
          TStringList output;
          TStringList errors;
          TerminalStyles styles;
          CaptureOptions options;
          options.abort = &worker.Abort();
          reading.Apply(options, styles);
          RunEnding ending;
          const auto start = Clock::now();
          const bool started = CaptureCommandOutput(command, output, errors, options, ending);
          const auto returned = Clock::now();
          Expect(started, "the command could not be started");
          ViewLines shown = TMemo::Prepare(std::move(output), before.get());
          shown.command = command;
          shown.styles = KeptStyles(std::move(styles));
          before.reset();  // as the handler lets it go
          const auto prepared = Clock::now();
          if (shown.changes)
            times.marked = shown.changes->NewLines() + shown.changes->ChangedLines();
          worker.Synchronize([&] { bench::ShowRun(*form.Memo1, std::move(shown)); });
          const auto done = Clock::now();
          times.runner = Ms(returned - start);
          times.shown = Ms(done - returned);
          times.prepared = Ms(prepared - returned);
          times.handed = Ms(done - prepared);
        },
        [&](std::exception_ptr error) {
          if (error) {
            finished.set_exception(error);
          } else {
            finished.set_value();
          }
        });
  });
  finished.get_future().get();
  return times;
}

// Presses of `key`, each timed from the press until the view has painted, on the window's
// thread. A key that changes nothing in sight (Page Down at the end) may leave nothing to paint.
std::vector<double> TimedPresses(Window& window, ViewDriver& view, ViewKey key, int presses,
                                 bool changes = true) {
  std::vector<double> ms;
  for (int i = 0; i < presses; ++i) {
    bool painted = false;
    ms.push_back(window.Call([&] {
      const auto start = Clock::now();
      painted = view.Press(key);
      return Ms(Clock::now() - start);
    }));
    Expect(painted || !changes, "a key left nothing to paint");
  }
  return ms;
}

// Page Down three times from the top, the middle and the end; each press must move the view
// but at the end.
void PageDowns(Window& window, ViewDriver& view, const char* figure, const char* candidate) {
  for (const double place : {0.0, 0.5, 1.0}) {
    const double reached = window.Call([&] {
      view.ClickAt(place);
      return view.ScrollFraction();
    });
    if (std::abs(reached - place) > 0.02) {
      std::fprintf(stderr, "bench_view: %s %s: scrolled to %.3f of the view for %.1f\n", figure,
                   candidate, reached, place);
    }
    for (int i = 0; i < 3; ++i) {
      const double before = window.Call([&] { return view.ScrollFraction(); });
      Sample(figure, candidate,
             TimedPresses(window, view, ViewKey::PageDown, 1, place < 1).front());
      const double after = window.Call([&] { return view.ScrollFraction(); });
      Expect(place == 1.0 || after > before,
             std::string(figure) + " " + candidate + ": Page Down did not move the view");
    }
  }
}

// Five x typed at the end of a view whose last line is `last`.
void TypeAtEnd(Window& window, ViewDriver& view, const std::function<std::string()>& text,
               const std::string& last, const char* candidate) {
  window.Call([&] { view.Press(ViewKey::CtrlEnd); });
  for (double ms : TimedPresses(window, view, ViewKey::LetterX, 5)) {
    Sample("typekey", candidate, ms);
  }
  const std::string shown = window.Call(text);
  Expect(shown.ends_with('\n' + last + "xxxxx"),
         std::string("typekey ") + candidate + ": the keys did not land at the end");
}

void HandOver(TApplication& application, TForm1& form, const std::string& child,
              std::uint64_t lines, int rounds) {
  TBackgroundTask task(form);
  const std::string command = child + " seq:" + std::to_string(lines);
  Drive(application, form, [&](Window& window) {
    Sample("handover-lines", "count", static_cast<double>(lines));
    const std::string text = SeqText(lines);
    std::unique_ptr<bench::OldControl> old;
    window.Call([&] { old = std::make_unique<bench::OldControl>(*form.Memo1); });
    auto ours = [&] {
      window.Call([&] { old->Hide(); });
      Poster poster(application, 5ms);
      const RunTimes times = RunAsTheHandler(window, form, task, command);
      Sample("handover-post", "ours", poster.WorstMs(window));
      Sample("handover", "runner", times.runner);
      Sample("handover", "ours", times.shown);
    };
    auto bulk = [&] {
      window.Call([&] { old->Show(); });
      Poster poster(application, 5ms);
      const double ms = window.Call([&] {
        const auto start = Clock::now();
        old->BulkFill(text);
        return Ms(Clock::now() - start);
      });
      Sample("handover-post", "old", poster.WorstMs(window));
      Sample("handover", "old", ms);
    };
    for (int round = 0; round < rounds; ++round) {
      // The order turns from round to round; the old control ends each round's pair at first
      // and the memo the last.
      if (round % 2 == 0) {
        bulk();
        ours();
      } else {
        ours();
        bulk();
      }
      if (round == 0) {
        const std::size_t memo = window.Call([&] { return LinesIn(form.Memo1->Text()); });
        const std::size_t shown = window.Call([&] { return LinesIn(old->Text()); });
        Expect(memo == lines && shown == lines, "the views show " + std::to_string(memo) + " and " +
                                                    std::to_string(shown) + " lines");
      }
    }
    // The memo holds the last run, the caret at its end.
    std::unique_ptr<ViewDriver> memo;
    window.Call([&] {
      old->Hide();
      memo = bench::DriveMemo(*form.Memo1);
    });
    TypeAtEnd(
        window, *memo, [&] { return form.Memo1->Text(); }, std::to_string(lines), "ours");
    PageDowns(window, *memo, "pagedown-small", "ours");
    window.Call([&] { old->Show(); });
    TypeAtEnd(
        window, old->Driver(), [&] { return old->Text(); }, std::to_string(lines), "old");
    PageDowns(window, old->Driver(), "pagedown-small", "old");
    window.Call([&] {
      memo.reset();
      old.reset();
    });
  });
}

// Highlight Changes off, then on, on the same command line, whose output changes in 1 % of its
// lines from round to round.
void Changes(TApplication& application, TForm1& form, const std::string& child,
             const std::string& dir, std::uint64_t lines, int rounds) {
  TBackgroundTask task(form);
  const std::string file = dir + "/listing.txt";
  const std::string command = child + " file:" + file;
  auto write = [&](int round) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    bench::ListingRun(round % 2 == 0 ? "base" : "scattered", lines,
                      [&](const std::string& line) { out << line << '\n'; });
    Expect(static_cast<bool>(out.flush()), "could not write " + file);
  };
  Drive(application, form, [&](Window& window) {
    Sample("changes-lines", "count", static_cast<double>(lines));
    std::unique_ptr<ViewDriver> memo;
    window.Call([&] { memo = bench::DriveMemo(*form.Memo1); });
    int round = 0;
    auto run = [&](const char* candidate, bool sampled) {
      write(round++);
      Poster poster(application, 5ms);
      const RunTimes times = RunAsTheHandler(window, form, task, command);
      const double worst = poster.WorstMs(window);
      if (!sampled) return;
      Sample("changes", candidate, times.shown);
      Sample("changes-runner", candidate, times.runner);
      Sample("changes-prepare", candidate, times.prepared);
      Sample("changes-handed", candidate, times.handed);
      Sample("changes-marked", candidate, static_cast<double>(times.marked));
      Sample("changes-post", candidate, worst);
    };
    for (int i = 0; i < rounds; ++i) run("off", true);
    window.Call([&] { memo->Press(ViewKey::CtrlD); });
    run("on", false);  // the first run after switching on marks nothing: it is the run before
    for (int i = 0; i < rounds; ++i) run("on", true);
    window.Call([&] { memo.reset(); });
  });
  std::remove(file.c_str());
}

void Peak(TApplication& application, TForm1& form, const std::string& child, std::uint64_t lines,
          bool ours) {
  std::string error;
  application.OnException = [&](std::exception_ptr e) { error = ExceptionMessage(e); };
  const std::string command = child + " seq:" + std::to_string(lines);
  Drive(application, form, [&](Window& window) {
    std::size_t shown = 0;
    if (ours) {
      window.Call([&] {
        form.Edit1->SetText(SystemText{command});
        form.Button1->Click();
      });
      WaitUntilIdle(window, form);
      Expect(error.empty(), "the run failed: " + error);
      Sample("peak", "ours", static_cast<double>(bench::PeakResidentSelfKiB()));
      shown = window.Call([&] { return LinesIn(form.Memo1->Text()); });
    } else {
      std::unique_ptr<bench::OldControl> old;
      window.Call([&] {
        old = std::make_unique<bench::OldControl>(*form.Memo1);
        old->Show();
      });
      {
        TStringList output;
        TStringList errors;
        Expect(CaptureCommandOutput(command, output, errors), "the command could not be started");
        std::string text;
        for (std::string_view line : output) {
          if (!text.empty()) text += '\n';
          text += line;
        }
        output.Clear();
        window.Call([&] { old->BulkFill(text); });
      }
      Sample("peak", "old", static_cast<double>(bench::PeakResidentSelfKiB()));
      shown = window.Call([&] { return LinesIn(old->Text()); });
      window.Call([&] { old.reset(); });
    }
    Expect(shown == lines, "the view shows " + std::to_string(shown) + " lines");
    Sample("peak-lines", ours ? "ours" : "old", static_cast<double>(lines));
    Sample("peak-bytes", ours ? "ours" : "old", static_cast<double>(bench::SeqBytes(lines)));
  });
}

void PageDownLarge(TApplication& application, TForm1& form, std::uint64_t mebibytes,
                   long long capKiB, std::chrono::seconds limit) {
  const std::uint64_t bytes = mebibytes << 20;
  const std::uint64_t lines = bench::SeqLinesWithin(bytes);
  Drive(application, form, [&](Window& window) {
    Watchdog watchdog("pagedown", capKiB, limit);
    Sample("pagedown-bytes", "ours", static_cast<double>(bench::SeqBytes(lines)));
    Sample("pagedown-lines", "ours", static_cast<double>(lines));
    // The runner's lines as it would hand them over, made here rather than piped in.
    ViewLines prepared = TMemo::Prepare(bench::SeqList(lines));
    const double handover = window.Call([&] {
      const auto start = Clock::now();
      bench::ShowRun(*form.Memo1, std::move(prepared));
      return Ms(Clock::now() - start);
    });
    Sample("pagedown-handover", "ours", handover);
    Expect(window.Call([&] { return form.Memo1->EndInSight(); }), "the end is not in sight");
    std::unique_ptr<ViewDriver> memo;
    window.Call([&] { memo = bench::DriveMemo(*form.Memo1); });
    PageDowns(window, *memo, "pagedown", "ours");
    Sample("pagedown-peak", "ours", static_cast<double>(bench::PeakResidentSelfKiB()));
    window.Call([&] { memo.reset(); });
  });
}

void Full(TApplication& application, TForm1& form, const std::string& child,
          std::uint64_t mebibytes, long long capKiB, std::chrono::seconds limit) {
  std::string error;
  application.OnException = [&](std::exception_ptr e) { error = ExceptionMessage(e); };
  const std::uint64_t lines = bench::SeqLinesWithin(mebibytes << 20);
  Drive(application, form, [&](Window& window) {
    Watchdog watchdog("full", capKiB, limit);
    Sample("full-bytes", "ours", static_cast<double>(bench::SeqBytes(lines)));
    Sample("full-lines", "ours", static_cast<double>(lines));
    const auto start = Clock::now();
    window.Call([&] {
      Expect(form.OutputBound == kMaxCapturedBytes, "the window's bound is not the program's");
      form.Edit1->SetText(SystemText{child + " seqmib:" + std::to_string(mebibytes)});
      form.Button1->Click();
    });
    WaitUntilIdle(window, form);
    Sample("full-seconds", "ours", Ms(Clock::now() - start) / 1000);
    Expect(error.empty(), "the run failed: " + error);
    Sample("full", "ours", static_cast<double>(bench::PeakResidentSelfKiB()));
    Expect(window.Call([&] { return form.Memo1->EndInSight(); }), "the end is not in sight");
  });
}

// The same output with Terminal Colours off and on, in turn, each round's order turned.
void Colours(TApplication& application, TForm1& form, const std::string& child,
             std::uint64_t mebibytes, int rounds) {
  TBackgroundTask task(form);
  const std::string command = child + " seqmib:" + std::to_string(mebibytes);
  Drive(application, form, [&](Window& window) {
    Sample("colours-bytes", "count",
           static_cast<double>(bench::SeqBytes(bench::SeqLinesWithin(mebibytes << 20))));
    auto run = [&](bool on) {
      const RunTimes times = RunAsTheHandler(window, form, task, command, RunReading{on, false});
      Sample("colours", on ? "on" : "off", times.shown);
      Sample("colours-runner", on ? "on" : "off", times.runner);
      Sample("colours-total", on ? "on" : "off", times.runner + times.shown);
    };
    for (int round = 0; round < rounds; ++round) {
      run(round % 2 != 0);
      run(round % 2 == 0);
    }
  });
}

// LINES lines of COLUMNS printable characters, each cell a 24-bit colour of its own among any
// 256 lines.
std::string CellColourBytes(std::size_t lines, std::size_t columns) {
  std::string bytes;
  char sgr[48];
  for (std::size_t line = 0; line < lines; ++line) {
    for (std::size_t column = 0; column < columns; ++column) {
      std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um",
                    static_cast<unsigned>(55 + column % 200), static_cast<unsigned>(line % 256),
                    static_cast<unsigned>(column / 200 * 40 + 100),
                    static_cast<unsigned>(column % 64), static_cast<unsigned>(line % 64),
                    static_cast<unsigned>((line + column) % 64));
      bytes += sgr;
      bytes += static_cast<char>('!' + (line + column) % 94);
    }
    bytes += '\n';
  }
  return bytes;
}

void CellColours(TApplication& application, TForm1& form, std::size_t lines, std::size_t columns,
                 int rounds) {
  const std::string bytes = CellColourBytes(lines, columns);
  auto read = [&](bool coloured) {
    TMemoryStream stream;
    stream.Write(bytes.data(), bytes.size());
    stream.Rewind();
    TStringList plain;
    TerminalStyles styles;
    ReadAsTerminal(std::move(stream), plain, styles);
    // The colours repeat every 256 lines: every cell in sight is one of its own.
    Expect(styles.StyleCount() > std::min<std::size_t>(lines, 256) * columns / 2,
           "the cells have no colours of their own");
    ViewLines shown = TMemo::Prepare(std::move(plain));
    if (coloured) shown.styles = KeptStyles(std::move(styles));
    return shown;
  };
  Drive(application, form, [&](Window& window) {
    std::unique_ptr<ViewDriver> memo;
    window.Call([&] { memo = bench::DriveMemo(*form.Memo1); });
    for (int round = 0; round < rounds; ++round) {
      for (const bool coloured : {round % 2 == 0, round % 2 != 0}) {
        ViewLines shown = read(coloured);
        window.Call([&] {
          bench::ShowRun(*form.Memo1, std::move(shown));
          memo->Press(ViewKey::CtrlHome);
        });
        Sample("cellcolours-cells", "count", window.Call([&] {
          ViewController& view = *MemoController(*form.Memo1);
          return static_cast<double>(view.Rows() * view.Columns());
        }));
        for (double ms : TimedPresses(window, *memo, ViewKey::PageDown, 5)) {
          Sample("cellcolours", coloured ? "colours" : "plain", ms);
        }
      }
    }
    window.Call([&] { memo.reset(); });
  });
}

// A run of `lines` numbered lines, 1 % of them (every hundredth, from `run`) saying the run.
TStringList HistoryRun(std::uint64_t lines, int run) {
  TStringList list;
  list.Reserve(lines, lines * 24);
  for (std::uint64_t i = 0; i < lines; ++i) {
    list.Add("line " + std::to_string(i) +
             ((i + static_cast<std::uint64_t>(run)) % 100 == 0 ? " run " + std::to_string(run)
                                                               : std::string(" unchanged")));
  }
  return list;
}

void History(TApplication& application, TForm1& form, std::uint64_t lines, int runs, int rounds) {
  Drive(application, form, [&](Window& window) {
    std::shared_ptr<RunRecorder> recorder = window.Call([&] { return form.Memo1->Recorder(); });
    Expect(recorder != nullptr, "the memo has no history");
    for (int run = 0; run < runs; ++run) {
      // The last run recorded, as every run of the form is: the live run is the newest entry.
      const bool on = (runs - 1 - run) % 2 == 0;
      TStringList output = HistoryRun(lines, run);
      RunEnding ending;
      ending.started = std::chrono::system_clock::now();
      std::optional<HistoryUpdate> update;
      // As the form's worker does: the history keeps the lines the view is handed.
      ViewLines shown = TMemo::Prepare(std::move(output));
      std::shared_ptr<const LineSource> source = TMemo::Share(shown);
      if (on) {
        update = recorder->Record(ending, source->StoredLines(), TStringList(), source);
        TMemo::PrepareKept(*update);
      }
      source.reset();
      Poster poster(application, 5ms);
      const double ms = window.Call([&] {
        const auto start = Clock::now();
        {
          TMemoUpdate bracket(*form.Memo1);
          if (update) form.Memo1->RunArrived(std::move(*update));
          form.Memo1->Clear();
          form.Memo1->Append(std::move(shown));
        }
        return Ms(Clock::now() - start);
      });
      const double worst = poster.WorstMs(window);
      // The first of each kind pays for the window's first large text.
      if (run >= 2) {
        Sample("history-handover", on ? "on" : "off", ms);
        Sample("history-handover-post", on ? "on" : "off", worst);
      }
    }
    std::unique_ptr<ViewDriver> memo;
    window.Call([&] { memo = bench::DriveMemo(*form.Memo1); });
    const std::size_t kept =
        window.Call([&] { return MemoController(*form.Memo1)->History().Count(); });
    Expect(kept >= 2, "the history kept fewer than two runs");
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t step = 1; step < kept; ++step) {
        Sample("history-step", "back", TimedPresses(window, *memo, ViewKey::AltLeft, 1).front());
      }
      Expect(window.Call([&] {
        return MemoController(*form.Memo1)->History().ShownIndex() == std::optional<std::size_t>(0);
      }),
             "Alt+Left did not reach the oldest run");
      Sample("history-step", "live", TimedPresses(window, *memo, ViewKey::AltEnd, 1).front());
    }
    window.Call([&] { memo.reset(); });
  });
}

}  // namespace
}  // namespace kc

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    kc::TApplication application;
    kc::TForm1& form = application.CreateForm<kc::TForm1>();
    auto number = [&](std::size_t i) { return std::stoull(args.at(i)); };
    if (args.size() == 4 && args[0] == "handover") {
      kc::HandOver(application, form, args[1], number(2), static_cast<int>(number(3)));
    } else if (args.size() == 4 && args[0] == "peak" && (args[3] == "ours" || args[3] == "old")) {
      kc::Peak(application, form, args[1], number(2), args[3] == "ours");
    } else if (args.size() == 4 && args[0] == "pagedown") {
      kc::PageDownLarge(application, form, number(1), static_cast<long long>(number(2)) * 1024,
                        std::chrono::seconds(number(3)));
    } else if (args.size() == 5 && args[0] == "changes") {
      kc::Changes(application, form, args[1], args[2], number(3), static_cast<int>(number(4)));
    } else if (args.size() == 4 && args[0] == "history") {
      kc::History(application, form, number(1), static_cast<int>(number(2)),
                  static_cast<int>(number(3)));
    } else if (args.size() == 5 && args[0] == "full") {
      kc::Full(application, form, args[1], number(2), static_cast<long long>(number(3)) * 1024,
               std::chrono::seconds(number(4)));
    } else if (args.size() == 4 && args[0] == "colours") {
      kc::Colours(application, form, args[1], number(2), static_cast<int>(number(3)));
    } else if (args.size() == 4 && args[0] == "cellcolours") {
      kc::CellColours(application, form, number(1), number(2), static_cast<int>(number(3)));
    } else {
      std::fputs(
          "usage: bench_view handover CHILD LINES ROUNDS | peak CHILD LINES ours|old | "
          "pagedown MIB CAP_MIB SECONDS | full CHILD MIB CAP_MIB SECONDS | "
          "changes CHILD DIR LINES ROUNDS | colours CHILD MIB ROUNDS | "
          "cellcolours LINES COLUMNS ROUNDS | history LINES RUNS ROUNDS\n",
          stderr);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_view: %s\n", e.what());
    return 1;
  }
  return 0;
}
