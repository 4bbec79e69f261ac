#include "capture/line_split.h"

#include <algorithm>
#include <utility>

#include "base/line_spans.h"

namespace kc {

namespace {

// Where each line of `bytes` lies, `base` added to every offset.
LineSpans Lines(std::string_view bytes, std::size_t base) {
  // The bytes end at the first NUL, so a line end just before it adds no empty line.
  bytes = bytes.substr(0, bytes.find('\0'));
  return FindLineSpans(bytes, base, PrintableOrLineEnds(bytes));
}

}  // namespace

void SplitLines(std::string_view bytes, TStringList& lines) {
  bytes = bytes.substr(0, bytes.find('\0'));
  ByteBuffer copy;
  copy.Append(bytes.data(), bytes.size());
  LineSpans found = Lines(copy.View(), 0);
  lines.Adopt(std::move(copy), std::move(found.index), found.printable, found.lineEnd);
}

void SplitLines(TMemoryStream&& stream, TStringList& lines) {
  const std::size_t from = std::min(stream.Position(), stream.Size());
  LineSpans found = Lines(stream.Remaining(), from);
  ByteBuffer bytes = stream.TakeBytes();
  // No lines, no bytes to keep: the run's reservation goes back rather than live on in a list.
  if (found.index.Empty()) bytes = ByteBuffer();
  lines.Adopt(std::move(bytes), std::move(found.index), found.printable, found.lineEnd);
}

}  // namespace kc
