#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/memory_stream.h"
#include "base/string_list.h"

namespace kc {

// A colour as SGR sets it.
struct TerminalColour {
  enum class Kind : std::uint8_t {
    Default,  // the view's own (silver text, black ground)
    Console,  // one of the 16 console colours: `index` 0-7, or 8-15 for the bright ones
    Indexed,  // one of the 256: `index`
    Rgb,      // `red`, `green`, `blue`
  };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

struct TerminalStyle {
  enum Flag : std::uint8_t {
    kBold = 1,
    kFaint = 2,
    kItalic = 4,
    kUnderline = 8,
    kInverse = 16,
    kStrike = 32,
  };
  TerminalColour foreground;
  TerminalColour background;
  std::uint8_t flags = 0;

  bool Has(Flag flag) const { return (flags & flag) != 0; }
  friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

// From `offset` (bytes into its line's plain text) on, up to the next run or the line's end,
// the line is drawn in style `style` of the table; before a line's first run, in the default.
struct StyleRun {
  std::uint64_t offset : 40;
  std::uint64_t style : 24;
};
static_assert(sizeof(StyleRun) == 8);

// The styles of a run's lines, a side table beside the plain text: runs only for the lines that
// have a style other than the default, nothing at all for the others.
class TerminalStyles {
 public:
  TerminalStyles();
  TerminalStyles(TerminalStyles&&) noexcept = default;
  TerminalStyles& operator=(TerminalStyles&&) noexcept = default;

  void Clear();
  // The runs of line `line`, in order of their offsets; empty where the line is all default.
  // A binary search over the lines that have runs.
  std::span<const StyleRun> Runs(std::size_t line) const;
  // Style `index` of a run; style 0 is the default.
  const TerminalStyle& Style(std::size_t index) const { return styles_[index]; }
  std::size_t StyleCount() const { return styles_.size(); }
  std::size_t StyledLineCount() const { return lines_.size(); }
  std::size_t RunCount() const { return runs_.size(); }
  bool Empty() const { return lines_.empty(); }
  // The bytes the runs and the index of the lines that have them take.
  std::size_t TableBytes() const;

 private:
  friend class TerminalStylesBuilder;
  struct StyledLine {
    std::uint64_t line;
    std::uint64_t firstRun;  // its runs: [firstRun, the next styled line's firstRun)
  };
  std::vector<TerminalStyle> styles_;
  std::vector<StyledLine> lines_;
  std::vector<StyleRun> runs_;
};

// Replaces the list's lines and the styles with what a terminal shows of the stream's bytes
// between its position and its end. Lines end at LF, and CR LF and CR CR LF end one; a CR
// inside a line goes back to its start and what follows overwrites it, character by character
// (a UTF-8 sequence is one, any other byte one); ESC [ K (0, 1, 2) erases; `_` BS x underlines
// x, x BS x makes it bold, any other pair shows the second; a NUL is ignored; SGR sets the style
// and every other escape or control string is taken out. A final line without LF is kept when
// it shows anything.
// The text is written in place into the stream's own buffer, which the list takes over: nothing
// is copied. Output with no ESC, BS, NUL or CR other than before LF is split as the plain rule
// splits it; large inputs are read on every core. Leaves the stream empty; on an exception
// (memory) the list and the styles are unchanged.
void ReadAsTerminal(TMemoryStream&& stream, TStringList& lines, TerminalStyles& styles);

// The same on at most `threads` threads (1: the calling thread alone), for the tests and the
// benchmarks to compare the two.
void ReadAsTerminal(TMemoryStream&& stream, TStringList& lines, TerminalStyles& styles,
                    unsigned threads);

}  // namespace kc
