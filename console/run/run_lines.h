#pragma once

// A run's lines made ready for the view (ViewLines, console/text/text_model.h): their encoding
// chosen and their width measured, on the thread that made the lines, not on the window's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/string_list.h"
#include "capture/capture.h"
#include "console/run/run_history.h"
#include "console/terminal/terminal_text.h"
#include "console/text/line_source.h"
#include "console/text/piece_tree.h"
#include "console/text/text_model.h"

namespace kc {

// `lines`, stored in `encoding` (a code page's read by `decoder`), measured per block.
ViewLines PrepareViewLines(TStringList&& lines, LineEncoding encoding,
                           const CodePageDecoder& decoder);
// The same for a run of a command, read as its console shows it: in `consoleCodePage` (the OEM
// code page on Windows), unless the whole output is UTF-8 beyond ASCII. Where the system has no
// console code page (null: Linux), output is UTF-8.
ViewLines PrepareRun(TStringList&& lines, const CodePageDecoder* consoleCodePage);

// Puts prepared lines in a source of their own (ViewLines::source), made here rather than where
// they are shown, so that the history of runs can keep that very source: the window then holds
// a run's lines once. Null, and nothing changed, for no lines.
std::shared_ptr<const LineSource> ShareLines(ViewLines& lines,
                                             const CodePageDecoder* consoleCodePage);

// A kept run's lines for the view without a copy: one piece per stretch of the history's blocks,
// each read from the block where it lies. A block's source (its lines' places, measured per
// block) is made once, for all the entries that show lines of it, and kept here: showing a run
// again, or another run of the same lines, measures nothing. The trees of the few runs shown
// last come back here unchanged (an entry never changes), so that stepping back and forth among
// them makes no piece again. Window thread only.
class KeptSources {
 public:
  // The entry's output (or error output) as PrepareRun would read it for the view: the same
  // encoding, chosen from all of its lines.
  ViewLines Prepare(const HistoryEntry& entry, bool errorOutput,
                    const CodePageDecoder* consoleCodePage);
  // The text of the pieces Prepare made for the entry, as the view gave it back (KeepTree),
  // taken out of here; empty if there is none.
  PieceTree TakeTree(const HistoryEntry& entry, bool errorOutput,
                     const CodePageDecoder* consoleCodePage);
  // Keeps the text of a run shown, made of Prepare's pieces for the run of `serial` and not
  // changed since, to be taken again. The oldest kept go first, beyond kTreeRuns runs or
  // kTreePieces pieces in all.
  // `live`: the text the live run came in with, kept whatever its pieces (one, often, of a
  // source the history may not share), until the next run comes in (DropLive).
  void KeepTree(std::uint64_t serial, bool errorOutput, const CodePageDecoder* consoleCodePage,
                PieceTree&& tree, bool live = false);
  void DropLive();
  // Lets go of the trees of runs older than `oldestKept` (a serial), then of the sources of
  // blocks nobody else holds any more (the history let them go).
  void Prune(std::uint64_t oldestKept = UINT64_MAX);
  std::size_t Count() const { return sources_.size(); }
  std::size_t TreeCount() const { return trees_.size(); }

  static constexpr std::size_t kTreeRuns = 3;
  static constexpr std::size_t kTreePieces = std::size_t{1} << 19;

 private:
  struct Kept {
    std::shared_ptr<const LineBlock> block;
    LineEncoding encoding;
    std::shared_ptr<const LineSource> source;
  };
  struct Tree {
    std::uint64_t serial;
    bool errorOutput;
    const CodePageDecoder* consoleCodePage;
    PieceTree tree;
    bool live = false;
  };
  // The source of `block`'s lines [0, lines) or more, read in `encoding`.
  const std::shared_ptr<const LineSource>& SourceOf(const std::shared_ptr<const LineBlock>& block,
                                                    std::size_t lines, LineEncoding encoding,
                                                    const CodePageDecoder& decoder);

  std::vector<Kept> sources_;
  std::vector<Tree> trees_;  // the one kept last at the back
};

// The text of an entry's output as KeptSources would make it for the view, made anywhere (the
// run's worker) with sources of its own, where the entry has many stretches (at least
// kPreparedStretches): showing it later takes it whole. Empty for an entry of fewer.
inline constexpr std::size_t kPreparedStretches = 256;
PieceTree PrepareKeptText(const HistoryEntry& entry, const CodePageDecoder* consoleCodePage);

// How a run is read for the view, as the view's Terminal Colours and Ask for Colours say.
struct RunReading {
  bool terminal = false;       // the output read as a terminal shows it, its colours kept
  bool askForColours = false;  // FORCE_COLOR=1 and CLICOLOR_FORCE=1 in the command's environment
  bool operator==(const RunReading&) const = default;
  // The runner's options for it: with `terminal`, the line rule reads the output into `styles`
  // (which must outlive the run); off, the output is split as the runner splits it.
  void Apply(CaptureOptions& options, TerminalStyles& styles) const;
};

// The styles a run was read with, to travel with its lines (ViewLines::styles); null for none.
std::shared_ptr<const TerminalStyles> KeptStyles(TerminalStyles&& styles);

}  // namespace kc
