// The lines are a balanced tree of pieces (console/text/piece_tree.h): finding a line and
// making an edit take O(log pieces) however many edits came before.

#include "console/text/text_model.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <tuple>

#include "base/text_decode.h"

namespace kc {

namespace {

// What word selection and word steps tell apart: a run of neighbouring characters of one class
// counts as one stretch, so in "a-b" there are three.
enum class CharClass { Space, Word, Other };

// Outside ASCII everything but the two blanks named here counts as a word character, so accented
// letters and CJK text run on with ASCII letters: "naïve" is one word, and so is a CJK sentence
// with its punctuation.
CharClass ClassOf(char32_t code) {
  if (code == u' ' || code == u'\t' || code == 0x3000 || code == 0xA0) return CharClass::Space;
  if ((code >= u'0' && code <= u'9') || (code >= u'A' && code <= u'Z') ||
      (code >= u'a' && code <= u'z') || code == u'_' || code >= 0x80) {
    return CharClass::Word;
  }
  return CharClass::Other;
}

// The class of the character at `offset`: of its first code point, marks go with it.
CharClass ClassAt(std::u16string_view text, std::size_t offset) {
  return ClassOf(CodePointAt(text, offset).first);
}

bool IsLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

// Whether a cut at `offset` would part a surrogate pair. The two ends of the text are not inside
// one, and the bounds are checked before either unit is read.
bool InsidePair(std::u16string_view text, std::size_t offset) {
  return offset > 0 && offset < text.size() && IsHighSurrogate(text[offset - 1]) &&
         IsLowSurrogate(text[offset]);
}

// Room for one more step, made before the text changes, so that keeping the step cannot fail
// after it has.
template <typename T>
void RoomForOneMore(std::vector<T>& steps) {
  // Doubling keeps the copying of steps rare, where a reserve of just one more might move the
  // whole vector at each edit: the room asked for goes 16, 32, 64 and so on.
  if (steps.size() == steps.capacity()) steps.reserve(std::max<std::size_t>(16, 2 * steps.size()));
}

}  // namespace

// --- Snapshots --------------------------------------------------------------------------------

class TextModel::Snapshot {
 public:
  // Not owned: the decoder must outlive the snapshot, which decodes its stored lines when it is
  // read, not when it is made.
  const CodePageDecoder* decoder = nullptr;
  // The pieces share their sources, so a snapshot goes on reading the same lines whatever edits
  // the model makes afterwards.
  std::vector<Piece> pieces;  // cut to the snapshot's lines
  std::size_t lines = 0;
  std::size_t startOffset = 0;  // into the first line
  std::size_t endOffset = 0;    // into the last line
  // A lower bound: a piece cut by either end of the snapshot adds nothing, since its part has not
  // been measured.
  std::uint64_t units = 0;      // of its lines, whole, where known: to size its text
};

namespace {

// Lines [start.line, end.line] of `tree`, from `start` to `end`.
std::shared_ptr<const TextModel::Snapshot> SnapshotOf(const PieceTree& tree,
                                                      const CodePageDecoder& decoder, TextPos start,
                                                      TextPos end) {
  auto snapshot = std::make_shared<TextModel::Snapshot>();
  snapshot->decoder = &decoder;
  snapshot->lines = end.line - start.line + 1;
  snapshot->startOffset = start.offset;
  snapshot->endOffset = end.offset;
  // A visited piece holds at least one of the snapshot's lines, so neither the tree's pieces nor
  // the line count can be exceeded.
  snapshot->pieces.reserve(std::min(tree.Pieces(), snapshot->lines));
  tree.Visit(start.line, end.line + 1,
             [&](const Piece& piece, std::size_t first, std::size_t count) {
               // A part of a piece goes in with no units and no width, as measuring it would mean
               // reading its lines. A whole piece brings its own sums along on the next line.
               Piece cut{first, count, 0, 0, piece.source};
               if (count == piece.count) cut = piece;
               snapshot->units += cut.units;
               snapshot->pieces.push_back(std::move(cut));
               return true;
             });
  return snapshot;
}

}  // namespace

// --- The model --------------------------------------------------------------------------

TextModel::TextModel(const CodePageDecoder& decoder) : decoder_(decoder) { Clear(); }

// Destroying a std::thread that is still joinable ends the program, so a release still under way
// is waited for.
TextModel::~TextModel() {
  if (releaser_.joinable()) releaser_.join();
}

// Puts one empty typed line in place of the text, so that the model has a line to hold the caret
// and LineCount() - 1 does not wrap. With `keep` the caller gets the old text, and just the undo
// and redo steps are left to release.
void TextModel::Clear(PieceTree* keep) {
  auto empty = std::make_shared<const LineSource>(std::u16string(), std::vector<std::size_t>());
  PieceTree line(MakePiece(std::move(empty), 0, 1, decoder_));
  TextChange change;
  // The removed text is read before the tree is swapped. In the constructor the tree has no lines
  // yet and LineCount() - 1 would wrap, so there the change stays blank.
  if (!tree_.Empty()) change = Removal({}, {LineCount() - 1, LineLength(LineCount() - 1)});
  PieceTree text = std::exchange(tree_, std::move(line));
  if (keep != nullptr) *keep = std::move(text);
  Release(std::move(text), std::move(undo_), std::move(redo_));
  Record(std::move(change));
  // A moved-from vector is only promised to be valid, so both are emptied explicitly.
  undo_.clear();
  redo_.clear();
  marks_.Clear();
  caret_ = anchor_ = {};
  wantedColumn_.reset();
  TextChanged();
  Changed();
}

// Takes the lines in one of three forms, in this order: a source already made, lines still to be
// wrapped in one, or ready pieces, which count only if the first two gave nothing.
void TextModel::Append(ViewLines&& lines) {
  PieceTree run;
  std::shared_ptr<const LineSource> source = std::move(lines.source);
  if (!source && !lines.lines.Empty()) {
    source = std::make_shared<const LineSource>(std::move(lines.lines), lines.encoding,
                                                std::move(lines.blocks), decoder_,
                                                std::move(lines.styles));
  }
  if (source && source->Count() != 0) {
    const std::size_t count = source->Count();
    // The diff is tied to this very source object, which the piece made next shares. That is how a
    // line found in the tree later leads back to its marks.
    marks_.Keep(source, std::move(lines.changes));
    run = PieceTree(MakePiece(std::move(source), 0, count, decoder_));
  }
  if (run.Empty() && !lines.pieces.empty()) run = PieceTree(std::move(lines.pieces));
  Append(std::move(run));
}

// Even an append of nothing drops the history and moves the caret to the end of the text, with no
// selection left.
void TextModel::Append(PieceTree&& lines) {
  ClearHistory();
  PieceTree run = std::move(lines);
  if (!run.Empty()) {
    const std::size_t count = run.Lines();
    TextChange change;
    change.insertedUnits = run.Units();
    // The run takes the place of the one empty line instead of following it, so no blank line
    // stays on top. Five lines put in an empty text bring four breaks; after existing text they
    // bring five, the first one ending the line that was last.
    if (Empty()) {
      change.insertedBreaks = count - 1;
      tree_ = std::move(run);
    } else {
      // After a line break at the end.
      change.from = {LineCount() - 1, LineLength(LineCount() - 1)};
      change.insertedBreaks = count;
      tree_.Replace(tree_.Lines(), 0, std::move(run), decoder_);
    }
    // The cached line may be the one just replaced, so it is dropped before the new end of the
    // text is looked up below.
    TextChanged();
    Record(std::move(change));
  }
  TextPos end{LineCount() - 1, LineLength(LineCount() - 1)};
  caret_ = anchor_ = end;
  wantedColumn_.reset();
  Changed();
}

// Clear and Insert record a change apiece, which are folded into one under the first one's serial:
// from serial 7, Clear makes 8 and Insert 9, and the text ends at 8. An empty `text` inserts
// nothing, and then the change of Clear stands alone.
void TextModel::SetText(std::u16string_view text) {
  Clear();
  TextChange cleared = change_;
  Insert(text);
  // Insert has left an undo step that would lead back to the empty text between the two.
  ClearHistory();
  if (change_.serial != cleared.serial) {
    // One change: what was there for what is now.
    cleared.insertedUnits = change_.insertedUnits;
    cleared.insertedBreaks = change_.insertedBreaks;
    change_ = std::move(cleared);
  }
}

bool TextModel::Empty() const {
  // A single empty line that came from a run is text, and so not empty in this sense: a later
  // Append goes after it instead of replacing it.
  return tree_.Lines() == 1 && tree_.Units() == 0 && !tree_.Find(0).first->source->Stored();
}

std::size_t TextModel::LineCount() const { return tree_.Lines(); }

std::u16string TextModel::Line(std::size_t index) const { return LineRef(index); }

// Gives a reference into a cache of one line. Asking for another line or changing the text
// overwrites it, so a caller that needs two lines at once copies the first. The cache is written
// from const methods too, so two threads must not read one model at the same time.
const std::u16string& TextModel::LineRef(std::size_t index) const {
  if (cached_ && cachedLine_ == index) return cachedText_;
  // Marked invalid before the read, so that a read that throws halfway does not leave a partial
  // line to be taken for a good one. An index past the end reads as an empty line.
  cached_ = false;
  cachedText_.clear();
  if (index < LineCount()) {
    auto [piece, at] = tree_.Find(index);
    piece->source->Read(piece->first + at, decoder_, cachedText_);
  }
  cached_ = true;
  cachedLine_ = index;
  return cachedText_;
}

// The line's bytes as the run gave them; nullopt past the end and for a line that the user's edits
// made, which has none.
std::optional<std::string_view> TextModel::StoredBytes(std::size_t index) const {
  if (index >= LineCount()) return std::nullopt;
  auto [piece, at] = tree_.Find(index);
  if (!piece->source->Stored()) return std::nullopt;
  return piece->source->StoredLines()[piece->first + at];
}

std::u16string TextModel::Text() const { return TextOf(*TextSnapshot()); }

// The two ends in text order, whichever way the selection was made; equal when nothing is
// selected.
std::pair<TextPos, TextPos> TextModel::Selection() const {
  return caret_ < anchor_ ? std::pair{caret_, anchor_} : std::pair{anchor_, caret_};
}

std::size_t TextModel::CaretColumn() const { return ColumnOf(LineRef(caret_.line), caret_.offset); }

// Brings a position into the text: first the line, then the offset within that line, then back out
// of a surrogate pair. A position between a letter and its combining mark is left as it is, which
// Backspace relies on to take a mark alone.
TextPos TextModel::Clamp(TextPos pos) const {
  pos.line = std::min(pos.line, LineCount() - 1);
  const std::u16string& text = LineRef(pos.line);
  pos.offset = std::min(pos.offset, text.size());
  if (InsidePair(text, pos.offset)) --pos.offset;
  return pos;
}

// Without `extend` the anchor follows the caret and the selection is gone; with it the anchor
// stays put. The wanted column is forgotten here, and MoveCaret puts it back after a move up or
// down.
void TextModel::MoveTo(TextPos pos, bool extend) {
  caret_ = Clamp(pos);
  if (!extend) anchor_ = caret_;
  wantedColumn_.reset();
  Changed();
}

void TextModel::SelectAll() {
  anchor_ = {};
  caret_ = {LineCount() - 1, LineLength(LineCount() - 1)};
  wantedColumn_.reset();
  Changed();
}

void TextModel::SelectWordAt(TextPos pos) {
  const auto [start, end] = WordAt(pos);
  anchor_ = start;
  caret_ = end;
  wantedColumn_.reset();
  Changed();
}

std::pair<TextPos, TextPos> TextModel::WordAt(TextPos pos) const {
  pos = Clamp(pos);
  const std::u16string& text = LineRef(pos.line);
  if (text.empty()) return {pos, pos};
  // At the end of a line the last character is the one meant: in "ab cd" offset 5 becomes 4, and
  // the word found is [3, 5). Blanks are a class as well, so a position among blanks gives the
  // stretch of blanks.
  const std::size_t at = CharacterStart(text, std::min(pos.offset, text.size() - 1));
  const CharClass cls = ClassAt(text, at);
  std::size_t start = at;
  while (start > 0) {
    const std::size_t before = PreviousCharacter(text, start);
    if (ClassAt(text, before) != cls) break;
    start = before;
  }
  std::size_t end = at;
  while (end < text.size() && ClassAt(text, end) == cls) end = NextCharacter(text, end);
  return {{pos.line, start}, {pos.line, end}};
}

std::shared_ptr<const TextModel::Snapshot> TextModel::SelectionSnapshot() const {
  auto [start, end] = Selection();
  return SnapshotOf(tree_, decoder_, start, end);
}

// Joins the lines with a single line feed between them and none after the last, cutting the first
// and the last line to the snapshot's offsets.
std::u16string TextModel::TextOf(const Snapshot& snapshot) {
  std::u16string out;
  // The size is a hint and may fall short, as cut pieces count for nothing in `units`. A snapshot
  // that starts inside a line gets no hint, since the units of that whole line would ask for too
  // much.
  if (snapshot.startOffset == 0 && snapshot.units > 0) {
    out.reserve(static_cast<std::size_t>(snapshot.units) + snapshot.lines - 1);
  }
  std::u16string decoded;
  std::size_t index = 0;
  for (const Piece& piece : snapshot.pieces) {
    const LineSource& source = *piece.source;
    for (std::size_t i = 0; i < piece.count; ++i, ++index) {
      // Points into `decoded`, which is used again for the next line, or straight into the source
      // for a typed line, which needs no decoding.
      std::u16string_view line;
      if (source.Stored()) {
        source.Read(piece.first + i, *snapshot.decoder, decoded);
        line = decoded;
      } else {
        line = source.TypedLine(piece.first + i);
      }
      const std::size_t from = index == 0 ? std::min(snapshot.startOffset, line.size()) : 0;
      // For a snapshot of one line both cuts fall on it: index 0 is the first line and the last
      // one too.
      const std::size_t to =
          index + 1 == snapshot.lines ? std::min(snapshot.endOffset, line.size()) : line.size();
      if (index > 0) out += u'\n';
      if (to > from) out.append(line.substr(from, to - from));
    }
  }
  return out;
}

std::shared_ptr<const TextModel::Snapshot> TextModel::TextSnapshot() const {
  return SnapshotOf(tree_, decoder_, {}, {LineCount() - 1, LineLength(LineCount() - 1)});
}

std::size_t TextModel::LineCountOf(const Snapshot& snapshot) { return snapshot.lines; }

// Hands out whole lines; the snapshot's offsets into its first and last line are not applied here.
// Stored lines go a piece at a time and typed ones a line at a time.
void TextModel::ForEachSpan(const Snapshot& snapshot,
                            const std::function<bool(const Span&)>& visit) {
  std::size_t line = 0;
  for (const Piece& piece : snapshot.pieces) {
    const LineSource& source = *piece.source;
    if (source.Stored()) {
      Span span;
      span.firstLine = line;
      span.lines = &source.StoredLines();
      span.first = piece.first;
      span.count = piece.count;
      span.encoding = source.Encoding();
      if (!visit(span)) return;
      line += piece.count;
      continue;
    }
    for (std::size_t i = 0; i < piece.count; ++i, ++line) {
      Span span;
      span.firstLine = line;
      span.text = source.TypedLine(piece.first + i);
      if (!visit(span)) return;
    }
  }
}

const CodePageDecoder& TextModel::DecoderOf(const Snapshot& snapshot) { return *snapshot.decoder; }

// An estimate made without building the text: the first and the last line are counted whole, so a
// few characters picked from a very long line weigh as much as that line.
bool TextModel::SelectionAtLeast(std::size_t lines, std::size_t bytes) const {
  if (!HasSelection()) return false;
  auto [start, end] = Selection();
  if (end.line - start.line >= lines) return true;
  std::uint64_t held = 0;
  tree_.Visit(
      start.line, end.line + 1, [&](const Piece& piece, std::size_t first, std::size_t count) {
        const LineSource& source = *piece.source;
        if (source.Stored()) {
          const TStringList& stored = source.StoredLines();
          // A difference of two running totals, in the bytes as stored. Typed text below is
          // counted as UTF-16, two bytes a unit.
          held += stored.BytesBefore(first + count) - stored.BytesBefore(first);
        } else {
          held +=
              (source.UnitsBefore(first + count, decoder_) - source.UnitsBefore(first, decoder_)) *
              sizeof(char16_t);
        }
        // Stops the walk as soon as the answer is known.
        return held < bytes;
      });
  return held >= bytes;
}

std::u16string TextModel::SelectedText() const {
  if (!HasSelection()) return {};
  return TextOf(*SelectionSnapshot());
}

// The cells of `line` that the selection covers, as [first, last), or nullopt where it covers
// none.
std::optional<std::pair<std::size_t, std::size_t>> TextModel::SelectedColumns(
    std::size_t line) const {
  auto [start, end] = Selection();
  if (start == end || line < start.line || line > end.line) return std::nullopt;
  const std::u16string& text = LineRef(line);
  std::size_t first = line == start.line ? ColumnOf(text, start.offset) : 0;
  std::size_t last = line == end.line ? ColumnOf(text, end.offset) : WidthOf(text) + 1;
  if (last <= first) return std::nullopt;
  return std::pair{first, last};
}

// One character either way, a line break counting as one. At either end of the text it gives `pos`
// back unchanged, which is how Backspace and DeleteForward see that there is nothing to delete.
TextPos TextModel::Step(TextPos pos, bool forward) const {
  const std::u16string& text = LineRef(pos.line);
  if (forward) {
    if (pos.offset < text.size()) return {pos.line, NextCharacter(text, pos.offset)};
    return pos.line + 1 < LineCount() ? TextPos{pos.line + 1, 0} : pos;
  }
  if (pos.offset == 0) {
    return pos.line > 0 ? TextPos{pos.line - 1, LineLength(pos.line - 1)} : pos;
  }
  return {pos.line, PreviousCharacter(text, pos.offset)};
}

TextPos TextModel::WordStep(TextPos pos, bool forward) const {
  const std::u16string& text = LineRef(pos.line);
  if (forward) {
    // To the start of the next word: past this word, then past the blanks after it.
    if (pos.offset >= text.size()) return Step(pos, true);
    std::size_t i = pos.offset;
    const CharClass cls = ClassAt(text, i);
    // From a blank only the blanks are passed. In "foo  bar" offsets 1 and 3 both lead to 5; in
    // "foo(bar" offset 0 leads to 3, as the bracket is of another class and no blank lies between.
    if (cls != CharClass::Space) {
      while (i < text.size() && ClassAt(text, i) == cls) i = NextCharacter(text, i);
    }
    while (i < text.size() && ClassAt(text, i) == CharClass::Space) i = NextCharacter(text, i);
    return {pos.line, i};
  }
  // To the start of this word, or of the one before the blanks.
  if (pos.offset == 0) return Step(pos, false);
  auto classBefore = [&](std::size_t offset) {
    return ClassAt(text, PreviousCharacter(text, offset));
  };
  std::size_t i = pos.offset;
  while (i > 0 && classBefore(i) == CharClass::Space) i = PreviousCharacter(text, i);
  // Nothing but blanks before the position: it stops at the start of the line, and it takes
  // another step to reach the line above.
  if (i == 0) return {pos.line, 0};
  const CharClass cls = classBefore(i);
  while (i > 0 && classBefore(i) == cls) i = PreviousCharacter(text, i);
  return {pos.line, i};
}

// Takes a position from outside the model, so it is clamped first; the two steps index the line's
// text without checking.
TextPos TextModel::StepFrom(TextPos pos, bool forward, bool words) const {
  pos = Clamp(pos);
  return words ? WordStep(pos, forward) : Step(pos, forward);
}

void TextModel::MoveCaret(Move move, bool extend, std::size_t rows) {
  // Plain arrows only, and only when not extending: a word step from a selection starts from the
  // caret, wherever in the selection that is.
  if (!extend && HasSelection() && (move == Move::Left || move == Move::Right)) {
    // An arrow across a selection goes to its edge.
    auto [start, end] = Selection();
    MoveTo(move == Move::Left ? start : end, false);
    return;
  }
  // A copy, because MoveTo below forgets the member.
  std::optional<std::size_t> wanted = wantedColumn_;
  TextPos to = caret_;
  const std::size_t last = LineCount() - 1;
  switch (move) {
    case Move::Left:
      to = Step(caret_, false);
      break;
    case Move::Right:
      to = Step(caret_, true);
      break;
    case Move::WordLeft:
      to = WordStep(caret_, false);
      break;
    case Move::WordRight:
      to = WordStep(caret_, true);
      break;
    case Move::Home:
      to.offset = 0;
      break;
    case Move::End:
      to.offset = LineLength(caret_.line);
      break;
    case Move::DocStart:
      to = {};
      break;
    case Move::DocEnd:
      to = {last, LineLength(last)};
      break;
    case Move::Up:
    case Move::Down: {
      // The first of a series of vertical moves fixes the column; those after it find it already
      // set.
      if (!wanted) wanted = CaretColumn();
      // Neither way past the text's ends, however many rows are asked for.
      const std::size_t line = move == Move::Up ? caret_.line - std::min(caret_.line, rows)
                                                : caret_.line + std::min(last - caret_.line, rows);
      to = PosAt(line, *wanted);
      break;
    }
  }
  MoveTo(to, extend);
  if (move == Move::Up || move == Move::Down) wantedColumn_ = wanted;
}

// --- Edits --------------------------------------------------------------------------------

void TextModel::Insert(std::u16string_view text, bool typed) {
  auto [start, end] = Selection();
  // An empty text over a selection still goes on, as it deletes what is selected.
  if (text.empty() && start == end) return;
  Replace(start, end, text, typed ? Edit::Typed : Edit::Other);
}

void TextModel::Backspace(bool words) {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  TextPos before = caret_;
  if (words) {
    before = WordStep(caret_, false);
  } else if (caret_.offset > 0) {
    // One code point and not a whole character: after "e" with a combining accent, the first
    // Backspace takes the accent and leaves the "e". DeleteForward takes both together.
    before.offset = PreviousCodePoint(LineRef(caret_.line), caret_.offset);
  } else {
    // At the start of a line this is the end of the line above, so that what goes is the line
    // break.
    before = Step(caret_, false);
  }
  if (before != caret_) Replace(before, caret_, {}, Edit::Backspace);
}

void TextModel::DeleteForward(bool words) {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  TextPos after = words ? WordStep(caret_, true) : Step(caret_, true);
  if (after != caret_) Replace(caret_, after, {}, Edit::Delete);
}

void TextModel::DeleteSelection() {
  auto [start, end] = Selection();
  if (start != end) Replace(start, end, {}, Edit::Other);
}

namespace {

// One line of the user's text.
PieceTree TypedLine(std::u16string text, const CodePageDecoder& decoder) {
  // No break offsets: the string is one line, even when it is empty.
  auto source = std::make_shared<const LineSource>(std::move(text), std::vector<std::size_t>());
  return PieceTree(MakePiece(std::move(source), 0, 1, decoder));
}

// For trees other than the model's own, such as a step's, so it goes round the line cache. `index`
// must be below tree.Lines(), as Find gives a null piece past the end.
std::u16string LineOf(const PieceTree& tree, std::size_t index, const CodePageDecoder& decoder) {
  std::u16string text;
  auto [piece, at] = tree.Find(index);
  piece->source->Read(piece->first + at, decoder, text);
  return text;
}

// Makes `line` the start of a piece of `tree`: a Replace there later cuts nothing, and so
// allocates nothing. The text stays as it is.
void CutBefore(PieceTree& tree, std::size_t line, const CodePageDecoder& decoder) {
  if (line > 0 && line < tree.Lines()) tree.Replace(line, 0, PieceTree(), decoder);
}

}  // namespace

// Shares the line's source, so a stored line kept in an undo step is still a stored line when it
// comes back.
PieceTree TextModel::LineAsPiece(std::size_t index) const {
  auto [piece, at] = tree_.Find(index);
  return PieceTree(MakePiece(piece->source, piece->first + at, 1, decoder_));
}

// Makes ready, before an edit, the end lines of what will be taken out, cut to [from, to). The
// tree gives up whole lines only, and CutToEnds swaps these in afterwards. Lines taken whole need
// nothing and keep their stored form.
TextModel::Ends TextModel::PrepareEnds(TextPos from, TextPos to) {
  Ends ends;
  const bool cutFirst = from.offset > 0;
  const bool cutLast = to.offset < LineLength(to.line);
  // One line has both cuts in the same string, so the part between the offsets stands for
  // everything taken: in "hello", offsets 1 to 3 give "el".
  if (from.line == to.line) {
    if (cutFirst || cutLast) {
      ends.single = true;
      ends.first =
          TypedLine(LineRef(from.line).substr(from.offset, to.offset - from.offset), decoder_);
    }
    return ends;
  }
  if (cutFirst) {
    ends.first = TypedLine(LineRef(from.line).substr(from.offset), decoder_);
    // Starts a piece right after the first line, so that when that line is swapped for its cut
    // form, there is no piece left to cut. The last line gets the same below.
    CutBefore(tree_, from.line + 1, decoder_);
  }
  if (cutLast) {
    ends.last = TypedLine(LineRef(to.line).substr(0, to.offset), decoder_);
    CutBefore(tree_, to.line, decoder_);
  }
  return ends;
}

// Runs after the text has changed and therefore must not fail. PrepareEnds has already made the
// lines and the piece boundaries that these calls need.
void TextModel::CutToEnds(PieceTree& taken, Ends& ends) const {
  if (ends.single) {
    taken = std::move(*ends.first);
    return;
  }
  if (ends.first) taken.Replace(0, 1, std::move(*ends.first), decoder_);
  if (ends.last) taken.Replace(taken.Lines() - 1, 1, std::move(*ends.last), decoder_);
}

// Swaps whole lines in the tree for new ones made of what stays and what comes in, and keeps what
// went out as an undo step or as an addition to the last one. The order is the point: everything
// that may throw is made first, and the bookkeeping after the swap only moves things.
void TextModel::Replace(TextPos from, TextPos to, std::u16string_view text, Edit kind) {
  from = Clamp(from);
  to = Clamp(to);
  // A typed line break starts a step of its own, so a step of typing brings in no breaks, which
  // the Inside case below counts on.
  if (kind == Edit::Typed && std::any_of(text.begin(), text.end(), IsLineBreak)) {
    kind = Edit::Other;
  }

  // How the edit goes on with the run whose step is last: inside the text the step left, or
  // just before it (Backspace) or after it (Delete).
  enum class Join { None, Inside, Before, After } join = Join::None;
  // Caret moves raise `revision_` as well, so a click or an arrow key between two keystrokes ends
  // the run, even if the caret comes back to the same place.
  if (kind != Edit::Other && !undo_.empty() && undo_.back().kind == kind && runAt_ == revision_ &&
      undo_.back().caretAfter == caret_) {
    const UndoStep& run = undo_.back();
    const std::size_t last = run.from.line + run.lines - 1;
    // Found from the units that follow the step's text, not from its length. Typing "b" after "a"
    // needs no update: the line has grown, the tail has not, and so the end has moved on by one.
    const TextPos end{last, LineLength(last) - run.tail};
    if (run.from <= from && to <= end) {
      // What goes here was put in by the step itself, or is already kept by it, so the step has
      // nothing more to remember.
      join = Join::Inside;
    } else if (kind == Edit::Backspace && to == run.from &&
               (from.line == to.line || (from.line + 1 == to.line && to.offset == 0))) {
      join = Join::Before;
    } else if (kind == Edit::Delete && from == end &&
               (from.line == to.line ||
                (from.line + 1 == to.line && from.offset == LineLength(from.line)))) {
      join = Join::After;
    }
  }

  // The lines the edit leaves, one after another in one string: the head of the first, the
  // text, the tail of the last.
  std::u16string lines = LineRef(from.line).substr(0, from.offset);
  // A copy, as the reference from LineRef does not outlast the next line read.
  const std::u16string tail = LineRef(to.line).substr(to.offset);
  std::vector<std::size_t> breaks;
  lines.reserve(lines.size() + text.size() + tail.size());
  // The string holds no breaks; `breaks` has the offsets where the later lines start. With head
  // "ab", text "x", CR, LF, "y" and tail "cd", it ends as "abxycd" with breaks {3}, and the caret
  // is one line down at offset 4 - 3 = 1.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsLineBreak(text[i])) {
      lines += text[i];
      continue;
    }
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    breaks.push_back(lines.size());
  }
  const std::size_t lastStart = breaks.empty() ? 0 : breaks.back();
  // Taken before the tail is added, when the end of the string is still the end of the inserted
  // text.
  TextPos caret{from.line + breaks.size(), lines.size() - lastStart};
  lines += tail;
  // An edit that makes a pair of the units either side of the caret puts the caret after it.
  if (caret.offset > 0 && InsidePair(std::u16string_view(lines).substr(lastStart), caret.offset)) {
    ++caret.offset;
  }
  // Reads the text that is about to go, so it has to run before the tree changes.
  TextChange change = Removal(from, to);
  change.insertedUnits = lines.size() - tail.size() - from.offset;
  change.insertedBreaks = breaks.size();
  auto source = std::make_shared<const LineSource>(std::move(lines), std::move(breaks));
  const std::size_t count = source->Count();
  PieceTree made(MakePiece(std::move(source), 0, count, decoder_));

  // All that can fail comes before the text changes: what the step keeps of what the edit takes
  // out. Of a run's line it keeps the whole line, a reference, so that undo puts the stored line
  // back; of an edited line only what goes.
  auto stored = [&](std::size_t line) { return tree_.Find(line).first->source->Stored(); };
  // The step may cover more than the edit. Deleting one character of a stored line keeps the whole
  // line, with the step starting at offset 0 and having no tail, so further deletions in that line
  // fall inside the step.
  TextPos stepFrom = from;
  TextPos stepTo = to;
  if (stored(from.line)) stepFrom.offset = 0;
  if (stored(to.line)) stepTo.offset = LineLength(to.line);
  Ends ends;
  std::optional<PieceTree> joined;  // what Before or After adds to the run's step
  bool replacesEnd = false;         // it stands for the step's first or last line
  // Points into `undo_`, which grows only in the None case, where the pointer is null and not
  // used.
  UndoStep* run = join == Join::None || join == Join::Inside ? nullptr : &undo_.back();
  if (join == Join::None) {
    ends = PrepareEnds(stepFrom, stepTo);
    RoomForOneMore(undo_);
  } else if (join == Join::Before) {
    if (from.line == to.line) {
      // The head of the step's first line is what goes, up to the step's start.
      joined = TypedLine(LineRef(from.line).substr(stepFrom.offset, to.offset - stepFrom.offset) +
                             LineOf(run->other, 0, decoder_),
                         decoder_);
      replacesEnd = true;
      // The step's first line gets swapped after the text has changed, so its piece is cut off
      // now, while a failure still does no harm.
      CutBefore(run->other, 1, decoder_);
    } else {
      // The edit took the break before the step's text, so the line above becomes one more line on
      // top of those kept: shared if it is taken from its start, otherwise the part from the
      // step's start.
      joined = stepFrom.offset == 0
                   ? LineAsPiece(from.line)
                   : TypedLine(LineRef(from.line).substr(stepFrom.offset), decoder_);
    }
  } else if (join == Join::After) {
    const std::size_t last = run->other.Lines() - 1;
    if (from.line == to.line) {
      // Going forwards, the new characters come after those kept: Delete twice at the start of an
      // edited line "abc" keeps "a", then "ab".
      joined = TypedLine(LineOf(run->other, last, decoder_) +
                             LineRef(from.line).substr(from.offset, stepTo.offset - from.offset),
                         decoder_);
      replacesEnd = true;
      CutBefore(run->other, last, decoder_);
    } else {
      joined = stepTo.offset == LineLength(to.line)
                   ? LineAsPiece(to.line)
                   : TypedLine(LineRef(to.line).substr(0, stepTo.offset), decoder_);
    }
  }
  // Measured on the old line, and just as true of the new one: the edit leaves what follows the
  // step's text alone.
  const std::size_t stepTail = LineLength(to.line) - stepTo.offset;

  // The last call that may run out of memory. If it throws, the text reads as before and no step
  // has been touched.
  PieceTree found = tree_.Replace(from.line, to.line - from.line + 1, std::move(made), decoder_);
  TextChanged();
  Record(std::move(change));
  switch (join) {
    case Join::None:
      CutToEnds(found, ends);
      undo_.push_back(
          UndoStep{stepFrom, count, stepTail, std::move(found), caret_, anchor_, caret, kind});
      break;
    case Join::Inside:
      // Just the breaks removed count, as an edit that joins a run puts none in. What was taken
      // out goes with `found`.
      undo_.back().lines -= to.line - from.line;
      break;
    case Join::Before:
      run->other.Replace(0, replacesEnd ? 1 : 0, std::move(*joined), decoder_);
      run->from = stepFrom;
      break;
    case Join::After:
      run->other.Replace(run->other.Lines() - (replacesEnd ? 1 : 0), replacesEnd ? 1 : 0,
                         std::move(*joined), decoder_);
      run->tail = stepTail;
      break;
  }
  // Where Redo puts the caret, and what the next edit is compared with. The caret and anchor from
  // before stay those of the run's first edit, so one Undo goes back to where it began.
  undo_.back().caretAfter = caret;
  // The redo steps have positions in a text that is no longer there, so a new edit drops them.
  Release(PieceTree(), std::move(redo_), {});
  redo_.clear();
  caret_ = anchor_ = caret;
  wantedColumn_.reset();
  ++textRevision_;
  Changed();
  // Set after Changed, to the revision this edit ended with: the next edit joins only if nothing
  // has raised it since.
  if (kind != Edit::Other) runAt_ = revision_;
}

// --- Undo ---------------------------------------------------------------------------------

void TextModel::SwapIn(UndoStep& step) {
  // Exchanges the step's text with the one in the model, so the same code serves Undo and Redo. If
  // "cat" was replaced by "lion", the first call puts "cat" back and leaves "lion" in the step,
  // and the next does the reverse.
  const TextPos from = step.from;
  const std::size_t last = from.line + step.lines - 1;
  const TextPos end{last, LineLength(last) - step.tail};
  const bool cutFirst = from.offset > 0;
  const bool cutLast = step.tail > 0;
  PieceTree& in = step.other;
  const std::size_t inLines = in.Lines();

  // All that can fail comes first: what goes in made whole lines with the head and the tail
  // that stay, and what comes out cut to the step's text.
  TextChange change = Removal(from, end);
  change.insertedUnits = in.Units();
  change.insertedBreaks = inLines - 1;
  std::optional<PieceTree> inFirst, inLast;
  // With neither a head nor a tail to keep, the step's lines go in as they are, stored ones still
  // stored.
  if (cutFirst || cutLast) {
    const std::u16string head = LineRef(from.line).substr(0, from.offset);
    const std::u16string tail = LineRef(last).substr(end.offset);
    // One line coming in meets both the head and the tail, so the three are joined into a single
    // line.
    if (inLines == 1) {
      inFirst = TypedLine(head + LineOf(in, 0, decoder_) + tail, decoder_);
    } else {
      if (cutFirst) inFirst = TypedLine(head + LineOf(in, 0, decoder_), decoder_);
      if (cutLast) inLast = TypedLine(LineOf(in, inLines - 1, decoder_) + tail, decoder_);
      CutBefore(in, 1, decoder_);
      CutBefore(in, inLines - 1, decoder_);
    }
  }
  Ends ends = PrepareEnds(from, end);
  // Piece boundaries at both ends of the lines that go out, so that the Replace below cuts nothing
  // and cannot fail halfway through the exchange.
  CutBefore(tree_, from.line, decoder_);
  CutBefore(tree_, last + 1, decoder_);

  if (inLines == 1 && inFirst) {
    in = std::move(*inFirst);
  } else {
    if (inFirst) in.Replace(0, 1, std::move(*inFirst), decoder_);
    if (inLast) in.Replace(inLines - 1, 1, std::move(*inLast), decoder_);
  }
  PieceTree out = tree_.Replace(from.line, step.lines, std::move(in), decoder_);
  CutToEnds(out, ends);
  step.other = std::move(out);
  // The step's start and tail need no change: the head and the tail around its text are the same
  // on either side of the exchange.
  step.lines = inLines;
  TextChanged();
  Record(std::move(change));
}

bool TextModel::Undo() {
  if (undo_.empty()) return false;
  // Before SwapIn, so that moving the step across afterwards cannot throw with the text already
  // changed.
  RoomForOneMore(redo_);
  UndoStep& step = undo_.back();
  SwapIn(step);
  // Brings back the selection the edit replaced, too. Changed below raises the revision, so typing
  // after an undo starts a step of its own.
  caret_ = step.caretBefore;
  anchor_ = step.anchorBefore;
  redo_.push_back(std::move(step));
  undo_.pop_back();
  wantedColumn_.reset();
  Changed();
  return true;
}

bool TextModel::Redo() {
  if (redo_.empty()) return false;
  RoomForOneMore(undo_);
  UndoStep& step = redo_.back();
  SwapIn(step);
  // Redo leaves a bare caret after the edit's text, with no selection.
  caret_ = anchor_ = step.caretAfter;
  undo_.push_back(std::move(step));
  redo_.pop_back();
  wantedColumn_.reset();
  Changed();
  return true;
}

std::uint64_t TextModel::HistoryBytes() const {
  std::uint64_t units = 0;
  for (const auto* steps : {&undo_, &redo_}) {
    for (const UndoStep& step : *steps) {
      step.other.Visit(
          0, step.other.Lines(), [&](const Piece& piece, std::size_t first, std::size_t count) {
            const LineSource& source = *piece.source;
            // Stored lines belong to their run and are merely referred to, so just the text of the
            // user's edits counts.
            if (source.Stored()) return true;
            units += count == piece.count ? piece.units
                                          : source.UnitsBefore(first + count, decoder_) -
                                                source.UnitsBefore(first, decoder_);
            return true;
          });
    }
  }
  return units * sizeof(char16_t);
}

void TextModel::ClearHistory() {
  Release(PieceTree(), std::move(undo_), std::move(redo_));
  undo_.clear();
  redo_.clear();
}

// --- Offsets ------------------------------------------------------------------------------

std::uint64_t TextModel::OffsetOfLine(std::size_t line, std::size_t separatorUnits) const {
  if (line >= LineCount()) return TextLength(separatorUnits);
  return tree_.UnitsBefore(line, decoder_) + std::uint64_t{line} * separatorUnits;
}

std::size_t TextModel::LineAtOffset(std::uint64_t offset, std::size_t separatorUnits) const {
  return tree_.LineAtOffset(offset, separatorUnits, decoder_);
}

std::uint64_t TextModel::TextLength(std::size_t separatorUnits) const {
  return tree_.Units() + std::uint64_t{LineCount() - 1} * separatorUnits;
}

// --- Housekeeping -------------------------------------------------------------------------

void TextModel::TextChanged() {
  // Must follow a change of the tree before a line is read again, or LineRef may answer with the
  // old text.
  cached_ = false;
  ++textRevision_;
}

// Counts caret and selection moves as well as edits, where `textRevision_` leaves moves out.
void TextModel::Changed() { ++revision_; }

// Describes taking out [from, to): its size in full, its text perhaps only in part. It must run
// while that text is still in the tree.
TextModel::TextChange TextModel::Removal(TextPos from, TextPos to) const {
  TextChange change;
  change.from = from;
  change.removedBreaks = to.line - from.line;
  // One line's units need no walk down the tree: an edit in a line is the most common change.
  change.removedUnits = to.offset - from.offset;
  if (to.line != from.line) {
    // Added before it is subtracted, so the unsigned sum does not dip below zero. Line breaks are
    // not in it; they are counted apart.
    change.removedUnits = tree_.UnitsBefore(to.line, decoder_) + to.offset -
                          tree_.UnitsBefore(from.line, decoder_) - from.offset;
  }
  // What a screen reader may be handed whole, or else what it began with, read only so far.
  const std::uint64_t units = change.removedUnits + change.removedBreaks;
  // A removal up to the larger limit is copied whole, with a line feed for each break. A longer
  // one is copied only up to the smaller limit, so deleting a huge text does not mean decoding it.
  const std::size_t limit = units <= kChangeTextUnits ? kChangeTextUnits : kChangeHeadUnits;
  std::u16string& text = change.removed;
  text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(units, limit)));
  for (std::size_t line = from.line; line <= to.line && text.size() < limit; ++line) {
    if (line > from.line) text += u'\n';
    const std::u16string& whole = LineRef(line);
    const std::size_t start = line == from.line ? std::min(from.offset, whole.size()) : 0;
    const std::size_t end = line == to.line ? std::min(to.offset, whole.size()) : whole.size();
    // The loop starts a line with fewer than `limit` units and a line feed adds one, so limit -
    // text.size() cannot wrap.
    text.append(whole, start, std::min(end - std::min(start, end), limit - text.size()));
  }
  text.resize(std::min(text.size(), limit));
  return change;
}

void TextModel::Record(TextChange change) {
  // The number follows that of the change being replaced, so it is read before the old one is
  // overwritten.
  change.serial = change_.serial + 1;
  change_ = std::move(change);
}

// Takes its arguments by value: if it returns early they are freed right here, which is cheap
// enough for small ones.
void TextModel::Release(PieceTree tree, std::vector<UndoStep> undo, std::vector<UndoStep> redo) {
  // Giving back the memory of millions of lines, or of many thousand pieces, takes the system
  // milliseconds, which the window would stand still for: a thread of its own does it.
  // Snapshots keep what they share.
  constexpr std::size_t kAsideLines = 65536;
  constexpr std::size_t kAsidePieces = 4096;
  std::size_t lines = tree.Lines();
  std::size_t pieces = tree.Pieces();
  for (const auto* steps : {&undo, &redo}) {
    for (const UndoStep& step : *steps) {
      lines += step.other.Lines();
      pieces += step.other.Pieces();
    }
  }
  // Either count is reason enough: 70,000 lines in one piece go aside for their lines, and 5,000
  // one-line pieces for their number.
  if (lines < kAsideLines && pieces < kAsidePieces) return;
  // One releasing thread at a time: assigning to a std::thread that is still joinable would end
  // the program, so the one before is waited for.
  if (releaser_.joinable()) releaser_.join();
  try {
    releaser_ = std::thread(
        [tree = std::move(tree), undo = std::move(undo), redo = std::move(redo)]() mutable {
          tree = PieceTree();
          undo.clear();
          redo.clear();
        });
  } catch (const std::system_error&) {
    // No thread to be had: the memory goes back here.
  }
}

// --- Layout -------------------------------------------------------------------------------

TextPos TextModel::PosAt(std::size_t line, std::size_t column) const {
  // A line past the end means the last one.
  line = std::min(line, LineCount() - 1);
  return {line, OffsetAtColumn(LineRef(line), column)};
}

// Gives one glyph per code point that shows in the window, in cells and not in units. The walk
// starts at the beginning of the line, since a tab's width depends on its column.
void TextModel::RowGlyphs(std::size_t line, std::size_t first, std::size_t count,
                          std::vector<RowGlyph>& out) const {
  out.clear();
  if (count == 0) return;
  const std::u16string& text = LineRef(line);
  // Cells [first, stop); a count to the end of all columns must not wrap around.
  constexpr std::size_t kEnd = std::numeric_limits<std::size_t>::max();
  const std::size_t stop = count > kEnd - first ? kEnd : first + count;
  std::size_t column = 0;
  // The character before, whose cell a zero-width one is drawn over.
  std::size_t baseColumn = 0;
  // A zero-width character at the start of the line has no base before it; it is drawn at column 0
  // if that is in the window.
  bool baseShown = first == 0;
  for (std::size_t i = 0, units = 0; i < text.size(); i += units) {
    char32_t code;
    std::tie(code, units) = CodePointAt(text, i);
    const std::size_t cells = CellsFrom(code, column);
    if (cells > 0) {
      // Checked only for characters that take a cell, so the marks on the last visible one are
      // still collected after the window is full.
      if (column >= stop) break;
      baseColumn = column;
      // A wide character across the left edge counts as shown: at column 9 with 2 cells and a
      // window from 10, its glyph has column 9, which is below `first`.
      baseShown = column + cells > first;
    }
    // A tab gives no glyph but still moves the column on.
    if (code != u'\t' && baseShown) {
      RowGlyph glyph;
      glyph.column = baseColumn;
      glyph.cells = static_cast<std::uint8_t>(cells);
      glyph.units = static_cast<std::uint8_t>(units);
      glyph.text[0] = text[i];
      if (units == 2) glyph.text[1] = text[i + 1];
      out.push_back(glyph);
    }
    column += cells;
  }
}

// --- What changed since the run before ---------------------------------------------------------

void TextModel::ChangedColumns(std::size_t line,
                               std::vector<std::pair<std::size_t, std::size_t>>& out) const {
  out.clear();
  const std::optional<LineMark> mark = marks_.MarkOf(tree_, line);
  // A line with another kind of mark gives no columns, nor does one without a mark.
  if (!mark || mark->change != LineChange::Changed) return;
  const auto [piece, at] = tree_.Find(line);
  const LineSource& source = *piece->source;
  CellsOfBytes(source.StoredLines()[piece->first + at], source.Encoding(), decoder_, LineRef(line),
               mark->ranges, out);
}

std::shared_ptr<const TStringList> TextModel::RunLinesOf(std::size_t line) const {
  if (line >= LineCount()) return nullptr;
  const auto [piece, at] = tree_.Find(line);
  // A typed line has no run's lines to share, and the result is null as it is past the end.
  if (!piece->source->Stored()) return nullptr;
  // The source's own lines, shared with it: what refers to them keeps the source.
  return std::shared_ptr<const TStringList>(piece->source, &piece->source->StoredLines());
}

// Empty for a line past the end, for a source without styles and for a line without runs, so
// callers need to test only the runs.
TextModel::LineStyles TextModel::StylesOf(std::size_t line) const {
  if (line >= LineCount()) return {};
  const auto [piece, at] = tree_.Find(line);
  const TerminalStyles* table = piece->source->Styles();
  if (table == nullptr) return {};
  std::span<const StyleRun> runs = table->Runs(piece->first + at);
  if (runs.empty()) return {};
  return {runs, table};
}

void TextModel::StyledColumns(std::size_t line, std::vector<StyledCells>& out) const {
  out.clear();
  const LineStyles styles = StylesOf(line);
  if (styles.runs.empty()) return;
  const auto [piece, at] = tree_.Find(line);
  const LineSource& source = *piece->source;
  const std::string_view bytes = source.StoredLines()[piece->first + at];
  auto add = [&](std::size_t first, std::size_t last, std::size_t style) {
    // Skips stretches that would look like plain text: empty ones, those of style 0 and, on the
    // next line, those whose style equals the default look.
    if (last <= first || style == 0) return;
    const TerminalStyle& look = styles.table->Style(style);
    if (look == TerminalStyle{}) return;
    out.push_back({first, last, look});
  };
  auto offsetOf = [&](std::size_t run) {
    return std::min<std::size_t>(styles.runs[run].offset, bytes.size());
  };
  if (TStringList::IsPrintableAscii(bytes)) {
    // A cell a byte.
    for (std::size_t run = 0; run < styles.runs.size(); ++run) {
      // A run lasts until the next one starts, the last one to the end of the line: runs at 0, 4
      // and 9 in 12 bytes cover [0, 4), [4, 9) and [9, 12).
      const std::size_t end = run + 1 < styles.runs.size() ? offsetOf(run + 1) : bytes.size();
      add(offsetOf(run), end, styles.runs[run].style);
    }
    return;
  }
  // Each run's bytes decoded after the one before, their units walked to columns: one pass.
  const std::u16string& text = LineRef(line);
  std::u16string scratch;
  std::size_t unit = 0;
  std::size_t column = 0;
  std::size_t decoded = 0;
  // Moves forward only, so the runs have to come in order; a byte already passed gives the present
  // column. In UTF-8, a CJK character of 3 bytes is one unit and two cells, so a run starting at
  // byte 3 after it starts at column 2.
  auto advanceTo = [&](std::size_t byte) {
    if (byte > decoded) {
      DecodeLine(bytes.substr(decoded, byte - decoded), source.Encoding(), decoder_, scratch);
      const std::size_t target = std::min(unit + scratch.size(), text.size());
      while (unit < target) {
        auto [code, units] = CodePointAt(text, unit);
        column += CellsFrom(code, column);
        unit += units;
      }
      decoded = byte;
    }
    return column;
  };
  for (std::size_t run = 0; run < styles.runs.size(); ++run) {
    const std::size_t first = advanceTo(offsetOf(run));
    const std::size_t end = run + 1 < styles.runs.size() ? offsetOf(run + 1) : bytes.size();
    add(first, advanceTo(end), styles.runs[run].style);
  }
}

// Whether a line of the snapshot has a style that shows. End lines are looked at whole, so a style
// outside the selected part of one counts too.
bool TextModel::HasStyles(const Snapshot& snapshot) {
  for (const Piece& piece : snapshot.pieces) {
    const TerminalStyles* table = piece.source->Styles();
    if (table == nullptr || table->Empty()) continue;
    for (std::size_t i = 0; i < piece.count; ++i) {
      for (const StyleRun& run : table->Runs(piece.first + i)) {
        if (run.style != 0 && !(table->Style(run.style) == TerminalStyle{})) return true;
      }
    }
  }
  return false;
}

// Calls `visit` once a line, empty lines included, with the text cut to the snapshot and the
// styles in units of that cut text. Both arguments may point into buffers used again for the next
// line, so they hold only during the call.
void TextModel::ForEachStyledLine(
    const Snapshot& snapshot,
    const std::function<void(std::u16string_view, std::span<const StyledUnits>)>& visit) {
  std::u16string decoded;
  std::u16string scratch;
  std::vector<StyledUnits> styled;
  std::size_t index = 0;
  for (const Piece& piece : snapshot.pieces) {
    const LineSource& source = *piece.source;
    const TerminalStyles* table = source.Styles();
    for (std::size_t i = 0; i < piece.count; ++i, ++index) {
      std::u16string_view line;
      styled.clear();
      if (source.Stored()) {
        source.Read(piece.first + i, *snapshot.decoder, decoded);
        line = decoded;
        const std::span<const StyleRun> runs =
            table != nullptr ? table->Runs(piece.first + i) : std::span<const StyleRun>();
        const std::string_view bytes = source.StoredLines()[piece.first + i];
        // Each run's bytes decoded after the one before: its units follow from their count.
        std::size_t decodedBytes = 0;
        std::size_t unit = 0;
        // Turns byte offsets into UTF-16 offsets, decoding only what lies past the offset before;
        // it counts on ascending offsets.
        auto unitAt = [&](std::size_t byte) {
          byte = std::min(byte, bytes.size());
          if (byte > decodedBytes) {
            DecodeLine(bytes.substr(decodedBytes, byte - decodedBytes), source.Encoding(),
                       *snapshot.decoder, scratch);
            unit = std::min(unit + scratch.size(), line.size());
            decodedBytes = byte;
          }
          return unit;
        };
        for (std::size_t run = 0; run < runs.size(); ++run) {
          const std::size_t first = unitAt(runs[run].offset);
          const std::size_t last =
              run + 1 < runs.size() ? unitAt(runs[run + 1].offset) : line.size();
          const TerminalStyle& look = table->Style(runs[run].style);
          if (last > first && runs[run].style != 0 && !(look == TerminalStyle{})) {
            styled.push_back({first, last, look});
          }
        }
      } else {
        line = source.TypedLine(piece.first + i);
      }
      const std::size_t from = index == 0 ? std::min(snapshot.startOffset, line.size()) : 0;
      const std::size_t to =
          index + 1 == snapshot.lines ? std::min(snapshot.endOffset, line.size()) : line.size();
      const std::u16string_view cut = line.substr(from, to > from ? to - from : 0);
      std::size_t kept = 0;
      for (StyledUnits& units : styled) {
        // Cuts a style to the part of the line kept, then counts from that part's start: with [3,
        // 8) kept, a style on [1, 5) becomes [3, 5) and then [0, 2). The max keeps the upper bound
        // from falling below the lower, which std::clamp requires.
        units.first = std::clamp(units.first, from, std::max(from, to)) - from;
        units.last = std::clamp(units.last, from, std::max(from, to)) - from;
        // Styles left with nothing are dropped by moving the others down in place, in the same
        // order.
        if (units.last > units.first) styled[kept++] = units;
      }
      styled.resize(kept);
      visit(cut, styled);
    }
  }
}

}  // namespace kc
