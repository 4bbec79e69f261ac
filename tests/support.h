#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// What the tests need from the operating system; one file per platform answers it.
namespace kc::test {

// The platform's own form of a path that the build named in its form (under Wine the build's
// /x/y is Z:\x\y).
std::string NativePath(const std::string& buildPath);

// Descriptors (Windows: handles) this process has open.
std::size_t OpenHandleCount();

// How many handles the runtime may still open once and keep, at a moment of its choosing (on
// Windows a lock's wait object appears on its first contention); a leak grows with the runs.
std::size_t LazyHandleAllowance();

// Processor time this process has used so far, user and system together.
std::chrono::microseconds ProcessCpuTime();

// Sets an environment variable, which commands started meanwhile inherit, for one test; puts
// back what it was.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A channel to one process of a test's command tree: the process opens Path() with kc_child's
// pidto: step and keeps it open until it ends, so the test learns when it is running and sees
// when it has gone. Ends the process, if still running, on destruction.
class ProcessWatch {
 public:
  ProcessWatch();
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // What to give the pidto: step.
  std::string Path() const;
  // True once the process has reported in, false if it did not within `limit`.
  bool WaitStarted(std::chrono::milliseconds limit);
  // True once the process has ended, false if it did not within `limit`.
  bool WaitEnded(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kc::test
