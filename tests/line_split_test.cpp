#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/line_split.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using test::HasLines;

struct SplitCase {
  const char* name;
  std::string_view bytes;
  std::vector<std::string> lines;

  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class LineSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitTest, SplitsIntoLines) {
  TStringList lines = test::ListOf({"left over"});
  SplitLines(GetParam().bytes, lines);
  EXPECT_TRUE(HasLines(lines, GetParam().lines));
}

// What the split tells of its lines is what the lines themselves say: the view sizes a large run
// from it without reading the run again.
TEST_P(LineSplitTest, KnowsTheLongestLineAndWhetherAllIsPrintable) {
  std::size_t longest = 0;
  bool printable = true;
  for (const std::string& line : GetParam().lines) {
    longest = std::max(longest, line.size());
    for (char c : line) {
      printable = printable && static_cast<unsigned char>(c) >= 0x20 &&
                  static_cast<unsigned char>(c) < 0x80;
    }
  }
  TStringList lines;
  SplitLines(GetParam().bytes, lines);
  EXPECT_EQ(lines.Longest(), longest);
  EXPECT_EQ(lines.PrintableAscii(), printable);
}

// The stream's own bytes, read from a position past a prefix that is not its lines: the same
// lines as the copying split, and each lies in the buffer the pipe's bytes were written into.
TEST_P(LineSplitTest, SplitsTheStreamsOwnBytesAlike) {
  const std::string_view bytes = GetParam().bytes;
  const std::string prefix = "not\nthese\r";
  TMemoryStream stream(4096);
  stream.Write(prefix.data(), prefix.size());
  stream.Write(bytes.data(), bytes.size());
  stream.Rewind();
  stream.Write(prefix.data(), prefix.size());
  const char* const collected = stream.Remaining().data() - prefix.size();
  const std::size_t size = stream.Size();

  TStringList copied;
  SplitLines(bytes, copied);
  TStringList lines = test::ListOf({"left over"});
  SplitLines(std::move(stream), lines);

  EXPECT_TRUE(HasLines(lines, GetParam().lines));
  ASSERT_EQ(lines.Count(), copied.Count());
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    EXPECT_EQ(lines[i], copied[i]) << "line " << i;
    EXPECT_TRUE(lines[i].data() >= collected + prefix.size() &&
                lines[i].data() + lines[i].size() <= collected + size)
        << "line " << i << " is not in the collected bytes";
  }
  EXPECT_EQ(stream.Size(), 0u) << "the stream keeps no bytes of its own";
}

// The line end the split says lies between all lines is what lies between them in its buffer,
// and it says so whenever that is one LF or one CR LF throughout: a save writes such lines as
// one stretch of their bytes.
TEST_P(LineSplitTest, KnowsTheLineEndBetweenAllLines) {
  TStringList lines;
  SplitLines(GetParam().bytes, lines);
  if (lines.Count() < 2) return;  // nothing lies between lines
  bool allLf = true;
  bool allCrLf = true;
  for (std::size_t i = 0; i + 1 < lines.Count(); ++i) {
    const char* end = lines[i].data() + lines[i].size();
    std::string_view gap(end, static_cast<std::size_t>(lines[i + 1].data() - end));
    allLf = allLf && gap == "\n";
    allCrLf = allCrLf && gap == "\r\n";
  }
  EXPECT_EQ(lines.LineEnd(), std::string_view(allLf ? "\n" : allCrLf ? "\r\n" : ""));
}

TEST(LineSplit, LinesAddedOrCopiedHaveNoCommonLineEnd) {
  TStringList lines;
  SplitLines("a\r\nb\r\n", lines);
  EXPECT_EQ(lines.LineEnd(), "\r\n");
  TStringList copy = lines;
  EXPECT_EQ(copy.LineEnd(), "");
  lines.Add("c");
  EXPECT_EQ(lines.LineEnd(), "");
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Rule, LineSplitTest,
    ::testing::Values(
        SplitCase{"NoBytes", ""sv, {}}, SplitCase{"OneLineWithoutEnd", "a"sv, {"a"}},
        SplitCase{"Lf", "a\nb"sv, {"a", "b"}}, SplitCase{"Cr", "a\rb"sv, {"a", "b"}},
        SplitCase{"CrLf", "a\r\nb"sv, {"a", "b"}},
        SplitCase{"LfCrEndsAnEmptyLine", "a\n\rb"sv, {"a", "", "b"}},
        SplitCase{"CrCrLf", "a\r\r\nb"sv, {"a", "", "b"}},
        SplitCase{"LfLf", "a\n\nb"sv, {"a", "", "b"}},
        SplitCase{"FinalCrLfAddsNoLine", "a\r\n"sv, {"a"}},
        SplitCase{"FinalCrAddsNoLine", "a\r"sv, {"a"}},
        SplitCase{"DoubleCrLfAtEnd", "a\r\n\r\n"sv, {"a", ""}},
        SplitCase{"OnlyALineEnd", "\r\n"sv, {""}}, SplitCase{"OnlyLfCr", "\n\r"sv, {"", ""}},
        SplitCase{"LeadingEmptyLine", "\nb"sv, {"", "b"}},
        SplitCase{"NulCutsTheLine", "a\0b\nc"sv, {"a"}}, SplitCase{"NulFirst", "\0a"sv, {}},
        SplitCase{"NulAfterLineEndAddsNoLine", "a\n\0b"sv, {"a"}},
        SplitCase{"NulAfterCr", "a\r\0\nb"sv, {"a"}},
        SplitCase{
            "BytesUnchanged", "\xff\x80 \t\x1b[1m x \xc4\xfe"sv, {"\xff\x80 \t\x1b[1m x \xc4\xfe"}},
        SplitCase{"BlanksKept", "  a  \r\n\t"sv, {"  a  ", "\t"}},
        SplitCase{"BytesAfterTheNulAreNoLines", "ab\ncd\0\xff\x01"sv, {"ab", "cd"}},
        SplitCase{"ControlByteInALongRun",
                  "0123456789012345678901234567890123456789012345678901234567890123456789\x07\n"sv,
                  {"0123456789012345678901234567890123456789012345678901234567890123456789\x07"}},
        SplitCase{"LfThroughout", "a\n\nb\nc\r\n"sv, {"a", "", "b", "c"}},
        SplitCase{"CrLfThroughout", "a\r\n\r\nb\r\nc\n"sv, {"a", "", "b", "c"}},
        SplitCase{"MixedLineEnds", "a\r\nb\nc"sv, {"a", "b", "c"}},
        SplitCase{"PrintableLongRun",
                  "0123456789012345678901234567890123456789012345678901234567890123456789\r\nx"sv,
                  {"0123456789012345678901234567890123456789012345678901234567890123456789", "x"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// The lines taken over still behave as a list: appended to, copied and moved.
TEST(LineSplit, AdoptedLinesTakeMoreLinesAndCopyAsLines) {
  TMemoryStream stream(1024 * 1024);
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  bytes += std::string("\0cut", 4);
  stream.Write(bytes.data(), bytes.size());
  stream.Rewind();
  TStringList lines;
  SplitLines(std::move(stream), lines);
  ASSERT_EQ(lines.Count(), 20000u);
  lines.Add("added");
  lines.Add(lines[7]);  // a line of its own buffer

  TStringList copy = lines;
  TStringList moved = std::move(lines);
  for (const TStringList* list : {&copy, &moved}) {
    ASSERT_EQ(list->Count(), 20002u);
    EXPECT_EQ((*list)[0], "line 0");
    EXPECT_EQ((*list)[19999], "line 19999");
    EXPECT_EQ((*list)[20000], "added");
    EXPECT_EQ((*list)[20001], "line 7");
  }
  EXPECT_NE(copy[0].data(), moved[0].data());
}

// The bytes before each line and each block's longest line, as the split tallies them on the way
// and as Add keeps them: what lets the view find the offset of a line of a large run in a few
// steps.
TEST(LineSplit, TalliesTheBytesBeforeEachLineAndEachBlocksLongest) {
  std::string bytes;
  std::vector<std::size_t> lengths;
  const char* const ends[] = {"\n", "\r\n", "\r"};
  for (std::size_t i = 0; i < 300; ++i) {
    const std::size_t length = (i * 37) % 23 + 1 + (i == 130 ? 100 : 0);
    lengths.push_back(length);
    bytes += std::string(length, static_cast<char>('a' + i % 26)) + ends[i % 3];
  }
  TStringList split;
  SplitLines(bytes, split);
  TMemoryStream stream(4096);
  stream.Write(bytes.data(), bytes.size());
  stream.Rewind();
  TStringList adopted;
  SplitLines(std::move(stream), adopted);
  TStringList added;
  for (std::string_view line : split) added.Add(line);
  const TStringList copied = added;

  const TStringList* const lists[] = {&split, &adopted, &added, &copied};
  for (const TStringList* list : lists) {
    ASSERT_EQ(list->Count(), lengths.size());
    std::uint64_t before = 0;
    for (std::size_t line = 0; line <= lengths.size(); ++line) {
      ASSERT_EQ(list->BytesBefore(line), before) << "line " << line;
      if (line < lengths.size()) before += lengths[line];
    }
    ASSERT_EQ(list->BlockCount(), (lengths.size() + 63) / 64);
    for (std::size_t block = 0; block < list->BlockCount(); ++block) {
      const auto first = lengths.begin() + static_cast<std::ptrdiff_t>(block * 64);
      const auto last =
          lengths.begin() + static_cast<std::ptrdiff_t>(std::min(lengths.size(), (block + 1) * 64));
      EXPECT_EQ(list->BlockLongest(block), *std::max_element(first, last)) << "block " << block;
    }
    EXPECT_EQ(list->Longest(), 104u) << "line 130";
  }
}

TEST(LineSplit, ReadsFromTheStreamPosition) {
  TMemoryStream stream;
  stream.Write("skip\nx\r\ny", 9);
  stream.Rewind();
  TStringList lines;
  SplitLines(std::move(stream), lines);
  EXPECT_TRUE(HasLines(lines, {"skip", "x", "y"}));
}

}  // namespace
}  // namespace kc
