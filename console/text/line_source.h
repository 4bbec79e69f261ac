#pragma once

// Where the view's lines live: a run's lines as the runner collected them, decoded only when
// shown, or lines the user's edits made, in UTF-16 exactly as given. A source is measured per
// block of TStringList::kBlockLines lines when it is made, so that the UTF-16 units and the
// widest line of any stretch of it are found in at most two blocks' steps, never by a pass over
// the stretch.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_encoding.h"
#include "base/string_list.h"
#include "console/terminal/terminal_text.h"

namespace kc {

// The backend's code-page decoding. Called from any thread; must keep no state.
class CodePageDecoder {
 public:
  virtual ~CodePageDecoder() = default;
  // Replaces `out` with the UTF-16 text of `bytes`.
  virtual void Decode(std::string_view bytes, std::u16string& out) const = 0;
};

// Replaces `out` with the text of a stored line.
void DecodeLine(std::string_view bytes, LineEncoding encoding, const CodePageDecoder& decoder,
                std::u16string& out);

// The largest of any range of a fixed sequence, in O(log n) steps.
class MaxTree {
 public:
  MaxTree() = default;
  explicit MaxTree(const std::vector<std::uint32_t>& values);
  // The largest of values [from, to); 0 for none.
  std::uint32_t Max(std::size_t from, std::size_t to) const;

 private:
  std::size_t size_ = 0;
  std::vector<std::uint32_t> nodes_;  // the values from size_ on; node i the larger of 2i, 2i+1
};

// Lines measured per block: what a source keeps beside them.
struct LineBlocks {
  // UTF-16 units of the lines before each block, and of all of them last; empty where a line's
  // units are told without it (printable ASCII: its bytes; typed lines: their offsets).
  std::vector<std::uint64_t> unitsBefore;
  MaxTree widest;  // cells of each block's widest line
};

// Measures `lines`, read in `encoding`, per block, and tells the cells of the widest line. One
// pass over what is not printable ASCII; printable ASCII is measured from what the list keeps
// per block.
std::shared_ptr<const LineBlocks> MeasureBlocks(const TStringList& lines, LineEncoding encoding,
                                                const CodePageDecoder& decoder,
                                                std::size_t& widest);

// The UTF-16 units of some lines and the cells of the widest of them.
struct LineMeasure {
  std::uint64_t units = 0;
  std::size_t widest = 0;
};

class LineSource {
 public:
  // A run's lines; `blocks` as MeasureBlocks made them of these lines, or null to measure them
  // here; `styles` their colours as a terminal read them (null: none).
  LineSource(TStringList&& lines, LineEncoding encoding, std::shared_ptr<const LineBlocks> blocks,
             const CodePageDecoder& decoder,
             std::shared_ptr<const TerminalStyles> styles = nullptr);
  // Lines the user's edits made: one after another in `text`, line i + 1 from breaks[i] on.
  LineSource(std::u16string&& text, std::vector<std::size_t>&& breaks);

  bool Stored() const { return !typed_; }
  std::size_t Count() const { return typed_ ? breaks_.size() + 1 : lines_.Count(); }
  const TStringList& StoredLines() const { return lines_; }
  LineEncoding Encoding() const { return encoding_; }
  std::u16string_view TypedLine(std::size_t line) const;
  // The colours of a run's lines; null for lines without any and for typed lines.
  const TerminalStyles* Styles() const { return styles_.get(); }

  // Replaces `out` with the text of `line`.
  void Read(std::size_t line, const CodePageDecoder& decoder, std::u16string& out) const;
  // UTF-16 units of lines [0, line), in fewer than a block's steps.
  std::uint64_t UnitsBefore(std::size_t line, const CodePageDecoder& decoder) const;
  // Lines [first, first + count), in at most two blocks' steps.
  LineMeasure Measure(std::size_t first, std::size_t count, const CodePageDecoder& decoder) const;
  // Of lines [first, first + count) joined by `separator` units each, the last that starts at
  // or before `offset` units from the start of `first`.
  std::size_t LineAt(std::size_t first, std::size_t count, std::uint64_t offset,
                     std::size_t separator, const CodePageDecoder& decoder) const;

 private:
  std::uint64_t UnitsOf(std::size_t line, const CodePageDecoder& decoder,
                        std::u16string& scratch) const;
  // Units before the first line of `block`, told without a step.
  std::uint64_t BlockStart(std::size_t block) const;

  TStringList lines_;
  LineEncoding encoding_ = LineEncoding::Utf8;
  bool typed_ = false;
  std::u16string text_;
  std::vector<std::size_t> breaks_;
  std::shared_ptr<const LineBlocks> blocks_;  // null for a single block's lines
  std::shared_ptr<const TerminalStyles> styles_;
};

}  // namespace kc
