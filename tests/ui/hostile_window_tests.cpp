// Hostile commands through the window: each ends with the specified result or a clear message,
// the window goes on working, and closing it leaves nothing of the command running.

#include <ostream>
#include <string>

#include "tests/helper/fill.h"
#include "tests/ui/hostile_window.h"

namespace kc {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// ---- Output over the bound --------------------------------------------------------------

struct FloodCase {
  const char* name;
  const char* steps;
  friend void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }
};

class HostileFloodTest : public HostileWindowTest,
                         public ::testing::WithParamInterface<FloodCase> {};

// A bound of a few MiB: the real one is the same code with a larger number, and takes minutes
// to reach under Wine (the runner's and capture's tests reach it).
TEST_P(HostileFloodTest, EndsAtTheBoundWithAMessage) {
  const std::string pids = File("pids");
  form_->OutputBound = 4 * kMiB;
  form_->Memo1->SetText("old output");
  GetHostile(Quoted("pidfile:" + pids) + " " + GetParam().steps);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("too large"), std::string::npos) << messages_[0];
  EXPECT_EQ(form_->Memo1->Text(), "");
  ASSERT_EQ(ReadPids(pids).size(), 1u);
  EXPECT_TRUE(WaitFor([&] { return !test::ProcessAlive(ReadPids(pids)[0]); }, 10s));
  ExpectStillWorking();
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileFloodTest,
    ::testing::Values(FloodCase{"Endless", "endless"},
                      // Ended all the same: the runner's end is not a request.
                      FloodCase{"EndlessIgnoringTermination", "ignoreterm endless"},
                      FloodCase{"OneByteOverTheBound", "outfill:4194305"}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return info.param.name; });

TEST_F(HostileWindowTest, OutputAtTheBoundIsShownWhole) {
  form_->OutputBound = 4 * kMiB;
  GetHostile("outfill:" + std::to_string(4 * kMiB));
  EXPECT_TRUE(messages_.empty());
  std::string expected = test::FillBytes(0, 4 * kMiB);
  expected.pop_back();  // the last line's end
  const std::string shown = form_->Memo1->Text();
  EXPECT_EQ(shown.size(), expected.size());
  EXPECT_TRUE(shown == expected) << "the view differs from the output";
  ExpectStillWorking();
}

// ---- Odd output ---------------------------------------------------------------------------

TEST_F(HostileWindowTest, OutputEndsAtTheFirstNul) {
  GetHostile("outhex:610d0a6200630a64");
  EXPECT_EQ(form_->Memo1->Text(), "a\nb");
  ExpectStillWorking();
}

TEST_F(HostileWindowTest, HundredMiBLineWithoutLineEndIsShown) {
  const std::size_t size = 100 * kMiB;
  GetHostile("outrun:" + std::to_string(size));
  EXPECT_TRUE(messages_.empty());
  const std::string shown = form_->Memo1->Text();
  ASSERT_EQ(shown.size(), size);
  EXPECT_EQ(shown.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  for (const std::size_t at : {std::size_t{0}, size / 2 + 7, size - 1}) {
    EXPECT_EQ(shown[at], static_cast<char>('a' + at % 26)) << "at " << at;
  }
  ExpectStillWorking();
}

// ---- Commands that outlast their output ---------------------------------------------------

TEST_F(HostileWindowTest, CommandThatClosesItsOutputEarly) {
  // The run lasts until the command has ended, and then shows what it printed.
  GetHostile("out:early closeout sleep:500");
  EXPECT_EQ(form_->Memo1->Text(), "early");

  const std::string pids = File("pids");
  const std::vector<long> started = StartAndWaitForPids(
      Hostile(Quoted("pidfile:" + pids) + " out:early closeout sleep:600000"), pids, 1);
  Pause(300ms);
  CloseEndsEverything(started);
}

TEST_F(HostileWindowTest, CommandThatIgnoresTermination) {
  const std::string pids = File("pids");
  CloseEndsEverything(StartAndWaitForPids(
      Hostile(Quoted("pidfile:" + pids) + " ignoreterm sleep:600000"), pids, 1));
}

TEST_F(HostileWindowTest, ManyChildrenHoldingThePipes) {
  // Each child prints once it has slept, so every line arrives after the command ended.
  GetHostile("spawnmany:200 sleep:500 outhex:630a --");
  std::string expected = "c";
  for (int i = 1; i < 200; ++i) expected += "\nc";
  EXPECT_EQ(form_->Memo1->Text(), expected);

  const std::string pids = File("pids");
  const std::string report = Quoted("pidfile:" + pids);
  CloseEndsEverything(StartAndWaitForPids(
      Hostile(report + " spawnmany:200" + report + " sleep:600000 --"), pids, 201));
}

}  // namespace
}  // namespace kc
