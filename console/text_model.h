#pragma once

// The console view's text: each run's lines kept as the runner collected them, the user's edits
// on top, a caret and a selection. Portable: layout is arithmetic on a grid of fixed-pitch
// cells, and only a code page's decoding is the backend's (code pages are the system's).
// Work that grows with the output is done once, off the window's thread (PrepareViewLines), or
// only for the lines in sight; every operation here costs the same for ten lines and ten million,
// but for those that take a whole line, a selection or the whole text.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/string_list.h"
#include "console/cell_grid.h"

namespace kc {

// How a run's stored bytes read.
enum class LineEncoding : std::uint8_t {
  Utf8,      // each byte that is not part of a well-formed sequence reads as U+FFFD
  CodePage,  // the backend's 8-bit code page (the console's on Windows)
};

// The backend's code-page decoding. Called from any thread; must keep no state.
class CodePageDecoder {
 public:
  virtual ~CodePageDecoder() = default;
  // Replaces `out` with the UTF-16 text of `bytes`.
  virtual void Decode(std::string_view bytes, std::u16string& out) const = 0;
};

// A run's lines made ready for the view. The passes over the whole output (its width) are done
// when it is made, on the thread that made the lines, not on the window's.
struct ViewLines {
  TStringList lines;
  LineEncoding encoding = LineEncoding::Utf8;
  std::size_t widest = 0;  // cells of the widest line
};
ViewLines PrepareViewLines(TStringList&& lines, LineEncoding encoding,
                           const CodePageDecoder& decoder);
// The same for a run of a command, read as its console shows it: in `consoleCodePage` (the OEM
// code page on Windows), unless the whole output is UTF-8 beyond ASCII. Where the system has no
// console code page (null: Linux), output is UTF-8.
ViewLines PrepareRun(TStringList&& lines, const CodePageDecoder* consoleCodePage);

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
  void Clear();
  // Each line becomes a line of its own after what is there (after a line break, unless the
  // text is empty); the caret goes to the end. Takes the lines without copying them.
  void Append(ViewLines&& lines);
  // Replaces everything with `text` (LF, CR LF or CR end lines); the caret goes to its end.
  void SetText(std::u16string_view text);
  bool Empty() const;
  std::size_t LineCount() const;  // at least one: an empty text is one empty line
  std::u16string Line(std::size_t index) const;
  std::size_t LineLength(std::size_t index) const { return LineRef(index).size(); }
  // The stored bytes a line is shown from; nullopt for a line the user edited.
  std::optional<std::string_view> StoredBytes(std::size_t index) const;
  std::size_t Widest() const { return widest_; }  // cells; it does not shrink on edits
  std::u16string Text() const;                    // lines joined by LF
  // Changes with every change of the text, the caret or the selection.
  std::uint64_t Revision() const { return revision_; }
  // Changes with every change of the text only.
  std::uint64_t TextRevision() const { return textRevision_; }

  // --- Caret and selection ---
  TextPos Caret() const { return caret_; }
  TextPos Anchor() const { return anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  std::pair<TextPos, TextPos> Selection() const;  // start, end
  std::size_t CaretColumn() const;
  // `extend`: the anchor stays, so that the selection runs from it to `pos`.
  void MoveTo(TextPos pos, bool extend);
  void SelectAll();
  void SelectWordAt(TextPos pos);
  std::u16string SelectedText() const;
  // What the selection holds, to be turned into text on another thread.
  std::shared_ptr<const Snapshot> SelectionSnapshot() const;
  static std::u16string TextOf(const Snapshot& snapshot);

  // --- The text as stored, for work on other threads (find, save, compare) ---
  // One stretch of a snapshot's lines as the model holds them: lines of a run as collected, or
  // one line the user edited.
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
  // Whether the selection spans `lines` lines or more, or holds `bytes` or more: told from what
  // its lines are stored in, without decoding them, in at most `lines` steps.
  bool SelectionAtLeast(std::size_t lines, std::size_t bytes) const;
  // The selected cell columns of `line`, [first, second); a selected line end counts as one cell
  // past the line's text.
  std::optional<std::pair<std::size_t, std::size_t>> SelectedColumns(std::size_t line) const;

  enum class Move { Left, Right, WordLeft, WordRight, Home, End, DocStart, DocEnd, Up, Down };
  // Up and Down go `rows` lines (a page for Page Up and Down) and keep the caret's column.
  void MoveCaret(Move move, bool extend, std::size_t rows = 1);

  // --- Edits; each replaces the selection where there is one ---
  void Insert(std::u16string_view text);  // LF, CR LF or CR break lines
  void Backspace();
  void DeleteForward();
  void DeleteSelection();

  // --- Layout ---
  // The nearest position to cell `column` of `line` (both clamped).
  TextPos PosAt(std::size_t line, std::size_t column) const;
  // The characters of `line` that cover cells [first, first + count).
  void RowGlyphs(std::size_t line, std::size_t first, std::size_t count,
                 std::vector<RowGlyph>& out) const;

 private:
  struct Chunk;
  struct Piece;
  // The decoded line, valid until another line is asked for or the text changes.
  const std::u16string& LineRef(std::size_t index) const;
  std::size_t PieceOf(std::size_t line) const;
  void SplitAt(std::size_t line);
  void RebuildEnds();
  void Replace(TextPos from, TextPos to, std::u16string_view text);
  TextPos Clamp(TextPos pos) const;
  TextPos Step(TextPos pos, bool forward) const;
  TextPos WordStep(TextPos pos, bool forward) const;
  void Changed();
  void ReleaseAside(std::vector<Piece>& pieces);

  const CodePageDecoder& decoder_;
  std::vector<Piece> pieces_;
  std::vector<std::size_t> ends_;  // lines up to and including each piece
  std::size_t widest_ = 0;
  TextPos caret_;
  TextPos anchor_;
  std::optional<std::size_t> wantedColumn_;  // kept across Up and Down
  std::uint64_t revision_ = 0;
  std::uint64_t textRevision_ = 0;
  std::thread releaser_;  // gives a large cleared text's memory back
  // The line last decoded: the caret's line is asked for again and again.
  mutable bool cached_ = false;
  mutable std::size_t cachedLine_ = 0;
  mutable std::u16string cachedText_;
};

}  // namespace kc
