#include "capture/line_split.h"

namespace kc {

void SplitLines(std::string_view bytes, TStringList& lines) {
  lines.Clear();
  // The bytes end at the first NUL, so a line end just before it adds no empty line.
  bytes = bytes.substr(0, bytes.find('\0'));
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    lines.Add(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
}

}  // namespace kc
