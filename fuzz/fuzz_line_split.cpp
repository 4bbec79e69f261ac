// SplitLines against a byte-at-a-time state machine written apart from it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/line_split.h"

namespace {

// The rule, one byte at a time: CR, LF and CR LF each end a line, so LF CR ends two; the first
// NUL ends the text as its end would; a final line end adds no empty line.
std::vector<std::string> ReferenceLines(const std::uint8_t* data, std::size_t size) {
  enum class State { LineStart, InLine, AfterCr };
  std::vector<std::string> lines;
  std::string current;
  State state = State::LineStart;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (byte == 0) break;
    if (state == State::AfterCr && byte == '\n') {
      state = State::LineStart;  // the LF of a CR LF ends nothing more
      continue;
    }
    if (byte == '\r' || byte == '\n') {
      lines.push_back(current);
      current.clear();
      state = byte == '\r' ? State::AfterCr : State::LineStart;
      continue;
    }
    current.push_back(static_cast<char>(byte));
    state = State::InLine;
  }
  if (state == State::InLine) lines.push_back(current);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> expected = ReferenceLines(data, size);
  kc::TStringList lines;
  lines.Add("left over");  // must be replaced, not appended to
  kc::SplitLines(std::string_view(reinterpret_cast<const char*>(data), size), lines);

  bool same = lines.Count() == expected.size();
  for (std::size_t i = 0; same && i < expected.size(); ++i) same = lines[i] == expected[i];
  if (!same) {
    std::fprintf(stderr, "SplitLines gave %zu lines, the reference %zu\n", lines.Count(),
                 expected.size());
    std::abort();
  }
  return 0;
}
