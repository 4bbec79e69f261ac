#include "console/text_model.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "base/text_decode.h"

namespace kc {

namespace {

enum class CharClass { Space, Word, Other };

CharClass ClassOf(char32_t code) {
  if (code == u' ' || code == u'\t' || code == 0x3000 || code == 0xA0) return CharClass::Space;
  if ((code >= u'0' && code <= u'9') || (code >= u'A' && code <= u'Z') ||
      (code >= u'a' && code <= u'z') || code == u'_' || code >= 0x80) {
    return CharClass::Word;
  }
  return CharClass::Other;
}

// Splits text at LF, CR LF and lone CR.
std::vector<std::u16string_view> SplitText(std::u16string_view text) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\n' && text[i] != u'\r') continue;
    parts.push_back(text.substr(start, i - start));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

namespace {

void DecodeLine(std::string_view bytes, LineEncoding encoding, const CodePageDecoder& decoder,
                std::u16string& out) {
  if (encoding == LineEncoding::Utf8) {
    out = Utf8ToUtf16Lossy(bytes);
  } else {
    decoder.Decode(bytes, out);
  }
}

}  // namespace

ViewLines PrepareViewLines(TStringList&& lines, LineEncoding encoding,
                           const CodePageDecoder& decoder) {
  ViewLines prepared{std::move(lines), encoding, 0};
  // Printable ASCII is one cell a byte whatever the encoding: the split has measured it.
  if (prepared.lines.PrintableAscii()) {
    prepared.widest = prepared.lines.Longest();
    return prepared;
  }
  std::u16string text;
  for (std::string_view line : prepared.lines) {
    // A printable ASCII line is one cell a byte; only the others are decoded and measured.
    if (TStringList::IsPrintableAscii(line)) {
      prepared.widest = std::max(prepared.widest, line.size());
      continue;
    }
    DecodeLine(line, encoding, decoder, text);
    prepared.widest = std::max(prepared.widest, WidthOf(text));
  }
  return prepared;
}

ViewLines PrepareRun(TStringList&& lines, const CodePageDecoder* consoleCodePage) {
  if (consoleCodePage == nullptr) {
    static const struct : CodePageDecoder {
      void Decode(std::string_view bytes, std::u16string& out) const override {
        out = Utf8ToUtf16Lossy(bytes);
      }
    } kNone;
    return PrepareViewLines(std::move(lines), LineEncoding::Utf8, kNone);
  }
  bool utf8 = true;
  bool ascii = true;
  // Printable ASCII the split has seen already; only other output is read again.
  if (!lines.PrintableAscii()) {
    for (std::string_view line : lines) {
      if (ascii && !IsAscii(line)) ascii = false;
      if (utf8 && !ascii && !IsValidUtf8(line)) utf8 = false;
    }
  }
  LineEncoding encoding = utf8 && !ascii ? LineEncoding::Utf8 : LineEncoding::CodePage;
  return PrepareViewLines(std::move(lines), encoding, *consoleCodePage);
}

// --- The model --------------------------------------------------------------------------

struct TextModel::Chunk {
  TStringList lines;
  LineEncoding encoding = LineEncoding::Utf8;
};

// A run of stored lines, or one line the user edited.
struct TextModel::Piece {
  std::shared_ptr<const Chunk> chunk;  // null: an edited line, in `text`
  std::size_t first = 0;
  std::size_t count = 1;
  std::u16string text;
};

class TextModel::Snapshot {
 public:
  const CodePageDecoder* decoder = nullptr;
  std::vector<Piece> pieces;    // the selected lines
  std::size_t startOffset = 0;  // into the first line
  std::size_t endOffset = 0;    // into the last line
};

TextModel::TextModel(const CodePageDecoder& decoder) : decoder_(decoder) { Clear(); }

TextModel::~TextModel() {
  if (releaser_.joinable()) releaser_.join();
}

void TextModel::Clear() {
  ReleaseAside(pieces_);
  pieces_.clear();
  pieces_.push_back(Piece{});
  widest_ = 0;
  caret_ = anchor_ = {};
  wantedColumn_.reset();
  RebuildEnds();
  ++textRevision_;
  Changed();
}

void TextModel::Append(ViewLines&& lines) {
  if (!lines.lines.Empty()) {
    if (Empty()) pieces_.clear();
    auto chunk = std::make_shared<Chunk>(Chunk{std::move(lines.lines), lines.encoding});
    std::size_t count = chunk->lines.Count();
    pieces_.push_back(Piece{std::move(chunk), 0, count, {}});
    widest_ = std::max(widest_, lines.widest);
    RebuildEnds();
    ++textRevision_;
  }
  TextPos end{LineCount() - 1, LineLength(LineCount() - 1)};
  caret_ = anchor_ = end;
  wantedColumn_.reset();
  Changed();
}

void TextModel::SetText(std::u16string_view text) {
  Clear();
  Insert(text);
}

bool TextModel::Empty() const {
  return pieces_.size() == 1 && !pieces_[0].chunk && pieces_[0].text.empty();
}

std::size_t TextModel::LineCount() const { return ends_.back(); }

std::size_t TextModel::PieceOf(std::size_t line) const {
  return static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), line) -
                                  ends_.begin());
}

std::u16string TextModel::Line(std::size_t index) const { return LineRef(index); }

const std::u16string& TextModel::LineRef(std::size_t index) const {
  if (cached_ && cachedLine_ == index) return cachedText_;
  cached_ = false;
  cachedText_.clear();
  if (index < LineCount()) {
    std::size_t p = PieceOf(index);
    const Piece& piece = pieces_[p];
    if (piece.chunk) {
      std::size_t start = p == 0 ? 0 : ends_[p - 1];
      DecodeLine(piece.chunk->lines[piece.first + index - start], piece.chunk->encoding, decoder_,
                 cachedText_);
    } else {
      cachedText_ = piece.text;
    }
  }
  cached_ = true;
  cachedLine_ = index;
  return cachedText_;
}

std::optional<std::string_view> TextModel::StoredBytes(std::size_t index) const {
  if (index >= LineCount()) return std::nullopt;
  std::size_t p = PieceOf(index);
  const Piece& piece = pieces_[p];
  if (!piece.chunk) return std::nullopt;
  std::size_t start = p == 0 ? 0 : ends_[p - 1];
  return piece.chunk->lines[piece.first + index - start];
}

std::u16string TextModel::Text() const {
  Snapshot all;
  all.decoder = &decoder_;
  all.pieces = pieces_;
  all.endOffset = LineLength(LineCount() - 1);
  return TextOf(all);
}

std::pair<TextPos, TextPos> TextModel::Selection() const {
  return caret_ < anchor_ ? std::pair{caret_, anchor_} : std::pair{anchor_, caret_};
}

std::size_t TextModel::CaretColumn() const { return ColumnOf(LineRef(caret_.line), caret_.offset); }

TextPos TextModel::Clamp(TextPos pos) const {
  pos.line = std::min(pos.line, LineCount() - 1);
  const std::u16string& text = LineRef(pos.line);
  pos.offset = std::min(pos.offset, text.size());
  // Never between the halves of a surrogate pair.
  if (pos.offset > 0 && pos.offset < text.size() && IsLowSurrogate(text[pos.offset]) &&
      IsHighSurrogate(text[pos.offset - 1])) {
    --pos.offset;
  }
  return pos;
}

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
  pos = Clamp(pos);
  const std::u16string& text = LineRef(pos.line);
  if (text.empty()) {
    MoveTo(pos, false);
    return;
  }
  std::size_t at = std::min(pos.offset, text.size() - 1);
  CharClass cls = ClassOf(CodePointAt(text, at).first);
  std::size_t start = at;
  while (start > 0) {
    std::size_t before = start - 1;
    if (before > 0 && IsLowSurrogate(text[before]) && IsHighSurrogate(text[before - 1])) --before;
    if (ClassOf(CodePointAt(text, before).first) != cls) break;
    start = before;
  }
  std::size_t end = at;
  while (end < text.size() && ClassOf(CodePointAt(text, end).first) == cls) {
    end += CodePointAt(text, end).second;
  }
  anchor_ = {pos.line, start};
  caret_ = {pos.line, end};
  wantedColumn_.reset();
  Changed();
}

std::shared_ptr<const TextModel::Snapshot> TextModel::SelectionSnapshot() const {
  auto [start, end] = Selection();
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->decoder = &decoder_;
  snapshot->startOffset = start.offset;
  snapshot->endOffset = end.offset;
  // The pieces that hold lines start..end, cut to just those lines.
  for (std::size_t p = PieceOf(start.line); p < pieces_.size(); ++p) {
    std::size_t first = p == 0 ? 0 : ends_[p - 1];
    if (first > end.line) break;
    Piece piece = pieces_[p];
    if (piece.chunk) {
      std::size_t from = std::max(first, start.line);
      std::size_t to = std::min(ends_[p], end.line + 1);
      piece.first += from - first;
      piece.count = to - from;
    }
    snapshot->pieces.push_back(std::move(piece));
  }
  return snapshot;
}

std::u16string TextModel::TextOf(const Snapshot& snapshot) {
  std::size_t lines = 0;
  for (const Piece& piece : snapshot.pieces) lines += piece.count;
  std::u16string out;
  std::u16string text;
  std::size_t index = 0;
  for (const Piece& piece : snapshot.pieces) {
    for (std::size_t i = 0; i < piece.count; ++i, ++index) {
      const std::u16string* line = &piece.text;
      if (piece.chunk) {
        DecodeLine(piece.chunk->lines[piece.first + i], piece.chunk->encoding, *snapshot.decoder,
                   text);
        line = &text;
      }
      std::size_t from = index == 0 ? std::min(snapshot.startOffset, line->size()) : 0;
      std::size_t to =
          index + 1 == lines ? std::min(snapshot.endOffset, line->size()) : line->size();
      if (index > 0) out += u'\n';
      if (to > from) out.append(*line, from, to - from);
    }
  }
  return out;
}

std::shared_ptr<const TextModel::Snapshot> TextModel::TextSnapshot() const {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->decoder = &decoder_;
  snapshot->pieces = pieces_;
  snapshot->endOffset = LineLength(LineCount() - 1);
  return snapshot;
}

std::size_t TextModel::LineCountOf(const Snapshot& snapshot) {
  std::size_t lines = 0;
  for (const Piece& piece : snapshot.pieces) lines += piece.count;
  return lines;
}

void TextModel::ForEachSpan(const Snapshot& snapshot,
                            const std::function<bool(const Span&)>& visit) {
  std::size_t line = 0;
  for (const Piece& piece : snapshot.pieces) {
    Span span;
    span.firstLine = line;
    span.count = piece.count;
    if (piece.chunk) {
      span.lines = &piece.chunk->lines;
      span.first = piece.first;
      span.encoding = piece.chunk->encoding;
    } else {
      span.text = piece.text;
    }
    if (!visit(span)) return;
    line += piece.count;
  }
}

const CodePageDecoder& TextModel::DecoderOf(const Snapshot& snapshot) { return *snapshot.decoder; }

bool TextModel::SelectionAtLeast(std::size_t lines, std::size_t bytes) const {
  auto [start, end] = Selection();
  if (end.line - start.line >= lines) return true;
  std::size_t held = 0;
  for (std::size_t line = start.line; line <= end.line; ++line) {
    std::optional<std::string_view> stored = StoredBytes(line);
    held += stored ? stored->size() : LineLength(line) * sizeof(char16_t);
    if (held >= bytes) return true;
  }
  return false;
}

std::u16string TextModel::SelectedText() const {
  if (!HasSelection()) return {};
  return TextOf(*SelectionSnapshot());
}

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

TextPos TextModel::Step(TextPos pos, bool forward) const {
  const std::u16string& text = LineRef(pos.line);
  if (forward) {
    if (pos.offset < text.size())
      return {pos.line, pos.offset + CodePointAt(text, pos.offset).second};
    return pos.line + 1 < LineCount() ? TextPos{pos.line + 1, 0} : pos;
  }
  if (pos.offset == 0) {
    return pos.line > 0 ? TextPos{pos.line - 1, LineLength(pos.line - 1)} : pos;
  }
  std::size_t offset = pos.offset - 1;
  if (offset > 0 && IsLowSurrogate(text[offset]) && IsHighSurrogate(text[offset - 1])) --offset;
  return {pos.line, offset};
}

TextPos TextModel::WordStep(TextPos pos, bool forward) const {
  const std::u16string& text = LineRef(pos.line);
  if (forward) {
    // To the start of the next word: past this word, then past the blanks after it.
    if (pos.offset >= text.size()) return Step(pos, true);
    std::size_t i = pos.offset;
    CharClass cls = ClassOf(CodePointAt(text, i).first);
    if (cls != CharClass::Space) {
      while (i < text.size() && ClassOf(CodePointAt(text, i).first) == cls)
        i += CodePointAt(text, i).second;
    }
    while (i < text.size() && ClassOf(CodePointAt(text, i).first) == CharClass::Space) {
      i += CodePointAt(text, i).second;
    }
    return {pos.line, i};
  }
  // To the start of this word, or of the one before the blanks.
  if (pos.offset == 0) return Step(pos, false);
  TextPos at = pos;
  auto classBefore = [&](std::size_t offset) {
    return ClassOf(CodePointAt(text, Step({pos.line, offset}, false).offset).first);
  };
  while (at.offset > 0 && classBefore(at.offset) == CharClass::Space) at = Step(at, false);
  if (at.offset == 0) return at;
  CharClass cls = classBefore(at.offset);
  while (at.offset > 0 && classBefore(at.offset) == cls) at = Step(at, false);
  return at;
}

void TextModel::MoveCaret(Move move, bool extend, std::size_t rows) {
  if (!extend && HasSelection() && (move == Move::Left || move == Move::Right)) {
    // An arrow across a selection goes to its edge.
    auto [start, end] = Selection();
    MoveTo(move == Move::Left ? start : end, false);
    return;
  }
  std::optional<std::size_t> wanted = wantedColumn_;
  TextPos to = caret_;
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
      to = {LineCount() - 1, LineLength(LineCount() - 1)};
      break;
    case Move::Up:
    case Move::Down: {
      if (!wanted) wanted = CaretColumn();
      std::size_t line = move == Move::Up ? caret_.line - std::min(caret_.line, rows)
                                          : std::min(caret_.line + rows, LineCount() - 1);
      to = PosAt(line, *wanted);
      break;
    }
  }
  MoveTo(to, extend);
  if (move == Move::Up || move == Move::Down) wantedColumn_ = wanted;
}

// --- Edits --------------------------------------------------------------------------------

void TextModel::Insert(std::u16string_view text) {
  auto [start, end] = Selection();
  Replace(start, end, text);
}

void TextModel::Backspace() {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  TextPos before = Step(caret_, false);
  if (before != caret_) Replace(before, caret_, {});
}

void TextModel::DeleteForward() {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  TextPos after = Step(caret_, true);
  if (after != caret_) Replace(caret_, after, {});
}

void TextModel::DeleteSelection() {
  auto [start, end] = Selection();
  if (start != end) Replace(start, end, {});
}

void TextModel::SplitAt(std::size_t line) {
  if (line == 0 || line >= LineCount()) return;
  std::size_t p = PieceOf(line);
  std::size_t first = p == 0 ? 0 : ends_[p - 1];
  if (first == line) return;
  // Only runs of stored lines span more than one line.
  Piece tail = pieces_[p];
  std::size_t head = line - first;
  tail.first += head;
  tail.count -= head;
  pieces_[p].count = head;
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(p) + 1, std::move(tail));
  RebuildEnds();
}

void TextModel::Replace(TextPos from, TextPos to, std::u16string_view text) {
  from = Clamp(from);
  to = Clamp(to);
  std::u16string head = LineRef(from.line).substr(0, from.offset);
  std::u16string tail = LineRef(to.line).substr(to.offset);
  std::vector<std::u16string_view> parts = SplitText(text);

  std::vector<Piece> inserted;
  auto edited = [&](std::u16string line) {
    widest_ = std::max(widest_, WidthOf(line));
    inserted.push_back(Piece{nullptr, 0, 1, std::move(line)});
  };
  TextPos caret;
  if (parts.size() == 1) {
    caret = {from.line, head.size() + parts[0].size()};
    edited(head + std::u16string(parts[0]) + tail);
  } else {
    edited(head + std::u16string(parts.front()));
    if (parts.size() > 2) {
      // The lines in between are stored as a run, as output is: a large paste stays compact.
      TStringList middle;
      for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        middle.Add(Utf16ToUtf8(parts[i]));
      }
      ViewLines lines = PrepareViewLines(std::move(middle), LineEncoding::Utf8, decoder_);
      widest_ = std::max(widest_, lines.widest);
      std::size_t count = lines.lines.Count();
      inserted.push_back(
          Piece{std::make_shared<Chunk>(Chunk{std::move(lines.lines), LineEncoding::Utf8}),
                0,
                count,
                {}});
    }
    caret = {from.line + parts.size() - 1, parts.back().size()};
    edited(std::u16string(parts.back()) + tail);
  }

  SplitAt(to.line + 1);
  SplitAt(from.line);
  std::size_t first = PieceOf(from.line);
  std::size_t last = PieceOf(to.line);
  auto at = pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                          pieces_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  pieces_.insert(at, std::make_move_iterator(inserted.begin()),
                 std::make_move_iterator(inserted.end()));
  RebuildEnds();
  caret_ = anchor_ = caret;
  wantedColumn_.reset();
  ++textRevision_;
  Changed();
}

void TextModel::RebuildEnds() {
  cached_ = false;
  ends_.resize(pieces_.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    total += pieces_[i].count;
    ends_[i] = total;
  }
}

void TextModel::Changed() { ++revision_; }

void TextModel::ReleaseAside(std::vector<Piece>& pieces) {
  // Giving back the memory of millions of lines takes the system milliseconds, which the window
  // would stand still for: a thread of its own does it. Snapshots being copied keep what they
  // share.
  constexpr std::size_t kAside = 65536;
  std::size_t lines = 0;
  for (const Piece& piece : pieces) lines += piece.count;
  if (lines < kAside) return;
  if (releaser_.joinable()) releaser_.join();
  try {
    releaser_ = std::thread([old = std::move(pieces)]() mutable { old.clear(); });
  } catch (const std::system_error&) {
    // No thread to be had: the memory went back here, with the moved pieces.
  }
  pieces.clear();
}

// --- Layout -------------------------------------------------------------------------------

TextPos TextModel::PosAt(std::size_t line, std::size_t column) const {
  line = std::min(line, LineCount() - 1);
  return {line, OffsetAtColumn(LineRef(line), column)};
}

void TextModel::RowGlyphs(std::size_t line, std::size_t first, std::size_t count,
                          std::vector<RowGlyph>& out) const {
  out.clear();
  const std::u16string& text = LineRef(line);
  std::size_t column = 0;
  const std::size_t stop = first + count;
  for (std::size_t i = 0; i < text.size() && column < stop;) {
    auto [code, units] = CodePointAt(text, i);
    std::size_t cells = CellsFrom(code, column);
    if (code != u'\t' && column + cells > first) {
      RowGlyph glyph;
      glyph.column = column;
      glyph.cells = static_cast<std::uint8_t>(cells);
      glyph.units = static_cast<std::uint8_t>(units);
      glyph.text[0] = text[i];
      if (units == 2) glyph.text[1] = text[i + 1];
      out.push_back(glyph);
    }
    column += cells;
    i += units;
  }
}

}  // namespace kc
