#pragma once

// The window with hostile commands: what the tests of every backend share.

#include <string>
#include <vector>

#include "tests/ui/window_fixture.h"

namespace kc {

class HostileWindowTest : public WindowTest {
 protected:
  // kc_child (tests/helper/kc_child.cpp) with `steps`.
  static std::string Hostile(const std::string& steps) {
    return test::Quote(test::NativePath(KC_CHILD)) + " " + steps;
  }

  // Runs kc_child with `steps` by "get" and waits for the run to end; hostile output may take
  // the backend long to show, so the wait is generous.
  void GetHostile(const std::string& steps) {
    form_->Edit1->SetText(SystemText{Hostile(steps)});
    form_->Button1->Click();
    ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }, 300s));
  }

  // Clicks get and waits until `count` processes have written their ids to `pidFile` (under
  // Wine on two busy cores, 200 take over a minute to start).
  std::vector<long> StartAndWaitForPids(const std::string& command, const std::string& pidFile,
                                        std::size_t count) {
    form_->Edit1->SetText(SystemText{command});
    form_->Button1->Click();
    EXPECT_TRUE(WaitFor([&] { return ReadPids(pidFile).size() >= count; }, 300s))
        << ReadPids(pidFile).size() << " of " << count << " processes reported";
    return ReadPids(pidFile);
  }

  // Closes the window in the middle of the run: it closes at once, and nothing of the command
  // is left running.
  void CloseEndsEverything(const std::vector<long>& pids) {
    EXPECT_TRUE(form_->Running());
    const auto started = Clock::now();
    form_->Close();
    form_.reset();
    EXPECT_LT(Clock::now() - started, 5s);
    for (const long pid : pids) {
      EXPECT_TRUE(WaitFor([&] { return !test::ProcessAlive(pid); }, 60s)) << "process " << pid;
    }
  }

  // The window still runs commands and shows their output.
  void ExpectStillWorking() {
    Get(Child() + Quoted("out:still working"));
    EXPECT_EQ(form_->Memo1->Text(), "still working");
  }
};

}  // namespace kc
