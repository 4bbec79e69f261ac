#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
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
        SplitCase{"BlanksKept", "  a  \r\n\t"sv, {"  a  ", "\t"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(LineSplit, ReadsFromTheStreamPosition) {
  TMemoryStream stream;
  stream.Write("skip\nx\r\ny", 9);
  stream.Rewind();
  TStringList lines;
  LoadLinesFromStream(stream, lines);
  EXPECT_TRUE(HasLines(lines, {"skip", "x", "y"}));
}

}  // namespace
}  // namespace kc
