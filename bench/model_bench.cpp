// Figures of the text model alone, without a window: edits after many edits, undo of a whole
// large view, and offsets near the end of one. Short lines are those of `seq 1 N`.
//   bench_model scattered LINES INSERTS
//       one-character inserts, each at a line of its own scattered over a LINES-line view: µs
//       an insert (caret placed and character typed) over the first and the last tenth, and all
//   bench_model enter LINES KEYS
//       Enter held at one place in a LINES-line view: µs a key, first and last tenth
//   bench_model appends RUNS
//       RUNS one-line runs appended one after another: µs an Append, first and last tenth
//   bench_model large MIB
//       a view of MIB MiB of short lines: µs of OffsetOfLine and LineAtOffset near its end (the
//       worst of many), then Select All + Delete and its Undo: ms of each and how much this
//       process's resident memory grew from before the deletion to after the undo
//   bench_model deletes CHARS
//       the most bytes allocated at once beyond what was live before: CHARS Backspaces from the
//       end of an edited CHARS-character line, in a run and each after a caret move (a step of
//       its own), beside CHARS characters typed on an empty line; and µs a key of each
// Each figure is printed as "sample FIGURE CANDIDATE VALUE".

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "bench/alloc_count.h"
#include "bench/measure.h"
#include "bench/run_lines.h"
#include "console/run/run_lines.h"
#include "console/text/text_model.h"

namespace kc {
namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void Sample(const std::string& figure, const std::string& candidate, double value) {
  std::printf("sample %s %s %.6g\n", figure.c_str(), candidate.c_str(), value);
  std::fflush(stdout);
}

void Expect(bool holds, const std::string& what) {
  if (!holds) throw std::runtime_error(what);
}

const struct : CodePageDecoder {
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out = Utf8ToUtf16Lossy(bytes);
  }
} kUtf8;

// A fixed sequence of scattered numbers, the same in every run.
class Scatter {
 public:
  std::uint64_t Next(std::uint64_t below) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_ % below;
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15u;
};

// Runs `step` `count` times; the µs a step took over the first and the last tenth, and all.
template <typename Step>
void TimeSteps(const std::string& figure, std::size_t count, Step step) {
  const std::size_t tenth = std::max<std::size_t>(1, count / 10);
  std::vector<double> tenths;
  const auto start = Clock::now();
  auto from = start;
  for (std::size_t i = 0; i < count; ++i) {
    step(i);
    if ((i + 1) % tenth == 0) {
      const auto now = Clock::now();
      tenths.push_back(Microseconds(now - from) / static_cast<double>(tenth));
      from = now;
    }
  }
  Sample(figure, "first", tenths.front());
  Sample(figure, "last", tenths.back());
  Sample(figure, "mean", Microseconds(Clock::now() - start) / static_cast<double>(count));
}

void Scattered(std::uint64_t lines, std::size_t inserts) {
  TextModel model(kUtf8);
  model.Append(PrepareViewLines(bench::SeqList(lines), LineEncoding::Utf8, kUtf8));
  Scatter scatter;
  TimeSteps("model-scattered", inserts, [&](std::size_t) {
    model.MoveTo({static_cast<std::size_t>(scatter.Next(lines)), 0}, false);
    model.Insert(u"x", true);
  });
  Expect(model.LineCount() == lines, "the inserts changed the line count");
}

void Enter(std::uint64_t lines, std::size_t keys) {
  TextModel model(kUtf8);
  model.Append(PrepareViewLines(bench::SeqList(lines), LineEncoding::Utf8, kUtf8));
  model.MoveTo({static_cast<std::size_t>(lines / 2), 3}, false);
  TimeSteps("model-enter", keys, [&](std::size_t) { model.Insert(u"\n"); });
  Expect(model.LineCount() == lines + keys, "not a line a key");
}

void Appends(std::size_t runs) {
  TextModel model(kUtf8);
  std::vector<ViewLines> prepared;
  prepared.reserve(runs);
  bench::SeqCounter counter;
  for (std::size_t i = 0; i < runs; ++i) {
    TStringList list;
    list.Add(counter.Next());
    prepared.push_back(PrepareViewLines(std::move(list), LineEncoding::Utf8, kUtf8));
  }
  TimeSteps("model-appends", runs, [&](std::size_t i) { model.Append(std::move(prepared[i])); });
  Expect(model.LineCount() == runs, "not a line a run");
}

void Large(std::uint64_t mebibytes) {
  const std::uint64_t lines = bench::SeqLinesWithin(mebibytes << 20);
  Sample("model-large-lines", "count", static_cast<double>(lines));
  TStringList list = bench::SeqList(lines);
  const char* firstBytes = list[0].data();
  const char* lastBytes = list[lines - 1].data();
  auto start = Clock::now();
  ViewLines prepared = PrepareViewLines(std::move(list), LineEncoding::Utf8, kUtf8);
  Sample("model-large-prepare", "ms", Microseconds(Clock::now() - start) / 1000);
  TextModel model(kUtf8);
  model.Append(std::move(prepared));
  Expect(model.LineCount() == lines, "the view does not hold every line");

  // Offsets near the end, the worst of many queries; each checked against its neighbour.
  double offsetWorst = 0, lineWorst = 0;
  std::uint64_t checksum = 0;
  for (std::uint64_t k = 0; k < 200; ++k) {
    const std::size_t line = static_cast<std::size_t>(lines - 1 - k * 4099);
    start = Clock::now();
    const std::uint64_t offset = model.OffsetOfLine(line, 2);
    offsetWorst = std::max(offsetWorst, Microseconds(Clock::now() - start));
    start = Clock::now();
    const std::size_t found = model.LineAtOffset(offset + model.LineLength(line) + 1, 2);
    lineWorst = std::max(lineWorst, Microseconds(Clock::now() - start));
    Expect(found == line, "the line at an offset is not the line of that offset");
    checksum += offset;
  }
  Expect(model.OffsetOfLine(lines - 1, 2) + model.LineLength(lines - 1) == model.TextLength(2),
         "the last line does not end the text");
  Expect(checksum > 0, "no offsets");
  Sample("model-offsets", "offset-of-line", offsetWorst);
  Sample("model-offsets", "line-at-offset", lineWorst);

  // Select All + Delete, then Undo: the model's part of what the user waits for.
  const long long before = bench::ResidentKiB();
  model.SelectAll();
  start = Clock::now();
  model.DeleteSelection();
  Sample("model-undo", "delete-ms", Microseconds(Clock::now() - start) / 1000);
  Expect(model.Empty(), "the deletion left text");
  start = Clock::now();
  Expect(model.Undo(), "nothing to undo");
  Sample("model-undo", "undo-ms", Microseconds(Clock::now() - start) / 1000);
  Sample("model-undo", "growth-kib", static_cast<double>(bench::ResidentKiB() - before));
  Expect(model.LineCount() == lines, "the undo did not bring every line back");
  Expect(model.StoredBytes(0)->data() == firstBytes &&
             model.StoredBytes(lines - 1)->data() == lastBytes,
         "the undo did not bring back the run's own lines");
  Sample("model-undo-bytes", "mib", static_cast<double>(bench::SeqBytes(lines)) / (1 << 20));
}

// Peak bytes beyond what was live, and µs a key, of `keys` calls of `key` on `model`.
template <typename Key>
void PeakOfKeys(const std::string& candidate, std::size_t keys, Key key) {
  const std::size_t live = bench::LiveBytes();
  bench::ResetPeakLiveBytes();
  const auto start = Clock::now();
  for (std::size_t i = 0; i < keys; ++i) key();
  const double us = Microseconds(Clock::now() - start) / static_cast<double>(keys);
  Sample("model-deletes-mib", candidate,
         static_cast<double>(bench::PeakLiveBytes() - live) / (1 << 20));
  Sample("model-deletes-us", candidate, us);
}

void Deletes(std::size_t chars) {
  const std::u16string line(chars, u'x');
  {
    TextModel model(kUtf8);
    PeakOfKeys("typed", chars, [&] { model.Insert(u"x", true); });
    Expect(model.Line(0) == line, "the typing did not make the line");
  }
  {
    TextModel model(kUtf8);
    model.SetText(line);  // an edited line: the user's text, not a run's
    PeakOfKeys("backspaces", chars, [&] { model.Backspace(); });
    Expect(model.Empty(), "the Backspaces left text");
  }
  {
    TextModel model(kUtf8);
    model.SetText(line);
    PeakOfKeys("backspaces-apart", chars, [&] {
      model.Backspace();
      model.MoveTo(model.Caret(), false);  // a caret move ends the run
    });
    Expect(model.Empty(), "the Backspaces left text");
  }
}

}  // namespace
}  // namespace kc

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    auto number = [&](std::size_t i) { return std::stoull(args.at(i)); };
    if (args.size() == 3 && args[0] == "scattered") {
      kc::Scattered(number(1), number(2));
    } else if (args.size() == 3 && args[0] == "enter") {
      kc::Enter(number(1), number(2));
    } else if (args.size() == 2 && args[0] == "appends") {
      kc::Appends(number(1));
    } else if (args.size() == 2 && args[0] == "large") {
      kc::Large(number(1));
    } else if (args.size() == 2 && args[0] == "deletes") {
      kc::Deletes(number(1));
    } else {
      std::fputs(
          "usage: bench_model scattered LINES INSERTS | enter LINES KEYS | appends RUNS | "
          "large MIB | deletes CHARS\n",
          stderr);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_model: %s\n", e.what());
    return 1;
  }
  return 0;
}
