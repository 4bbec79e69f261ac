#pragma once

// How much of a command's output a run collects, and what happens past it.

#include <cstddef>
#include <new>

namespace kc {

// The most bytes one run collects, both pipes together. A command that writes more is ended.
inline constexpr std::size_t kMaxCapturedBytes = std::size_t{512} * 1024 * 1024;

// Thrown when a command's output passes kMaxCapturedBytes. It is a kind of memory exhaustion,
// which is what unbounded collection would otherwise end in.
class OutputTooLarge : public std::bad_alloc {
 public:
  const char* what() const noexcept override {
    return "The command's output was too large to collect.";
  }
};

}  // namespace kc
