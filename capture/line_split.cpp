#include "capture/line_split.h"

#include <algorithm>
#include <cstring>

namespace kc {

namespace {

// Where `c` next occurs in `bytes` from `pos` on, or the end.
std::size_t Next(std::string_view bytes, std::size_t pos, char c) {
  if (pos >= bytes.size()) return bytes.size();
  const void* found = std::memchr(bytes.data() + pos, c, bytes.size() - pos);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                          : bytes.size();
}

}  // namespace

void SplitLines(std::string_view bytes, TStringList& lines) {
  lines.Clear();
  // The bytes end at the first NUL, so a line end just before it adds no empty line.
  bytes = bytes.substr(0, bytes.find('\0'));
  // Each line end is found by memchr; the next CR is looked for again only once passed, so
  // output without CR is scanned for it once, not once per line (find_first_of tests the
  // pair for every byte, which made splitting slower than reading the pipe).
  std::size_t nextCr = Next(bytes, 0, '\r');
  std::size_t ends = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  if (nextCr < bytes.size()) {
    ends += static_cast<std::size_t>(std::count(bytes.begin() + nextCr, bytes.end(), '\r'));
  }
  lines.Reserve(ends + 1, bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (nextCr < pos) nextCr = Next(bytes, pos, '\r');
    std::size_t end = Next(bytes.substr(0, nextCr), pos, '\n');
    lines.Add(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
}

}  // namespace kc
