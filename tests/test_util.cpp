#include "tests/test_util.h"

#include <random>
#include <thread>

#include "capture/capture.h"
#include "process/process.h"

#include "tests/helper/fill.h"
#include "tests/support.h"

namespace kc::test {

std::string Program(const std::string& buildPath) { return '"' + NativePath(buildPath) + '"'; }

std::string Child() { return Program(KC_CHILD_PATH); }

AbortedRun RunAndAbort(const std::string& line, const std::function<bool()>& ready) {
  RunAbort abort;
  TStringList output;
  TStringList error;
  AbortedRun result;
  std::thread run([&] { result.started = CaptureCommandOutput(line, output, error, abort); });
  result.wasReady = ready();
  abort.Abort();
  run.join();
  return result;
}

TStringList ListOf(const std::vector<std::string>& lines) {
  TStringList list;
  for (std::string_view line : lines) list.Add(line);
  return list;
}

std::vector<std::string> FillLines(std::size_t count) {
  const std::string bytes = FillBytes(0, count);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

::testing::AssertionResult HasLines(const TStringList& actual,
                                    const std::vector<std::string>& expected) {
  const std::size_t common = std::min(actual.Count(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << "line " << i << " is \"" << actual[i] << "\", expected \"" << expected[i] << '"';
    }
  }
  if (actual.Count() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.Count() << " lines, expected " << expected.size();
  }
  return ::testing::AssertionSuccess();
}

TempDir::TempDir() {
  std::random_device random;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("kc-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(path_)) return;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kc::test
