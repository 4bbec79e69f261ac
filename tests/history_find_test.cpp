// Find in history: which kept runs hold a query, over a small history whose runs share lines,
// repeat, and print error output; and the same answer as searching each run's lines one by one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/find/history_find.h"
#include "console/run/run_history.h"

namespace kc {
namespace {

TStringList List(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

void Record(RunHistory& history, const std::vector<std::string>& output,
            const std::vector<std::string>& error = {}, int status = 0) {
  RunEnding ending;
  ending.status = status;
  history.Record(ending, List(output), List(error));
}

// Entries: 0 and 1 share two lines; 2 is two runs alike, with error output; 3 has its own.
void SmallHistory(RunHistory& history) {
  Record(history, {"alpha", "shared line", "x 1"});
  Record(history, {"alpha", "shared line", "x 2"});
  Record(history, {"beta", "shared line", "x 3"}, {"fatal: disk full"}, 1);
  Record(history, {"beta", "shared line", "x 3"}, {"fatal: disk full"}, 1);
  Record(history, {"ALPHA case", "", "caf\xC3\xA9"});
}

struct FindCase {
  const char* name;
  std::u16string query;
  bool matchCase;
  std::vector<std::size_t> entries;
  std::size_t runs;
};

class HistoryFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(HistoryFind, ListsTheEntriesThatHoldTheQuery) {
  const FindCase& c = GetParam();
  RunHistory history;
  SmallHistory(history);
  ASSERT_EQ(history.Count(), 4u);
  HistoryMatches found = FindInHistory(history, {c.query, c.matchCase});
  EXPECT_EQ(found.entries, c.entries);
  EXPECT_EQ(found.runs, c.runs);
  if (!c.entries.empty()) {
    EXPECT_EQ(found.First(), c.entries.front());
    EXPECT_EQ(found.Last(), c.entries.back());
    EXPECT_EQ(found.Count(), c.entries.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    HistoryFind, HistoryFind,
    ::testing::Values(FindCase{"InOneRunOnly", u"x 2", true, {1}, 1},
                      FindCase{"InSharedLines", u"shared line", true, {0, 1, 2}, 4},
                      FindCase{"InEveryRun", u"A", false, {0, 1, 2, 3}, 5},
                      FindCase{"MatchCaseTellsCasesApart", u"alpha", true, {0, 1}, 2},
                      FindCase{"CaseIgnored", u"alpha", false, {0, 1, 3}, 3},
                      FindCase{"InErrorOutputOnly", u"disk full", true, {2}, 2},
                      FindCase{"BeyondAscii", u"CAF\u00C9", false, {3}, 1},
                      FindCase{"NotAcrossALineEnd", u"alphashared", false, {}, 0},
                      FindCase{"NotAcrossRunsEither", u"x 1alpha", false, {}, 0},
                      FindCase{"None", u"gamma", false, {}, 0},
                      FindCase{"EmptyQuery", u"", false, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryFind, EmptyHistoryHoldsNothing) {
  RunHistory history;
  EXPECT_TRUE(FindInHistory(history, {u"x", false}).Empty());
}

// Runs of a counter and a clock, a line appearing in some, a failure now and then: the entries
// found are those whose own lines, searched one by one, hold the query.
TEST(HistoryFind, AgreesWithSearchingEachRunsLines) {
  RunHistory history;
  for (int run = 0; run < 300; ++run) {
    std::vector<std::string> lines = {"header", "count " + std::to_string(run / 7),
                                      "clock " + std::to_string(run % 60)};
    if (run % 13 == 0) lines.push_back("rare line " + std::to_string(run));
    for (int i = 0; i < 20; ++i) lines.push_back("steady " + std::to_string(i));
    std::vector<std::string> error;
    if (run % 17 == 0) error.push_back("failed at " + std::to_string(run));
    Record(history, lines, error, error.empty() ? 0 : 1);
  }
  auto holds = [](const TStringList& lines, const std::string& query) {
    for (std::size_t i = 0; i < lines.Count(); ++i) {
      if (lines[i].find(query) != std::string_view::npos) return true;
    }
    return false;
  };
  for (std::string query : {"count 3", "clock 5", "rare line", "rare line 130", "failed at 1",
                            "steady 19", "header", "t 4"}) {
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < history.Count(); ++i) {
      if (holds(history.At(i).Output(), query) || holds(history.At(i).Error(), query)) {
        expected.push_back(i);
      }
    }
    std::u16string wide(query.begin(), query.end());
    EXPECT_EQ(FindInHistory(history, {wide, true}).entries, expected) << query;
  }
}

}  // namespace
}  // namespace kc
