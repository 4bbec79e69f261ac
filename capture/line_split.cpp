#include "capture/line_split.h"

namespace kc {

void SplitLines(std::string_view bytes, TStringList& lines) {
  lines.Clear();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = bytes.size();
    lines.Add(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    if (end < bytes.size() && bytes[end] == '\0') break;
  }
}

}  // namespace kc
