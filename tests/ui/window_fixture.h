#pragma once

// The main window on the build's backend, one per test, in the one application of the test
// program.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/ui_support.h"
#include "ui/Unit1.h"

namespace kc {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One application for the whole test program, as in the real one.
inline TApplication& App() {
  static TApplication application;
  return application;
}

inline std::string Child() { return test::Quote(test::NativePath(KC_UI_CHILD)); }

inline std::string Quoted(const std::string& arg) { return " \"" + arg + "\""; }

struct CommandRun {
  long long start = 0;
  long long end = 0;
};

inline std::vector<CommandRun> ReadRuns(const std::string& log) {
  std::ifstream in(log);
  std::vector<CommandRun> runs;
  std::string what;
  long long when;
  while (in >> what >> when) {
    if (what == "start") {
      runs.push_back({when, 0});
    } else if (!runs.empty() && runs.back().end == 0) {
      runs.back().end = when;
    } else {
      ADD_FAILURE() << "an end without its start in " << log;
    }
  }
  return runs;
}

inline std::vector<long> ReadPids(const std::string& file) {
  std::ifstream in(file);
  std::vector<long> pids;
  long pid;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App().OnException = [this](std::exception_ptr error) {
      messages_.push_back(ExceptionMessage(error));
    };
    form_ = std::make_unique<TForm1>(App());
    form_->Show();
    App().ProcessMessages();
    dir_ = test::NewTempDir();
  }

  void TearDown() override {
    form_.reset();
    App().OnException = nullptr;
    App().ProcessMessages();
  }

  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  // The default is no speed requirement, only how long a wait for what must happen at all lasts
  // before it counts as a failure: under Wine, with other tests keeping the server busy, a run
  // of the tests' larger commands takes tens of seconds.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 120s) {
    return App().ProcessMessagesUntil(done, timeout);
  }

  // Runs `command` by "get" and waits for the run to end.
  void Get(const std::string& command) {
    form_->Edit1->SetText(SystemText{command});
    form_->Button1->Click();
    ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  }

  // A command that does not end by itself: prints kPrinted, starts a copy of itself and sleeps
  // for ten minutes. Each one's id goes to `pids`, `ready` is written once the line is out, and
  // with `log` each start is logged there.
  static constexpr const char* kPrinted = "printed before the sleep";
  std::string Hanging(const std::string& pids, const std::string& ready,
                      const std::string& log = "") const {
    return Child() + Quoted("pids:" + pids) + " spawn" + (log.empty() ? "" : Quoted("log:" + log)) +
           Quoted(std::string("out:") + kPrinted) + Quoted("ready:" + ready) +
           Quoted("sleep:600000");
  }
  // Until a run of Hanging(pids, ready) has both its processes up and its line out.
  bool WaitUntilHanging(const std::string& pids, const std::string& ready) {
    return WaitFor([&] { return ReadPids(pids).size() == 2 && std::ifstream(ready).good(); });
  }
  // After a stop of Hanging(pids, …): the run ends, its line is shown, its ending says it was
  // stopped, and both of its processes are gone.
  void ExpectStopped(const std::string& pids) {
    ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
    EXPECT_EQ(form_->Memo1->Text(), kPrinted);
    ASSERT_TRUE(form_->Memo1->LastRunEnding().has_value());
    EXPECT_EQ(form_->Memo1->LastRunEnding()->end, RunEnd::Stopped);
    for (long pid : ReadPids(pids)) {
      EXPECT_TRUE(WaitFor([&] { return !test::ProcessAlive(pid); })) << "process " << pid;
    }
  }

  // For each way a user stops a run, by name: `idle` first does what the way does with no run
  // under way, which must leave the view as it is; then a run of Hanging is stopped that way.
  using StopWay = std::pair<const char*, std::function<void()>>;
  void StopEachWay(const std::vector<StopWay>& ways, const std::function<void()>& idle) {
    for (std::size_t i = 0; i < ways.size(); ++i) {
      SCOPED_TRACE(ways[i].first);
      const std::string pids = File("pids" + std::to_string(i));
      const std::string ready = File("ready" + std::to_string(i));
      Get(Child() + Quoted("out:before"));
      idle();
      EXPECT_EQ(form_->Memo1->Text(), "before");
      form_->Edit1->SetText(SystemText{Hanging(pids, ready)});
      form_->Button1->Click();
      ASSERT_TRUE(WaitUntilHanging(pids, ready));
      ways[i].second();
      ASSERT_NO_FATAL_FAILURE(ExpectStopped(pids));
    }
  }

  void Pause(std::chrono::milliseconds span) {
    auto until = Clock::now() + span;
    WaitFor([&] { return Clock::now() >= until; }, span + 1s);
  }

  std::unique_ptr<TForm1> form_;
  std::vector<std::string> messages_;
  std::string dir_;
};

}  // namespace kc
