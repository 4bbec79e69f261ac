// Many runs of the runner, of every kind: what a run takes from the system it gives back.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <string>

#include "capture/capture.h"
#include "process/process.h"
#include "tests/resources.h"
#include "tests/support.h"
#include "tests/test_util.h"

namespace kc {
namespace {

using test::Child;
using test::FillLines;
using test::HasLines;

// After this many runs the runtime has opened what it keeps for good (a thread's bookkeeping,
// the loader's pages for the paths taken); the rest of the soak must add nothing to it.
constexpr std::size_t kWarmUpRuns = 100;
// Far above what allocator and paging move by themselves, far below what keeping a run's
// output would add over the soak (2.5 KiB on each ordinary run).
constexpr std::size_t kMemoryNoise = 8 * 1024 * 1024;

// One run of the kind that `run` picks, in a fixed rotation: mostly ordinary runs with output
// on both pipes, and among them a command that cannot start, one over the bound and one
// aborted before it could print.
void RunOnce(std::size_t run) {
  TStringList output;
  TStringList error;
  switch (run % 10) {
    case 7:
      ASSERT_FALSE(CaptureCommandOutput("kc_no_such_program_4711", output, error));
      break;
    case 8:
      ASSERT_THROW(CaptureCommandOutput(Child() + " outfill:4096", output, error, nullptr, 1000),
                   OutputTooLarge);
      break;
    case 9: {
      RunAbort abort;
      abort.Abort();
      ASSERT_TRUE(CaptureCommandOutput(Child() + " sleep:600000", output, error, abort));
      break;
    }
    default:
      ASSERT_TRUE(CaptureCommandOutput(Child() + " outfill:2048 errfill:512", output, error));
      ASSERT_TRUE(HasLines(output, FillLines(2048)));
      ASSERT_TRUE(HasLines(error, FillLines(512)));
  }
}

TEST(Soak, RunnerGivesBackWhatEachRunTakes) {
  const std::size_t runs = test::SoakRuns(10000);
  for (std::size_t run = 0; run < kWarmUpRuns; ++run) ASSERT_NO_FATAL_FAILURE(RunOnce(run));
  const test::ResourceUse before = test::CurrentResourceUse();
  for (std::size_t run = kWarmUpRuns; run < runs; ++run) ASSERT_NO_FATAL_FAILURE(RunOnce(run));
  const test::ResourceUse after = test::CurrentResourceUse();
  std::cout << "after " << kWarmUpRuns << " runs: " << before << "\nafter " << runs
            << " runs: " << after << std::endl;

  EXPECT_LE(after.handles, before.handles + test::LazyHandleAllowance());
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_LT(after.memoryBytes, before.memoryBytes + kMemoryNoise);
  EXPECT_LE(after.children, before.children);
}

}  // namespace
}  // namespace kc
