#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "process/command_words.h"

namespace kc {
namespace {

struct WordsCase {
  const char* name;
  const char* line;
  std::optional<std::vector<std::string>> words;

  friend void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }
};

class CommandWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandWordsTest, SplitsLikeTheShell) {
  EXPECT_EQ(SplitCommandWords(GetParam().line), GetParam().words);
}

using Words = std::vector<std::string>;
constexpr std::nullopt_t kUnterminated = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Shell, CommandWordsTest,
    ::testing::Values(
        WordsCase{"Empty", "", Words{}}, WordsCase{"OnlyBlanks", " \t\n  ", Words{}},
        WordsCase{"Simple", "prog a b", Words{"prog", "a", "b"}},
        WordsCase{"RunsOfBlanks", "  a \t\n b\n", Words{"a", "b"}},
        WordsCase{"SingleQuotes", "'a  b' c", Words{"a  b", "c"}},
        WordsCase{"SingleQuotesKeepEverything", R"('a\"$b\')", Words{R"(a\"$b\)"}},
        WordsCase{"DoubleQuotesEscapes", "\"\\$\\`\\\"\\\\x\"", Words{"$`\"\\x"}},
        WordsCase{"DoubleQuotesKeepOtherBackslashes", R"("a\nb\'c")", Words{R"(a\nb\'c)"}},
        WordsCase{"DoubleQuotesBackslashNewline", "\"a\\\nb\"", Words{"ab"}},
        WordsCase{"NoExpansion", "\"$HOME\" ~ *.txt $(x) `y`",
                  Words{"$HOME", "~", "*.txt", "$(x)", "`y`"}},
        WordsCase{"QuotesOfTheOtherKind", R"("it's" 'say "hi"')", Words{"it's", "say \"hi\""}},
        WordsCase{"BackslashQuotesABlank", R"(a\ b c)", Words{"a b", "c"}},
        WordsCase{"BackslashQuotesAQuote", R"(\'a \"b)", Words{"'a", "\"b"}},
        WordsCase{"BackslashBackslash", R"(a\\b)", Words{R"(a\b)"}},
        WordsCase{"BackslashNewlineJoins", "a\\\nb", Words{"ab"}},
        WordsCase{"BackslashNewlineMakesNoWord", "a \\\n b \\\n", Words{"a", "b"}},
        WordsCase{"TrailingBackslashStays", "a b\\", Words{"a", "b\\"}},
        WordsCase{"LoneBackslash", "\\", Words{"\\"}},
        WordsCase{"EmptySingleQuotes", "''", Words{""}},
        WordsCase{"EmptyDoubleQuotes", "a \"\" b", Words{"a", "", "b"}},
        WordsCase{"PiecesJoin", R"(a'b'"c"\d'')", Words{"abcd"}},
        WordsCase{"OperatorsAreOrdinary", "a;b|c>d & <e #f", Words{"a;b|c>d", "&", "<e", "#f"}},
        WordsCase{"UnterminatedSingle", "prog 'abc", kUnterminated},
        WordsCase{"UnterminatedDouble", "prog \"abc", kUnterminated},
        WordsCase{"EscapedClosingDouble", R"(prog "abc\")", kUnterminated},
        WordsCase{"BackslashInSingleQuotesDoesNotEscape", R"('a\' b)", Words{"a\\", "b"}},
        WordsCase{"LoneQuote", "'", kUnterminated}),
    [](const ::testing::TestParamInfo<WordsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kc
