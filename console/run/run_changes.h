#pragma once

// Highlight Changes: what a refresh's run changed since the run of the same command line before
// it, from the diff (console/run_diff.h) to the cells the view marks. The diff is made where a
// run is prepared, on its worker; the text model keeps it with the run's lines
// (TextModel::MarkOf); the controller paints it and steps from change to change.

#include <atomic>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/string_list.h"
#include "console/line_source.h"
#include "console/run_diff.h"
#include "console/text_model.h"

namespace kc {

// Marks what in `run` is new or changed since `before`, the run before it (run.changes). Any
// thread; the diff's work is bounded by its budget (RunDiffOptions), and it uses every core.
// Nothing is marked when `cancel` is set before it ends.
void MarkChanges(ViewLines& run, const TStringList& before,
                 const std::atomic<bool>* cancel = nullptr);

// The cells that `ranges` (bytes of `bytes`, a line stored in `encoding`) cover in `text`, the
// line decoded: [first, last) columns, in order and apart. Each range is widened to the
// characters it touches (a combining mark takes its base with it), so that none is empty. One
// pass over the line; printable ASCII is a cell a byte, without one.
void CellsOfBytes(std::string_view bytes, LineEncoding encoding, const CodePageDecoder& decoder,
                  std::u16string_view text, std::span<const ByteRange> ranges,
                  std::vector<std::pair<std::size_t, std::size_t>>& out);

}  // namespace kc
