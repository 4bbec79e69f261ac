#pragma once

// Highlight Changes as the text keeps them: each run's diff (console/diff/run_diff.h, made by
// MarkChanges, console/run/run_changes.h) kept beside the run's lines, known by their source
// while that lives, and the marks and changes of the text's lines found from it. A line keeps
// its mark while it is its run's line as collected; a line an edit made has none.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "console/diff/run_diff.h"
#include "console/text/line_source.h"
#include "console/text/piece_tree.h"

namespace kc {

class RunMarks {
 public:
  // Keeps `diff`, made of a run's lines, as their source's; forgets those whose run has gone.
  // A diff of another number of lines than the source's is not kept.
  void Keep(const std::shared_ptr<const LineSource>& source, std::shared_ptr<const RunDiff> diff);
  void Clear() { kept_.clear(); }
  bool Empty() const { return kept_.empty(); }

  // The mark of line `line` of `tree`; nullopt past its end or for an unmarked line.
  std::optional<LineMark> MarkOf(const PieceTree& tree, std::size_t line) const;
  // The first line of the first change that starts after `line`, or of the last one that starts
  // before it; in O(pieces) steps at most.
  std::optional<std::size_t> NextChange(const PieceTree& tree, std::size_t line) const;
  std::optional<std::size_t> PreviousChange(const PieceTree& tree, std::size_t line) const;

 private:
  struct Kept {
    std::weak_ptr<const LineSource> source;
    std::shared_ptr<const RunDiff> diff;
  };
  // The changes of the run whose source this is; null for none.
  const RunDiff* ChangesOf(const std::shared_ptr<const LineSource>& source) const;

  std::vector<Kept> kept_;
};

// The cells that `ranges` (bytes of `bytes`, a line stored in `encoding`) cover in `text`, the
// line decoded: [first, last) columns, in order and apart. Each range is widened to the
// characters it touches (a combining mark takes its base with it), so that none is empty. One
// pass over the line; printable ASCII is a cell a byte, without one.
void CellsOfBytes(std::string_view bytes, LineEncoding encoding, const CodePageDecoder& decoder,
                  std::u16string_view text, std::span<const ByteRange> ranges,
                  std::vector<std::pair<std::size_t, std::size_t>>& out);

}  // namespace kc
