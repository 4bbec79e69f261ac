#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "console/run/run_history.h"
#include "console/run/run_lines.h"
#include "console/text/text_model.h"
#include "tests/code_pages.h"
#include "tests/terminal_run.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using test::ListOf;

RunEnding Ended(int run) {
  RunEnding ending;
  ending.started = std::chrono::system_clock::time_point(std::chrono::seconds(run));
  return ending;
}

// `count` lines, more than a block of the view's measure, with text beyond ASCII among them.
std::vector<std::string> RunLines(std::size_t count, const std::string& tag) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(i % 7 == 0 ? "caf\xc3\xa9 " + std::to_string(i) : tag + std::to_string(i));
  }
  return lines;
}

// The text of `lines` as the view shows them when handed over as one list.
std::u16string AsOneList(const TStringList& lines, const CodePageDecoder* consoleCodePage,
                         const CodePageDecoder& decoder) {
  TextModel model(decoder);
  model.Append(PrepareRun(TStringList(lines), consoleCodePage));
  return model.Text();
}

// Each kept run shown from the history's own blocks reads as the run's lines copied into one
// list do, in the encoding a live run of them would get.
TEST(KeptSources, ShowsWhatTheEntryHolds) {
  test::Latin1Decoder latin1;
  RunHistory history(std::size_t{1} << 30);
  std::vector<std::string> first = RunLines(300, "a ");
  std::vector<std::string> second = first;
  second[5] = "changed";
  second[150] = "also changed";
  second.insert(second.begin() + 200, "new line");
  history.Record(Ended(0), ListOf(first), ListOf({"err 1", "err 2"}));
  history.Record(Ended(1), ListOf(second), ListOf({}));
  history.Record(Ended(2), ListOf({}), ListOf({"only error"}));
  history.Record(Ended(3), ListOf({"caf\xe9", "plain"}), ListOf({}));  // not UTF-8
  history.Record(Ended(4), ListOf({""}), ListOf({}));
  ASSERT_EQ(history.Count(), 5u);
  ASSERT_GT(history.At(1).OutputStretches(), 2u);  // across the first run's block and its own

  struct Case {
    std::size_t entry;
    bool error;
  };
  const Case cases[] = {{0, false}, {0, true}, {1, false}, {1, true},
                        {2, false}, {2, true}, {3, false}, {4, false}};
  for (const CodePageDecoder* codePage : {static_cast<const CodePageDecoder*>(nullptr),
                                          static_cast<const CodePageDecoder*>(&latin1)}) {
    KeptSources sources;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "entry " << c.entry << (c.error ? " error" : "")
                                      << (codePage ? " code page" : ""));
      const HistoryEntry& entry = history.At(c.entry);
      const TStringList copied = c.error ? entry.Error() : entry.Output();
      const ViewLines expected = PrepareRun(TStringList(copied), codePage);
      ViewLines shown = sources.Prepare(entry, c.error, codePage);
      EXPECT_TRUE(shown.lines.Empty());
      EXPECT_EQ(shown.encoding, expected.encoding);
      EXPECT_EQ(shown.widest, expected.widest);
      TextModel model(latin1);
      model.Append(std::move(shown));
      EXPECT_EQ(model.Text(), AsOneList(copied, codePage, latin1));
      EXPECT_EQ(model.LineCount(), std::max<std::size_t>(1, copied.Count()));
      EXPECT_EQ(model.Widest(), expected.widest);
    }
  }
}

// Showing a run again, or another run of the same lines, reads them where the history keeps
// them, from the one source made of their block the first time.
// A run the history keeps as the view held it is shown from that very source: nothing read or
// measured again, and its colours with it; a coloured run keeps its own colours even where it
// shares most of its text with the run before.
TEST(KeptSources, ARunKeptWholeIsShownFromItsOwnSourceWithItsColours) {
  RunHistory history(std::size_t{1} << 30);
  std::string bytes;
  for (int i = 0; i < 200; ++i) {
    bytes += "\x1b[3" + std::to_string(1 + i % 6) + "mline " + std::to_string(i) + "\x1b[0m\n";
  }
  ViewLines first = test::ReadTerminalRun(bytes);
  const std::shared_ptr<const LineSource> firstSource = ShareLines(first, nullptr);
  ASSERT_NE(firstSource->Styles(), nullptr);
  history.Record(Ended(0), firstSource->StoredLines(), ListOf({}), firstSource);
  ViewLines second = test::ReadTerminalRun(bytes + "\x1b[1mone more\x1b[0m\n");
  const std::shared_ptr<const LineSource> secondSource = ShareLines(second, nullptr);
  history.Record(Ended(1), secondSource->StoredLines(), ListOf({}), secondSource);
  ViewLines plain = PrepareRun(ListOf(RunLines(30000, "plain ")), nullptr);
  const std::shared_ptr<const LineSource> plainSource = ShareLines(plain, nullptr);
  history.Record(Ended(2), plainSource->StoredLines(), ListOf({}), plainSource);
  ASSERT_EQ(history.Count(), 3u);

  KeptSources sources;
  const std::shared_ptr<const LineSource>* expected[] = {&firstSource, &secondSource, &plainSource};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    const ViewLines shown = sources.Prepare(history.At(i), false, nullptr);
    ASSERT_EQ(shown.pieces.size(), 1u);
    EXPECT_EQ(shown.pieces[0].source, *expected[i]);
    EXPECT_EQ(shown.pieces[0].count, (*expected[i])->Count());
  }
  EXPECT_EQ(sources.Count(), 0u);  // no source of its own made for any of them
  const test::Latin1Decoder latin1;
  TextModel model(latin1);
  model.Append(sources.Prepare(history.At(1), false, nullptr));
  EXPECT_FALSE(model.StylesOf(0).runs.empty());
  EXPECT_FALSE(model.StylesOf(200).runs.empty());
}

TEST(KeptSources, EntriesShownShareTheirLinesMemory) {
  test::Latin1Decoder latin1;
  auto history = std::make_unique<RunHistory>(std::size_t{1} << 30);
  std::vector<std::string> lines = RunLines(500, "b ");
  history->Record(Ended(0), ListOf(lines), ListOf({}));
  lines[250] = "changed";
  history->Record(Ended(1), ListOf(lines), ListOf({}));

  struct Stretch {
    std::shared_ptr<const LineBlock> block;
    std::size_t first;
  };
  std::vector<Stretch> stretches;
  history->At(1).VisitOutput([&](const LineStretch& stretch) {
    stretches.push_back({stretch.block, stretch.first});
  });
  ASSERT_GE(stretches.size(), 2u);

  KeptSources sources;
  {
    const ViewLines once = sources.Prepare(history->At(1), false, nullptr);
    const ViewLines again = sources.Prepare(history->At(1), false, nullptr);
    const ViewLines older = sources.Prepare(history->At(0), false, nullptr);
    ASSERT_EQ(once.pieces.size(), stretches.size());
    ASSERT_EQ(again.pieces.size(), stretches.size());
    for (std::size_t i = 0; i < once.pieces.size(); ++i) {
      EXPECT_EQ(once.pieces[i].source.get(), again.pieces[i].source.get());
    }
    // The older run is one stretch of the block the newer one's first stretch is of.
    ASSERT_EQ(older.pieces.size(), 1u);
    EXPECT_EQ(older.pieces[0].source.get(), once.pieces[0].source.get());

    // The text's bytes are the blocks' own, not a copy of them.
    TextModel model(latin1);
    model.Append(ViewLines(once));
    std::size_t line = 0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
      EXPECT_EQ(model.StoredBytes(line)->data(),
                stretches[i].block->Line(stretches[i].first).data());
      line += once.pieces[i].count;
    }
    EXPECT_EQ(line, lines.size());
  }
  // Held while the history holds the blocks; let go once it has gone and nothing shows them.
  sources.Prune();
  EXPECT_NE(sources.Count(), 0u);
  history.reset();
  stretches.clear();
  sources.Prune();
  EXPECT_EQ(sources.Count(), 0u);
}

}  // namespace
}  // namespace kc
