// The view's text model: layout on the cell grid, edits, caret and selection, decoding per
// line, and taking a large run without a copy of each line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/run/run_lines.h"
#include "console/text/text_model.h"
#include "tests/code_pages.h"

namespace kc {
namespace {

const test::BoxDecoder kDecoder;

std::u16string U(std::string_view utf8) { return Utf8ToUtf16Lossy(utf8); }
std::string S(std::u16string_view text) { return Utf16ToUtf8(text); }

TStringList Lines(std::initializer_list<std::string_view> lines) {
  TStringList list;
  for (std::string_view line : lines) list.Add(line);
  return list;
}

ViewLines Prepared(std::initializer_list<std::string_view> lines,
                   LineEncoding encoding = LineEncoding::Utf8) {
  return PrepareViewLines(Lines(lines), encoding, kDecoder);
}

// --- The cell grid ---------------------------------------------------------------------

struct GridCase {
  const char* name;
  const char* text;                  // UTF-8
  std::vector<std::size_t> columns;  // ColumnOf at each UTF-16 offset 0..size
};

class Grid : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grid, ColumnsOfEachOffsetAndBack) {
  std::u16string text = U(GetParam().text);
  ASSERT_EQ(GetParam().columns.size(), text.size() + 1);
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    EXPECT_EQ(ColumnOf(text, offset), GetParam().columns[offset]) << "offset " << offset;
  }
  EXPECT_EQ(WidthOf(text), GetParam().columns.back());
  // Every boundary's column leads back to the first boundary at that column: a pair's middle is
  // no boundary, nor is the place before a zero-width code point (but for the line's start,
  // which shares its column with the boundary after the zero-width code points there).
  std::vector<std::size_t> firstAt(GetParam().columns.back() + 1, text.size() + 1);
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    bool inside = offset > 0 && offset < text.size() &&
                  ((text[offset] >= 0xDC00 && text[offset] <= 0xDFFF) ||
                   CellWidth(CodePointAt(text, offset).first) == 0);
    if (inside) continue;
    const std::size_t column = ColumnOf(text, offset);
    firstAt[column] = std::min(firstAt[column], offset);
    EXPECT_EQ(OffsetAtColumn(text, column), firstAt[column]) << "offset " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(
    TextModel, Grid,
    ::testing::Values(
        GridCase{"Ascii", "abc", {0, 1, 2, 3}},
        GridCase{"TabToNextMultipleOfEight", "a\tb\t\tc", {0, 1, 8, 9, 16, 24, 25}},
        GridCase{"TabAtAStop", "\t12345678\tx", {0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 25}},
        GridCase{"WideCharactersTakeTwo", "a\xE4\xB8\xAD\xEC\x95\x88z", {0, 1, 3, 5, 6}},
        GridCase{"FullwidthForms", "\xEF\xBC\xA1!", {0, 2, 3}},
        GridCase{"SurrogatePairIsOneWideCharacter", "\xF0\x9F\x98\x80x", {0, 2, 2, 3}},
        GridCase{"AstralNarrowCharacter", "\xF0\x9D\x90\x80y", {0, 1, 1, 2}},
        GridCase{"BoxLinesAreNarrow", "\xE2\x94\x80\xE2\x94\x80", {0, 1, 2}},
        GridCase{"CombiningMarkTakesNoCell", "e\xCC\x81x", {0, 1, 1, 2}},
        GridCase{"MarksAfterAWideCharacter",
                 "\xE4\xB8\xAD\xCC\x81\xE2\x83\x9D"
                 "a",
                 {0, 2, 2, 2, 3}},
        GridCase{"ZeroWidthSpaceAndJoiner",
                 "a\xE2\x80\x8B\xE2\x80\x8D"
                 "b",
                 {0, 1, 1, 1, 2}},
        GridCase{"MarkAfterATab", "\t\xCC\x81x", {0, 8, 8, 9}},
        GridCase{"AstralCombiningMark",
                 "a\xF0\x9D\x85\xA7"
                 "b",
                 {0, 1, 1, 1, 2}},
        GridCase{"HangulJamoVowelJoinsItsConsonant", "\xE1\x84\x80\xE1\x85\xA1", {0, 2, 2}},
        GridCase{"LineStartsWithACombiningMark", "\xCC\x81xy", {0, 0, 1, 2}},
        GridCase{"LineStartsWithZeroWidthSpaceAndMark",
                 "\xE2\x80\x8B\xCC\x81\xE4\xB8\xAD"
                 "b",
                 {0, 0, 0, 2, 3}},
        GridCase{"LineIsOneMark", "\xCC\x81", {0, 0}}, GridCase{"Empty", "", {0}}),
    [](const auto& info) { return info.param.name; });

TEST(TextModelGrid, NearestBoundaryToAColumn) {
  std::u16string text = U("a\xE4\xB8\xAD\tb");  // a at 0, wide at 1-2, tab 3-7, b at 8
  struct Case {
    std::size_t column;
    std::size_t offset;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{5, 2}, Case{6, 3}, Case{8, 3},
                 Case{9, 4}, Case{500, 4}}) {
    EXPECT_EQ(OffsetAtColumn(text, c.column), c.offset) << "column " << c.column;
  }
}

// Zero-width code points at a line's start take no cell: the start and the boundary after them
// are both at column 0, and a column nearest to both goes to the start.
TEST(TextModelGrid, LineStartBeforeZeroWidthCodePointsWinsTheTie) {
  struct Case {
    const char* text;  // UTF-8
    std::size_t column;
    std::size_t offset;
  };
  for (Case c :
       {Case{"\xCC\x81"
             "a",
             0, 0},
        Case{"\xCC\x81"
             "a",
             1, 2},
        Case{"\xE2\x80\x8B"
             "ab",
             1, 2},
        Case{"\xCC\x81\xCC\x81\xE4\xB8\xAD", 0, 0}, Case{"\xCC\x81\xCC\x81\xE4\xB8\xAD", 1, 0},
        Case{"\xCC\x81\xCC\x81\xE4\xB8\xAD", 2, 3},
        Case{"\xF0\x9D\x85\xA7x", 0, 0},  // an astral mark
        Case{"\xCC\x81", 0, 0}, Case{"\xCC\x81", 7, 0}}) {
    EXPECT_EQ(OffsetAtColumn(U(c.text), c.column), c.offset)
        << "\"" << c.text << "\" column " << c.column;
  }
}

TEST(TextModelGrid, RowGlyphsCoverOnlyTheCellsAsked) {
  TextModel model(kDecoder);
  model.SetText(
      U("ab\tc\xE4\xB8\xAD"
        "d"));  // a0 b1 tab2-7 c8 wide9-10 d11
  std::vector<RowGlyph> glyphs;
  model.RowGlyphs(0, 0, 100, glyphs);
  std::vector<std::size_t> columns;
  for (const RowGlyph& g : glyphs) columns.push_back(g.column);
  EXPECT_EQ(columns, (std::vector<std::size_t>{0, 1, 8, 9, 11})) << "a tab draws nothing";
  EXPECT_EQ(glyphs[3].cells, 2);
  EXPECT_EQ(glyphs[3].text[0], u'\x4E2D');

  model.RowGlyphs(0, 10, 1, glyphs);  // the wide character's right half is in sight
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].column, 9u);
  model.RowGlyphs(0, 12, 10, glyphs);
  EXPECT_TRUE(glyphs.empty());
}

// --- Content, decoding ------------------------------------------------------------------

TEST(TextModel, StartsEmptyAsOneEmptyLine) {
  TextModel model(kDecoder);
  EXPECT_TRUE(model.Empty());
  EXPECT_EQ(model.LineCount(), 1u);
  EXPECT_EQ(model.Text(), u"");
  EXPECT_EQ(model.Caret(), TextPos{});
}

TEST(TextModel, AppendKeepsEachLineAndStartsANewLineAfterText) {
  TextModel model(kDecoder);
  model.Append(Prepared({"first", "", "third"}));
  EXPECT_EQ(S(model.Text()), "first\n\nthird");
  EXPECT_EQ(model.Caret(), (TextPos{2, 5}));
  model.Append(Prepared({"fourth"}));
  EXPECT_EQ(S(model.Text()), "first\n\nthird\nfourth");
  model.Append(Prepared({}));
  EXPECT_EQ(S(model.Text()), "first\n\nthird\nfourth") << "no lines add nothing";
  model.Append(Prepared({""}));
  EXPECT_EQ(S(model.Text()), "first\n\nthird\nfourth\n") << "one empty line is a line";
  EXPECT_EQ(model.LineCount(), 5u);

  model.Clear();
  EXPECT_TRUE(model.Empty());
  model.Append(Prepared({""}));
  EXPECT_EQ(model.LineCount(), 1u);
  EXPECT_FALSE(model.Empty());
}

TEST(TextModel, EachRunIsDecodedAsItWasPrepared) {
  TextModel model(kDecoder);
  model.Append(Prepared({"gr\xC3\xBC\xC3\x9F", "bad \xFF"}, LineEncoding::Utf8));
  model.Append(Prepared({"\xC3\xBC", "\x80\x81"}, LineEncoding::CodePage));
  EXPECT_EQ(model.Line(0), u"gr\u00FC\u00DF");
  EXPECT_EQ(model.Line(1), u"bad \uFFFD") << "an invalid byte reads as U+FFFD";
  EXPECT_EQ(model.Line(2), u"\u2543\u253C") << "the code page's reading of the same bytes";
  EXPECT_EQ(model.Line(3), u"\u2500\u2501");
}

TEST(TextModel, PreparingMeasuresTheWidestLineInCells) {
  struct Case {
    std::vector<std::string> lines;
    LineEncoding encoding;
    std::size_t widest;
  };
  const Case cases[] = {
      {{}, LineEncoding::Utf8, 0},
      {{"ab", "abcd", "a"}, LineEncoding::Utf8, 4},
      {{"a\tb", "abcdef"}, LineEncoding::Utf8, 9},
      {{"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", "abcde"}, LineEncoding::Utf8, 6},
      {{"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"}, LineEncoding::CodePage, 9},
  };
  for (const Case& c : cases) {
    TStringList list;
    for (const std::string& line : c.lines) list.Add(line);
    ViewLines prepared = PrepareViewLines(std::move(list), c.encoding, kDecoder);
    EXPECT_EQ(prepared.widest, c.widest) << (c.lines.empty() ? "" : c.lines[0]);
    TextModel model(kDecoder);
    model.Append(std::move(prepared));
    EXPECT_EQ(model.Widest(), c.widest);
  }
}

TEST(TextModel, ALargeRunIsTakenWithoutCopyingItsLines) {
  constexpr std::size_t kLines = 200'000;
  TStringList lines;
  lines.Reserve(kLines, kLines * 12);
  for (std::size_t i = 0; i < kLines; ++i) lines.Add("line " + std::to_string(i));
  const char* first = lines[0].data();
  const char* secondLast = lines[kLines - 2].data();
  const char* last = lines[kLines - 1].data();
  ViewLines prepared = PrepareViewLines(std::move(lines), LineEncoding::Utf8, kDecoder);
  TextModel model(kDecoder);
  model.Append(std::move(prepared));
  ASSERT_EQ(model.LineCount(), kLines);
  EXPECT_EQ(model.Line(123'456), u"line 123456");
  // The very bytes the runner's list held: handed over, not copied.
  EXPECT_EQ(model.StoredBytes(0)->data(), first);
  EXPECT_EQ(model.StoredBytes(kLines - 1)->data(), last);
  model.MoveTo({kLines - 1, 0}, false);
  model.Insert(u"edited ");
  EXPECT_EQ(model.StoredBytes(kLines - 1), std::nullopt);
  EXPECT_EQ(model.StoredBytes(kLines - 2)->data(), secondLast) << "the others stay where they were";
  model.SelectAll();
  auto snapshot = model.SelectionSnapshot();
  std::u16string all = TextModel::TextOf(*snapshot);
  EXPECT_TRUE(all.starts_with(u"line 0\nline 1\n"));
  EXPECT_TRUE(all.ends_with(u"\nline 199998\nedited line 199999"));

  // Cleared, the run's memory goes back aside; a copy being made keeps what it shares.
  model.Clear();
  EXPECT_TRUE(model.Empty());
  EXPECT_EQ(TextModel::TextOf(*snapshot), all);
  model.Append(Prepared({"next run"}));
  EXPECT_EQ(model.Text(), u"next run");
}

TEST(TextModel, SpansTellWhereEachLineIsStoredAndStayAsTheyWere) {
  TextModel model(kDecoder);
  model.Append(Prepared({"a", "b", "c"}));
  model.Append(Prepared({"\xC4"}, LineEncoding::CodePage));
  model.MoveTo({1, 1}, false);
  model.Insert(u"!");
  auto snapshot = model.TextSnapshot();
  model.Clear();  // the snapshot keeps what it holds
  ASSERT_EQ(TextModel::LineCountOf(*snapshot), 4u);
  std::vector<std::string> seen;
  TextModel::ForEachSpan(*snapshot, [&](const TextModel::Span& span) {
    std::string what = std::to_string(span.firstLine) + ":";
    if (span.lines == nullptr) {
      what += "edited " + S(span.text);
    } else {
      for (std::size_t i = 0; i < span.count; ++i)
        what += std::string((*span.lines)[span.first + i]);
      what += span.encoding == LineEncoding::Utf8 ? " utf8" : " codepage";
    }
    seen.push_back(what);
    return true;
  });
  EXPECT_EQ(seen,
            (std::vector<std::string>{"0:a utf8", "1:edited b!", "2:c utf8", "3:\xC4 codepage"}));
  EXPECT_EQ(&TextModel::DecoderOf(*snapshot), &kDecoder);
  int visited = 0;
  TextModel::ForEachSpan(*snapshot, [&](const TextModel::Span&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2) << "a visit that returns false ends the walk";
}

struct RunEncodingCase {
  const char* name;
  std::vector<std::string> lines;
  bool consoleCodePage;
  LineEncoding expected;
};

class RunEncoding : public ::testing::TestWithParam<RunEncodingCase> {};

// As a console shows a run: in its code page, unless the whole output is UTF-8 beyond ASCII.
TEST_P(RunEncoding, IsChosenFromTheWholeOutput) {
  TStringList lines;
  for (const std::string& line : GetParam().lines) lines.Add(line);
  ViewLines prepared =
      PrepareRun(std::move(lines), GetParam().consoleCodePage ? &kDecoder : nullptr);
  EXPECT_EQ(prepared.encoding, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEncoding,
    ::testing::Values(
        RunEncodingCase{"AsciiInTheCodePage", {"plain", "text"}, true, LineEncoding::CodePage},
        RunEncodingCase{
            "Utf8BeyondAscii", {"plain", "gr\xC3\xBC\xC3\x9F"}, true, LineEncoding::Utf8},
        RunEncodingCase{"OneInvalidLineMakesItTheCodePage",
                        {"gr\xC3\xBC", "\xC4\xC4"},
                        true,
                        LineEncoding::CodePage},
        RunEncodingCase{"NoConsoleCodePageIsUtf8", {"\xC4\xC4"}, false, LineEncoding::Utf8}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Edits -------------------------------------------------------------------------------

struct EditCase {
  const char* name;
  std::vector<std::string> lines;  // appended as one run
  TextPos anchor, caret;           // selection before the edit
  enum Op { Type, Backspace, Delete, Cut } op;
  const char* typed;  // for Type (UTF-8)
  const char* text;   // after
  TextPos after;      // caret after
};

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, OnTopOfTheRunsLines) {
  const EditCase& c = GetParam();
  TextModel model(kDecoder);
  TStringList list;
  for (const std::string& line : c.lines) list.Add(line);
  model.Append(PrepareViewLines(std::move(list), LineEncoding::Utf8, kDecoder));
  model.MoveTo(c.anchor, false);
  model.MoveTo(c.caret, true);
  switch (c.op) {
    case EditCase::Type:
      model.Insert(U(c.typed));
      break;
    case EditCase::Backspace:
      model.Backspace();
      break;
    case EditCase::Delete:
      model.DeleteForward();
      break;
    case EditCase::Cut:
      model.DeleteSelection();
      break;
  }
  EXPECT_EQ(S(model.Text()), c.text);
  EXPECT_EQ(model.Caret(), c.after);
  EXPECT_FALSE(model.HasSelection());
  // Every line reads back the same through the line table as through the whole text.
  std::string joined;
  for (std::size_t i = 0; i < model.LineCount(); ++i) {
    if (i > 0) joined += '\n';
    joined += S(model.Line(i));
  }
  EXPECT_EQ(joined, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    TextModel, Edits,
    ::testing::Values(
        EditCase{"TypeInTheMiddle",
                 {"ab", "cd", "ef"},
                 {1, 1},
                 {1, 1},
                 EditCase::Type,
                 "X",
                 "ab\ncXd\nef",
                 {1, 2}},
        EditCase{
            "TypeAtTheEnd", {"ab", "cd"}, {1, 2}, {1, 2}, EditCase::Type, "!", "ab\ncd!", {1, 3}},
        EditCase{"EnterSplitsALine",
                 {"ab", "cd", "ef"},
                 {1, 1},
                 {1, 1},
                 EditCase::Type,
                 "\n",
                 "ab\nc\nd\nef",
                 {2, 0}},
        EditCase{"PasteOfManyLines",
                 {"ab", "cd"},
                 {0, 1},
                 {0, 1},
                 EditCase::Type,
                 "1\r\n2\r3\n4",
                 "a1\n2\n3\n4b\ncd",
                 {3, 1}},
        EditCase{"TypingReplacesTheSelection",
                 {"abc", "def", "ghi"},
                 {0, 1},
                 {2, 2},
                 EditCase::Type,
                 "-",
                 "a-i",
                 {0, 2}},
        EditCase{
            "BackspaceInALine", {"abc"}, {0, 2}, {0, 2}, EditCase::Backspace, "", "ac", {0, 1}},
        EditCase{"BackspaceAtALineStartJoins",
                 {"ab", "cd", "ef"},
                 {2, 0},
                 {2, 0},
                 EditCase::Backspace,
                 "",
                 "ab\ncdef",
                 {1, 2}},
        EditCase{"BackspaceAtTheStartDoesNothing",
                 {"ab"},
                 {0, 0},
                 {0, 0},
                 EditCase::Backspace,
                 "",
                 "ab",
                 {0, 0}},
        EditCase{"BackspaceTakesASurrogatePairWhole",
                 {"a\xF0\x9F\x98\x80"},
                 {0, 3},
                 {0, 3},
                 EditCase::Backspace,
                 "",
                 "a",
                 {0, 1}},
        EditCase{"DeleteAtALineEndJoins",
                 {"ab", "cd"},
                 {0, 2},
                 {0, 2},
                 EditCase::Delete,
                 "",
                 "abcd",
                 {0, 2}},
        EditCase{"DeleteAtTheEndDoesNothing",
                 {"ab"},
                 {0, 2},
                 {0, 2},
                 EditCase::Delete,
                 "",
                 "ab",
                 {0, 2}},
        EditCase{"DeleteTakesTheSelection",
                 {"ab", "cd"},
                 {1, 1},
                 {0, 1},
                 EditCase::Delete,
                 "",
                 "ad",
                 {0, 1}},
        EditCase{"CutAcrossTheWholeRun",
                 {"ab", "cd", "ef"},
                 {0, 0},
                 {2, 2},
                 EditCase::Cut,
                 "",
                 "",
                 {0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(TextModel, EditsInsideAHugeRunTouchOnlyTheirLines) {
  constexpr std::size_t kLines = 100'000;
  TStringList lines;
  for (std::size_t i = 0; i < kLines; ++i) lines.Add(std::to_string(i));
  TextModel model(kDecoder);
  model.Append(PrepareViewLines(std::move(lines), LineEncoding::Utf8, kDecoder));
  model.MoveTo({50'000, 5}, false);
  model.Insert(u"\nnew");
  model.MoveTo({10, 0}, false);
  model.Backspace();  // joins 9 and 10
  ASSERT_EQ(model.LineCount(), kLines);
  EXPECT_EQ(model.Line(9), u"910");
  EXPECT_EQ(model.Line(10), u"11");
  EXPECT_EQ(model.Line(49'998), u"49999");
  EXPECT_EQ(model.Line(49'999), u"50000");
  EXPECT_EQ(model.Line(50'000), u"new");
  EXPECT_EQ(model.Line(50'001), u"50001");
  EXPECT_EQ(model.Line(kLines - 1), u"99999");
}

// A text of many pieces, made at once (a kept run's stretches), reads as the same lines handed
// over as one list, before and after edits that cut its pieces and take some of them out; the
// pieces taken out go with the undo history, given back apart from the text's.
TEST(TextModel, ATextOfManyPiecesReadsAsOneListThroughEdits) {
  constexpr std::size_t kLines = 40'000;
  TStringList lines;
  for (std::size_t i = 0; i < kLines; ++i) {
    lines.Add(std::to_string(i) + std::string(i == 12'345 ? 50 : i % 97 == 0 ? 30 : i % 13, 'x'));
  }
  const TStringList copy = lines;
  auto source =
      std::make_shared<const LineSource>(std::move(lines), LineEncoding::Utf8, nullptr, kDecoder);
  ViewLines shown;
  // Stretches of 1 to 7 lines, with empty ones among them.
  for (std::size_t first = 0, n = 0; first < kLines; ++n) {
    const std::size_t count = std::min(kLines - first, n % 8);
    shown.pieces.push_back(MakePiece(source, first, count, kDecoder));
    first += count;
  }
  TextModel pieces(kDecoder);
  pieces.Append(std::move(shown));
  TextModel whole(kDecoder);
  whole.Append(PrepareViewLines(TStringList(copy), LineEncoding::Utf8, kDecoder));
  auto same = [&] {
    ASSERT_EQ(pieces.LineCount(), whole.LineCount());
    EXPECT_EQ(pieces.Widest(), whole.Widest());
    EXPECT_EQ(pieces.TextLength(1), whole.TextLength(1));
    for (std::size_t line = 0; line < whole.LineCount(); line += 997) {
      EXPECT_EQ(pieces.Line(line), whole.Line(line)) << line;
      EXPECT_EQ(pieces.OffsetOfLine(line, 2), whole.OffsetOfLine(line, 2)) << line;
    }
    EXPECT_EQ(pieces.Text(), whole.Text());
  };
  same();
  for (TextModel* model : {&pieces, &whole}) {
    model->MoveTo({970, 2}, false);  // the widest line goes
    model->MoveTo({30'003, 1}, true);
    model->Insert(u"joined\nand split");
    model->MoveTo({5, 0}, false);
    model->Insert(u"at a piece's start ");
  }
  same();
  for (TextModel* model : {&pieces, &whole}) EXPECT_TRUE(model->Undo());
  same();
  pieces.Clear();
  EXPECT_EQ(pieces.Text(), u"");
}

TEST(TextModel, SetTextReplacesEverything) {
  TextModel model(kDecoder);
  model.Append(Prepared({"old", "output"}));
  model.SetText(u"typed\r\nby the user");
  EXPECT_EQ(model.Text(), u"typed\nby the user");
  EXPECT_EQ(model.Caret(), (TextPos{1, 11}));
  model.SetText(u"");
  EXPECT_TRUE(model.Empty());
}

// --- Caret and selection ------------------------------------------------------------------

TEST(TextModel, CaretMoves) {
  using M = TextModel::Move;
  TextModel model(kDecoder);
  model.Append(Prepared({"one two  three", "",
                         "x\xE4\xB8\xAD"
                         "yz",
                         "last"}));
  struct Step {
    M move;
    std::size_t rows;
    TextPos expected;
  };
  model.MoveTo({0, 0}, false);
  const Step steps[] = {
      {M::WordRight, 1, {0, 4}}, {M::WordRight, 1, {0, 9}}, {M::WordRight, 1, {0, 14}},
      {M::WordRight, 1, {1, 0}}, {M::WordLeft, 1, {0, 14}}, {M::WordLeft, 1, {0, 9}},
      {M::End, 1, {0, 14}},      {M::Right, 1, {1, 0}},     {M::Left, 1, {0, 14}},
      {M::Home, 1, {0, 0}},      {M::Left, 1, {0, 0}},      {M::Down, 1, {1, 0}},
      {M::DocEnd, 1, {3, 4}},    {M::Right, 1, {3, 4}},     {M::DocStart, 1, {0, 0}},
  };
  for (const Step& s : steps) {
    model.MoveCaret(s.move, false, s.rows);
    EXPECT_EQ(model.Caret(), s.expected) << "move " << static_cast<int>(s.move);
  }
  // Up and Down keep the column they started from, across shorter and wide lines.
  model.MoveTo({0, 3}, false);
  model.MoveCaret(M::Down, false);
  EXPECT_EQ(model.Caret(), (TextPos{1, 0}));
  model.MoveCaret(M::Down, false);
  EXPECT_EQ(model.Caret(), (TextPos{2, 2})) << "column 3 is after the wide character";
  model.MoveCaret(M::Down, false);
  EXPECT_EQ(model.Caret(), (TextPos{3, 3}));
  model.MoveCaret(M::Up, false, 100);
  EXPECT_EQ(model.Caret(), (TextPos{0, 3})) << "a page up past the top stops on the first line";
}

TEST(TextModel, SelectionByShiftMovesWordsAndAll) {
  using M = TextModel::Move;
  TextModel model(kDecoder);
  model.Append(Prepared({"alpha beta", "gamma"}));
  model.MoveTo({0, 6}, false);
  model.MoveCaret(M::End, true);
  model.MoveCaret(M::Right, true);
  model.MoveCaret(M::WordRight, true);
  EXPECT_EQ(S(model.SelectedText()), "beta\ngamma");
  EXPECT_EQ(model.SelectedColumns(0), (std::pair<std::size_t, std::size_t>{6, 11}))
      << "the selected line end is one cell";
  EXPECT_EQ(model.SelectedColumns(1), (std::pair<std::size_t, std::size_t>{0, 5}));
  model.MoveCaret(M::Left, false);
  EXPECT_EQ(model.Caret(), (TextPos{0, 6})) << "Left ends a selection at its start";
  EXPECT_FALSE(model.HasSelection());
  EXPECT_EQ(model.SelectedColumns(0), std::nullopt);

  model.SelectWordAt({1, 2});
  EXPECT_EQ(S(model.SelectedText()), "gamma");
  model.SelectWordAt({0, 5});
  EXPECT_EQ(S(model.SelectedText()), " ");
  model.SelectAll();
  EXPECT_EQ(S(model.SelectedText()), "alpha beta\ngamma");
  // Shift+click: from the anchor to the click, either way round.
  model.MoveTo({1, 2}, false);
  model.MoveTo({0, 2}, true);
  EXPECT_EQ(S(model.SelectedText()), "pha beta\nga");
}

TEST(TextModel, SelectionSizeIsToldFromWhereItsLinesAreStored) {
  TextModel model(kDecoder);
  model.Append(Prepared({"0123456789", "ab", "cd", "ef"}));
  model.MoveTo({0, 0}, false);
  model.MoveTo({2, 1}, true);  // lines 0 to 2: 14 stored bytes
  EXPECT_TRUE(model.SelectionAtLeast(2, 1000)) << "two line ends are two lines more";
  EXPECT_FALSE(model.SelectionAtLeast(3, 1000));
  EXPECT_TRUE(model.SelectionAtLeast(3, 14));
  EXPECT_FALSE(model.SelectionAtLeast(3, 15));
  // An edited line counts what it holds as UTF-16.
  model.MoveTo({1, 2}, false);
  model.Insert(u"xyz");  // "abxyz", 10 bytes
  model.MoveTo({1, 0}, false);
  model.MoveTo({2, 0}, true);
  EXPECT_TRUE(model.SelectionAtLeast(5, 12));
  EXPECT_FALSE(model.SelectionAtLeast(5, 13));
}

TEST(TextModel, PositionsAreClampedAndNeverSplitAPair) {
  TextModel model(kDecoder);
  model.Append(Prepared({"a\xF0\x9F\x98\x80", "bc"}));
  model.MoveTo({0, 2}, false);
  EXPECT_EQ(model.Caret(), (TextPos{0, 1}));
  model.MoveTo({9, 9}, false);
  EXPECT_EQ(model.Caret(), (TextPos{1, 2}));
  EXPECT_EQ(model.PosAt(0, 2), (TextPos{0, 1})) << "the nearer edge of the wide character";
  EXPECT_EQ(model.PosAt(0, 3), (TextPos{0, 3}));
  EXPECT_EQ(model.PosAt(7, 0), (TextPos{1, 0}));
}

// --- Faults a differential fuzz found (fuzz/fuzz_text_model.cpp) ---------------------------------

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

TEST(TextModelFaults, RowGlyphsForEveryColumnAndForNone) {
  TextModel model(kDecoder);
  model.SetText(u"aaa");
  std::vector<RowGlyph> glyphs;
  model.RowGlyphs(0, 1, kAll, glyphs);
  EXPECT_EQ(glyphs.size(), 2u) << "cells from 1 to the end of all columns";
  model.RowGlyphs(0, kAll, kAll, glyphs);
  EXPECT_TRUE(glyphs.empty());
  model.SetText(u"\u4E2D");
  model.RowGlyphs(0, 1, 0, glyphs);
  EXPECT_TRUE(glyphs.empty()) << "no cell asked for, not even the right half of a wide one";
  model.RowGlyphs(0, 1, 1, glyphs);
  EXPECT_EQ(glyphs.size(), 1u);
}

TEST(TextModelFaults, UpAndDownByMoreRowsThanThereAreStopAtTheEnds) {
  TextModel model(kDecoder);
  model.SetText(u"a\nb\nc");
  model.MoveTo({1, 0}, false);
  model.MoveCaret(TextModel::Move::Down, false, kAll);
  EXPECT_EQ(model.Caret(), (TextPos{2, 0}));
  model.MoveCaret(TextModel::Move::Up, false, kAll);
  EXPECT_EQ(model.Caret(), (TextPos{0, 0}));
}

TEST(TextModelFaults, UpAndDownOntoALineThatStartsWithAMarkGoToItsStartAsHomeDoes) {
  TextModel model(kDecoder);
  model.SetText(u"x\n\u0301a\nz");
  model.MoveTo({0, 0}, false);
  model.MoveCaret(TextModel::Move::Down, false);
  EXPECT_EQ(model.Caret(), (TextPos{1, 0}));
  model.MoveTo({1, 2}, false);
  model.MoveCaret(TextModel::Move::Home, false);
  EXPECT_EQ(model.Caret(), (TextPos{1, 0}));
  model.MoveTo({2, 0}, false);
  model.MoveCaret(TextModel::Move::Up, false);
  EXPECT_EQ(model.Caret(), (TextPos{1, 0}));
  EXPECT_EQ(model.PosAt(1, 1), (TextPos{1, 2}));
}

// Pasted text may hold lone surrogates; every line of it comes back as it went in.
TEST(TextModelFaults, InsertedTextComesBackExactly) {
  const std::u16string text{0xDC03, u'\n', 0xDC03, u'\n', 0xDC03, u'\r', u'\n', 0xD800};
  const std::u16string joined{0xDC03, u'\n', 0xDC03, u'\n', 0xDC03, u'\n', 0xD800};
  TextModel model(kDecoder);
  model.Insert(text);
  EXPECT_EQ(model.Text(), joined);
  EXPECT_EQ(model.Line(1), std::u16string(1, 0xDC03)) << "a middle line too";
  model.SetText(text);
  EXPECT_EQ(model.Text(), joined);
  model.Append(Prepared({"run"}));
  model.MoveTo({1, 0}, false);
  model.Insert(text);
  EXPECT_EQ(model.Line(2), std::u16string(1, 0xDC03));
}

struct PairCase {
  const char* name;
  std::u16string text;
  TextPos at;
  enum Op { Insert, Backspace, Delete } op;
  std::u16string inserted;
  std::u16string after;
  TextPos caret;
  friend void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }
};

class PairEdits : public ::testing::TestWithParam<PairCase> {};

// The halves of a pair that an edit brings together are one character: the caret goes after it.
TEST_P(PairEdits, NeverLeaveTheCaretBetweenTheHalvesOfAPair) {
  const PairCase& c = GetParam();
  TextModel model(kDecoder);
  model.SetText(c.text);
  model.MoveTo(c.at, false);
  switch (c.op) {
    case PairCase::Insert:
      model.Insert(c.inserted);
      break;
    case PairCase::Backspace:
      model.Backspace();
      break;
    case PairCase::Delete:
      model.DeleteForward();
      break;
  }
  EXPECT_EQ(model.Text(), c.after);
  EXPECT_EQ(model.Caret(), c.caret);
  EXPECT_EQ(model.Anchor(), c.caret);
}

INSTANTIATE_TEST_SUITE_P(TextModelFaults, PairEdits,
                         ::testing::Values(PairCase{"HighHalfTypedBeforeALowHalf",
                                                    {0xDE00},
                                                    {0, 0},
                                                    PairCase::Insert,
                                                    {0xD83D},
                                                    {0xD83D, 0xDE00},
                                                    {0, 2}},
                                           PairCase{"LowHalfTypedAfterAHighHalf",
                                                    {0xD83D},
                                                    {0, 1},
                                                    PairCase::Insert,
                                                    {0xDE00},
                                                    {0xD83D, 0xDE00},
                                                    {0, 2}},
                                           PairCase{"BackspaceBetweenTheHalves",
                                                    {0xD83D, u'x', 0xDE00},
                                                    {0, 2},
                                                    PairCase::Backspace,
                                                    {},
                                                    {0xD83D, 0xDE00},
                                                    {0, 2}},
                                           PairCase{"DeleteBetweenTheHalves",
                                                    {0xD83D, u'x', 0xDE00},
                                                    {0, 1},
                                                    PairCase::Delete,
                                                    {},
                                                    {0xD83D, 0xDE00},
                                                    {0, 2}},
                                           PairCase{"BackspaceJoiningLines",
                                                    {0xD83D, u'\n', 0xDE00},
                                                    {1, 0},
                                                    PairCase::Backspace,
                                                    {},
                                                    {0xD83D, 0xDE00},
                                                    {0, 2}}),
                         [](const auto& info) { return info.param.name; });

TEST(TextModelFaults, AnEmptyInsertWithoutASelectionIsNoEdit) {
  TextModel model(kDecoder);
  model.Append(Prepared({"ab", "cd"}));
  model.MoveTo({0, 1}, false);
  const std::uint64_t revision = model.Revision();
  model.Insert(u"");
  model.Insert(u"", true);
  EXPECT_TRUE(model.StoredBytes(0).has_value()) << "the line keeps its stored bytes";
  EXPECT_EQ(model.Revision(), revision);
  EXPECT_FALSE(model.CanUndo());
  // With a selection it deletes it.
  model.MoveTo({1, 1}, true);
  model.Insert(u"");
  EXPECT_EQ(model.Text(), u"ad");
  EXPECT_TRUE(model.CanUndo());
}

TEST(TextModelFaults, NoSelectionIsNeverAtLeastAnything) {
  TextModel model(kDecoder);
  model.Append(Prepared({"0123456789"}));
  model.MoveTo({0, 4}, false);
  EXPECT_FALSE(model.SelectionAtLeast(0, 0));
  EXPECT_FALSE(model.SelectionAtLeast(1, 1));
  model.MoveTo({0, 5}, true);
  EXPECT_TRUE(model.SelectionAtLeast(0, 0));
}

// A paste's lines are the user's text: none has stored bytes, the middle ones neither.
TEST(TextModelFaults, APastesLinesHaveNoStoredBytes) {
  TextModel model(kDecoder);
  model.Append(Prepared({"a", "b"}));
  model.MoveTo({0, 1}, false);
  model.Insert(u"1\n2\n3\n4");
  ASSERT_EQ(model.LineCount(), 5u);
  for (std::size_t line = 0; line < 4; ++line) {
    EXPECT_EQ(model.StoredBytes(line), std::nullopt) << "line " << line;
  }
  EXPECT_EQ(model.StoredBytes(4), "b");
  std::vector<std::string> spans;
  TextModel::ForEachSpan(*model.TextSnapshot(), [&](const TextModel::Span& span) {
    spans.push_back(span.lines == nullptr ? "edited " + S(span.text) : "stored");
    return true;
  });
  EXPECT_EQ(spans,
            (std::vector<std::string>{"edited a1", "edited 2", "edited 3", "edited 4", "stored"}));
}

// --- Undo and redo ---------------------------------------------------------------------------

struct UndoOp {
  enum Kind { Type, Insert, Backspace, Delete, BackWord, DeleteWord, Cut, MoveTo, Select } kind;
  const char* text = "";  // Type, Insert (UTF-8)
  TextPos anchor{};       // Select
  TextPos caret{};        // MoveTo, Select
};

UndoOp Type(const char* text) { return {UndoOp::Type, text}; }
UndoOp Paste(const char* text) { return {UndoOp::Insert, text}; }
UndoOp Enter() { return {UndoOp::Insert, "\n"}; }
UndoOp Back() { return {UndoOp::Backspace}; }
UndoOp Del() { return {UndoOp::Delete}; }
UndoOp CtrlBack() { return {UndoOp::BackWord}; }
UndoOp CtrlDel() { return {UndoOp::DeleteWord}; }
UndoOp Cut() { return {UndoOp::Cut}; }
UndoOp To(TextPos caret) { return {UndoOp::MoveTo, "", {}, caret}; }
UndoOp Select(TextPos anchor, TextPos caret) { return {UndoOp::Select, "", anchor, caret}; }

struct UndoCase {
  std::string name;
  std::vector<std::string> lines;  // one run
  std::vector<UndoOp> ops;
  std::size_t steps;   // the undo steps the ops made
  const char* undone;  // the text after one undo
  TextPos anchor;      // and the selection it restores
  TextPos caret;
  // The lines are the user's (SetText), not a run's: a step keeps only what it took out of
  // them, where of a run's line it keeps the line.
  bool edited = false;
  friend void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }
};

class UndoSteps : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoSteps, RestoreTextAndSelectionAndRedoTheEdit) {
  const UndoCase& c = GetParam();
  TextModel model(kDecoder);
  TStringList list;
  std::string joined;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    list.Add(c.lines[i]);
    joined += (i > 0 ? "\n" : "") + c.lines[i];
  }
  if (c.edited) {
    model.SetText(U(joined));
  } else {
    model.Append(PrepareViewLines(std::move(list), LineEncoding::Utf8, kDecoder));
  }
  const std::u16string original = model.Text();
  ASSERT_EQ(S(original), joined);
  for (const UndoOp& op : c.ops) {
    switch (op.kind) {
      case UndoOp::Type:
        model.Insert(U(op.text), true);
        break;
      case UndoOp::Insert:
        model.Insert(U(op.text));
        break;
      case UndoOp::Backspace:
        model.Backspace();
        break;
      case UndoOp::Delete:
        model.DeleteForward();
        break;
      case UndoOp::BackWord:
        model.Backspace(true);
        break;
      case UndoOp::DeleteWord:
        model.DeleteForward(true);
        break;
      case UndoOp::Cut:
        model.DeleteSelection();
        break;
      case UndoOp::MoveTo:
        model.MoveTo(op.caret, false);
        break;
      case UndoOp::Select:
        model.MoveTo(op.anchor, false);
        model.MoveTo(op.caret, true);
        break;
    }
  }
  const std::u16string edited = model.Text();
  const TextPos editedCaret = model.Caret();

  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(S(model.Text()), c.undone);
  EXPECT_EQ(model.Anchor(), c.anchor);
  EXPECT_EQ(model.Caret(), c.caret);
  ASSERT_TRUE(model.Redo());
  EXPECT_EQ(model.Text(), edited);
  EXPECT_EQ(model.Caret(), editedCaret) << "redo leaves the caret where the edit did";
  EXPECT_FALSE(model.HasSelection());
  EXPECT_FALSE(model.CanRedo());

  std::size_t steps = 0;
  while (model.Undo()) ++steps;
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(model.Text(), original);
  for (std::size_t line = 0; line < c.lines.size() && !c.edited; ++line) {
    EXPECT_EQ(model.StoredBytes(line), c.lines[line]) << "line " << line << " as stored again";
  }
  while (model.Redo()) {
  }
  EXPECT_EQ(model.Text(), edited);
}

INSTANTIATE_TEST_SUITE_P(
    TextModel, UndoSteps,
    ::testing::Values(
        UndoCase{"TypingIsOneStep",
                 {"ab"},
                 {To({0, 1}), Type("x"), Type("y"), Type("z")},
                 1,
                 "ab",
                 {0, 1},
                 {0, 1}},
        UndoCase{"TypingAfterACaretMoveIsAStepOfItsOwn",
                 {"ab"},
                 {To({0, 0}), Type("x"), To({0, 2}), Type("y"), Type("z")},
                 2,
                 "xab",
                 {0, 2},
                 {0, 2}},
        UndoCase{"TypingAfterAClickOnTheSamePlaceIsAStepOfItsOwn",
                 {"ab"},
                 {To({0, 0}), Type("x"), To({0, 1}), Type("y")},
                 2,
                 "xab",
                 {0, 1},
                 {0, 1}},
        UndoCase{"EnterIsAStepOfItsOwn",
                 {"ab"},
                 {To({0, 1}), Type("x"), Enter(), Type("y")},
                 3,
                 "ax\nb",
                 {1, 0},
                 {1, 0}},
        UndoCase{"ATypedLineBreakIsAStepOfItsOwn",
                 {"ab"},
                 {To({0, 1}), Type("x"), Type("\n"), Type("y")},
                 3,
                 "ax\nb",
                 {1, 0},
                 {1, 0}},
        UndoCase{"APasteIsAStepOfItsOwn",
                 {"ab"},
                 {To({0, 1}), Type("x"), Paste("12"), Paste("34"), Type("y")},
                 4,
                 "ax1234b",
                 {0, 6},
                 {0, 6}},
        UndoCase{"BackspacesAfterTypingAreAStepOfTheirOwn",
                 {"ab"},
                 {To({0, 2}), Type("x"), Back(), Back()},
                 2,
                 "abx",
                 {0, 3},
                 {0, 3}},
        UndoCase{"TypingAfterABackspaceIsAStepOfItsOwn",
                 {"ab"},
                 {To({0, 2}), Back(), Type("x")},
                 2,
                 "a",
                 {0, 1},
                 {0, 1}},
        UndoCase{
            "DeletesInARowAreOneStep", {"ab"}, {To({0, 0}), Del(), Del()}, 1, "ab", {0, 0}, {0, 0}},
        UndoCase{"BackspaceJoiningLines",
                 {"ab", "cd"},
                 {To({1, 0}), Back()},
                 1,
                 "ab\ncd",
                 {1, 0},
                 {1, 0}},
        UndoCase{"CutRestoresTheSelection",
                 {"one", "two", "three"},
                 {Select({0, 1}, {2, 2}), Cut()},
                 1,
                 "one\ntwo\nthree",
                 {0, 1},
                 {2, 2}},
        UndoCase{"TypingOverASelectionRestoresItTheWayItRan",
                 {"one", "two"},
                 {Select({1, 3}, {0, 1}), Type("X"), Type("Y")},
                 1,
                 "one\ntwo",
                 {1, 3},
                 {0, 1}},
        UndoCase{"BackspaceOverASelection",
                 {"one", "two"},
                 {Select({0, 2}, {1, 1}), Back()},
                 1,
                 "one\ntwo",
                 {0, 2},
                 {1, 1}},
        UndoCase{"APasteOfLinesIsUndoneWhole",
                 {"ab", "cd"},
                 {To({1, 1}), Paste("1\n2\r\n3\r4")},
                 1,
                 "ab\ncd",
                 {1, 1},
                 {1, 1}},
        UndoCase{"ManyStepsAcrossLines",
                 {"ab", "cd", "ef"},
                 {To({2, 2}), Type("!"), To({0, 0}), Enter(), Type("z"), Select({1, 1}, {3, 1}),
                  Cut(), Del()},
                 5,
                 "\nzf!",
                 {1, 1},
                 {1, 1}}),
    [](const auto& info) { return info.param.name; });

// Deletions in a row are one step, as typing is: Backspaces (Ctrl or not) one run, Deletes
// another; a caret move, another kind of edit or a selection deleted ends a run. Each on a run's
// lines and again on the user's own, whose steps keep only what they took out.
std::vector<UndoCase> DeletionRuns() {
  std::vector<UndoCase> cases = {
      {"BackspacesInARow",
       {"abcd"},
       {To({0, 4}), Back(), Back(), Back()},
       1,
       "abcd",
       {0, 4},
       {0, 4}},
      {"DeletesInARow", {"abcd"}, {To({0, 0}), Del(), Del(), Del()}, 1, "abcd", {0, 0}, {0, 0}},
      {"BackspacesAcrossALineBreak",
       {"ab", "cd"},
       {To({1, 1}), Back(), Back(), Back()},
       1,
       "ab\ncd",
       {1, 1},
       {1, 1}},
      {"DeletesAcrossALineBreak",
       {"ab", "cd"},
       {To({0, 1}), Del(), Del(), Del()},
       1,
       "ab\ncd",
       {0, 1},
       {0, 1}},
      {"BackspacesOverEmptyLines",
       {"a", "", "b"},
       {To({2, 1}), Back(), Back(), Back(), Back()},
       1,
       "a\n\nb",
       {2, 1},
       {2, 1}},
      {"DeletesOverEmptyLines",
       {"a", "", "b"},
       {To({0, 0}), Del(), Del(), Del(), Del()},
       1,
       "a\n\nb",
       {0, 0},
       {0, 0}},
      {"BackspacesOverAPair",
       {"a\xF0\x9F\x98\x80"
        "b"},
       {To({0, 4}), Back(), Back()},
       1,
       "a\xF0\x9F\x98\x80"
       "b",
       {0, 4},
       {0, 4}},
      {"ABackspaceThenADelete", {"abcd"}, {To({0, 2}), Back(), Del()}, 2, "acd", {0, 1}, {0, 1}},
      {"ADeleteThenABackspace", {"abcd"}, {To({0, 2}), Del(), Back()}, 2, "abd", {0, 2}, {0, 2}},
      {"ACaretMoveEndsABackspaceRun",
       {"abcd"},
       {To({0, 4}), Back(), To({0, 3}), Back()},
       2,
       "abc",
       {0, 3},
       {0, 3}},
      {"ACaretMoveEndsADeleteRun",
       {"abcd"},
       {To({0, 0}), Del(), To({0, 1}), To({0, 0}), Del()},
       2,
       "bcd",
       {0, 0},
       {0, 0}},
      {"TypingEndsTheRun",
       {"abcd"},
       {To({0, 4}), Back(), Type("x"), Back()},
       3,
       "abcx",
       {0, 4},
       {0, 4}},
      {"ASelectionDeletedEndsTheRun",
       {"abcdef"},
       {To({0, 6}), Back(), Select({0, 1}, {0, 3}), Back(), Back()},
       3,
       "ade",
       {0, 1},
       {0, 1}},
      {"CtrlBackspacesInARow",
       {"one two three"},
       {To({0, 13}), CtrlBack(), CtrlBack()},
       1,
       "one two three",
       {0, 13},
       {0, 13}},
      {"CtrlBackspaceAndBackspaceAreOneRun",
       {"one two three"},
       {To({0, 13}), Back(), CtrlBack(), Back()},
       1,
       "one two three",
       {0, 13},
       {0, 13}},
      {"CtrlDeletesInARow",
       {"one two three"},
       {To({0, 0}), CtrlDel(), CtrlDel()},
       1,
       "one two three",
       {0, 0},
       {0, 0}},
      {"CtrlDeletesAcrossALineBreak",
       {"ab", "cd"},
       {To({0, 1}), CtrlDel(), CtrlDel(), CtrlDel()},
       1,
       "ab\ncd",
       {0, 1},
       {0, 1}},
      {"CtrlBackspaceOverASelectionTakesItAloneAndEndsTheRun",
       {"one two three"},
       {To({0, 13}), Back(), Select({0, 0}, {0, 4}), CtrlBack()},
       2,
       "one two thre",
       {0, 0},
       {0, 4}},
  };
  const std::size_t stored = cases.size();
  for (std::size_t i = 0; i < stored; ++i) {
    UndoCase edited = cases[i];
    edited.name = "Edited" + edited.name;
    edited.edited = true;
    cases.push_back(std::move(edited));
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TextModelRuns, UndoSteps, ::testing::ValuesIn(DeletionRuns()),
                         [](const auto& info) { return info.param.name; });

// What the history holds of the user's text: what each step took out (or, undone, put in), not
// the line it was on. A run's lines a step refers to are no copies and count nothing.
TEST(TextModelUndo, AStepHoldsWhatItTookOutNotTheLine) {
  constexpr std::size_t kLine = 20'000;
  constexpr std::size_t kKeys = 1'000;
  constexpr std::uint64_t kKeyBytes = kKeys * sizeof(char16_t);
  struct Case {
    const char* name;
    bool edited;     // the line is the user's (SetText), else a run's
    std::size_t at;  // the caret's offset to start from
    void (*keys)(TextModel&);
    std::uint64_t held;    // HistoryBytes after the keys
    std::uint64_t undone;  // after one Undo
  };
  const Case cases[] = {
      {"ABackspaceRun", true, kLine,
       [](TextModel& m) {
         for (std::size_t i = 0; i < kKeys; ++i) m.Backspace();
       },
       kKeyBytes, 0},
      {"BackspacesEachAStepOfItsOwn", true, kLine,
       [](TextModel& m) {
         for (std::size_t i = 0; i < kKeys; ++i) {
           m.Backspace();
           m.MoveTo(m.Caret(), false);
         }
       },
       kKeyBytes, kKeyBytes - sizeof(char16_t)},
      {"ADeleteRun", true, 0,
       [](TextModel& m) {
         for (std::size_t i = 0; i < kKeys; ++i) m.DeleteForward();
       },
       kKeyBytes, 0},
      {"WordDeletes", true, kLine / 2,
       [](TextModel& m) {
         m.Insert(u" two words ", true);
         m.MoveTo(m.Caret(), false);
         m.Backspace(true);  // "words "
         m.Backspace(true);  // "two "
       },
       10 * sizeof(char16_t), 0},
      {"TypingTakesOutNothing", true, kLine / 2,
       [](TextModel& m) {
         for (std::size_t i = 0; i < kKeys; ++i) m.Insert(u"y", true);
       },
       0, kKeyBytes},
      {"ASelectionDeleted", true, 100,
       [](TextModel& m) {
         m.MoveTo({0, 300}, true);
         m.DeleteSelection();
       },
       200 * sizeof(char16_t), 0},
      {"BackspacesOnARunsLine", false, kLine,
       [](TextModel& m) {
         for (std::size_t i = 0; i < kKeys; ++i) m.Backspace();
       },
       0, (kLine - kKeys) * sizeof(char16_t)},
  };
  for (const Case& c : cases) {
    TextModel model(kDecoder);
    if (c.edited) {
      model.SetText(std::u16string(kLine, u'x'));
    } else {
      model.Append(Prepared({std::string(kLine, 'x')}));
    }
    EXPECT_EQ(model.HistoryBytes(), 0u) << c.name;
    model.MoveTo({0, c.at}, false);
    c.keys(model);
    EXPECT_EQ(model.HistoryBytes(), c.held) << c.name;
    ASSERT_TRUE(model.Undo()) << c.name;
    EXPECT_EQ(model.HistoryBytes(), c.undone) << c.name;
    ASSERT_TRUE(model.Redo()) << c.name;
    EXPECT_EQ(model.HistoryBytes(), c.held) << c.name;
  }

  // Select All + Delete of a run, and its undo, copy nothing.
  TextModel model(kDecoder);
  TStringList lines;
  for (int i = 0; i < 10'000; ++i) lines.Add("line " + std::to_string(i));
  model.Append(PrepareViewLines(std::move(lines), LineEncoding::Utf8, kDecoder));
  model.SelectAll();
  model.DeleteSelection();
  EXPECT_EQ(model.HistoryBytes(), 0u);
  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(model.HistoryBytes(), 0u);
  EXPECT_TRUE(model.StoredBytes(9'999).has_value());
}

// Edits of every kind at scattered places, undone all the way and made again: each undo brings
// back the text and the selection of a moment before it, in order, to the text there was at the
// start (a run's lines as stored); each redo the text and the caret of a moment after it, on to
// the text the edits made.
TEST(TextModelUndo, UndoAndRedoPassThroughTheStatesTheEditsMade) {
  struct State {
    std::u16string text;
    TextPos anchor;
    TextPos caret;
  };
  const std::u16string typed[] = {u"a", u" ", u"\U0001F600", u"\u0301", u"\xD83D", u"\xDC00"};
  const std::vector<std::string> start = {"one two", "", "three \xF0\x9F\x98\x80x", "four"};
  for (const bool edited : {false, true}) {
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
      std::uint64_t state = seed * 0x9E3779B97F4A7C15u;
      auto next = [&](std::uint64_t below) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::size_t>(state % below);
      };
      TextModel model(kDecoder);
      if (edited) {
        model.SetText(U("one two\n\nthree \xF0\x9F\x98\x80x\nfour"));
      } else {
        TStringList list;
        for (const std::string& line : start) list.Add(line);
        model.Append(PrepareViewLines(std::move(list), LineEncoding::Utf8, kDecoder));
      }
      auto anywhere = [&] {
        const std::size_t line = next(model.LineCount());
        return TextPos{line, next(model.LineLength(line) + 1)};
      };
      std::vector<State> states{{model.Text(), model.Anchor(), model.Caret()}};
      for (int op = 0; op < 40; ++op) {
        switch (next(11)) {
          case 0:
          case 1:
            model.Insert(typed[next(std::size(typed))], true);
            break;
          case 2:
            model.Insert(next(2) == 0 ? u"\n" : u"p\r\nq");
            break;
          case 3:
          case 4:
            model.Backspace();
            break;
          case 5:
            model.DeleteForward();
            break;
          case 6:
            model.Backspace(true);
            break;
          case 7:
            model.DeleteForward(true);
            break;
          case 8:
            model.MoveTo(anywhere(), false);
            break;
          case 9:
            model.MoveTo(anywhere(), true);
            break;
          default:
            model.DeleteSelection();
            break;
        }
        states.push_back({model.Text(), model.Anchor(), model.Caret()});
      }
      const std::string where = (edited ? "edited, seed " : "run, seed ") + std::to_string(seed);
      std::size_t at = states.size() - 1;
      while (model.Undo()) {
        const std::u16string text = model.Text();
        ASSERT_EQ(model.TextLength(1), text.size()) << where;
        std::size_t j = at;
        while (j > 0 && !(states[j - 1].text == text && states[j - 1].anchor == model.Anchor() &&
                          states[j - 1].caret == model.Caret())) {
          --j;
        }
        ASSERT_GT(j, 0u) << where << ": an undo to " << S(text) << ", a text there never was";
        at = j - 1;
      }
      EXPECT_EQ(model.Text(), states.front().text) << where;
      for (std::size_t line = 0; line < start.size() && !edited; ++line) {
        EXPECT_EQ(model.StoredBytes(line), start[line]) << where << ", line " << line;
      }
      while (model.Redo()) {
        const std::u16string text = model.Text();
        ASSERT_EQ(model.TextLength(1), text.size()) << where;
        std::size_t j = at + 1;
        while (j < states.size() && !(states[j].text == text && states[j].anchor == model.Caret() &&
                                      states[j].caret == model.Caret())) {
          ++j;
        }
        ASSERT_LT(j, states.size()) << where << ": a redo to " << S(text) << ", never made";
        at = j;
      }
      EXPECT_EQ(model.Text(), states.back().text) << where;
    }
  }
}

TEST(TextModel, ANewEditEndsWhatCouldBeRedone) {
  TextModel model(kDecoder);
  model.SetText(u"ab");
  EXPECT_FALSE(model.CanUndo()) << "SetText starts a history of its own";
  model.Insert(u"c", true);
  model.Undo();
  EXPECT_TRUE(model.CanRedo());
  model.Insert(u"d", true);
  EXPECT_FALSE(model.CanRedo());
  EXPECT_FALSE(model.Redo());
  EXPECT_EQ(model.Text(), u"abd");
  model.Undo();
  EXPECT_FALSE(model.Undo());
  EXPECT_EQ(model.Text(), u"ab");
}

TEST(TextModel, ClearAppendSetTextAndClearHistoryEmptyTheHistory) {
  struct Case {
    const char* what;
    void (*run)(TextModel&);
  };
  const Case cases[] = {
      {"Clear", [](TextModel& m) { m.Clear(); }},
      {"Append", [](TextModel& m) { m.Append(Prepared({"next run"})); }},
      {"Append of no lines", [](TextModel& m) { m.Append(Prepared({})); }},
      {"SetText", [](TextModel& m) { m.SetText(u"new"); }},
      {"ClearHistory", [](TextModel& m) { m.ClearHistory(); }},
  };
  for (const Case& c : cases) {
    TextModel model(kDecoder);
    model.Append(Prepared({"run"}));
    model.Insert(u"x");
    model.Insert(u"y");
    model.Undo();
    ASSERT_TRUE(model.CanUndo() && model.CanRedo());
    const std::u16string before = model.Text();
    c.run(model);
    EXPECT_FALSE(model.CanUndo()) << c.what;
    EXPECT_FALSE(model.CanRedo()) << c.what;
    const std::u16string after = model.Text();
    EXPECT_FALSE(model.Undo());
    EXPECT_EQ(model.Text(), after) << c.what << ": undo never reaches across runs";
  }
}

// Undoing the deletion of everything puts back the very lines the run handed over: nothing was
// copied to be able to.
TEST(TextModel, UndoingADeletionOfAllPutsBackTheRunsOwnLines) {
  constexpr std::size_t kLines = 200'000;
  TStringList lines;
  for (std::size_t i = 0; i < kLines; ++i) lines.Add("line " + std::to_string(i));
  std::vector<const char*> stored;
  for (std::size_t i : {std::size_t{0}, std::size_t{5}, std::size_t{6}, kLines - 1}) {
    stored.push_back(lines[i].data());
  }
  TextModel model(kDecoder);
  model.Append(PrepareViewLines(std::move(lines), LineEncoding::Utf8, kDecoder));
  model.MoveTo({5, 0}, false);
  model.Insert(u"edited ");
  model.SelectAll();
  model.DeleteSelection();
  EXPECT_TRUE(model.Empty());
  ASSERT_TRUE(model.Undo());
  ASSERT_EQ(model.LineCount(), kLines);
  EXPECT_EQ(model.Anchor(), (TextPos{0, 0}));
  EXPECT_EQ(model.Caret(), (TextPos{kLines - 1, 11})) << "the selection that was deleted";
  EXPECT_EQ(model.StoredBytes(0)->data(), stored[0]);
  EXPECT_EQ(model.StoredBytes(5), std::nullopt);
  EXPECT_EQ(model.Line(5), u"edited line 5");
  EXPECT_EQ(model.StoredBytes(6)->data(), stored[2]);
  EXPECT_EQ(model.StoredBytes(kLines - 1)->data(), stored[3]);
  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(model.StoredBytes(5)->data(), stored[1]);
  ASSERT_TRUE(model.Redo());
  ASSERT_TRUE(model.Redo());
  EXPECT_TRUE(model.Empty());
  ASSERT_TRUE(model.Undo());
  EXPECT_EQ(model.StoredBytes(kLines - 1)->data(), stored[3]);
}

// --- Combining marks and zero-width characters ---------------------------------------------

TEST(TextModelGrid, AZeroWidthCharacterIsDrawnOverTheCellBeforeIt) {
  TextModel model(kDecoder);
  // e at 0 with a mark; the wide character at 1-2 with a mark; z at 3.
  model.SetText(u"e\u0301\u4E2D\u0302z");
  std::vector<RowGlyph> glyphs;
  auto seen = [&](std::size_t first, std::size_t count) {
    model.RowGlyphs(0, first, count, glyphs);
    std::vector<std::string> what;
    for (const RowGlyph& g : glyphs) {
      what.push_back(std::to_string(g.column) + "+" + std::to_string(g.cells) + ":" +
                     S(std::u16string_view(g.text, g.units)));
    }
    return what;
  };
  EXPECT_EQ(seen(0, 10), (std::vector<std::string>{"0+1:e", "0+0:\xCC\x81", "1+2:\xE4\xB8\xAD",
                                                   "1+0:\xCC\x82", "3+1:z"}));
  EXPECT_EQ(seen(0, 1), (std::vector<std::string>{"0+1:e", "0+0:\xCC\x81"}));
  EXPECT_EQ(seen(2, 1), (std::vector<std::string>{"1+2:\xE4\xB8\xAD", "1+0:\xCC\x82"}))
      << "the wide character's right half in sight, its mark with it";
  EXPECT_EQ(seen(3, 5), (std::vector<std::string>{"3+1:z"}));
  model.SetText(u"\u0301a");
  EXPECT_EQ(seen(0, 1), (std::vector<std::string>{"0+0:\xCC\x81", "0+1:a"}))
      << "a mark with nothing before it, at the row's start";
  EXPECT_EQ(seen(1, 1), (std::vector<std::string>{}));
}

// As the platforms' edit controls: the arrows, Delete and a click take a character with its
// marks, Backspace one code point, so that a mistyped mark goes alone.
TEST(TextModel, CaretStepsOverACharacterWithItsMarks) {
  using M = TextModel::Move;
  TextModel model(kDecoder);
  const std::u16string text = u"e\u0301\u0302x\u200By";  // e + two marks, x + zero-width space
  model.SetText(text);
  model.MoveTo({0, 0}, false);
  std::vector<std::size_t> rights;
  for (int i = 0; i < 4; ++i) {
    model.MoveCaret(M::Right, false);
    rights.push_back(model.Caret().offset);
  }
  EXPECT_EQ(rights, (std::vector<std::size_t>{3, 5, 6, 6}));
  std::vector<std::size_t> lefts;
  for (int i = 0; i < 3; ++i) {
    model.MoveCaret(M::Left, false);
    lefts.push_back(model.Caret().offset);
  }
  EXPECT_EQ(lefts, (std::vector<std::size_t>{5, 3, 0}));
  EXPECT_EQ(model.PosAt(0, 1), (TextPos{0, 3})) << "a click after e lands after its marks";
  EXPECT_EQ(model.PosAt(0, 2), (TextPos{0, 5}));

  model.MoveTo({0, 3}, false);
  model.Backspace();
  EXPECT_EQ(model.Text(), u"e\u0301x\u200By") << "Backspace takes the last mark alone";
  EXPECT_EQ(model.Caret(), (TextPos{0, 2}));
  model.MoveTo({0, 0}, false);
  model.DeleteForward();
  EXPECT_EQ(model.Text(), u"x\u200By") << "Delete takes the character with its mark";

  model.SetText(u"ab\u0301 cd");
  model.MoveTo({0, 0}, false);
  model.MoveCaret(M::WordRight, false);
  EXPECT_EQ(model.Caret(), (TextPos{0, 4}));
  model.MoveCaret(M::WordLeft, false);
  EXPECT_EQ(model.Caret(), (TextPos{0, 0}));
  model.SelectWordAt({0, 2});
  EXPECT_EQ(model.SelectedText(), u"ab\u0301") << "a double click on a mark takes its word";
}

// --- The widest line ---------------------------------------------------------------------------

TStringList ManyLines(std::size_t count, std::size_t wideAt, const std::string& line,
                      const std::string& wide) {
  TStringList list;
  for (std::size_t i = 0; i < count; ++i) list.Add(i == wideAt ? wide : line);
  return list;
}

struct WidestCase {
  const char* name;
  std::string line;
  std::string wide;
  LineEncoding encoding;
  std::size_t narrowCells;
  std::size_t wideCells;
  friend void PrintTo(const WidestCase& c, std::ostream* os) { *os << c.name; }
};

class WidestLine : public ::testing::TestWithParam<WidestCase> {};

// Exactly, for runs of many blocks whatever their encoding, without a pass over the text.
TEST_P(WidestLine, ShrinksWhenTheWidestLineGoesAndComesBackWithUndo) {
  const WidestCase& c = GetParam();
  constexpr std::size_t kLines = 1000;
  constexpr std::size_t kWideAt = 517;  // inside a block, not at its edge
  TextModel model(kDecoder);
  model.Append(PrepareViewLines(ManyLines(kLines, kWideAt, c.line, c.wide), c.encoding, kDecoder));
  ASSERT_EQ(model.Widest(), c.wideCells);
  model.MoveTo({kWideAt, 0}, false);
  model.MoveTo({kWideAt + 1, 0}, true);
  model.DeleteSelection();
  EXPECT_EQ(model.Widest(), c.narrowCells) << "the widest line deleted";
  model.Undo();
  EXPECT_EQ(model.Widest(), c.wideCells);
  model.MoveTo({kWideAt, 0}, false);
  model.MoveCaret(TextModel::Move::End, true);
  model.Insert(u"x");
  EXPECT_EQ(model.Widest(), c.narrowCells) << "the widest line edited";
  model.Insert(std::u16string(c.wideCells + 5, u'-'));
  EXPECT_EQ(model.Widest(), c.wideCells + 6);
  model.SelectAll();
  model.Insert(u"ab");
  EXPECT_EQ(model.Widest(), 2u);
}

INSTANTIATE_TEST_SUITE_P(TextModel, WidestLine,
                         ::testing::Values(WidestCase{"PrintableAscii", "abc", std::string(40, 'w'),
                                                      LineEncoding::Utf8, 3, 40},
                                           WidestCase{"Utf8", "\xE4\xB8\xAD\xE4\xB8\xAD",
                                                      "\xE4\xB8\xAD\tx", LineEncoding::Utf8, 4, 9},
                                           WidestCase{"CodePage", "\xC4\xC4\xC4", "\xC4\t\xC4",
                                                      LineEncoding::CodePage, 3, 9}),
                         [](const auto& info) { return info.param.name; });

TEST(TextModel, LinesHandedOverUnpreparedAreMeasuredToo) {
  TextModel model(kDecoder);
  ViewLines unprepared;  // UTF-8, no blocks measured
  unprepared.lines = ManyLines(300, 100, "\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9");
  model.Append(std::move(unprepared));
  EXPECT_EQ(model.Widest(), 3u);
  EXPECT_EQ(model.OffsetOfLine(101, 1), 100u + 3 + 101) << "a unit a line, three in the widest";
}

// --- Offsets for automation --------------------------------------------------------------------

// Runs of several blocks in each encoding, a large paste and edits between them: each line's
// offset, and the line at every offset, as the text joined by its separators tells them.
TEST(TextModel, OffsetsOfLinesAndLinesAtOffsetsAcrossRunsAndEdits) {
  TextModel model(kDecoder);
  TStringList ascii, utf8, codePage;
  for (std::size_t i = 0; i < 150; ++i) ascii.Add(std::string(i % 7, 'a'));
  for (std::size_t i = 0; i < 170; ++i) {
    utf8.Add(i % 3 == 0 ? "\xF0\x9F\x98\x80" : i % 3 == 1 ? "x\xCC\x81" : "\xFF\xFE");
  }
  for (std::size_t i = 0; i < 130; ++i) codePage.Add(std::string(i % 5, '\xC4'));
  model.Append(PrepareViewLines(std::move(ascii), LineEncoding::Utf8, kDecoder));
  model.Append(PrepareViewLines(std::move(utf8), LineEncoding::Utf8, kDecoder));
  model.Append(PrepareViewLines(std::move(codePage), LineEncoding::CodePage, kDecoder));
  std::u16string paste;
  for (int i = 0; i < 100; ++i) paste += u"p\U0001F600\n";
  model.MoveTo({200, 1}, false);
  model.Insert(paste);
  model.MoveTo({70, 0}, false);
  model.Insert(u"\nedited");
  model.MoveTo({400, 0}, false);
  model.MoveTo({401, 1}, true);
  model.DeleteSelection();

  for (std::size_t separator : {std::size_t{1}, std::size_t{2}}) {
    std::uint64_t offset = 0;
    for (std::size_t line = 0; line < model.LineCount(); ++line) {
      ASSERT_EQ(model.OffsetOfLine(line, separator), offset) << "line " << line;
      const std::uint64_t next = offset + model.LineLength(line) + separator;
      for (std::uint64_t at = offset; at < next; ++at) {
        ASSERT_EQ(model.LineAtOffset(at, separator), line) << "offset " << at;
      }
      offset = next;
    }
    const std::uint64_t length = offset - separator;
    EXPECT_EQ(model.TextLength(separator), length);
    EXPECT_EQ(model.OffsetOfLine(model.LineCount(), separator), length) << "past the last line";
    EXPECT_EQ(model.LineAtOffset(length + 100, separator), model.LineCount() - 1);
  }
  EXPECT_EQ(model.TextLength(1), model.Text().size());
}

}  // namespace
}  // namespace kc
