#include "console/access/accessible_text.h"

#include <algorithm>
#include <utility>

#include "console/text/cell_grid.h"

namespace kc {

namespace {

std::u16string_view Separator(std::size_t units) { return units == 2 ? u"\r\n" : u"\n"; }

// The model's LF between lines as the separator asked for.
std::u16string WithSeparators(std::u16string text, std::size_t units) {
  if (units == 1) return text;
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (char16_t unit : text) {
    if (unit == u'\n') {
      out += Separator(units);
    } else {
      out += unit;
    }
  }
  return out;
}

TextRange SelectionOf(const TextModel& model, std::size_t separatorUnits) {
  const auto [start, end] = model.Selection();
  return {OffsetOf(model, start, separatorUnits), OffsetOf(model, end, separatorUnits)};
}

}  // namespace

std::uint64_t OffsetOf(const TextModel& model, TextPos pos, std::size_t separatorUnits) {
  if (pos.line >= model.LineCount()) return model.TextLength(separatorUnits);
  return model.OffsetOfLine(pos.line, separatorUnits) +
         std::min(pos.offset, model.LineLength(pos.line));
}

TextPos PosAtOffset(const TextModel& model, std::uint64_t offset, std::size_t separatorUnits) {
  offset = std::min(offset, model.TextLength(separatorUnits));
  const std::size_t line = model.LineAtOffset(offset, separatorUnits);
  const std::uint64_t within = offset - model.OffsetOfLine(line, separatorUnits);
  return {line, static_cast<std::size_t>(std::min<std::uint64_t>(within, model.LineLength(line)))};
}

std::u16string TextBetween(const TextModel& model, std::uint64_t start, std::uint64_t end,
                           std::size_t separatorUnits) {
  end = std::min(end, model.TextLength(separatorUnits));
  if (start >= end) return {};
  std::u16string out;
  out.reserve(static_cast<std::size_t>(end - start));
  std::size_t line = model.LineAtOffset(start, separatorUnits);
  std::uint64_t lineStart = model.OffsetOfLine(line, separatorUnits);
  const std::u16string_view separator = Separator(separatorUnits);
  for (std::uint64_t at = start; at < end; ++line) {
    const std::u16string text = model.Line(line);
    const std::uint64_t lineEnd = lineStart + text.size();
    if (at < lineEnd) {
      const std::uint64_t to = std::min(end, lineEnd);
      out.append(text, static_cast<std::size_t>(at - lineStart), static_cast<std::size_t>(to - at));
      at = to;
    }
    // The separator after the line, or the part of it asked for; the last line has none, and
    // the end is no further than it.
    const std::uint64_t next = lineEnd + separatorUnits;
    if (at < end) {
      const std::uint64_t to = std::min(end, next);
      out.append(separator.substr(static_cast<std::size_t>(at - lineEnd),
                                  static_cast<std::size_t>(to - at)));
      at = to;
    }
    lineStart = next;
  }
  return out;
}

TextRange UnitAt(const TextModel& model, std::uint64_t offset, TextUnit unit,
                 std::size_t separatorUnits) {
  const std::uint64_t length = model.TextLength(separatorUnits);
  offset = std::min(offset, length);
  const std::size_t line = model.LineAtOffset(offset, separatorUnits);
  const std::uint64_t lineStart = model.OffsetOfLine(line, separatorUnits);
  const bool last = line + 1 == model.LineCount();
  if (unit == TextUnit::Line) {
    return {lineStart, last ? length : model.OffsetOfLine(line + 1, separatorUnits)};
  }
  const std::u16string text = model.Line(line);
  const std::uint64_t lineEnd = lineStart + text.size();
  const std::size_t within = static_cast<std::size_t>(offset - lineStart);
  if (offset < lineEnd) {
    if (unit == TextUnit::Character) {
      const std::size_t first = CharacterStart(text, within);
      return {lineStart + first, lineStart + NextCharacter(text, first)};
    }
    const auto [from, to] = model.WordAt({line, within});
    return {lineStart + from.offset, lineStart + to.offset};
  }
  if (!last) return {lineEnd, lineEnd + separatorUnits};
  if (unit == TextUnit::Character) return {length, length};
  const auto [from, to] = model.WordAt({line, text.size()});
  return {lineStart + from.offset, lineStart + to.offset};
}

TextRange UnitBefore(const TextModel& model, std::uint64_t offset, TextUnit unit,
                     std::size_t separatorUnits) {
  const TextRange at = UnitAt(model, offset, unit, separatorUnits);
  if (at.start == 0) return {};
  return UnitAt(model, at.start - 1, unit, separatorUnits);
}

TextRange UnitAfter(const TextModel& model, std::uint64_t offset, TextUnit unit,
                    std::size_t separatorUnits) {
  const std::uint64_t length = model.TextLength(separatorUnits);
  const TextRange at = UnitAt(model, offset, unit, separatorUnits);
  if (at.end >= length) return {length, length};
  return UnitAt(model, at.end, unit, separatorUnits);
}

// --- What to tell ---------------------------------------------------------------------------

void AccessibleChanges::Reset(const TextModel& model) {
  serial_ = model.LastChange().serial;
  length_ = model.TextLength(separator_);
  revision_ = model.Revision();
  caret_ = OffsetOf(model, model.Caret(), separator_);
  selection_ = SelectionOf(model, separator_);
  pending_ = false;
  changed_ = false;
  removed_.clear();
  removedWhole_ = true;
}

void AccessibleChanges::Note(const TextModel& model) {
  if (model.Revision() == revision_) return;
  revision_ = model.Revision();
  pending_ = true;
  const TextModel::TextChange& change = model.LastChange();
  if (change.serial == serial_) return;  // the caret or the selection only
  const std::uint64_t length = model.TextLength(separator_);
  std::uint64_t from = 0;
  std::uint64_t removed = length_;
  std::u16string text;
  if (change.serial == serial_ + 1) {
    const std::uint64_t at = model.OffsetOfLine(change.from.line, separator_) + change.from.offset;
    const std::uint64_t out = change.removedUnits + change.removedBreaks * separator_;
    const std::uint64_t in = change.insertedUnits + change.insertedBreaks * separator_;
    // What the text was and is now must agree with it; else it is told as all changed.
    if (at + out <= length_ && at + in <= length && length_ - out == length - in) {
      from = at;
      removed = out;
      text = WithSeparators(change.removed, separator_);
      text.resize(std::min<std::size_t>(text.size(), kAnnounceUnits));
    }
  }
  serial_ = change.serial;
  Merge(model, from, removed, length - (length_ - removed), std::move(text));
  length_ = length;
}

void AccessibleChanges::Merge(const TextModel& model, std::uint64_t from, std::uint64_t removed,
                              std::uint64_t inserted, std::u16string removedText) {
  const bool whole = removedText.size() == removed;
  const std::uint64_t kept = length_ - from - removed;
  if (!changed_) {
    changed_ = true;
    start_ = from;
    kept_ = kept;
    removed_ = std::move(removedText);
    removedWhole_ = whole;
    return;
  }
  // What the changes gathered put in is [start_, gatheredEnd) of the text as it was before this
  // one, which took out [from, from + removed) of that. Together they took out of the text as
  // last told what the gathered ones took out, and that text's parts either side of it which
  // this one took out, or which lie between the two: those are in the text now, moved by this
  // change where they come after it.
  const std::uint64_t gatheredEnd = length_ - kept_;
  std::u16string merged;
  bool mergedWhole = true;
  // Appends [a, b) of the text before this change; where that is not all at hand, or is too
  // much, what is, and the rest no more.
  auto append = [&](std::uint64_t a, std::uint64_t b) {
    if (!mergedWhole || a >= b) return;
    if (b - a > kAnnounceUnits - merged.size()) {
      b = a + (kAnnounceUnits - merged.size());
      mergedWhole = false;
    }
    if (a < from) {
      const std::uint64_t to = std::min(b, from);
      merged += TextBetween(model, a, to, separator_);
      a = to;
    }
    if (a < b && a < from + removed) {
      const std::uint64_t to = std::min(b, from + removed);
      const std::uint64_t known = std::min<std::uint64_t>(to - from, removedText.size());
      if (a - from < known) {
        merged.append(removedText, static_cast<std::size_t>(a - from),
                      static_cast<std::size_t>(known - (a - from)));
      }
      if (to - from > known) {
        mergedWhole = false;
        return;
      }
      a = to;
    }
    if (a < b) {
      merged += TextBetween(model, a - removed + inserted, b - removed + inserted, separator_);
    }
  };
  append(std::min(from, start_), start_);
  if (mergedWhole) {
    if (removed_.size() > kAnnounceUnits - merged.size()) mergedWhole = false;
    merged.append(removed_, 0, kAnnounceUnits - merged.size());
    mergedWhole = mergedWhole && removedWhole_;
  }
  append(gatheredEnd, std::max(gatheredEnd, from + removed));
  start_ = std::min(start_, from);
  kept_ = std::min(kept_, kept);
  removed_ = std::move(merged);
  removedWhole_ = mergedWhole;
}

AccessibleNews AccessibleChanges::Take(const TextModel& model, std::size_t lastLines) {
  Note(model);
  AccessibleNews news;
  if (changed_) {
    const std::uint64_t inserted = length_ - start_ - kept_;
    TextAnnouncement told;
    if (inserted <= kAnnounceUnits) {
      std::u16string in = TextBetween(model, start_, start_ + inserted, separator_);
      std::u16string out = std::move(removed_);
      std::size_t first = 0;
      if (removedWhole_) {
        // Only what differs: the common start and end left out, never half a surrogate pair.
        const std::size_t shorter = std::min(in.size(), out.size());
        while (first < shorter && in[first] == out[first]) ++first;
        if (first > 0 && IsHighSurrogate(in[first - 1]) &&
            (first < in.size() || first < out.size())) {
          --first;
        }
        std::size_t last = 0;
        while (last < shorter - first && in[in.size() - 1 - last] == out[out.size() - 1 - last]) {
          ++last;
        }
        if (last > 0 && IsLowSurrogate(in[in.size() - last])) --last;
        in = in.substr(first, in.size() - first - last);
        out = out.substr(first, out.size() - first - last);
      }
      told = {start_ + first, std::move(out), start_ + first, std::move(in), removedWhole_};
    } else {
      // Too much to hand over: the last lines of what came in, where they are now.
      const std::uint64_t end = start_ + inserted;
      const std::size_t lastLine = model.LineAtOffset(end - 1, separator_);
      const std::size_t lines = std::max<std::size_t>(1, lastLines);
      const std::size_t firstLine = lastLine + 1 > lines ? lastLine + 1 - lines : 0;
      std::uint64_t from = std::max(start_, model.OffsetOfLine(firstLine, separator_));
      if (end - from > kAnnounceUnits) {
        from = end - kAnnounceUnits;
        const std::u16string unit = TextBetween(model, from, from + 1, separator_);
        if (!unit.empty() && IsLowSurrogate(unit[0])) ++from;
      }
      // What went out, if that is at hand whole.
      told.removedAt = start_;
      if (removedWhole_) told.removed = std::move(removed_);
      told.insertedAt = from;
      told.exact = false;
      told.inserted = TextBetween(model, from, end, separator_);
    }
    if (!told.removed.empty() || !told.inserted.empty()) news.text = std::move(told);
  }
  const std::uint64_t caret = OffsetOf(model, model.Caret(), separator_);
  if (caret != caret_ || news.text) news.caret = caret;
  const TextRange selection = SelectionOf(model, separator_);
  // Only a selection made, changed or gone: a caret moving alone is no news of it.
  const bool none = selection.start == selection.end && selection_.start == selection_.end;
  if (selection != selection_ && !none) news.selection = selection;
  caret_ = caret;
  selection_ = selection;
  pending_ = false;
  changed_ = false;
  removed_.clear();
  removedWhole_ = true;
  return news;
}

}  // namespace kc
