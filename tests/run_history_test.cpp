#include "console/run/run_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "console/run/run_lines.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::HasLines;
using test::ListOf;

RunEnding Exited(int status, std::chrono::seconds at = 0s) {
  RunEnding ending;
  ending.status = status;
  ending.started = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50) + at);
  ending.duration = 5ms;
  return ending;
}

std::vector<std::string> Numbered(std::size_t count, const std::string& tag = "line") {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back(tag + " " + std::to_string(i));
  return lines;
}

// Lines of the entry that lie in no block the other entry uses: what it holds of its own.
std::size_t LinesNotIn(const HistoryEntry& entry, const HistoryEntry& other) {
  std::set<const LineBlock*> blocks;
  other.VisitOutput([&](const LineStretch& s) { blocks.insert(s.block.get()); });
  other.VisitError([&](const LineStretch& s) { blocks.insert(s.block.get()); });
  std::size_t lines = 0;
  auto count = [&](const LineStretch& s) {
    if (blocks.count(s.block.get()) == 0) lines += s.count;
  };
  entry.VisitOutput(count);
  entry.VisitError(count);
  return lines;
}

// ---- What is kept reads back as it was ------------------------------------------------

// Runs one after another, each an edit of the one before: every kept entry gives back exactly
// the lines it was given, whichever lines it shares.
struct SequenceCase {
  const char* name;
  std::vector<std::vector<std::string>> runs;
  std::vector<std::size_t> added;
  std::vector<std::size_t> removed;
};

TEST(RunHistory, EachEntryReadsBackItsLinesAndItsChanges) {
  const std::vector<std::string> base = Numbered(200);
  auto edited = [&](auto edit) {
    std::vector<std::string> lines = base;
    edit(lines);
    return lines;
  };
  const SequenceCase cases[] = {
      {"OneLineChanged", {base, edited([](auto& l) { l[100] = "changed"; })}, {200, 1}, {0, 1}},
      {"InsertedAtTheTop",
       {base, edited([](auto& l) { l.insert(l.begin(), "new first"); })},
       {200, 1},
       {0, 0}},
      {"RemovedInTheMiddle",
       {base, edited([](auto& l) { l.erase(l.begin() + 50, l.begin() + 60); })},
       {200, 0},
       {0, 10}},
      {"AppendedAndCut",
       {base, edited([](auto& l) {
          l.erase(l.begin());
          l.push_back("appended");
        })},
       {200, 1},
       {0, 1}},
      {"AllNew", {base, Numbered(200, "other")}, {200, 200}, {0, 200}},
      // So many stretches that the run is kept whole: its counts are still against the run
      // before.
      {"EveryOtherLineChanged",
       {base, edited([](auto& l) {
          for (std::size_t i = 0; i < l.size(); i += 2) l[i] += " changed";
        })},
       {200, 100},
       {0, 100}},
      {"ToEmptyAndBack", {base, {}, base}, {200, 0, 200}, {0, 200, 0}},
      {"BlankLinesShifted", {{"a", "", "b", "", "c"}, {"", "a", "", "b", "", "c"}}, {5, 1}, {0, 0}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunHistory history(std::size_t{1} << 30);
    for (std::size_t run = 0; run < c.runs.size(); ++run) {
      history.Record(Exited(0, std::chrono::seconds(run)), ListOf(c.runs[run]), ListOf({"err"}));
    }
    ASSERT_EQ(history.Count(), c.runs.size());
    for (std::size_t run = 0; run < c.runs.size(); ++run) {
      const HistoryEntry& entry = history.At(run);
      EXPECT_TRUE(HasLines(entry.Output(), c.runs[run])) << "run " << run;
      EXPECT_TRUE(HasLines(entry.Error(), {"err"})) << "run " << run;
      EXPECT_EQ(entry.OutputLines(), c.runs[run].size());
      EXPECT_EQ(entry.AddedLines(), c.added[run] + (run == 0 ? 1 : 0)) << "run " << run;
      EXPECT_EQ(entry.RemovedLines(), c.removed[run]) << "run " << run;
    }
  }
}

// Many runs of random edits, small and large: a fault in sharing shows as a wrong line.
TEST(RunHistory, RandomEditsReadBackExactly) {
  std::mt19937 random(20);
  RunHistory history(std::size_t{1} << 30);
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> lines = Numbered(300);
  for (int run = 0; run < 300; ++run) {
    const int edits = static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = lines.empty() ? 0 : random() % lines.size();
      switch (random() % 4) {
        case 0:
          if (!lines.empty()) lines[at] = "changed " + std::to_string(random());
          break;
        case 1:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "inserted");
          break;
        case 2:
          if (!lines.empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          lines.push_back(std::string(random() % 40000, 'x'));  // now and then a large line
      }
    }
    runs.push_back(lines);
    history.Record(Exited(0, std::chrono::seconds(run)), ListOf(lines), ListOf({}));
  }
  std::size_t run = 0;
  for (std::size_t i = 0; i < history.Count(); ++i) {
    const HistoryEntry& entry = history.At(i);
    ASSERT_TRUE(HasLines(entry.Output(), runs[run])) << "entry " << i;
    run += entry.Repeats();
  }
  EXPECT_EQ(run, runs.size());
}

// ---- Repeats -------------------------------------------------------------------------

TEST(RunHistory, ConsecutiveRunsAlikeAreOneEntry) {
  RunHistory history(std::size_t{1} << 30);
  const std::vector<std::string> lines = Numbered(10);
  history.Record(Exited(0, 1s), ListOf(lines), ListOf({}));
  const std::size_t bytes = history.Bytes();
  history.Record(Exited(0, 2s), ListOf(lines), ListOf({}));
  history.Record(Exited(0, 3s), ListOf(lines), ListOf({}));
  ASSERT_EQ(history.Count(), 1u);
  EXPECT_EQ(history.Newest().Repeats(), 3u);
  EXPECT_EQ(history.Newest().Ending().started, Exited(0, 1s).started);
  EXPECT_EQ(history.Newest().LastStarted(), Exited(0, 3s).started);
  EXPECT_EQ(history.Bytes(), bytes);
  EXPECT_EQ(history.Recorded(), 3u);

  // The same lines with another ending, other error output, or after another run: new entries.
  history.Record(Exited(1, 4s), ListOf(lines), ListOf({}));
  history.Record(Exited(1, 5s), ListOf(lines), ListOf({"now an error"}));
  history.Record(Exited(0, 6s), ListOf(lines), ListOf({}));
  ASSERT_EQ(history.Count(), 4u);
  EXPECT_EQ(history.At(1).Ending().status, 1);
  EXPECT_TRUE(HasLines(history.At(2).Error(), {"now an error"}));
  EXPECT_EQ(history.At(3).Repeats(), 1u);
  EXPECT_EQ(history.At(3).Serial(), 5u);
}

// ---- Sharing -------------------------------------------------------------------------

TEST(RunHistory, RunDifferingInOneLineHoldsOneLineOfItsOwn) {
  RunHistory history(std::size_t{1} << 30);
  std::vector<std::string> lines = Numbered(5000);
  history.Record(Exited(0), ListOf(lines), ListOf({}));
  const std::size_t first = history.Bytes();
  lines[2500] = "the one changed line";
  history.Record(Exited(0), ListOf(lines), ListOf({}));
  EXPECT_EQ(LinesNotIn(history.At(1), history.At(0)), 1u);
  // Three stretches: before it, it, after it.
  EXPECT_EQ(history.At(1).OutputStretches(), 3u);
  EXPECT_LT(history.Bytes() - first, first / 20);
}

// Small runs share a block of own lines: a run's lines there are matched where they lie, not
// at the block's start, so that the run after shares them and counts only what changed.
TEST(RunHistory, LinesOfARunInASharedBlockAreMatchedWhereTheyLie) {
  RunHistory history(std::size_t{1} << 30);
  history.Record(Exited(0), ListOf({"first run", "other"}), ListOf({}));
  history.Record(Exited(0, 1s), ListOf({"12:00:01", "fixed"}), ListOf({}));
  history.Record(Exited(0, 2s), ListOf({"12:00:02", "fixed"}), ListOf({}));
  history.Record(Exited(0, 3s), ListOf({"12:00:03", "fixed"}), ListOf({}));
  ASSERT_EQ(history.Count(), 4u);
  for (std::size_t i = 2; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    EXPECT_EQ(history.At(i).AddedLines(), 1u);
    EXPECT_EQ(history.At(i).RemovedLines(), 1u);
    EXPECT_TRUE(HasLines(history.At(i).Output(), {"12:00:0" + std::to_string(i), "fixed"}));
    // "fixed" is the very line the run before kept.
    auto lastLine = [](const HistoryEntry& entry) {
      std::string_view last;
      entry.VisitOutput([&](const LineStretch& s) { last = s.block->Line(s.first + s.count - 1); });
      return last;
    };
    EXPECT_EQ(lastLine(history.At(i)), "fixed");
    EXPECT_EQ(lastLine(history.At(i)).data(), lastLine(history.At(i - 1)).data());
  }
}

// Runs that change in the same places (a clock, a counter) share one shape: each new run costs
// its changed lines and its entry, however many lines it has.
TEST(RunHistory, RunsChangingInTheSamePlacesCostTheirChangedLines) {
  RunHistory history(std::size_t{1} << 30);
  std::vector<std::string> lines = Numbered(20000);
  constexpr int kRuns = 40;
  std::size_t afterFirst = 0;
  for (int run = 0; run < kRuns; ++run) {
    for (std::size_t at = 0; at < lines.size(); at += 100) {
      lines[at] = "counter " + std::to_string(at) + " " + std::to_string(run);
    }
    history.Record(Exited(0, std::chrono::seconds(run)), ListOf(lines), ListOf({}));
    if (run == 0) afterFirst = history.Bytes();
    if (run >= 2) {
      EXPECT_EQ(history.At(run).OutputStretches(), history.At(run - 1).OutputStretches());
    }
  }
  // 200 changed lines of about 16 bytes each a run, beside 20,000 lines (over 200 KB) kept
  // once; what blocks keep in reserve is spread over the runs.
  const std::size_t perRun = (history.Bytes() - afterFirst) / (kRuns - 1);
  EXPECT_LT(perRun, std::size_t{10} * 1024);
  EXPECT_GT(afterFirst, std::size_t{200} * 1024);
  EXPECT_TRUE(HasLines(history.Newest().Output(), lines));
}

// ---- A run the view holds is kept as it lies ------------------------------------------

// The source of `lines` as the view would hold it.
std::shared_ptr<const LineSource> SourceOf(const std::vector<std::string>& lines) {
  ViewLines prepared = PrepareRun(ListOf(lines), nullptr);
  return ShareLines(prepared, nullptr);
}

// The source whose lines an entry's output is, if it is one stretch of one such source.
const LineSource* WholeSource(const HistoryEntry& entry) {
  const LineSource* source = nullptr;
  std::size_t stretches = 0;
  entry.VisitOutput([&](const LineStretch& s) {
    ++stretches;
    source = s.block->Source().get();
  });
  return stretches == 1 ? source : nullptr;
}

// A large run new to the history keeps the view's own lines, no copy, counted once; a run that
// shares most of its lines with the one before keeps only its changed lines; a small run is
// copied into the shared blocks; a run of half the bound or more is kept as it lies, and lets
// the older go, rather than keep older lines alive beside the view's.
TEST(RunHistory, ALargeRunIsKeptAsTheViewHoldsItAndCountedOnce) {
  RunHistory history(std::size_t{1} << 30);
  std::vector<std::string> lines = Numbered(50000);
  const std::shared_ptr<const LineSource> first = SourceOf(lines);
  history.Record(Exited(0), first->StoredLines(), ListOf({"an error"}), first);
  EXPECT_EQ(WholeSource(history.Newest()), first.get());
  EXPECT_TRUE(HasLines(history.Newest().Output(), lines));
  EXPECT_TRUE(HasLines(history.Newest().Error(), {"an error"}));
  const std::size_t bytes = first->StoredLines().BytesBefore(lines.size());
  EXPECT_GE(history.Bytes(), bytes);
  EXPECT_LT(history.Bytes(), bytes * 2);  // the lines and their places, not twice the lines

  lines[100] = "changed";
  const std::shared_ptr<const LineSource> second = SourceOf(lines);
  history.Record(Exited(0, 1s), second->StoredLines(), ListOf({}), second);
  EXPECT_EQ(WholeSource(history.Newest()), nullptr);
  std::size_t notShared = 0;
  history.Newest().VisitOutput([&](const LineStretch& s) {
    if (s.block->Source() != first) notShared += s.count;
  });
  EXPECT_EQ(notShared, 1u);
  EXPECT_TRUE(HasLines(history.Newest().Output(), lines));

  const std::vector<std::string> fresh = Numbered(50000, "other");
  const std::shared_ptr<const LineSource> third = SourceOf(fresh);
  history.Record(Exited(0, 2s), third->StoredLines(), ListOf({}), third);
  EXPECT_EQ(WholeSource(history.Newest()), third.get());
  EXPECT_EQ(history.Newest().AddedLines(), fresh.size());
  EXPECT_EQ(history.Newest().RemovedLines(), lines.size());

  const std::shared_ptr<const LineSource> small = SourceOf({"a", "b"});
  history.Record(Exited(0, 3s), small->StoredLines(), ListOf({}), small);
  EXPECT_EQ(WholeSource(history.Newest()), nullptr);
  EXPECT_TRUE(HasLines(history.Newest().Output(), {"a", "b"}));

  RunHistory bounded(bytes * 3 / 2);
  lines = Numbered(50000);
  const std::shared_ptr<const LineSource> big = SourceOf(lines);
  bounded.Record(Exited(0), big->StoredLines(), ListOf({}), big);
  lines[7] = "changed";
  const std::shared_ptr<const LineSource> next = SourceOf(lines);
  bounded.Record(Exited(0, 1s), next->StoredLines(), ListOf({}), next);
  ASSERT_EQ(bounded.Count(), 1u);
  EXPECT_EQ(WholeSource(bounded.Newest()), next.get());
  EXPECT_EQ(big.use_count(), 1);  // the older run's lines went with its entry
  EXPECT_TRUE(HasLines(bounded.Newest().Output(), lines));
}

// ---- The bound -----------------------------------------------------------------------

TEST(RunHistory, OldestEntriesGoFirstWithinTheBound) {
  RunHistory history(256 * 1024);
  for (int run = 0; run < 200; ++run) {
    history.Record(Exited(0, std::chrono::seconds(run)),
                   ListOf(Numbered(100, "run " + std::to_string(run))), ListOf({}));
    EXPECT_LE(history.Bytes(), history.Bound()) << "run " << run;
  }
  ASSERT_GT(history.Count(), 1u);
  ASSERT_LT(history.Count(), 200u);
  for (std::size_t i = 0; i < history.Count(); ++i) {
    const std::size_t serial = 200 - history.Count() + i;
    EXPECT_EQ(history.At(i).Serial(), serial);
    EXPECT_TRUE(HasLines(history.At(i).Output(), Numbered(100, "run " + std::to_string(serial))));
  }
}

TEST(RunHistory, RunLargerThanTheBoundIsKeptOnlyWhileNewest) {
  RunHistory history(64 * 1024);
  history.Record(Exited(0), ListOf({"small"}), ListOf({}));
  const std::vector<std::string> large = Numbered(20000);
  history.Record(Exited(0), ListOf(large), ListOf({}));
  ASSERT_EQ(history.Count(), 1u);
  EXPECT_GT(history.Bytes(), history.Bound());
  EXPECT_TRUE(HasLines(history.Newest().Output(), large));
  history.Record(Exited(0), ListOf({"small again"}), ListOf({}));
  ASSERT_EQ(history.Count(), 1u);
  EXPECT_TRUE(HasLines(history.Newest().Output(), {"small again"}));
  EXPECT_LE(history.Bytes(), history.Bound());
}

// An entry shown while it falls off the bound stays readable while someone holds it; the
// history no longer counts it.
TEST(RunHistory, EntryHeldPastItsEvictionStaysReadable) {
  RunHistory history(128 * 1024);
  const std::vector<std::string> shownLines = Numbered(2000, "shown");
  history.Record(Exited(0), ListOf(shownLines), ListOf({"its error"}));
  const HistoryEntry shown = history.Newest();
  std::vector<std::size_t> sizes;
  shown.VisitOutput([&](const LineStretch& s) { sizes.push_back(s.count); });
  for (int run = 0; run < 50; ++run) {
    history.Record(Exited(0), ListOf(Numbered(2000, std::to_string(run))), ListOf({}));
  }
  ASSERT_NE(history.At(0).Serial(), 0u);
  EXPECT_LE(history.Bytes(), history.Bound());
  EXPECT_TRUE(HasLines(shown.Output(), shownLines));
  EXPECT_TRUE(HasLines(shown.Error(), {"its error"}));
}

// A shown entry is read on another thread while the history goes on appending runs' lines to
// the very block that holds its own.
TEST(RunHistory, EntryReadsOnAnotherThreadWhileRunsComeIn) {
  RunHistory history(std::size_t{1} << 30);
  std::vector<std::string> lines = Numbered(30);
  history.Record(Exited(0), ListOf(lines), ListOf({}));
  lines[7] = "changed";
  history.Record(Exited(0), ListOf(lines), ListOf({}));
  const HistoryEntry shown = history.Newest();
  std::atomic<bool> done{false};
  bool readBack = true;
  std::thread reader([&] {
    while (!done) readBack = readBack && HasLines(shown.Output(), lines);
  });
  for (int run = 0; run < 2000; ++run) {
    std::vector<std::string> later = lines;
    later[7] = "later " + std::to_string(run);
    history.Record(Exited(0), ListOf(later), ListOf({}));
  }
  done = true;
  reader.join();
  EXPECT_TRUE(readBack);
}

TEST(RunHistory, DefaultBoundIsAtMost256MiB) {
  EXPECT_LE(DefaultHistoryBound(), std::size_t{256} * 1024 * 1024);
  EXPECT_GE(DefaultHistoryBound(), std::size_t{16} * 1024 * 1024);
  EXPECT_EQ(RunHistory().Bound(), DefaultHistoryBound());
}

// ---- Runs as the runner ends them ----------------------------------------------------

struct RealRun {
  bool started = false;
  TStringList output;
  TStringList error;
  RunEnding ending;
};

RealRun RunCommand(const std::string& line, std::size_t maxBytes = kMaxCapturedBytes) {
  RealRun run;
  CaptureOptions options;
  options.maxBytes = maxBytes;
  options.keepWhenTooLarge = true;
  run.started = CaptureCommandOutput(line, run.output, run.error, options, run.ending);
  return run;
}

TEST(RunHistoryOfRealRuns, EachEndingIsKeptWithWhatTheRunGave) {
  RunHistory history(std::size_t{64} * 1024 * 1024);
  const RealRun ran = RunCommand(Child() + " out:fine");
  const RealRun notStarted = RunCommand("kc_no_such_program_4711");
  const RealRun errorOnly = RunCommand(Child() + " err:only exit:2");
  const RealRun cut = RunCommand(Child() + " outfill:3000000", 1024 * 1024);
  ASSERT_FALSE(notStarted.started);
  ASSERT_EQ(cut.ending.end, RunEnd::TooLarge);
  for (const RealRun* run : {&ran, &notStarted, &errorOnly, &cut}) {
    history.Record(run->ending, run->output, run->error);
  }
  ASSERT_EQ(history.Count(), 4u);

  EXPECT_EQ(history.At(0).End(), RunEnd::Exited);
  EXPECT_TRUE(HasLines(history.At(0).Output(), {"fine"}));

  EXPECT_EQ(history.At(1).End(), RunEnd::NotStarted);
  EXPECT_EQ(history.At(1).Ending().whyNot, notStarted.ending.whyNot);
  EXPECT_FALSE(history.At(1).Ending().whyNot.empty());
  EXPECT_EQ(history.At(1).OutputLines(), 0u);
  EXPECT_EQ(history.At(1).RemovedLines(), 1u);

  EXPECT_EQ(history.At(2).Ending().status, 2);
  EXPECT_EQ(history.At(2).OutputLines(), 0u);
  EXPECT_TRUE(HasLines(history.At(2).Error(), {"only"}));

  EXPECT_EQ(history.At(3).End(), RunEnd::TooLarge);
  EXPECT_EQ(history.At(3).Output().Count(), cut.output.Count());
  EXPECT_GT(cut.output.Count(), 1000u);
  EXPECT_TRUE(HasLines(history.At(3).Output(),
                       std::vector<std::string>(cut.output.begin(), cut.output.end())));

  // A command that keeps failing to start is one entry.
  history.Record(RunCommand("kc_no_such_program_4711").ending, {}, {});
  history.Record(notStarted.ending, {}, {});
  history.Record(RunCommand("kc_no_such_program_4711").ending, {}, {});
  EXPECT_EQ(history.Count(), 5u);
  EXPECT_EQ(history.Newest().Repeats(), 3u);
}

}  // namespace
}  // namespace kc
