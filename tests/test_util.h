#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/string_list.h"

namespace kc::test {

// A program's path as the first word of a command line, quoted in the one way that both the
// POSIX word splitting and Windows' command-line parsing read alike.
std::string Program(const std::string& buildPath);

// The tests' stand-in command (tests/helper/kc_child.cpp), ready to take its steps.
std::string Child();

// A list holding the given lines.
TStringList ListOf(const std::vector<std::string>& lines);

// The lines that the fill pattern of `count` bytes splits into.
std::vector<std::string> FillLines(std::size_t count);

// Compares a list with the lines expected, naming the first difference rather than printing
// megabytes.
::testing::AssertionResult HasLines(const TStringList& actual,
                                    const std::vector<std::string>& expected);

// What a run that another thread aborted gave.
struct AbortedRun {
  bool wasReady = false;  // `ready` said the command was under way
  bool started = false;   // CaptureCommandOutput's result
};

// Runs `line` on a thread of its own, aborts it once `ready` (which waits for it) says the
// command is under way, and waits for the run to end.
AbortedRun RunAndAbort(const std::string& line, const std::function<bool()>& ready);

// A directory of its own under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kc::test
