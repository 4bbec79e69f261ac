// What the runner does that only a POSIX system shows: shell-like word splitting, the shell's
// built-ins, what the command inherits, and a process that left the command's group.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd_posix.h"
#include "capture/capture.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::HasLines;
using test::ListOf;
using test::ScopedEnv;

// Puts another open file at one of our descriptors for one test, and puts the old one back.
class ScopedDescriptor {
 public:
  ScopedDescriptor(int target, int replacement)
      : target_(target), saved_(fcntl(target, F_DUPFD_CLOEXEC, 3)) {
    dup2(replacement, target_);
  }
  ~ScopedDescriptor() { dup2(saved_.get(), target_); }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

 private:
  int target_;
  UniqueFd saved_;
};

// Ignores a signal for one test, and puts the old disposition back.
class ScopedIgnoredSignal {
 public:
  explicit ScopedIgnoredSignal(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(signal_, &ignore, &old_);
  }
  ~ScopedIgnoredSignal() { sigaction(signal_, &old_, nullptr); }
  ScopedIgnoredSignal(const ScopedIgnoredSignal&) = delete;
  ScopedIgnoredSignal& operator=(const ScopedIgnoredSignal&) = delete;

 private:
  int signal_;
  struct sigaction old_ {};
};

// Blocks a signal on this thread for one test, and puts the old mask back.
class ScopedBlockedSignal {
 public:
  explicit ScopedBlockedSignal(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~ScopedBlockedSignal() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  ScopedBlockedSignal(const ScopedBlockedSignal&) = delete;
  ScopedBlockedSignal& operator=(const ScopedBlockedSignal&) = delete;

 private:
  sigset_t old_;
};

TEST(Posix, ShellBuiltinIsNoProgramButTheShellRunsIt) {
  const test::TempDir emptyDirectory;
  const ScopedEnv path("PATH", emptyDirectory.path().string());
  TStringList output = ListOf({"old"});
  TStringList error;
  EXPECT_FALSE(CaptureCommandOutput("echo hi", output, error));
  EXPECT_TRUE(HasLines(output, {"old"}));
  ASSERT_TRUE(CaptureCommandOutput("/bin/sh -c 'echo hi; echo there >&2'", output, error));
  EXPECT_TRUE(HasLines(output, {"hi"}));
  EXPECT_TRUE(HasLines(error, {"there"}));
}

TEST(Posix, ProgramIsSearchedOnPath) {
  const ScopedEnv path("PATH", std::string("/nonexistent:") + KC_CHILD_DIR);
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput("kc_child out:found", output, error));
  EXPECT_TRUE(HasLines(output, {"found"}));
}

TEST(Posix, WordsReachTheCommandAsTheShellWouldSplitThem) {
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(
      Child() + R"( 'out:$HOME *|' out:a\ b\| "out:\"q\" \$x|" out:'' out:\;\&)", output, error));
  EXPECT_TRUE(HasLines(output, {R"($HOME *|a b|"q" $x|;&)"}));
}

TEST(Posix, UnterminatedQuoteIsNotStarted) {
  TStringList output = ListOf({"old"});
  TStringList error = ListOf({"old error"});
  EXPECT_FALSE(CaptureCommandOutput(Child() + " 'out:a", output, error));
  EXPECT_FALSE(CaptureCommandOutput(Child() + " \"out:a", output, error));
  EXPECT_TRUE(HasLines(output, {"old"}));
  EXPECT_TRUE(HasLines(error, {"old error"}));
}

TEST(Posix, StandardInputIsNotOurs) {
  // Were our standard input passed on, the command would read these bytes.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  ASSERT_EQ(write(writeEnd.get(), "secret", 6), 6);
  writeEnd.reset();
  const ScopedDescriptor input(STDIN_FILENO, readEnd.get());
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " readstdin", output, error));
  EXPECT_TRUE(HasLines(output, {"stdin:0"}));
}

TEST(Posix, CommandInheritsOnlyItsStandardStreams) {
  // Opened without close-on-exec, as careless code elsewhere in the program might.
  const UniqueFd stray(open("/dev/null", O_RDONLY));
  ASSERT_TRUE(stray);
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " fds", output, error));
  EXPECT_TRUE(HasLines(output, {"fds:0 1 2"}));
}

// What this program ignores or blocks is its own business; a command whose writes to a closed
// pipe failed instead of ending it, for one, could run on for ever.
TEST(Posix, CommandStartsWithTheDefaultSignalState) {
  const ScopedIgnoredSignal pipe(SIGPIPE);
  const ScopedIgnoredSignal interrupt(SIGINT);
  const ScopedBlockedSignal terminate(SIGTERM);
  TStringList output;
  TStringList error;
  ASSERT_TRUE(CaptureCommandOutput(Child() + " signals", output, error));
  EXPECT_TRUE(HasLines(output, {"ignored: blocked:"}));
}

TEST(Posix, AbortReturnsEvenWhileAProcessThatLeftTheGroupHoldsThePipes) {
  test::ProcessWatch escaped;
  const test::AbortedRun run = test::RunAndAbort(
      Child() + " spawnaway \"pidto:" + escaped.Path() + "\" sleep:600000 -- sleep:600000",
      [&] { return escaped.WaitStarted(60s); });
  ASSERT_TRUE(run.wasReady);
  EXPECT_TRUE(run.started);
  // Out of reach of the abort, it still holds the pipes: the run returned without their end.
  EXPECT_FALSE(escaped.WaitEnded(0ms));
}

struct SignalCase {
  const char* name;
  const char* steps;
  int signal;
};

// A signal that was not ours is told as such, with the signal; the status is not a made-up one.
TEST(Posix, RunEndedBySignalTellsTheSignal) {
  const SignalCase cases[] = {
      {"Abort", " out:before crash", SIGABRT},
      {"ShellKillsItself", "", SIGTERM},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = c.steps[0] != '\0' ? Child() + c.steps : "/bin/sh -c 'kill -TERM $$'";
    TStringList output;
    TStringList error;
    RunEnding ending;
    ASSERT_TRUE(CaptureCommandOutput(line, output, error, CaptureOptions{}, ending));
    EXPECT_EQ(ending.end, RunEnd::Signalled);
    EXPECT_EQ(ending.status, c.signal);
  }
}

TEST(Posix, ShellExitStatusIsTold) {
  TStringList output;
  TStringList error;
  RunEnding ending;
  ASSERT_TRUE(CaptureCommandOutput("/bin/sh -c 'exit 42'", output, error, CaptureOptions{}, ending));
  EXPECT_EQ(ending.end, RunEnd::Exited);
  EXPECT_EQ(ending.status, 42);
}

}  // namespace
}  // namespace kc
