#pragma once

// What the window tests need of the platform, one file per platform.

#include <string>
#include <vector>

namespace kc::test {

long CurrentProcessId();
// Standard output and error write bytes as they are (no CR added on Windows).
void BinaryStdio();
bool ProcessAlive(long pid);
// Starts `program` with `args` without waiting for it; it inherits our standard handles.
void SpawnDetachedCopy(const std::string& program, const std::vector<std::string>& args);
// `path` as the command line names it: a Windows path under Wine, unchanged elsewhere.
std::string NativePath(const std::string& path);
// `text` in double quotes. Built by appending: GCC 12 warns falsely (-Wrestrict, from inside
// the standard library) on "literal" + std::string&& at -O2 and above.
inline std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}
// Makes the program search find programs in `dir` before any other.
void SearchFirstIn(const std::string& dir);
// The ending of a program's file name: ".exe" on Windows.
std::string ProgramSuffix();
void SetEnvironment(const std::string& name, const std::string& value);
// A folder for the test's files, empty and new.
std::string NewTempDir();

}  // namespace kc::test
