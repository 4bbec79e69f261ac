#pragma once

// How a benchmark program reports a figure: one line "sample FIGURE CANDIDATE VALUE" that
// bench/table.py reads.

#include <cstdio>
#include <string>

namespace kc::bench {

inline void Sample(const std::string& figure, const char* candidate, double value) {
  std::printf("sample %s %s %.6g\n", figure.c_str(), candidate, value);
  std::fflush(stdout);
}

}  // namespace kc::bench
