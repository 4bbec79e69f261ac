// The text model against a plain one: its lines a vector of strings, each with the bytes it was
// stored as, and the whole state copied for each undo step. A script of random operations runs
// on both; after each step the text, the stored bytes, caret, anchor, line count, the widest
// line, the offsets, a row's glyphs and what the snapshots hold must be the same.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text_decode.h"
#include "console/run/run_lines.h"
#include "console/text/cell_grid.h"
#include "console/text/text_model.h"

namespace {

using kc::TextModel;
using kc::TextPos;
using Move = TextModel::Move;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "text model: %s\n", what.c_str());
  std::abort();
}

void Expect(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

std::string Show(TextPos pos) {
  return "{" + std::to_string(pos.line) + "," + std::to_string(pos.offset) + "}";
}

// A code page whose upper half is combining marks, wide characters and box lines, so that a
// run's decoding matters to widths and caret steps.
class Decoder final : public kc::CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out.clear();
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out += static_cast<char16_t>(b);
      } else if (b < 0x90) {
        out += static_cast<char16_t>(0x0300 + (b - 0x80));
      } else if (b < 0xA0) {
        out += static_cast<char16_t>(0x4E00 + (b - 0x90));
      } else {
        out += static_cast<char16_t>(0x2500 + (b - 0xA0));
      }
    }
  }
};

const Decoder kDecoder;

// --- The plain model ---------------------------------------------------------------------------

struct Line {
  std::u16string text;
  std::optional<std::string> stored;
  bool operator==(const Line&) const = default;
};

bool ZeroWidth(char32_t code) { return kc::CellWidth(code) == 0; }

enum class Class { Space, Word, Other };

Class ClassOf(char32_t c) {
  if (c == u' ' || c == u'\t' || c == 0x3000 || c == 0xA0) return Class::Space;
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
      c == u'_' || c >= 0x80) {
    return Class::Word;
  }
  return Class::Other;
}

Class ClassAt(const std::u16string& t, std::size_t i) {
  return ClassOf(kc::CodePointAt(t, i).first);
}

// Where the caret stops in a line: its ends, and before each code point that takes cells.
std::vector<std::size_t> Stops(const std::u16string& t) {
  std::vector<std::size_t> stops{0};
  for (std::size_t i = 0; i < t.size();) {
    auto [code, units] = kc::CodePointAt(t, i);
    if (i > 0 && !ZeroWidth(code)) stops.push_back(i);
    i += units;
  }
  if (!t.empty()) stops.push_back(t.size());
  return stops;
}

std::size_t NextStop(const std::u16string& t, std::size_t o) {
  for (std::size_t s : Stops(t)) {
    if (s > o) return s;
  }
  return t.size();
}

std::size_t PrevStop(const std::u16string& t, std::size_t o) {
  std::size_t found = 0;
  for (std::size_t s : Stops(t)) {
    if (s < o) found = s;
  }
  return found;
}

std::size_t StopAtOrBefore(const std::u16string& t, std::size_t o) {
  std::size_t found = 0;
  for (std::size_t s : Stops(t)) {
    if (s <= o) found = s;
  }
  return found;
}

std::size_t PrevCodePoint(const std::u16string& t, std::size_t o) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < o; i += kc::CodePointAt(t, i).second) found = i;
  return found;
}

bool InsidePair(const std::u16string& t, std::size_t o) {
  return o > 0 && o < t.size() && kc::IsHighSurrogate(t[o - 1]) && kc::IsLowSurrogate(t[o]);
}

std::vector<std::u16string> SplitText(const std::u16string& text) {
  std::vector<std::u16string> parts(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  return parts;
}

// What an edit is, for the runs of edits that are one undo step: typing, Backspaces, Deletes.
enum class Edit { Typed, Backspace, Delete, Other };

struct Plain {
  struct UndoStep {
    std::vector<Line> before;
    TextPos caretBefore, anchorBefore;
    std::vector<Line> after;
    TextPos caretAfter;
    Edit kind = Edit::Other;
  };

  std::vector<Line> lines{Line{}};
  TextPos caret, anchor;
  std::optional<std::size_t> wanted;
  std::vector<UndoStep> undo, redo;
  Edit last = Edit::Other;  // the last change, while nothing came between

  bool HasSelection() const { return caret != anchor; }
  std::pair<TextPos, TextPos> Selection() const {
    return caret < anchor ? std::pair{caret, anchor} : std::pair{anchor, caret};
  }
  bool Empty() const { return lines.size() == 1 && lines[0].text.empty() && !lines[0].stored; }
  TextPos End() const { return {lines.size() - 1, lines.back().text.size()}; }
  void Changed() { last = Edit::Other; }

  TextPos Clamp(TextPos p) const {
    p.line = std::min(p.line, lines.size() - 1);
    const std::u16string& t = lines[p.line].text;
    p.offset = std::min(p.offset, t.size());
    if (InsidePair(t, p.offset)) --p.offset;
    return p;
  }

  void MoveTo(TextPos p, bool extend) {
    caret = Clamp(p);
    if (!extend) anchor = caret;
    wanted.reset();
    Changed();
  }

  void Clear() {
    lines = {Line{}};
    caret = anchor = {};
    wanted.reset();
    undo.clear();
    redo.clear();
    Changed();
  }

  void Append(const std::vector<Line>& run) {
    undo.clear();
    redo.clear();
    if (!run.empty()) {
      if (Empty()) lines.clear();
      lines.insert(lines.end(), run.begin(), run.end());
    }
    caret = anchor = End();
    wanted.reset();
    Changed();
  }

  void SelectAll() {
    anchor = {};
    caret = End();
    wanted.reset();
    Changed();
  }

  void SelectWordAt(TextPos p) {
    p = Clamp(p);
    const std::u16string& t = lines[p.line].text;
    if (t.empty()) return MoveTo(p, false);
    const std::size_t at = StopAtOrBefore(t, std::min(p.offset, t.size() - 1));
    const Class cls = ClassAt(t, at);
    std::size_t start = at;
    while (start > 0 && ClassAt(t, PrevStop(t, start)) == cls) start = PrevStop(t, start);
    std::size_t end = at;
    while (end < t.size() && ClassAt(t, end) == cls) end = NextStop(t, end);
    anchor = {p.line, start};
    caret = {p.line, end};
    wanted.reset();
    Changed();
  }

  TextPos Step(TextPos p, bool forward) const {
    const std::u16string& t = lines[p.line].text;
    if (forward) {
      if (p.offset < t.size()) return {p.line, NextStop(t, p.offset)};
      return p.line + 1 < lines.size() ? TextPos{p.line + 1, 0} : p;
    }
    if (p.offset == 0) return p.line > 0 ? TextPos{p.line - 1, lines[p.line - 1].text.size()} : p;
    return {p.line, PrevStop(t, p.offset)};
  }

  TextPos WordStep(TextPos p, bool forward) const {
    const std::u16string& t = lines[p.line].text;
    if (forward) {
      if (p.offset >= t.size()) return Step(p, true);
      std::size_t i = p.offset;
      const Class cls = ClassAt(t, i);
      if (cls != Class::Space) {
        while (i < t.size() && ClassAt(t, i) == cls) i = NextStop(t, i);
      }
      while (i < t.size() && ClassAt(t, i) == Class::Space) i = NextStop(t, i);
      return {p.line, i};
    }
    if (p.offset == 0) return Step(p, false);
    std::size_t i = p.offset;
    while (i > 0 && ClassAt(t, PrevStop(t, i)) == Class::Space) i = PrevStop(t, i);
    if (i == 0) return {p.line, 0};
    const Class cls = ClassAt(t, PrevStop(t, i));
    while (i > 0 && ClassAt(t, PrevStop(t, i)) == cls) i = PrevStop(t, i);
    return {p.line, i};
  }

  void MoveCaret(Move move, bool extend, std::size_t rows) {
    if (!extend && HasSelection() && (move == Move::Left || move == Move::Right)) {
      auto [start, end] = Selection();
      return MoveTo(move == Move::Left ? start : end, false);
    }
    std::optional<std::size_t> want = wanted;
    TextPos to = caret;
    switch (move) {
      case Move::Left:
        to = Step(caret, false);
        break;
      case Move::Right:
        to = Step(caret, true);
        break;
      case Move::WordLeft:
        to = WordStep(caret, false);
        break;
      case Move::WordRight:
        to = WordStep(caret, true);
        break;
      case Move::Home:
        to.offset = 0;
        break;
      case Move::End:
        to.offset = lines[caret.line].text.size();
        break;
      case Move::DocStart:
        to = {};
        break;
      case Move::DocEnd:
        to = End();
        break;
      case Move::Up:
      case Move::Down: {
        if (!want) want = kc::ColumnOf(lines[caret.line].text, caret.offset);
        std::size_t line = caret.line;
        if (move == Move::Up) {
          line = rows >= line ? 0 : line - rows;
        } else {
          line = rows >= lines.size() - 1 - line ? lines.size() - 1 : line + rows;
        }
        to = {line, kc::OffsetAtColumn(lines[line].text, *want)};
        break;
      }
    }
    MoveTo(to, extend);
    if (move == Move::Up || move == Move::Down) wanted = want;
  }

  void Replace(TextPos from, TextPos to, const std::u16string& text, Edit kind) {
    from = Clamp(from);
    to = Clamp(to);
    if (kind == Edit::Typed &&
        (text.find(u'\n') != std::u16string::npos || text.find(u'\r') != std::u16string::npos)) {
      kind = Edit::Other;
    }
    // A run goes on where the last step of its kind left the caret: typing and Deletes from
    // there, Backspaces up to there.
    const TextPos at = kind == Edit::Backspace ? to : from;
    const bool goesOn = kind != Edit::Other && (kind != Edit::Typed || from == to) &&
                        !undo.empty() && undo.back().kind == kind && last == kind &&
                        undo.back().caretAfter == at;
    const std::u16string head = lines[from.line].text.substr(0, from.offset);
    const std::u16string tail = lines[to.line].text.substr(to.offset);
    std::vector<std::u16string> parts = SplitText(text);
    std::vector<Line> made;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      made.push_back(Line{(i == 0 ? head : u"") + parts[i], std::nullopt});
    }
    TextPos after{from.line + parts.size() - 1, made.back().text.size()};
    made.back().text += tail;
    if (InsidePair(made.back().text, after.offset)) ++after.offset;
    std::vector<Line> before = lines;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from.line),
                lines.begin() + static_cast<std::ptrdiff_t>(to.line) + 1);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(from.line), made.begin(), made.end());
    if (goesOn) {
      undo.back().after = lines;
      undo.back().caretAfter = after;
    } else {
      undo.push_back(UndoStep{std::move(before), caret, anchor, lines, after, kind});
    }
    redo.clear();
    caret = anchor = after;
    wanted.reset();
    last = kind;
  }

  void Insert(const std::u16string& text, bool typed) {
    auto [start, end] = Selection();
    if (text.empty() && start == end) return;
    Replace(start, end, text, typed ? Edit::Typed : Edit::Other);
  }

  void Backspace() {
    if (HasSelection()) return DeleteSelection();
    TextPos before = caret;
    if (caret.offset > 0) {
      before.offset = PrevCodePoint(lines[caret.line].text, caret.offset);
    } else if (caret.line > 0) {
      before = {caret.line - 1, lines[caret.line - 1].text.size()};
    }
    if (before != caret) Replace(before, caret, {}, Edit::Backspace);
  }

  void DeleteForward() {
    if (HasSelection()) return DeleteSelection();
    TextPos after = Step(caret, true);
    if (after != caret) Replace(caret, after, {}, Edit::Delete);
  }

  void DeleteSelection() {
    auto [start, end] = Selection();
    if (start != end) Replace(start, end, {}, Edit::Other);
  }

  bool Undo() {
    if (undo.empty()) return false;
    lines = undo.back().before;
    caret = undo.back().caretBefore;
    anchor = undo.back().anchorBefore;
    redo.push_back(std::move(undo.back()));
    undo.pop_back();
    wanted.reset();
    Changed();
    return true;
  }

  bool Redo() {
    if (redo.empty()) return false;
    lines = redo.back().after;
    caret = anchor = redo.back().caretAfter;
    undo.push_back(std::move(redo.back()));
    redo.pop_back();
    wanted.reset();
    Changed();
    return true;
  }

  std::u16string Text(TextPos from, TextPos to) const {
    std::u16string out;
    for (std::size_t l = from.line; l <= to.line; ++l) {
      const std::u16string& t = lines[l].text;
      const std::size_t a = l == from.line ? std::min(from.offset, t.size()) : 0;
      const std::size_t b = l == to.line ? std::min(to.offset, t.size()) : t.size();
      if (l > from.line) out += u'\n';
      if (b > a) out.append(t, a, b - a);
    }
    return out;
  }

  std::uint64_t OffsetOfLine(std::size_t line, std::size_t sep) const {
    std::uint64_t offset = 0;
    for (std::size_t l = 0; l < std::min(line, lines.size()); ++l) {
      offset += lines[l].text.size() + (l + 1 < lines.size() ? sep : 0);
    }
    return offset;
  }

  std::size_t LineAtOffset(std::uint64_t offset, std::size_t sep) const {
    std::uint64_t at = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      at += lines[l].text.size() + sep;
      if (offset < at) return l;
    }
    return lines.size() - 1;
  }

  // The row's glyphs, each character's cells intersected with those asked for; a zero-width one
  // shown with the character before it (with the row's first cell, at the line's start).
  std::vector<kc::RowGlyph> RowGlyphs(std::size_t line, std::size_t first,
                                      std::size_t count) const {
    std::vector<kc::RowGlyph> out;
    if (count == 0) return out;
    const std::size_t stop = count > std::numeric_limits<std::size_t>::max() - first
                                 ? std::numeric_limits<std::size_t>::max()
                                 : first + count;
    const std::u16string& t = lines[line].text;
    std::size_t column = 0;
    std::size_t baseColumn = 0;
    bool baseIn = first == 0;
    for (std::size_t i = 0; i < t.size();) {
      auto [code, units] = kc::CodePointAt(t, i);
      const std::size_t cells = kc::CellsFrom(code, column);
      if (cells > 0) {
        baseColumn = column;
        baseIn = column < stop && column + cells > first;
      }
      if (code != u'\t' && baseIn) {
        kc::RowGlyph g;
        g.column = baseColumn;
        g.cells = static_cast<std::uint8_t>(cells);
        g.units = static_cast<std::uint8_t>(units);
        g.text[0] = t[i];
        if (units == 2) g.text[1] = t[i + 1];
        out.push_back(g);
      }
      column += cells;
      i += units;
    }
    return out;
  }
};

// --- The comparison ----------------------------------------------------------------------------

void Compare(const TextModel& model, const Plain& plain, const std::string& op,
             FuzzedDataProvider& data) {
  const std::string at = " after " + op;
  Expect(model.LineCount() == plain.lines.size(), "line count" + at);
  std::size_t widest = 0;
  for (std::size_t i = 0; i < plain.lines.size(); ++i) {
    Expect(model.Line(i) == plain.lines[i].text, "line " + std::to_string(i) + at);
    const std::optional<std::string_view> stored = model.StoredBytes(i);
    Expect(stored.has_value() == plain.lines[i].stored.has_value() &&
               (!stored || *stored == *plain.lines[i].stored),
           "stored bytes of line " + std::to_string(i) + at);
    widest = std::max(widest, kc::WidthOf(plain.lines[i].text));
  }
  Expect(model.Caret() == plain.caret,
         "caret " + Show(model.Caret()) + " vs " + Show(plain.caret) + at);
  Expect(model.Anchor() == plain.anchor,
         "anchor " + Show(model.Anchor()) + " vs " + Show(plain.anchor) + at);
  for (TextPos pos : {model.Caret(), model.Anchor()}) {
    Expect(!InsidePair(plain.lines[pos.line].text, pos.offset), "a position inside a pair" + at);
  }
  Expect(model.Empty() == plain.Empty(), "emptiness" + at);
  Expect(model.Widest() == widest,
         "widest " + std::to_string(model.Widest()) + " vs " + std::to_string(widest) + at);
  Expect(model.CanUndo() == !plain.undo.empty() && model.CanRedo() == !plain.redo.empty(),
         "undo or redo at hand" + at);

  // The whole text through a snapshot, span by span, as the engines on other threads read it.
  auto snapshot = model.TextSnapshot();
  Expect(TextModel::LineCountOf(*snapshot) == plain.lines.size(), "snapshot's line count" + at);
  std::vector<Line> spans;
  TextModel::ForEachSpan(*snapshot, [&](const TextModel::Span& span) {
    Expect(span.firstLine == spans.size(), "span's first line" + at);
    if (span.lines == nullptr) {
      Expect(span.count == 1, "an edited span of one line" + at);
      spans.push_back(Line{std::u16string(span.text), std::nullopt});
      return true;
    }
    for (std::size_t i = 0; i < span.count; ++i) {
      Line line;
      line.stored = std::string((*span.lines)[span.first + i]);
      kc::DecodeLine(*line.stored, span.encoding, TextModel::DecoderOf(*snapshot), line.text);
      spans.push_back(std::move(line));
    }
    return true;
  });
  Expect(spans == plain.lines, "the snapshot's spans" + at);
  Expect(model.Text() == plain.Text({}, plain.End()), "text" + at);
  auto [start, end] = plain.Selection();
  Expect(model.SelectedText() == (start == end ? u"" : plain.Text(start, end)),
         "selected text" + at);
  Expect(TextModel::TextOf(*model.SelectionSnapshot()) == plain.Text(start, end),
         "selection snapshot" + at);

  // The selection's size as told from its storage.
  const std::size_t lines = data.ConsumeIntegralInRange<std::size_t>(0, 6);
  const std::size_t bytes = data.ConsumeIntegralInRange<std::size_t>(0, 64);
  bool atLeast = false;
  if (start != end) {
    std::size_t held = 0;
    for (std::size_t l = start.line; l <= end.line; ++l) {
      const Line& line = plain.lines[l];
      held += line.stored ? line.stored->size() : line.text.size() * 2;
    }
    atLeast = end.line - start.line >= lines || held >= bytes;
  }
  Expect(model.SelectionAtLeast(lines, bytes) == atLeast, "selection at least" + at);

  // Offsets for automation, with LF and with CR LF.
  for (std::size_t sep : {std::size_t{1}, std::size_t{2}}) {
    const std::uint64_t length = plain.OffsetOfLine(plain.lines.size(), sep);
    Expect(model.TextLength(sep) == length, "text length" + at);
    for (int k = 0; k < 4; ++k) {
      const std::size_t line = data.ConsumeIntegralInRange<std::size_t>(0, plain.lines.size());
      Expect(model.OffsetOfLine(line, sep) == plain.OffsetOfLine(line, sep),
             "offset of line " + std::to_string(line) + at);
      const std::uint64_t offset = data.ConsumeIntegralInRange<std::uint64_t>(0, length + 3);
      Expect(model.LineAtOffset(offset, sep) == plain.LineAtOffset(offset, sep),
             "line at offset " + std::to_string(offset) + at);
    }
  }

  // A row as drawn.
  const std::size_t line = data.ConsumeIntegralInRange<std::size_t>(0, plain.lines.size() - 1);
  std::size_t first = data.ConsumeIntegralInRange<std::size_t>(0, 24);
  std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 24);
  if (data.ConsumeBool()) count = std::numeric_limits<std::size_t>::max();
  std::vector<kc::RowGlyph> glyphs;
  model.RowGlyphs(line, first, count, glyphs);
  const std::vector<kc::RowGlyph> expected = plain.RowGlyphs(line, first, count);
  Expect(glyphs.size() == expected.size(), "glyph count" + at);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const kc::RowGlyph& a = glyphs[i];
    const kc::RowGlyph& b = expected[i];
    Expect(a.column == b.column && a.cells == b.cells && a.units == b.units &&
               a.text[0] == b.text[0] && a.text[1] == b.text[1],
           "glyph " + std::to_string(i) + at);
  }
}

// --- The script --------------------------------------------------------------------------------

// Units that exercise the rules: line breaks, tabs, blanks, word and other characters, marks,
// zero-width and wide characters, and the halves of a surrogate pair, alone or together.
constexpr char16_t kUnits[] = {u'a', u'b',   u' ',   u'\t',  u'.',   u'\n',  u'\r',
                               u'_', 0x0301, 0x200B, 0x4E2D, 0xD83D, 0xDE00, 0x00E9};

std::u16string RandomText(FuzzedDataProvider& data, std::size_t most) {
  std::u16string text;
  const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, most);
  for (std::size_t i = 0; i < length; ++i) {
    text += kUnits[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kUnits) - 1)];
  }
  return text;
}

// Bytes for stored lines: printable ASCII, a tab, UTF-8 of marks and wide characters, the code
// page's upper half, and bytes that are no UTF-8.
const char* const kBytes[] = {
    "a",    "z",    " ",    "\t",   "\xCC\x81", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
    "\x85", "\x95", "\xC4", "\xFF", "7"};

// A run of lines; a long one from a seed, so that runs of several blocks cost few input bytes.
std::vector<std::string> RandomRun(FuzzedDataProvider& data) {
  std::vector<std::string> lines;
  const bool large = data.ConsumeBool();
  const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, large ? 300 : 4);
  std::uint32_t seed = data.ConsumeIntegral<std::uint32_t>() | 1;
  const bool ascii = data.ConsumeBool();
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const std::size_t length = large ? seed % 9 : data.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t k = 0; k < length; ++k) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      const std::size_t pick =
          large ? seed % std::size(kBytes)
                : data.ConsumeIntegralInRange<std::size_t>(0, std::size(kBytes) - 1);
      line += ascii ? std::string(1, static_cast<char>('a' + pick)) : kBytes[pick];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

TextPos RandomPos(FuzzedDataProvider& data, const Plain& plain) {
  TextPos pos;
  pos.line = data.ConsumeIntegralInRange<std::size_t>(0, plain.lines.size());
  const std::size_t length = plain.lines[std::min(pos.line, plain.lines.size() - 1)].text.size();
  pos.offset = data.ConsumeIntegralInRange<std::size_t>(0, length + 1);
  return pos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // KC_FUZZ_TRACE set: each step's operation on standard error, to tell what an input does.
  static const bool trace = std::getenv("KC_FUZZ_TRACE") != nullptr;
  FuzzedDataProvider data(bytes, size);
  TextModel model(kDecoder);
  Plain plain;
  for (int step = 0; step < 64 && data.remaining_bytes() > 0; ++step) {
    std::string op;
    switch (data.ConsumeIntegralInRange<int>(0, 15)) {
      case 0: {
        const std::u16string text = RandomText(data, 12);
        op = "SetText";
        model.SetText(text);
        plain.Clear();
        plain.Insert(text, false);
        plain.undo.clear();
        plain.Changed();
        break;
      }
      case 1:
      case 2: {
        const bool typed = data.ConsumeBool();
        const std::u16string text = RandomText(data, typed ? 2 : 8);
        op = typed ? "Insert typed" : "Insert";
        model.Insert(text, typed);
        plain.Insert(text, typed);
        break;
      }
      case 3:
        op = "Backspace";
        model.Backspace();
        plain.Backspace();
        break;
      case 4:
        op = "DeleteForward";
        model.DeleteForward();
        plain.DeleteForward();
        break;
      case 5:
        op = "DeleteSelection";
        model.DeleteSelection();
        plain.DeleteSelection();
        break;
      case 6: {
        const TextPos pos = RandomPos(data, plain);
        const bool extend = data.ConsumeBool();
        op = "MoveTo " + Show(pos);
        model.MoveTo(pos, extend);
        plain.MoveTo(pos, extend);
        break;
      }
      case 7:
      case 8: {
        const auto move = static_cast<Move>(data.ConsumeIntegralInRange<int>(0, 9));
        const bool extend = data.ConsumeBool();
        std::size_t rows = data.ConsumeIntegralInRange<std::size_t>(1, 3);
        if (data.ConsumeBool()) rows = std::numeric_limits<std::size_t>::max();
        op = "MoveCaret " + std::to_string(static_cast<int>(move));
        model.MoveCaret(move, extend, rows);
        plain.MoveCaret(move, extend, rows);
        break;
      }
      case 9:
        op = "SelectAll";
        model.SelectAll();
        plain.SelectAll();
        break;
      case 10: {
        const TextPos pos = RandomPos(data, plain);
        op = "SelectWordAt " + Show(pos);
        model.SelectWordAt(pos);
        plain.SelectWordAt(pos);
        break;
      }
      case 11:
        op = "Undo";
        Expect(model.Undo() == plain.Undo(), "what Undo tells");
        break;
      case 12:
        op = "Redo";
        Expect(model.Redo() == plain.Redo(), "what Redo tells");
        break;
      case 13: {
        const std::vector<std::string> run = RandomRun(data);
        const bool codePage = data.ConsumeBool();
        const auto encoding = codePage ? kc::LineEncoding::CodePage : kc::LineEncoding::Utf8;
        kc::TStringList list;
        std::vector<Line> lines;
        for (const std::string& line : run) {
          list.Add(line);
          Line plainLine{{}, line};
          kc::DecodeLine(line, encoding, kDecoder, plainLine.text);
          lines.push_back(std::move(plainLine));
        }
        op = "Append " + std::to_string(run.size());
        // Lines prepared as the worker prepares them, or handed over bare, measured by Append.
        if (data.ConsumeBool()) {
          model.Append(kc::PrepareViewLines(std::move(list), encoding, kDecoder));
        } else {
          model.Append(kc::ViewLines{std::move(list), encoding, 0, nullptr, nullptr, {}});
        }
        plain.Append(lines);
        break;
      }
      case 14:
        op = "Clear";
        model.Clear();
        plain.Clear();
        break;
      case 15:
        op = "ClearHistory";
        model.ClearHistory();
        plain.undo.clear();
        plain.redo.clear();
        break;
    }
    if (trace) std::fprintf(stderr, "%s\n", op.c_str());
    Compare(model, plain, op, data);
  }
  return 0;
}
