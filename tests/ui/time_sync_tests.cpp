// "atomzeit" against stand-ins for the system's tools, which print the words they got.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ui/window_fixture.h"

namespace kc {
namespace {

class TimeSyncTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    test::SearchFirstIn(dir_);
  }

  void Install(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      std::string target = dir_ + "/" + name + test::ProgramSuffix();
      // Where file names ignore case, "Net" and "net" are one program.
      if (!std::filesystem::exists(target)) std::filesystem::copy_file(KC_STANDIN, target);
    }
  }

  void ClickAndWait() {
    form_->Button2->Click();
    ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }, 30s));
  }
};

const std::string kAllSteps =
    "Net Stop W32Time\n"
    "net time /setsntp:pool.ntp.org\n"
    "Net Start W32Time\n"
    "echo ready. (1)\n"
    "w32tm /tz\n"
    "net time /querysntp";

TEST(TimeSyncCommands, AreTheSevenLinesAsWritten) {
  const std::vector<std::string> expected = {
      "@echo on",           "Net Stop W32Time", "net time /setsntp:pool.ntp.org",
      "Net Start W32Time",  "echo ready. (1)",  "w32tm /tz",
      "net time /querysntp"};
  EXPECT_EQ(std::vector<std::string>(TimeSyncCommands.begin(), TimeSyncCommands.end()), expected);
}

TEST_F(TimeSyncTest, RunsTheStepsInOrderAndAppendsAfterTheView) {
  Install({"Net", "net", "w32tm", "echo"});
  form_->Memo1->SetText("earlier output");
  ClickAndWait();
  EXPECT_EQ(form_->Memo1->Text(), "earlier output\n" + kAllSteps);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(TimeSyncTest, ShowsEachStepAsSoonAsItHasEnded) {
  Install({"Net", "net", "w32tm", "echo"});
  test::SetEnvironment("KC_STANDIN_SLEEP_MS", "150");
  form_->Button2->Click();
  std::vector<std::string> seen;
  WaitFor(
      [&] {
        std::string text = form_->Memo1->Text();
        if (seen.empty() || seen.back() != text) seen.push_back(text);
        return !form_->Running();
      },
      30s);
  test::SetEnvironment("KC_STANDIN_SLEEP_MS", "0");
  // Every step's lines showed up on their own, each after the ones before.
  std::vector<std::string> expected = {""};
  for (std::size_t end = 0; end != std::string::npos;) {
    end = kAllSteps.find('\n', end + 1);
    expected.push_back(kAllSteps.substr(0, end));
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(TimeSyncTest, AStepThatDoesNotStartAddsNothing) {
  Install({"Net", "net"});  // no w32tm, no echo program of ours
  ClickAndWait();
  std::string text = form_->Memo1->Text();
  EXPECT_TRUE(
      text.starts_with("Net Stop W32Time\nnet time /setsntp:pool.ntp.org\n"
                       "Net Start W32Time\n"))
      << text;
  EXPECT_TRUE(text.ends_with("\nnet time /querysntp")) << text;
  EXPECT_EQ(text.find("w32tm"), std::string::npos) << text;
}

TEST_F(TimeSyncTest, ClickingTwiceShowsBothSequences) {
  Install({"Net", "net", "w32tm", "echo"});
  form_->Button2->Click();
  form_->Button2->Click();  // during the first: carried out when it ends
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }, 30s));
  EXPECT_EQ(form_->Memo1->Text(), kAllSteps + "\n" + kAllSteps);
}

TEST_F(TimeSyncTest, StopRunEndsTheStepUnderWayShowingWhatItPrintedAndStartsNoLaterStep) {
  Install({"Net", "net", "w32tm", "echo"});
  const std::string log = File("steps.log");
  struct Standins {
    Standins(const std::string& log) {
      test::SetEnvironment("KC_STANDIN_LOG", log);
      test::SetEnvironment("KC_STANDIN_SLEEP_MS", "600000");
    }
    ~Standins() {
      test::SetEnvironment("KC_STANDIN_LOG", "");
      test::SetEnvironment("KC_STANDIN_SLEEP_MS", "0");
    }
  };
  auto started = [&] {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  form_->Memo1->SetText("earlier output");
  {
    Standins standins(log);
    form_->Button2->Click();
    // The first step that starts has printed its words, and sleeps.
    ASSERT_TRUE(WaitFor([&] { return started().size() == 1; }));
    form_->StopRun();
    ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  }
  EXPECT_EQ(started(), std::vector<std::string>{"Net Stop W32Time"}) << "a later step started";
  EXPECT_EQ(form_->Memo1->Text(), "earlier output\nNet Stop W32Time");
  // The next click runs the whole sequence again.
  ClickAndWait();
  EXPECT_EQ(form_->Memo1->Text(), "earlier output\nNet Stop W32Time\n" + kAllSteps);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(TimeSyncTest, TheNextTimerRunWipesTheSequencesOutput) {
  Install({"Net", "net", "w32tm", "echo"});
  form_->Edit1->SetText(SystemText{Child() + Quoted("out:refreshed")});
  form_->CheckBox1->SetChecked(true);
  ASSERT_TRUE(WaitFor([&] { return form_->Memo1->Text() == "refreshed"; }, 10s));
  ClickAndWait();
  EXPECT_EQ(form_->Memo1->Text(), "refreshed\n" + kAllSteps);
  ASSERT_TRUE(WaitFor([&] { return form_->Memo1->Text() == "refreshed"; }, 10s));
  form_->CheckBox1->SetChecked(false);
}

}  // namespace
}  // namespace kc
