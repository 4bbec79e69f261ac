#include "base/line_spans.h"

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

// Blocks of a fixed size with no branch inside, which compilers turn into vector code at their
// usual optimisation; a test for each byte would cost as much as the split itself.
bool PrintableOrLineEnds(std::string_view bytes) {
  constexpr std::size_t kBlock = 64;
  auto other = [](unsigned char b) {
    return static_cast<unsigned char>((b >= 0x80) | ((b < 0x20) & (b != '\n') & (b != '\r')));
  };
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + kBlock <= bytes.size(); i += kBlock) {
    unsigned char found = 0;
    for (std::size_t j = 0; j < kBlock; ++j) found |= other(data[i + j]);
    if (found != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (other(data[i]) != 0) return false;
  }
  return true;
}

LineSpans FindLineSpans(std::string_view bytes, std::size_t base, bool printable) {
  // Each line end is found by memchr; the next CR is looked for again only once passed, so
  // output without CR is scanned for it once, not once per line (find_first_of tests the
  // pair for every byte, which made splitting slower than reading the pipe).
  std::size_t nextCr = Next(bytes, 0, '\r');
  std::size_t ends = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  if (nextCr < bytes.size()) {
    ends += static_cast<std::size_t>(std::count(bytes.begin() + nextCr, bytes.end(), '\r'));
  }
  LineSpans lines;
  lines.printable = printable;
  lines.index.Reserve(ends + 1);
  std::size_t lfEnds = 0;
  std::size_t crLfEnds = 0;
  std::size_t lastEnd = 0;  // the last line's end: 0 none, 1 LF or CR, 2 CR LF
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (nextCr < pos) nextCr = Next(bytes, pos, '\r');
    std::size_t end = Next(bytes.substr(0, nextCr), pos, '\n');
    lines.index.Push(base + pos, end - pos);
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    lastEnd = pos - end;
    lfEnds += lastEnd == 1 && bytes[end] == '\n';
    crLfEnds += lastEnd == 2;
  }
  // Alike if all ends but the last line's are LF, or all are CR LF.
  if (!lines.index.Empty()) {
    const std::size_t between = lines.index.Count() - 1;
    const bool lastLf = lastEnd == 1 && bytes[pos - 1] == '\n';
    if (lfEnds - lastLf == between) {
      lines.lineEnd = "\n";
    } else if (crLfEnds - (lastEnd == 2) == between) {
      lines.lineEnd = "\r\n";
    }
  }
  return lines;
}

}  // namespace kc
