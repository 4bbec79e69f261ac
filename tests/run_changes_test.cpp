// Highlight Changes below the view: the preparation's diff of real runs, the cells a line's
// changed bytes cover, and the text model keeping each run's marks with its lines as they are
// edited, undone, appended to and cleared.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text_decode.h"
#include "console/run/run_changes.h"
#include "console/run/run_lines.h"
#include "console/text/run_marks.h"
#include "tests/code_pages.h"

namespace kc {
namespace {

const test::Latin1Decoder kDecoder;

TStringList Lines(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

// A run prepared as a refresh's on its worker, compared with `before` where given.
ViewLines Refreshed(const std::vector<std::string>& lines, const TStringList* before) {
  ViewLines run = PrepareRun(Lines(lines), nullptr);
  if (before != nullptr) MarkChanges(run, *before);
  return run;
}

// A line's mark as the cases write it: "" none, "N" new, "C 1-3" changed in bytes [1, 3).
std::string Written(const std::optional<LineMark>& mark) {
  if (!mark) return "";
  if (mark->change == LineChange::New) return "N";
  std::string text = "C";
  for (ByteRange range : mark->ranges) {
    text += " " + std::to_string(range.begin) + "-" + std::to_string(range.end);
  }
  return text;
}

std::vector<std::string> Marks(const TextModel& model) {
  std::vector<std::string> marks;
  for (std::size_t line = 0; line < model.LineCount(); ++line) {
    marks.push_back(Written(model.MarkOf(line)));
  }
  return marks;
}

using Cells = std::vector<std::pair<std::size_t, std::size_t>>;

// --- The preparation ---------------------------------------------------------------------------

TEST(MarkChanges, TheRunIsComparedWithTheRunBefore) {
  const TStringList before = Lines({"header", "count: 0007", "same", "gone", "footer"});
  ViewLines run = Refreshed({"header", "count: 0008", "same", "inserted line", "footer"}, &before);
  ASSERT_NE(run.changes, nullptr);
  EXPECT_EQ(run.changes->LineCount(), 5u);
  EXPECT_EQ(Written(run.changes->MarkOf(0)), "");
  EXPECT_EQ(Written(run.changes->MarkOf(1)), "C 7-11") << "the number whole";
  EXPECT_EQ(Written(run.changes->MarkOf(2)), "");
  EXPECT_EQ(Written(run.changes->MarkOf(3)), "N");
  EXPECT_EQ(Written(run.changes->MarkOf(4)), "");

  // The same lines: nothing marked, but a diff all the same.
  ViewLines same = Refreshed({"header", "count: 0007", "same", "gone", "footer"}, &before);
  ASSERT_NE(same.changes, nullptr);
  EXPECT_EQ(same.changes->NewLines() + same.changes->ChangedLines(), 0u);
  // Against a run that printed nothing, every line is new.
  const TStringList nothing;
  ViewLines all = Refreshed({"a", "b"}, &nothing);
  EXPECT_EQ(all.changes->NewLines(), 2u);
}

// Where a changed token begins and ends is the run's encoding's: in a code page every byte from
// 0x80 on is a letter, so "\xE2\x82\xAD" and the "x" after it are one word; in UTF-8 they are
// a currency sign (a token of its own) and a letter.
TEST(MarkChanges, TokensAreTheRunsEncodings) {
  const TStringList before = Lines({"header", "a \xE2\x82\xACx b", "footer"});
  const std::vector<std::string> now = {"header", "a \xE2\x82\xADx b", "footer"};
  ViewLines codePage = PrepareViewLines(Lines(now), LineEncoding::CodePage, kDecoder);
  MarkChanges(codePage, before);
  ASSERT_NE(codePage.changes, nullptr);
  EXPECT_EQ(Written(codePage.changes->MarkOf(1)), "C 2-6");
  ViewLines utf8 = PrepareViewLines(Lines(now), LineEncoding::Utf8, kDecoder);
  MarkChanges(utf8, before);
  ASSERT_NE(utf8.changes, nullptr);
  EXPECT_EQ(Written(utf8.changes->MarkOf(1)), "C 2-5");

  // And the view marks those cells of the code-page line, a byte each.
  TextModel model(kDecoder);
  model.Append(std::move(codePage));
  Cells cells;
  model.ChangedColumns(1, cells);
  EXPECT_EQ(cells, (Cells{{2, 6}}));
}

TEST(MarkChanges, ACancelledDiffMarksNothing) {
  const TStringList before = Lines({"a", "b"});
  ViewLines run = PrepareRun(Lines({"a", "c"}), nullptr);
  const std::atomic<bool> cancel{true};
  MarkChanges(run, before, &cancel);
  EXPECT_EQ(run.changes, nullptr);
  EXPECT_EQ(run.lines.Count(), 2u) << "the run itself is as prepared";
}

// --- Bytes to cells ----------------------------------------------------------------------------

struct CellsCase {
  const char* name;
  std::string bytes;
  LineEncoding encoding;
  std::vector<ByteRange> ranges;
  Cells cells;
};

class ChangedCells : public ::testing::TestWithParam<CellsCase> {};

TEST_P(ChangedCells, CoverTheCharactersOfTheChangedBytes) {
  const CellsCase& c = GetParam();
  std::u16string text;
  DecodeLine(c.bytes, c.encoding, kDecoder, text);
  Cells cells = {{99, 100}};  // replaced, not added to
  CellsOfBytes(c.bytes, c.encoding, kDecoder, text, c.ranges, cells);
  EXPECT_EQ(cells, c.cells);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangedCells,
    ::testing::Values(
        CellsCase{"PrintableAsciiIsACellAByte",
                  "count: 0008 of 0010",
                  LineEncoding::Utf8,
                  {{10, 11}, {17, 19}},
                  {{10, 11}, {17, 19}}},
        CellsCase{"ATabTakesTheCellsToItsStop",
                  "a\tbc",
                  LineEncoding::Utf8,
                  {{1, 2}, {3, 4}},
                  {{1, 8}, {9, 10}}},
        CellsCase{"AfterATabTheColumnsAreTheTabStops",
                  "ab\tx\ty",
                  LineEncoding::Utf8,
                  {{3, 4}, {5, 6}},
                  {{8, 9}, {16, 17}}},
        CellsCase{"AWideCharacterIsTwoCells",
                  "\xE4\xB8\xAD"
                  "x\xE6\x96\x87",
                  LineEncoding::Utf8,
                  {{3, 4}, {4, 7}},
                  {{2, 5}}},
        CellsCase{"AfterAPairTheCellsCountThePairOnce",
                  "\xF0\x9F\x98\x80"
                  "ab",
                  LineEncoding::Utf8,
                  {{5, 6}},
                  {{3, 4}}},
        CellsCase{"AChangedMarkTakesItsBaseWithIt",
                  "xe\xCC\x81y",
                  LineEncoding::Utf8,
                  {{2, 4}},
                  {{1, 2}}},
        CellsCase{"RangesInOneCharacterAreOne",
                  "e\xCC\x81\xCC\x82z",
                  LineEncoding::Utf8,
                  {{0, 1}, {3, 5}},
                  {{0, 1}}},
        CellsCase{"CodePageBytesAreDecoded",
                  "\xC4\xC4\tx",
                  LineEncoding::CodePage,
                  {{1, 2}, {3, 4}},
                  {{1, 2}, {8, 9}}},
        CellsCase{"PastTheEndIsTheLastCharacter", "abc", LineEncoding::Utf8, {{3, 5}}, {{2, 3}}},
        CellsCase{"PastTheEndOfADecodedLineIsItsLastCharacter",
                  "\xC3\xA4x",
                  LineEncoding::Utf8,
                  {{3, 9}},
                  {{1, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The model's marks -------------------------------------------------------------------------

TEST(TextModelChanges, ARunKeepsItsMarksAndEditedLinesLoseThem) {
  TextModel model(kDecoder);
  const TStringList before = Lines({"one", "two 1", "three", "four", "five 1"});
  model.Append(Refreshed({"one", "two 2", "three", "new", "four", "five 2"}, &before));
  EXPECT_TRUE(model.HasChanges());
  EXPECT_EQ(Marks(model), (std::vector<std::string>{"", "C 4-5", "", "N", "", "C 5-6"}));
  Cells cells;
  model.ChangedColumns(1, cells);
  EXPECT_EQ(cells, (Cells{{4, 5}}));
  model.ChangedColumns(3, cells);
  EXPECT_TRUE(cells.empty()) << "a new line has no changed cells of its own: it is whole";

  // Typing in a changed line makes it the user's; the lines around keep theirs, in place.
  model.MoveTo({1, 0}, false);
  model.Insert(u">");
  EXPECT_EQ(Marks(model), (std::vector<std::string>{"", "", "", "N", "", "C 5-6"}));
  model.ChangedColumns(1, cells);
  EXPECT_TRUE(cells.empty());
  // A line break before the new line moves it down, its mark with it.
  model.MoveTo({2, 5}, false);
  model.Insert(u"\n");
  EXPECT_EQ(Marks(model), (std::vector<std::string>{"", "", "", "", "N", "", "C 5-6"}));
  // Undone, the run's lines come back with their marks.
  model.Undo();
  model.Undo();
  EXPECT_EQ(Marks(model), (std::vector<std::string>{"", "C 4-5", "", "N", "", "C 5-6"}));
  EXPECT_EQ(Utf16ToUtf8(model.Text()), "one\ntwo 2\nthree\nnew\nfour\nfive 2")
      << "the marks are no part of the text";

  // A run appended without changes marks nothing, and the first run keeps its marks.
  model.Append(Refreshed({"appended"}, nullptr));
  EXPECT_EQ(Marks(model), (std::vector<std::string>{"", "C 4-5", "", "N", "", "C 5-6", ""}));
  model.ForgetChanges();
  EXPECT_FALSE(model.HasChanges());
  EXPECT_EQ(Marks(model), std::vector<std::string>(7, ""));

  model.Append(Refreshed({"one", "two 3"}, &before));
  EXPECT_EQ(Marks(model).back(), "C 4-5");
  model.Clear();
  EXPECT_FALSE(model.HasChanges());
  model.Append(Refreshed({"one", "two 3"}, nullptr));
  EXPECT_EQ(Marks(model), (std::vector<std::string>{"", ""}));
}

TEST(TextModelChanges, ChangesAreStretchesOfMarkedLinesOfTheText) {
  TextModel model(kDecoder);
  const TStringList before = Lines({"a", "b", "c", "d", "e", "f", "gamma", "h"});
  // Marked: 1-2 (new), 4 (new), 6 (changed), 8 (new).
  model.Append(Refreshed({"a", "N1", "N2", "d", "N3", "f", "gamma!", "h", "N4"}, &before));
  ASSERT_EQ(Marks(model), (std::vector<std::string>{"", "N", "N", "", "N", "", "C 5-6", "", "N"}));
  struct Step {
    std::size_t from;
    std::optional<std::size_t> next;
    std::optional<std::size_t> previous;
  };
  const Step steps[] = {
      {0, 1, std::nullopt},
      {1, 4, std::nullopt},
      {2, 4, 1},
      {4, 6, 1},
      {5, 6, 4},
      {6, 8, 4},
      {7, 8, 6},
      {8, std::nullopt, 6},
      {99, std::nullopt, 8},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.from);
    EXPECT_EQ(model.NextChange(step.from), step.next);
    EXPECT_EQ(model.PreviousChange(step.from), step.previous);
  }
  // A change's first line edited: what is left of the change starts a line later.
  model.MoveTo({1, 0}, false);
  model.Insert(u"x");
  EXPECT_EQ(model.NextChange(0), 2u);
  EXPECT_EQ(model.PreviousChange(4), 2u);
  EXPECT_EQ(model.PreviousChange(5), 4u);

  // A second run whose first line is new, right after the first run's new last line: one
  // change of the text's, across the two runs.
  const TStringList second = Lines({"p", "q"});
  model.Append(Refreshed({"P", "q"}, &second));
  ASSERT_EQ(Marks(model).size(), 11u);
  EXPECT_EQ(Marks(model)[9], "N");
  EXPECT_EQ(model.NextChange(6), 8u);
  EXPECT_EQ(model.NextChange(8), std::nullopt);
  EXPECT_EQ(model.PreviousChange(10), 8u);
  EXPECT_EQ(model.PreviousChange(9), 8u);

  TextModel plain(kDecoder);
  plain.Append(Refreshed({"a", "b"}, nullptr));
  EXPECT_EQ(plain.NextChange(0), std::nullopt);
  EXPECT_EQ(plain.PreviousChange(1), std::nullopt);
}

TEST(TextModelChanges, RunLinesAreTheRunAsCollectedAndOutliveTheText) {
  TextModel model(kDecoder);
  model.Append(Refreshed({"first", "second"}, nullptr));
  std::shared_ptr<const TStringList> lines = model.RunLinesOf(1);
  ASSERT_NE(lines, nullptr);
  model.MoveTo({0, 0}, false);
  model.Insert(u"typed ");
  EXPECT_EQ(model.RunLinesOf(0), nullptr) << "an edited line is the user's";
  EXPECT_EQ(model.RunLinesOf(1), lines);
  model.Clear();
  ASSERT_EQ(lines->Count(), 2u);
  EXPECT_EQ((*lines)[0], "first") << "as collected, the edit not in it";
  EXPECT_EQ((*lines)[1], "second");
}

}  // namespace
}  // namespace kc
