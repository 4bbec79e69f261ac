#pragma once

// The view's text as assistive technology reads it: one string, its lines joined by separators of
// `separatorUnits` UTF-16 units (1: LF, as AT-SPI reads it; 2: CR LF, as Windows' automation
// does), addressed by offsets into it. Every offset goes through the model's tree of pieces in
// O(log pieces) steps and the one line it falls in; nothing here passes over the whole text but
// what is asked for whole. Also what to tell of the changes: each change of the text, the caret
// and the selection, gathered until the backend tells them, as one replacement of what differs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/text/text_model.h"

namespace kc {

// [start, end) in offsets of the whole text.
struct TextRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const TextRange&) const = default;
};

// Sentences and paragraphs are lines: the output has no other structure to go by.
enum class TextUnit : std::uint8_t { Character, Word, Line };

// The offset of `pos` (its offset clamped to its line).
std::uint64_t OffsetOf(const TextModel& model, TextPos pos, std::size_t separatorUnits);
// The position of `offset`; within a separator or past the end, the end of that line.
TextPos PosAtOffset(const TextModel& model, std::uint64_t offset, std::size_t separatorUnits);
// The text of [start, end), clamped to the text, read from the lines it covers only.
std::u16string TextBetween(const TextModel& model, std::uint64_t start, std::uint64_t end,
                           std::size_t separatorUnits);

// The unit that holds `offset` (clamped to the text): a character (a code point with the marks
// after it) or a word (a run of word characters, of blanks, or of other characters) of a line, or
// a separator, which is one of either alone; a line with its separator. At the text's end, where
// no character is, a character is the empty range there, a word the word before it and a line
// the last line.
TextRange UnitAt(const TextModel& model, std::uint64_t offset, TextUnit unit,
                 std::size_t separatorUnits);
// The unit before the one at `offset`, and the one after it; the empty range at the start, or at
// the end, where there is none.
TextRange UnitBefore(const TextModel& model, std::uint64_t offset, TextUnit unit,
                     std::size_t separatorUnits);
TextRange UnitAfter(const TextModel& model, std::uint64_t offset, TextUnit unit,
                    std::size_t separatorUnits);

// A change of the text as assistive technology is told of it: `removed` taken out at `removedAt`
// and `inserted` put in at `insertedAt`, offsets into the text before and after it. `exact`:
// that is the whole change; else a bounded part of it.
struct TextAnnouncement {
  std::uint64_t removedAt = 0;
  std::u16string removed;
  std::uint64_t insertedAt = 0;
  std::u16string inserted;
  bool exact = true;
  bool operator==(const TextAnnouncement&) const = default;
};

// What has changed since assistive technology was last told.
struct AccessibleNews {
  std::optional<TextAnnouncement> text;
  std::optional<std::uint64_t> caret;  // where it is, if it moved or the text changed
  std::optional<TextRange> selection;  // if one was made, changed or went: empty at the caret
};

// Gathers the model's changes between two tellings (a run's Clear and Append, or keys typed
// faster than the loop turns), so that each is told once. A change is told as the text that
// differs between before and after, the common start and end left out: a command run again
// that prints the same but a few numbers tells those numbers, one that prints the same tells
// nothing. Each side of it at most kAnnounceUnits units is told exactly; a larger one is told by
// a bounded part, as a screen reader would present it: what came in by its last `lastLines`
// lines (of a run, what the view shows: its end), where they are, with what went out if that
// is small; what went out, when nothing large came in, by its start (as the model keeps it).
class AccessibleChanges {
 public:
  static constexpr std::size_t kAnnounceUnits = TextModel::kChangeTextUnits;

  explicit AccessibleChanges(std::size_t separatorUnits) : separator_(separatorUnits) {}

  // Takes the text, the caret and the selection as they are now as told.
  void Reset(const TextModel& model);
  // After every change of the model's revision, before the next (the changes of the text are
  // taken in one at a time; one that went by unnoted makes the whole text told as changed).
  void Note(const TextModel& model);
  bool Pending() const { return pending_; }
  // What to tell now, and takes it as told.
  AccessibleNews Take(const TextModel& model, std::size_t lastLines);

 private:
  // One change of the text as it was after the last: `removed` units at `from` replaced by
  // `inserted` units, `removedText` what it took out (its start, if shorter).
  void Merge(const TextModel& model, std::uint64_t from, std::uint64_t removed,
             std::uint64_t inserted, std::u16string removedText);

  std::size_t separator_;
  std::uint64_t serial_ = 0;  // the model's last change taken in
  std::uint64_t length_ = 0;  // the text's length after it
  std::uint64_t revision_ = ~std::uint64_t{0};
  std::uint64_t caret_ = 0;
  TextRange selection_;
  bool pending_ = false;
  // The changes gathered: the text's first start_ and last kept_ units are as they were when
  // it was last told; removed_ is what it held between them.
  bool changed_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t kept_ = 0;
  std::u16string removed_;
  bool removedWhole_ = true;  // removed_ is all of it, not only its start
};

}  // namespace kc
