#pragma once

// The console view's text: each run's lines kept as the runner collected them, the user's edits
// on top, a caret and a selection. Portable: layout is arithmetic on a grid of fixed-pitch
// cells, and only a code page's decoding is the backend's (code pages are the system's).
// Work that grows with the output is done once, off the window's thread (console/run/run_lines.h),
// or only for the lines in sight; every operation here costs the same for ten lines and ten
// million, but for those that take a whole line, a selection or the whole text.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/string_list.h"
#include "console/diff/run_diff.h"
#include "console/terminal/terminal_text.h"
#include "console/text/cell_grid.h"
#include "console/text/line_source.h"
#include "console/text/piece_tree.h"
#include "console/text/run_marks.h"

namespace kc {

// A run's lines made ready for the view (console/run/run_lines.h makes them). The passes over
// the whole output (its width) are done when it is made, on the thread that made the lines, not
// on the window's.
struct ViewLines {
  TStringList lines;
  LineEncoding encoding = LineEncoding::Utf8;
  std::size_t widest = 0;  // cells of the widest line
  // The lines measured per block (UTF-16 units, widest line); null for lines not made by
  // PrepareViewLines, which Append then measures on its own thread.
  std::shared_ptr<const LineBlocks> blocks;
  // What is new or changed since the run before (MarkChanges, console/run/run_changes.h); null:
  // nothing marked.
  std::shared_ptr<const RunDiff> changes;
  // The command line the lines are a run of, as UTF-8, where they refresh the view; empty for
  // lines appended after what is there.
  std::string command = {};
  // The lines' colours where they were read as a terminal shows them (Terminal Colours); null:
  // none. Offsets are bytes of the lines as stored.
  std::shared_ptr<const TerminalStyles> styles = nullptr;
  // The lines already in a source of their own, in place of `lines` (then empty), e.g. one the
  // run's worker shares with the history of runs (ShareLines); `changes` apply to it.
  std::shared_ptr<const LineSource> source = nullptr;
  // Lines already held by sources of their own, measured, in place of `lines` (which is then
  // empty), e.g. a kept run's stretches: the text is made of these very pieces, copying no line.
  // `changes` and `styles` do not apply to them.
  std::vector<Piece> pieces = {};
};
struct TextPos {
  std::size_t line = 0;
  std::size_t offset = 0;  // UTF-16 units into the line's text
  auto operator<=>(const TextPos&) const = default;
};

// One character of a row as drawn: its UTF-16 units and the cells it covers.
struct RowGlyph {
  std::size_t column = 0;
  std::uint8_t cells = 1;
  std::uint8_t units = 1;  // 2 for a surrogate pair
  char16_t text[2] = {};
};

class TextModel {
 public:
  class Snapshot;

  explicit TextModel(const CodePageDecoder& decoder);
  ~TextModel();
  TextModel(const TextModel&) = delete;
  TextModel& operator=(const TextModel&) = delete;

  // --- Content ---
  // Clear, Append and SetText also empty the undo history: undo never reaches across runs.
  // With `keep`, the text's lines go there, as they are, rather than being given back.
  void Clear(PieceTree* keep = nullptr);
  // Each line becomes a line of its own after what is there (after a line break, unless the
  // text is empty); the caret goes to the end. Takes the lines without copying them.
  void Append(ViewLines&& lines);
  // The same for lines made into a tree before (as Clear kept them): taken whole.
  void Append(PieceTree&& lines);
  // Replaces everything with `text` (LF, CR LF or CR end lines), kept exactly as given (lone
  // surrogates too); the caret goes to its end.
  void SetText(std::u16string_view text);
  bool Empty() const;
  std::size_t LineCount() const;  // at least one: an empty text is one empty line
  std::u16string Line(std::size_t index) const;
  std::size_t LineLength(std::size_t index) const { return LineRef(index).size(); }
  // The stored bytes a line is shown from; nullopt for a line an edit made. Every line an edit
  // touches or puts in is the user's text from then on, a paste's lines too: only a run's
  // untouched lines have stored bytes.
  std::optional<std::string_view> StoredBytes(std::size_t index) const;
  // Cells of the widest line, exactly: it shrinks when the widest line is edited or deleted.
  std::size_t Widest() const { return tree_.Widest(); }
  std::u16string Text() const;  // lines joined by LF
  // Changes with every change of the text, the caret or the selection.
  std::uint64_t Revision() const { return revision_; }
  // Changes with every change of the text only.
  std::uint64_t TextRevision() const { return textRevision_; }

  // --- Caret and selection ---
  // A position is never between the halves of a surrogate pair: MoveTo takes one asked for
  // there to before the pair, and an edit that makes a pair around the caret puts the caret
  // after it. The
  // caret's moves (Left, Right, words, Up, Down, PosAt) go by characters: a code point with the
  // combining marks and zero-width characters after it (cell_grid.h).
  TextPos Caret() const { return caret_; }
  TextPos Anchor() const { return anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  std::pair<TextPos, TextPos> Selection() const;  // start, end
  std::size_t CaretColumn() const;
  // `extend`: the anchor stays, so that the selection runs from it to `pos`.
  void MoveTo(TextPos pos, bool extend);
  void SelectAll();
  void SelectWordAt(TextPos pos);
  // The word (or run of blanks, or of other characters) at `pos`: start, end. On an empty line
  // both are its start; at a line's end it is the word before.
  std::pair<TextPos, TextPos> WordAt(TextPos pos) const;
  std::u16string SelectedText() const;
  // What the selection holds, to be turned into text on another thread.
  std::shared_ptr<const Snapshot> SelectionSnapshot() const;
  static std::u16string TextOf(const Snapshot& snapshot);

  // --- The text as stored, for work on other threads (find, save, compare) ---
  // A snapshot holds references to the pieces of its lines (a copy of O(pieces) references,
  // never of the text).
  // One stretch of a snapshot's lines as the model holds them: lines of a run as collected, or
  // one line an edit made.
  struct Span {
    std::size_t firstLine = 0;           // the text's line that is the span's first
    const TStringList* lines = nullptr;  // null: an edited line, in `text`
    std::size_t first = 0;               // the first of `lines` the span holds
    std::size_t count = 1;
    LineEncoding encoding = LineEncoding::Utf8;
    std::u16string_view text;
  };
  // The whole text; it stays as it is now whatever the model does next.
  std::shared_ptr<const Snapshot> TextSnapshot() const;
  static std::size_t LineCountOf(const Snapshot& snapshot);
  // The snapshot's lines in order, whole (a selection's first and last lines too), span by span,
  // while `visit` returns true.
  static void ForEachSpan(const Snapshot& snapshot, const std::function<bool(const Span&)>& visit);
  // How the snapshot's code-page lines decode.
  static const CodePageDecoder& DecoderOf(const Snapshot& snapshot);
  // Whether there is a selection and it spans `lines` lines or more, or holds `bytes` or more:
  // told from what its lines are stored in, without decoding them, in at most `lines` steps.
  bool SelectionAtLeast(std::size_t lines, std::size_t bytes) const;
  // The selected cell columns of `line`, [first, second); a selected line end counts as one cell
  // past the line's text.
  std::optional<std::pair<std::size_t, std::size_t>> SelectedColumns(std::size_t line) const;

  enum class Move { Left, Right, WordLeft, WordRight, Home, End, DocStart, DocEnd, Up, Down };
  // Where Right or Left (`words`: Ctrl+Right or Ctrl+Left) would take a caret at `pos` (clamped);
  // nothing moves.
  TextPos StepFrom(TextPos pos, bool forward, bool words = false) const;
  // Up and Down go `rows` lines (a page for Page Up and Down) and keep the caret's column.
  void MoveCaret(Move move, bool extend, std::size_t rows = 1);

  // --- Edits; each replaces the selection where there is one ---
  // LF, CR LF or CR break lines; the text is kept exactly as given. An empty text without a
  // selection is no edit: nothing changes, the line keeps its stored bytes. `typed`: typing,
  // which adds to the undo step of the typing before it (see Undo).
  void Insert(std::u16string_view text, bool typed = false);
  // The code point before the caret (a mark goes alone, as in the platforms' edit controls), or
  // the line break; `words`: back to where Ctrl+Left would go (Ctrl+Backspace).
  void Backspace(bool words = false);
  // The character after the caret, with its marks, as Right steps over it; or the line break;
  // `words`: on to where Ctrl+Right would go (Ctrl+Delete).
  void DeleteForward(bool words = false);
  void DeleteSelection();

  // --- Undo ---
  // Every edit is a step of its own, but for runs, as in the platforms' edit controls: a typed
  // insert without a line break, a Backspace or a Delete (words or not) that goes on where the
  // edit before it of the same kind left the caret, with nothing between (no caret move, no
  // other kind of edit, no selection deleted), adds to that one's step. Undo puts back the text
  // and the selection as they were before the step; Redo makes it again, the caret where it left
  // it. A step holds what its edit took out and what it put in, not the lines around: of an
  // edited line only the units taken out or put in; of a run's line a reference to the line (no
  // copy), so that the line comes back as stored. Undoing the deletion of a whole run takes
  // O(log pieces) steps and no copy.
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  bool Undo();  // false: nothing to undo
  bool Redo();  // false: nothing to redo
  void ClearHistory();
  // Bytes of the user's text (UTF-16) that the undo and redo steps hold. A run's lines a step
  // refers to are the run's, shared, and count nothing; nor does the steps' own bookkeeping.
  // In O(pieces the steps hold), reading no text.
  std::uint64_t HistoryBytes() const;

  // --- Offsets, for automation: the text as one string, its lines joined by separators of
  // `separatorUnits` UTF-16 units (1: LF, 2: CR LF). Each in O(log pieces) steps plus at most
  // two blocks' lines.
  // UTF-16 units before `line`; past the last line, the text's length.
  std::uint64_t OffsetOfLine(std::size_t line, std::size_t separatorUnits) const;
  // The line whose text or separator holds `offset`; past the end, the last line.
  std::size_t LineAtOffset(std::uint64_t offset, std::size_t separatorUnits) const;
  std::uint64_t TextLength(std::size_t separatorUnits) const;

  // --- The text's last change, for assistive technology's events ---
  // Where the text changed, and how much it took out and put in, told in UTF-16 units of the
  // lines' text and line breaks apart, so that offsets with any separator follow from it.
  static constexpr std::size_t kChangeTextUnits = 64 * 1024;
  static constexpr std::size_t kChangeHeadUnits = 1024;
  struct TextChange {
    std::uint64_t serial = 0;  // one more with every change of the text
    TextPos from;              // where it starts, the same before and after it
    std::uint64_t removedUnits = 0;
    std::size_t removedBreaks = 0;
    std::uint64_t insertedUnits = 0;
    std::size_t insertedBreaks = 0;
    // What it took out, lines joined by LF: whole up to kChangeTextUnits units, else its first
    // kChangeHeadUnits.
    std::u16string removed;
  };
  const TextChange& LastChange() const { return change_; }

  // --- Layout ---
  // The nearest position to cell `column` of `line` (both clamped).
  TextPos PosAt(std::size_t line, std::size_t column) const;
  // The characters of `line` that cover cells [first, first + count); a zero-width character
  // with `cells` 0 at the column of the character before it, shown when that one is.
  void RowGlyphs(std::size_t line, std::size_t first, std::size_t count,
                 std::vector<RowGlyph>& out) const;

  // --- What changed since the run before (console/text/run_marks.h) ---
  // A run appended with its changes keeps them with its lines: a line keeps its mark while it
  // is that run's line as collected, and loses it once an edit makes it the user's. Clear and
  // ForgetChanges drop them all. Changes are stretches of consecutive marked lines.
  bool HasChanges() const { return !marks_.Empty(); }
  void ForgetChanges() { marks_.Clear(); }
  std::optional<LineMark> MarkOf(std::size_t line) const { return marks_.MarkOf(tree_, line); }
  // The cells of a Changed line that its changed bytes cover, as [first, last) columns, in
  // order and apart; nothing for a line with another mark or none.
  void ChangedColumns(std::size_t line,
                      std::vector<std::pair<std::size_t, std::size_t>>& out) const;
  // The first line of the first change that starts after `line`, or of the last one that starts
  // before it; in O(pieces) steps at most.
  std::optional<std::size_t> NextChange(std::size_t line) const {
    return marks_.NextChange(tree_, line);
  }
  std::optional<std::size_t> PreviousChange(std::size_t line) const {
    return marks_.PreviousChange(tree_, line);
  }
  // The lines of the run that `line` is a line of, as collected; null for a line an edit made.
  std::shared_ptr<const TStringList> RunLinesOf(std::size_t line) const;

  // --- Colours: a run read as a terminal keeps its style runs with its lines (ViewLines::styles)
  // while they are its lines as collected; a line an edit made has none, the text stays plain.
  struct LineStyles {
    std::span<const StyleRun> runs;         // offsets into StoredBytes(line)
    const TerminalStyles* table = nullptr;  // the styles the runs index; null: no runs
  };
  // The style runs of `line`; none for a line in the default style, an edited one or past the
  // end. Valid until the text changes.
  LineStyles StylesOf(std::size_t line) const;
  struct StyledCells {
    std::size_t first = 0;  // [first, last) columns
    std::size_t last = 0;
    TerminalStyle style;
  };
  // The cells of `line` in a style other than the default, in order and apart; one pass over
  // the line (none for a printable ASCII one).
  void StyledColumns(std::size_t line, std::vector<StyledCells>& out) const;
  struct StyledUnits {
    std::size_t first = 0;  // [first, last) UTF-16 units of the line as visited
    std::size_t last = 0;
    TerminalStyle style;
  };
  // Whether any of the snapshot's lines has a style other than the default.
  static bool HasStyles(const Snapshot& snapshot);
  // The snapshot's lines in order, cut to it, each with its units in a style other than the
  // default (none for an edited line or a line in the default style).
  static void ForEachStyledLine(
      const Snapshot& snapshot,
      const std::function<void(std::u16string_view, std::span<const StyledUnits>)>& visit);

 private:
  // What an edit is, for the runs that are one undo step.
  enum class Edit : std::uint8_t { Typed, Backspace, Delete, Other };
  // One undo step: the text from `from` to `tail` units before the end of line
  // from.line + lines - 1 is what the edit left (after an undo: what it found); `other` holds,
  // lines joined by LF, what it found (after an undo: what it left). The text before `from` and
  // the `tail` after are the same either way.
  struct UndoStep {
    TextPos from;
    std::size_t lines = 0;
    std::size_t tail = 0;
    PieceTree other;
    TextPos caretBefore;
    TextPos anchorBefore;
    TextPos caretAfter;
    Edit kind = Edit::Other;  // a run of this kind may go on in it
  };

  // The decoded line, valid until another line is asked for or the text changes.
  const std::u16string& LineRef(std::size_t index) const;
  void Replace(TextPos from, TextPos to, std::u16string_view text, Edit kind);
  void SwapIn(UndoStep& step);
  // Line `index` as a piece of its own: a reference to its source, no copy.
  PieceTree LineAsPiece(std::size_t index) const;
  // What makes lines [from.line, to.line], once taken out of the text, the text from `from` to
  // `to` alone: the first line's head and the last one's tail cut off, where there is one. Made
  // before they are taken out, with a piece starting at either inner end, so that CutToEnds
  // allocates nothing once the text has changed.
  struct Ends {
    std::optional<PieceTree> first;  // the first line, or all of it (`single`)
    std::optional<PieceTree> last;
    bool single = false;
  };
  Ends PrepareEnds(TextPos from, TextPos to);
  void CutToEnds(PieceTree& taken, Ends& ends) const;
  TextPos Clamp(TextPos pos) const;
  TextPos Step(TextPos pos, bool forward) const;
  TextPos WordStep(TextPos pos, bool forward) const;
  void TextChanged();
  void Changed();
  // The change that takes out [from, to), before it is made; `inserted` filled in once it is.
  TextChange Removal(TextPos from, TextPos to) const;
  void Record(TextChange change);
  // Lets go of what is handed over; a large text's memory goes back on a thread of its own.
  void Release(PieceTree tree, std::vector<UndoStep> undo, std::vector<UndoStep> redo);

  const CodePageDecoder& decoder_;
  PieceTree tree_;
  std::vector<UndoStep> undo_;
  std::vector<UndoStep> redo_;
  std::uint64_t runAt_ = 0;  // the revision the last edit of a run left, while the run may go on
  TextPos caret_;
  TextPos anchor_;
  std::optional<std::size_t> wantedColumn_;  // kept across Up and Down
  std::uint64_t revision_ = 0;
  TextChange change_;
  std::uint64_t textRevision_ = 0;
  std::thread releaser_;  // gives a large text's memory back
  RunMarks marks_;
  // The line last decoded: the caret's line is asked for again and again.
  mutable bool cached_ = false;
  mutable std::size_t cachedLine_ = 0;
  mutable std::u16string cachedText_;
};

}  // namespace kc
