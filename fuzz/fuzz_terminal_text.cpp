// ReadAsTerminal against a reference written apart from it that only takes the sequences out:
// where nothing moves the cursor back or erases, the text must be exactly that; always, the
// text is no longer than the bytes and every style run lies in its line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/line_split.h"
#include "console/terminal/terminal_text.h"

namespace {

struct Reference {
  std::vector<std::string> lines;
  bool moves = false;  // a CR, a BS or an erase: the text is not the bytes less the sequences
};

// One byte at a time: ESC [ ... final, ESC ] ... BEL or ST, ESC P/X/^/_ ... ST, ESC with
// intermediates and a final; a byte that no sequence may hold cuts the sequence off and is
// read as text, an LF cuts every sequence and ends the line; NUL is nothing.
Reference ReferenceLines(const std::uint8_t* data, std::size_t size) {
  enum class State { Text, Escape, EscapeIntermediate, Csi, String, OscString, StringEsc };
  Reference ref;
  std::string line;
  State state = State::Text;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b == '\n') {
      ref.lines.push_back(line);
      line.clear();
      state = State::Text;
      continue;
    }
    switch (state) {
      case State::Text:
        break;
      case State::Escape:
        if (b == '[') {
          state = State::Csi;
        } else if (b == ']') {
          state = State::OscString;
        } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
          state = State::String;
        } else if (b >= 0x20 && b <= 0x2F) {
          state = State::EscapeIntermediate;
        } else if (b >= 0x30 && b <= 0x7E) {
          state = State::Text;
        } else {
          state = State::Text;
          break;  // read as text
        }
        continue;
      case State::EscapeIntermediate:
        if (b >= 0x20 && b <= 0x2F) continue;
        state = State::Text;
        if (b >= 0x30 && b <= 0x7E) continue;
        break;
      case State::Csi:
        if (b == 0 || b == 0x7F || (b >= 0x20 && b <= 0x3F)) continue;
        state = State::Text;
        if (b >= 0x40 && b <= 0x7E) {
          ref.moves = ref.moves || b == 'K';
          continue;
        }
        break;
      case State::OscString:
      case State::String:
        if (b == 0x07 && state == State::OscString) {
          state = State::Text;
        } else if (b == 0x1b) {
          state = State::StringEsc;
        }
        continue;
      case State::StringEsc:
        state = State::Text;
        if (b == '\\') continue;
        if (b == 0x1b) {
          state = State::Escape;
          continue;
        }
        --i;  // the ESC began a sequence of its own
        state = State::Escape;
        continue;
    }
    if (b == 0x1b) {
      state = State::Escape;
    } else if (b == '\r' || b == '\b') {
      // A CR just before the LF changes nothing; any other goes back.
      ref.moves = ref.moves || b == '\b' || i + 1 == size || data[i + 1] != '\n';
    } else if (b != 0) {
      line.push_back(static_cast<char>(b));
    }
  }
  if (!line.empty()) ref.lines.push_back(line);
  return ref;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kc::TMemoryStream stream(size);
  stream.Write(bytes.data(), bytes.size());
  stream.Rewind();
  kc::TStringList lines;
  lines.Add("left over");  // must be replaced, not added to
  kc::TerminalStyles styles;
  kc::ReadAsTerminal(std::move(stream), lines, styles);

  std::size_t total = 0;
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    total += lines[i].size() + 1;
    std::size_t after = 0;
    bool first = true;
    for (const kc::StyleRun& run : styles.Runs(i)) {
      if (run.offset >= lines[i].size()) Fail("a style run starts past its line's end");
      if (!first && run.offset <= after) Fail("style runs out of order");
      if (run.style >= styles.StyleCount()) Fail("a style run names no style");
      after = run.offset;
      first = false;
    }
  }
  if (total > size + 1) Fail("the text is longer than the bytes");
  if (!styles.Runs(lines.Count()).empty()) Fail("runs for a line that is not there");

  const Reference ref = ReferenceLines(data, size);
  if (!ref.moves) {
    bool same = lines.Count() == ref.lines.size();
    for (std::size_t i = 0; same && i < ref.lines.size(); ++i) same = lines[i] == ref.lines[i];
    if (!same) Fail("the text is not the bytes with the sequences taken out");
  }

  // Bytes that ask for nothing of a terminal read as the plain split reads them.
  bool plain = true;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    plain = plain && b != 0x1b && b != '\b' && b != 0 &&
            (b != '\r' || (i + 1 < size && data[i + 1] == '\n'));
  }
  if (plain) {
    kc::TStringList split;
    kc::SplitLines(bytes, split);
    bool same = split.Count() == lines.Count() && split.LineEnd() == lines.LineEnd();
    for (std::size_t i = 0; same && i < split.Count(); ++i) same = split[i] == lines[i];
    if (!same) Fail("plain bytes read unlike the plain split");
  }
  return 0;
}
