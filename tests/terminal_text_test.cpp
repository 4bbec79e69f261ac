#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/line_split.h"
#include "console/terminal/terminal_text.h"

namespace kc {
namespace {

using namespace std::string_view_literals;

std::vector<std::string> LinesOf(const TStringList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

std::string Describe(const TerminalColour& colour) {
  switch (colour.kind) {
    case TerminalColour::Kind::Default:
      return "";
    case TerminalColour::Kind::Console:
      return "c" + std::to_string(colour.index);
    case TerminalColour::Kind::Indexed:
      return "i" + std::to_string(colour.index);
    case TerminalColour::Kind::Rgb:
      return std::to_string(colour.red) + "." + std::to_string(colour.green) + "." +
             std::to_string(colour.blue);
  }
  return "?";
}

// A style as the cases write it: "fg=c1 bg=i200 b f i u r s", "-" for the default.
std::string Describe(const TerminalStyle& style) {
  std::string text;
  auto add = [&](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
  if (!Describe(style.foreground).empty()) add("fg=" + Describe(style.foreground));
  if (!Describe(style.background).empty()) add("bg=" + Describe(style.background));
  const char* names[] = {"b", "f", "i", "u", "r", "s"};
  for (int bit = 0; bit < 6; ++bit) {
    if ((style.flags & (1 << bit)) != 0) add(names[bit]);
  }
  return text.empty() ? "-" : text;
}

// A line's runs as the cases write them: "0:fg=c1|3:-".
std::string DescribeRuns(const TerminalStyles& styles, std::size_t line) {
  std::string text;
  for (const StyleRun& run : styles.Runs(line)) {
    if (!text.empty()) text += "|";
    text += std::to_string(run.offset) + ":" + Describe(styles.Style(run.style));
  }
  return text;
}

struct Read {
  TStringList lines;
  TerminalStyles styles;
  std::vector<std::string> runs;  // each line's, described
};

Read ReadBytes(std::string_view bytes, unsigned threads = 1) {
  TMemoryStream stream(bytes.size() + 16);
  stream.Write(bytes.data(), bytes.size());
  stream.Rewind();
  Read read;
  read.lines.Add("left over");  // replaced, not added to
  ReadAsTerminal(std::move(stream), read.lines, read.styles, threads);
  for (std::size_t i = 0; i < read.lines.Count(); ++i) {
    read.runs.push_back(DescribeRuns(read.styles, i));
  }
  return read;
}

struct TerminalCase {
  const char* name;
  std::string_view bytes;
  std::vector<std::string> lines;
  std::vector<std::string> runs;  // one a line; empty: none of the lines has any

  friend void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }
};

class TerminalTextTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalTextTest, ShowsWhatATerminalShows) {
  const TerminalCase& c = GetParam();
  const Read read = ReadBytes(c.bytes);
  EXPECT_EQ(LinesOf(read.lines), std::vector<std::string>(c.lines));
  std::vector<std::string> runs = c.runs;
  if (runs.empty()) runs.resize(c.lines.size());
  EXPECT_EQ(read.runs, runs);
  std::size_t styled = 0;
  for (const std::string& r : runs) styled += !r.empty();
  EXPECT_EQ(read.styles.StyledLineCount(), styled) << "lines in the default take no entry";
  // The text lies in the bytes read, each line within them and after the one before.
  std::size_t longest = 0;
  for (std::size_t i = 0; i < read.lines.Count(); ++i) {
    longest = std::max(longest, read.lines[i].size());
    if (i > 0) {
      EXPECT_GE(read.lines[i].data(), read.lines[i - 1].data() + read.lines[i - 1].size());
    }
  }
  EXPECT_EQ(read.lines.Longest(), longest);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TerminalTextTest,
    ::testing::Values(
        // Line ends, and where the plain split reads alike.
        TerminalCase{"NoBytes", ""sv, {}, {}},
        TerminalCase{"PlainLines", "a\nb\r\nc"sv, {"a", "b", "c"}, {}},
        TerminalCase{"CrCrLfEndsOneLine", "a\r\r\nb\r\r\n"sv, {"a", "b"}, {}},
        TerminalCase{"FinalCrChangesNothing", "ab\r"sv, {"ab"}, {}},
        TerminalCase{"CrAfterLastLineAddsNone", "a\n\r"sv, {"a"}, {}},
        TerminalCase{"EmptyLinesKept", "\n\n"sv, {"", ""}, {}},
        // Going back to the line's start.
        TerminalCase{"ProgressOverwrites", "10%\r20%\r100%\n"sv, {"100%"}, {}},
        TerminalCase{"ShorterOverwriteLeavesTheRest", "abcdef\rXY\n"sv, {"XYcdef"}, {}},
        TerminalCase{"OverwriteByCharacters", "\xc3\xa9\xc3\xa9x\rab\n"sv, {"abx"}, {}},
        TerminalCase{"WideOverNarrow",
                     "abc\r\xe2\x82\xac\n"sv,
                     {"\xe2\x82\xac"
                      "bc"},
                     {}},
        TerminalCase{
            "ProgressWithEraseToEnd", "step 1 of 3\r\x1b[Kstep 2\r\x1b[Kdone\n"sv, {"done"}, {}},
        TerminalCase{"EraseWholeLineThenCr", "long text\x1b[2K\rok\n"sv, {"ok"}, {}},
        TerminalCase{"EraseWholeLineKeepsTheCursor", "abcd\x1b[2Kx\n"sv, {"    x"}, {}},
        TerminalCase{"EraseToTheCursor", "abcdef\r\x1b[C\x1b[C\x1b[1K\n"sv, {" bcdef"}, {}},
        TerminalCase{"EraseStartBlanks", "abcdef\rxy\x1b[1K\n"sv, {"   def"}, {}},
        TerminalCase{"EraseAtEndErasesNothing", "abc\x1b[K\x1b[0K\n"sv, {"abc"}, {}},
        TerminalCase{"ErasedLineIsEmpty", "abc\r\x1b[K\n"sv, {""}, {}},
        TerminalCase{"FinalLineErasedIsNoLine", "a\nxyz\r\x1b[2K"sv, {"a"}, {}},
        // Overstrike.
        TerminalCase{"UnderlineOverstrike", "_\bx_\by\n"sv, {"xy"}, {"0:u"}},
        TerminalCase{"BoldOverstrike", "N\bNA\bAME\n"sv, {"NAME"}, {"0:b|2:-"}},
        TerminalCase{"OtherPairShowsTheSecond", "a\bb\n"sv, {"b"}, {}},
        TerminalCase{"MultiByteBoldOverstrike", "\xc3\xa9\b\xc3\xa9\n"sv, {"\xc3\xa9"}, {"0:b"}},
        TerminalCase{"BackspaceAtStartIsNothing", "\bab\n"sv, {"ab"}, {}},
        TerminalCase{"BackspaceBeforeLineEnd", "ab\b\n"sv, {"ab"}, {}},
        // NUL is ignored, not an end.
        TerminalCase{"NulIgnored", "a\0b\nc\0"sv, {"ab", "c"}, {}},
        TerminalCase{"NulBetweenCrAndLf", "a\r\0\nb"sv, {"a", "b"}, {}},
        // Colours of each kind, and their ends.
        TerminalCase{"ConsoleColours",
                     "\x1b[31mred\x1b[0m \x1b[94mblue\x1b[39m\n"sv,
                     {"red blue"},
                     {"0:fg=c1|3:-|4:fg=c12"}},
        TerminalCase{"BackgroundColours",
                     "\x1b[42mg\x1b[103my\x1b[49mn\n"sv,
                     {"gyn"},
                     {"0:bg=c2|1:bg=c11|2:-"}},
        TerminalCase{"ColoursOf256",
                     "\x1b[38;5;208mo\x1b[48;5;17mx\x1b[m\n"sv,
                     {"ox"},
                     {"0:fg=i208|1:fg=i208 bg=i17"}},
        TerminalCase{"TrueColour",
                     "\x1b[38;2;255;128;0mo\x1b[48;2;1;2;3mx\n"sv,
                     {"ox"},
                     {"0:fg=255.128.0|1:fg=255.128.0 bg=1.2.3"}},
        TerminalCase{"ColonForms",
                     "\x1b[38:2::10:20:30ma\x1b[38:2:40:50:60mb\x1b[48:5:9mc\n"sv,
                     {"abc"},
                     {"0:fg=10.20.30|1:fg=40.50.60|2:fg=40.50.60 bg=i9"}},
        TerminalCase{"Attributes",
                     "\x1b[1;2;3;4;7;9mx\x1b[22my\x1b[23;24mz\x1b[27;29mw\n"sv,
                     {"xyzw"},
                     {"0:b f i u r s|1:i u r s|2:r s|3:-"}},
        TerminalCase{"UnderlineStyles", "\x1b[4:3mx\x1b[4:0my\n"sv, {"xy"}, {"0:u|1:-"}},
        TerminalCase{"EmptySgrResets", "\x1b[1mx\x1b[my\n"sv, {"xy"}, {"0:b|1:-"}},
        TerminalCase{"StylesCarryAcrossLines",
                     "\x1b[32ma\nb\n\x1b[0mc\n"sv,
                     {"a", "b", "c"},
                     {"0:fg=c2", "0:fg=c2", ""}},
        TerminalCase{"StyleOverAnEmptyLineTakesNoEntry",
                     "\x1b[32m\n\nx\x1b[0m\n"sv,
                     {"", "", "x"},
                     {"", "", "0:fg=c2"}},
        TerminalCase{"StyleSetAtLineEndShowsNothing",
                     "ab\x1b[31m\nc\x1b[0m\n"sv,
                     {"ab", "c"},
                     {"", "0:fg=c1"}},
        TerminalCase{
            "OverwriteKeepsEachCellsStyle", "\x1b[31mabc\x1b[0m\rX\n"sv, {"Xbc"}, {"1:fg=c1"}},
        TerminalCase{"ColourOutOfRangeIgnored",
                     "\x1b[38;5;256ma\x1b[38;2;1;300;1mb\x1b[38;5mc\x1b[38;2;1;2md\x1b[108me\n"sv,
                     {"abcde"},
                     {}},
        TerminalCase{"ColourOutOfRangeKeepsTheRest", "\x1b[38;5;999;1mx\n"sv, {"x"}, {"0:b"}},
        TerminalCase{"HugeNumberClamped", "\x1b[99999999999999999999mx\x1b[31m\n"sv, {"x"}, {}},
        // Other sequences taken out.
        TerminalCase{
            "CursorMovesDropped", "a\x1b[2Ab\x1b[10;20Hc\x1b[?25l\x1b[?1049hd\n"sv, {"abcd"}, {}},
        TerminalCase{"OscTitleBel", "\x1b]0;title\x07text\n"sv, {"text"}, {}},
        TerminalCase{"OscHyperlink",
                     "\x1b]8;;http://example.com\x1b\\link\x1b]8;;\x1b\\ after\n"sv,
                     {"link after"},
                     {}},
        TerminalCase{"OscWithUtf8", "\x1b]2;t\xc3\xa9te\x07x\n"sv, {"x"}, {}},
        TerminalCase{"ControlStrings",
                     "a\x1bPq#0;2;0;0;0\x1b\\b\x1b_apc\x1b\\c\x1b^pm\x1b\\d\n"sv,
                     {"abcd"},
                     {}},
        TerminalCase{"CharsetDesignations",
                     "\x1b(Ba\x1b)0b\x1b#8c\x1b=d\x1b"
                     "7e\n"sv,
                     {"abcde"},
                     {}},
        TerminalCase{"PrivateSgrIsNoSgr", "\x1b[?31mx\x1b[>1mx\x1b[1 mx\n"sv, {"xxx"}, {}},
        TerminalCase{"FullResetResetsStyle",
                     "\x1b[1ma\x1b"
                     "cb\n"sv,
                     {"ab"},
                     {"0:b|1:-"}},
        // Bad input.
        TerminalCase{"UnfinishedCsiAtEnd", "ab\x1b[31;"sv, {"ab"}, {}},
        TerminalCase{"LoneEscAtEnd", "ab\x1b"sv, {"ab"}, {}},
        TerminalCase{"UnfinishedOscAtEnd", "ab\n\x1b]0;never ends"sv, {"ab"}, {}},
        TerminalCase{"LfCutsAnOsc", "\x1b]0;title\nnext\n"sv, {"", "next"}, {}},
        TerminalCase{"LfCutsACsi", "a\x1b[31\nb\n"sv, {"a", "b"}, {}},
        TerminalCase{"EscEscStartsAnew", "\x1b\x1b[1mx\n"sv, {"x"}, {"0:b"}},
        TerminalCase{"InvalidUtf8InACsi",
                     "\x1b[3\xff"
                     "1mx\n"sv,
                     {"\xff"
                      "1mx"},
                     {}},
        TerminalCase{"ControlInAnEscape", "\x1b(\ta\n"sv, {"\ta"}, {}},
        TerminalCase{"CrInTheMiddleOfACsi", "ab\x1b[\r\x1b[K\n"sv, {""}, {}},
        TerminalCase{"InvalidUtf8Kept", "\xff\xc3(\n"sv, {"\xff\xc3("}, {}}));

// A sequence far longer than any real one, and one with ten thousand parameters: read through
// in one pass, the text after them shown.
TEST(TerminalText, OversizedSequences) {
  std::string bytes = "a\x1b[";
  bytes.append(3'000'000, '1');
  bytes += "mb\x1b]0;";
  bytes.append(3'000'000, 't');
  bytes +=
      "\x07"
      "c\x1b[";
  for (int i = 0; i < 10'000; ++i) bytes += "1;";
  bytes += "31md\n";
  const Read read = ReadBytes(bytes);
  EXPECT_EQ(LinesOf(read.lines), std::vector<std::string>({"abcd"}));
  // The first 64 parameters count, as terminals count a few dozen and drop the rest.
  EXPECT_EQ(read.runs, std::vector<std::string>{"3:b"});
}

// Many progress steps on one line, each a CR: the line keeps the last, and reading costs one
// pass, not a pass of the line for each step.
TEST(TerminalText, ManyProgressStepsOnOneLine) {
  std::string bytes;
  for (int i = 0; i <= 200'000; ++i) bytes += "\r\x1b[K" + std::to_string(i) + "%";
  bytes += "\n";
  const Read read = ReadBytes(bytes);
  EXPECT_EQ(LinesOf(read.lines), std::vector<std::string>({"200000%"}));
}

// Where no byte asks for a terminal's reading, the result is the plain split's, line end and all.
TEST(TerminalText, PlainOutputReadsAsThePlainSplit) {
  for (std::string_view bytes : {"a\nb\nc\n"sv, "a\r\nb\r\n\r\nc"sv, "x\ty\n\xc3\xa9\n"sv}) {
    TStringList plain;
    SplitLines(bytes, plain);
    const Read read = ReadBytes(bytes);
    ASSERT_EQ(read.lines.Count(), plain.Count()) << bytes;
    for (std::size_t i = 0; i < plain.Count(); ++i) EXPECT_EQ(read.lines[i], plain[i]);
    EXPECT_EQ(read.lines.LineEnd(), plain.LineEnd());
    EXPECT_EQ(read.lines.PrintableAscii(), plain.PrintableAscii());
    EXPECT_TRUE(read.styles.Empty());
  }
}

// Lines written in place, each followed by the LF between it and the next: what a save relies
// on when the list says "\n" lies between all its lines.
TEST(TerminalText, LineEndIsWhatLiesBetweenTheLines) {
  const Read read = ReadBytes("\x1b[1ma\r\n\x1b[0mbb\r\r\nc\x1b[K\n"sv);
  ASSERT_EQ(read.lines.Count(), 3u);
  ASSERT_EQ(read.lines.LineEnd(), "\n");
  for (std::size_t i = 0; i + 1 < read.lines.Count(); ++i) {
    EXPECT_EQ(read.lines[i].data() + read.lines[i].size() + 1, read.lines[i + 1].data());
    EXPECT_EQ(read.lines[i].data()[read.lines[i].size()], '\n');
  }
  EXPECT_FALSE(ReadBytes("\x1b[1m\x07\n").lines.PrintableAscii());
  EXPECT_TRUE(ReadBytes("\x1b[1mab\n").lines.PrintableAscii());
}

// Output like a coloured listing with progress lines among it, many megabytes, read on one
// thread and on many: the same lines and the same runs. Styles left open across the chunks'
// borders, resets only now and then, and stretches without any sequence test the fix-up of
// what each chunk inherits.
TEST(TerminalText, ManyCoresReadAsOne) {
  std::string bytes;
  std::uint64_t x = 12345;
  auto next = [&x] {
    x = x * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(x >> 33);
  };
  const char* const sequences[] = {"\x1b[0m",
                                   "\x1b[1m",
                                   "\x1b[31m",
                                   "\x1b[38;5;99m",
                                   "\x1b[48;2;1;2;3m",
                                   "\x1b[22m",
                                   "\x1b[m",
                                   "\x1b[4;94m",
                                   "\x1b[39;49m",
                                   "\x1b]0;t\x07",
                                   "\r",
                                   "\x1b[K",
                                   "_\b",
                                   "\0"};
  while (bytes.size() < (24u << 20)) {
    const std::uint32_t kind = next() % 100;
    if (kind < 2) {
      // A long stretch of plain lines, longer than a chunk.
      for (int i = 0; i < 30'000; ++i) bytes += "plain line " + std::to_string(i) + "\n";
      continue;
    }
    for (int words = next() % 6; words >= 0; --words) {
      bytes += "word" + std::to_string(next() % 1000);
      bytes += sequences[next() % 14];
      if (bytes.back() == '\0') bytes.push_back('y');
    }
    bytes += next() % 4 == 0 ? "\r\n" : "\n";
  }
  const Read one = ReadBytes(bytes, 1);
  const Read many = ReadBytes(bytes, 8);
  ASSERT_GT(one.lines.Count(), 100'000u);
  ASSERT_GT(one.styles.StyledLineCount(), 10'000u);
  ASSERT_EQ(one.lines.Count(), many.lines.Count());
  for (std::size_t i = 0; i < one.lines.Count(); ++i) {
    ASSERT_EQ(one.lines[i], many.lines[i]) << "line " << i;
    ASSERT_EQ(one.runs[i], many.runs[i]) << "line " << i;
  }
  EXPECT_EQ(one.styles.StyledLineCount(), many.styles.StyledLineCount());
  EXPECT_EQ(one.styles.RunCount(), many.styles.RunCount());
  EXPECT_EQ(one.lines.Longest(), many.lines.Longest());
  EXPECT_EQ(one.lines.PrintableAscii(), many.lines.PrintableAscii());
}

// The runner's stream may hold bytes before its position that are not the run's: both readings
// start at the position, and the lines lie in the stream's own buffer.
TEST(TerminalText, ReadsFromTheStreamsPosition) {
  for (std::string_view bytes : {"a\nb\n"sv, "\x1b[31ma\rb\n"sv}) {
    const std::string prefix = "not\nthese\x1b[1m\n";
    TMemoryStream stream(64);
    stream.Write(prefix.data(), prefix.size());
    stream.Write(bytes.data(), bytes.size());
    stream.Rewind();
    stream.Write(prefix.data(), prefix.size());
    const char* const collected = stream.Remaining().data();
    TStringList lines;
    TerminalStyles styles;
    ReadAsTerminal(std::move(stream), lines, styles);
    ASSERT_EQ(lines.Count(), bytes[0] == 'a' ? 2u : 1u);
    EXPECT_EQ(lines[0], bytes[0] == 'a' ? "a" : "b");
    EXPECT_EQ(lines[0].data(), collected);
    EXPECT_EQ(DescribeRuns(styles, 0), bytes[0] == 'a' ? "" : "0:fg=c1");
    EXPECT_EQ(stream.Size(), 0u);
  }
}

TEST(TerminalText, StylesMoveWithoutCopying) {
  Read read = ReadBytes("\x1b[31ma\n"sv);
  const StyleRun* runs = read.styles.Runs(0).data();
  TerminalStyles moved = std::move(read.styles);
  ASSERT_EQ(moved.Runs(0).size(), 1u);
  EXPECT_EQ(moved.Runs(0).data(), runs);
  EXPECT_TRUE(moved.Runs(1).empty());
}

}  // namespace
}  // namespace kc
