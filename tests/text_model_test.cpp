// The view's text model: layout on the cell grid, edits, caret and selection, decoding per
// line, and taking a large run without a copy of each line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/text_model.h"

namespace kc {
namespace {

// A code page of our own for the tests: bytes above 0x7F read as the box-drawing block, so a
// mix-up with UTF-8 or Latin-1 shows.
class BoxDecoder final : public CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out.clear();
    for (char c : bytes) {
      auto byte = static_cast<unsigned char>(c);
      out += byte < 0x80 ? char16_t{byte} : static_cast<char16_t>(0x2500 + (byte - 0x80));
    }
  }
};

const BoxDecoder kDecoder;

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
  // Every boundary's column leads back to that boundary (a pair's middle is no boundary).
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    bool insidePair =
        offset > 0 && offset < text.size() && text[offset] >= 0xDC00 && text[offset] <= 0xDFFF;
    if (insidePair) continue;
    EXPECT_EQ(OffsetAtColumn(text, ColumnOf(text, offset)), offset) << "offset " << offset;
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
        GridCase{"Empty", "", {0}}),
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

}  // namespace
}  // namespace kc
