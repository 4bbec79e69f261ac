// Thousands of refreshes of the window: what each takes from the system it gives back.

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>

#include "tests/resources.h"
#include "tests/ui/window_fixture.h"

namespace kc {
namespace {

// After this many refreshes the backend has opened what it keeps for good (fonts, caches, the
// loader's pages for the paths taken); the rest must add nothing to it.
constexpr std::size_t kWarmUpRefreshes = 100;
// Far above what allocator and paging move by themselves, far below what keeping a refresh's
// output would add over the soak (about 9 KiB of lines each).
constexpr std::size_t kMemoryNoise = 8 * 1024 * 1024;

// Qt paints with a pool of worker threads that grows on demand, up to one thread per core, each
// with a wake-up descriptor, and shrinks when idle; a refresh that left a thread or a handle
// behind would add thousands.
std::size_t BackendPoolAllowance() { return std::max(1u, std::thread::hardware_concurrency()); }

std::string ExpectedView() {
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += (i > 1 ? "\nline " : "line ") + std::to_string(i);
  return text;
}

TEST_F(WindowTest, SoakRefreshesGiveBackWhatEachTakes) {
  const std::string shown = ExpectedView();
  // Mostly a command with output; every tenth cannot start, which empties the view.
  const auto refresh = [&](std::size_t i) {
    const bool starts = i % 10 != 9;
    Get(starts ? Child() + " lines:1000" : std::string("no-such-program-of-karvelconsole"));
    ASSERT_EQ(form_->Memo1->Text(), starts ? shown : "") << "refresh " << i;
  };
  const std::size_t refreshes = test::SoakRuns(2000);
  for (std::size_t i = 0; i < kWarmUpRefreshes; ++i) ASSERT_NO_FATAL_FAILURE(refresh(i));
  const test::ResourceUse before = test::CurrentResourceUse();
  for (std::size_t i = kWarmUpRefreshes; i < refreshes; ++i) ASSERT_NO_FATAL_FAILURE(refresh(i));
  const test::ResourceUse after = test::CurrentResourceUse();
  std::cout << "after " << kWarmUpRefreshes << " refreshes: " << before << "\nafter " << refreshes
            << " refreshes: " << after << std::endl;

  EXPECT_LE(after.handles, before.handles + BackendPoolAllowance());
  EXPECT_LE(after.threads, before.threads + BackendPoolAllowance());
  EXPECT_LT(after.memoryBytes, before.memoryBytes + kMemoryNoise);
  // Not none: the first window of a Wine prefix starts Wine's desktop (explorer.exe) as its
  // child. A refresh that left a process behind would add hundreds.
  EXPECT_LE(after.children, before.children);
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
