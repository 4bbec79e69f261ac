#pragma once

#include <cstddef>
#include <string_view>

#include "base/line_index.h"

namespace kc {

// Where the lines of some bytes lie, and what a list of them is to know without reading them
// again: what TStringList::Adopt takes.
struct LineSpans {
  LineIndex index;
  bool printable = true;
  std::string_view lineEnd;  // between every two lines, where all are alike
};

// The runner's plain rule over `bytes`, which hold no NUL: CR, LF and CR LF each end one line,
// a final line end adds no empty line; `base` is added to every offset. `printable` is what
// PrintableOrLineEnds says of the bytes, which a caller may have learnt in a pass of its own.
LineSpans FindLineSpans(std::string_view bytes, std::size_t base, bool printable);

// Whether every byte is printable ASCII or a line end (CR, LF).
bool PrintableOrLineEnds(std::string_view bytes);

}  // namespace kc
