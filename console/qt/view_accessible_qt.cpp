/*
 * Lets assistive technology read a console view as one long text and move its caret and selection.
 * QAccessible gets an interface object from the factory; that object keeps no text of its own, but
 * answers from the view's model and passes changes of caret and selection to the view's
 * controller. Offsets count UTF-16 units, with one more for each line break, and are converted to
 * and from line positions with the same separator length throughout. News of changes goes the
 * other way, as Qt accessibility events.
 */
#include "console/qt/view_accessible_qt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "base/narrow.h"
#include "console/access/accessible_text.h"
#include "console/qt/text_qt.h"
#include "console/text/cell_grid.h"

namespace kc {

namespace {

// AT-SPI reads the lines joined by LF.
constexpr std::size_t kSeparator = 1;

TextUnit UnitOf(QAccessible::TextBoundaryType type) {
  switch (type) {
    case QAccessible::CharBoundary:
      return TextUnit::Character;
    case QAccessible::WordBoundary:
      return TextUnit::Word;
    default:  // sentences, paragraphs and lines
      return TextUnit::Line;
  }
}

// The whole text, offsets as AT-SPI's: lines joined by LF.
class ConsoleAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  // The role is editable text even while the view cannot be edited; state() tells which it is at
  // the moment.
  ConsoleAccessible(QWidget* widget, AccessibleConsoleQt& view)
      : QAccessibleWidget(widget, QAccessible::EditableText), view_(view) {}

  // The cast matters: the object has two bases, and the caller takes the void pointer for a
  // QAccessibleTextInterface, so it must point at that part of the object.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = Controller().CanEdit();
    state.readOnly = !Controller().CanEdit();
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  QString text(QAccessible::Text type) const override {
    // A value is read whole: the caret's line, or a bounded window of it, never all the text.
    if (type == QAccessible::Value) return QStringOf(Controller().AccessibleWindow().text);
    return QAccessibleWidget::text(type);
  }

  // --- Selection and caret ---

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    // The model has one selection at most, numbered 0; another index gets the empty range at 0 set
    // above.
    if (selectionIndex != 0 || !Model().HasSelection()) return;
    const auto [start, end] = Model().Selection();
    *startOffset = ToInt(OffsetOf(Model(), start, kSeparator));
    *endOffset = ToInt(OffsetOf(Model(), end, kSeparator));
  }

  int selectionCount() const override { return Model().HasSelection() ? 1 : 0; }

  void addSelection(int startOffset, int endOffset) override {
    // There is only one selection to have, so adding one replaces what was selected.
    setSelection(0, startOffset, endOffset);
  }

  void removeSelection(int selectionIndex) override {
    const TextPos caret = Model().Caret();
    // A selection from the caret to itself is empty: the selected text is let go and the caret
    // stays where it is.
    if (selectionIndex == 0) Controller().Select(caret, caret);
  }

  // The caret goes to the end, as a drag from start to end leaves it.
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex != 0) return;
    Controller().Select(PosAt(Start(startOffset)), PosAt(End(endOffset)));
  }

  int cursorPosition() const override {
    return ToInt(OffsetOf(Model(), Model().Caret(), kSeparator));
  }

  void setCursorPosition(int position) override {
    // Through At(), -1 puts the caret at the end of the text, and -2 leaves it in place but drops
    // the selection.
    const TextPos pos = PosAt(At(position));
    Controller().Select(pos, pos);
  }

  // --- Text ---

  QString text(int startOffset, int endOffset) const override {
    return QStringOf(TextBetween(Model(), Start(startOffset), End(endOffset), kSeparator));
  }

  int characterCount() const override { return ToInt(Length()); }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                       int* endOffset) const override {
    // Without a boundary the whole text is the unit: at any offset it is all returned, before it
    // there is an empty range at 0, and after it an empty range at the end.
    if (type == QAccessible::NoBoundary) return Told({0, Length()}, startOffset, endOffset);
    return Told(UnitAt(Model(), At(offset), UnitOf(type), kSeparator), startOffset, endOffset);
  }

  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                           int* endOffset) const override {
    if (type == QAccessible::NoBoundary) return Told({}, startOffset, endOffset);
    return Told(UnitBefore(Model(), At(offset), UnitOf(type), kSeparator), startOffset, endOffset);
  }

  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                          int* endOffset) const override {
    if (type == QAccessible::NoBoundary) return Told({Length(), Length()}, startOffset, endOffset);
    return Told(UnitAfter(Model(), At(offset), UnitOf(type), kSeparator), startOffset, endOffset);
  }

  // --- Geometry ---

  // The cells of the character at `offset` on the screen; an empty rectangle where they are not
  // in sight.
  QRect characterRect(int offset) const override {
    const TextPos pos = PosAt(At(offset));
    const std::u16string line = Model().Line(pos.line);
    // Counted in cells, while pos.offset counts UTF-16 units; the two part where a character takes
    // more or fewer cells than units.
    const std::size_t column = ColumnOf(line, pos.offset);
    std::size_t cells = 1;  // a line's end, as the caret there
    if (pos.offset < line.size()) {
      // At least one cell, so that a character without a width of its own still has a rectangle.
      cells = std::max<std::size_t>(1, CellsFrom(CodePointAt(line, pos.offset).first, column));
    }
    const ViewController& view = Controller();
    const QPoint origin = view_.TextOrigin();
    const long long width = view.CellWidth();
    const long long height = view.CellHeight();
    // Left() and Top() are the first column and line in sight. With the origin at 4, cells 8 wide,
    // Left() 10 and column 12, x is 4 + 2 * 8 = 20. The sums are signed, as a character before
    // them comes out negative, and in 64 bits, as a far line or column may pass an int in pixels.
    const long long x =
        origin.x() + (static_cast<long long>(column) - static_cast<long long>(view.Left())) * width;
    const long long y =
        origin.y() +
        (static_cast<long long>(pos.line) - static_cast<long long>(view.Top())) * height;
    const QRect area = view_.TextArea()->rect();
    // A character partly in sight counts as in sight: one cell 8 wide at x = -7 is kept, at -8 it
    // is not. The test must come before the casts to int below, which rely on the position being
    // near the area.
    if (x >= area.width() || y >= area.height() || x + width * static_cast<long long>(cells) <= 0 ||
        y + height <= 0) {
      return {};
    }
    const QRect cellsRect(static_cast<int>(x), static_cast<int>(y),
                          static_cast<int>(width * static_cast<long long>(cells)),
                          static_cast<int>(height));
    // The interface speaks in screen coordinates, so the corner is mapped from the text area and
    // the size kept.
    return {view_.TextArea()->mapToGlobal(cellsRect.topLeft()), cellsRect.size()};
  }

  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = view_.TextArea()->mapFromGlobal(point);
    // PosAtPoint() gives the nearest position even for a point beyond the text area, so such a
    // point is answered here with -1, for no character.
    if (!view_.TextArea()->rect().contains(local)) return -1;
    return ToInt(OffsetOf(Model(), view_.PosAtPoint(local, true), kSeparator));
  }

  // The caret to its start, with its end in sight too where both fit.
  void scrollToSubstring(int startIndex, int endIndex) override {
    // The end is selected first and the start last, so the start is what stays in sight where both
    // do not fit. The caret is left at the start, and an earlier selection is lost.
    const TextPos end = PosAt(End(endIndex));
    Controller().Select(end, end);
    const TextPos start = PosAt(Start(startIndex));
    Controller().Select(start, start);
  }

  QString attributes(int /*offset*/, int* startOffset, int* endOffset) const override {
    // None, all the text long.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  ViewController& Controller() const { return view_.Controller(); }
  const TextModel& Model() const { return view_.Controller().Model(); }
  std::uint64_t Length() const { return Model().TextLength(kSeparator); }
  TextPos PosAt(std::uint64_t offset) const { return PosAtOffset(Model(), offset, kSeparator); }

  // Offsets as the platforms' bridges pass them: -2 for the caret, -1 for the end of the text.
  std::uint64_t At(int offset) const {
    // In a text of 10 units with the caret at 4, -2 gives 4, -1 gives 10 and 3 gives 3.
    if (offset == -2) return OffsetOf(Model(), Model().Caret(), kSeparator);
    if (offset < 0) return Length();
    return static_cast<std::uint64_t>(offset);
  }
  // Ranges take negative offsets differently from At(): a negative start is the beginning and a
  // negative end is the end of the text, -2 included, so text(0, -1) is the whole text.
  static std::uint64_t Start(int offset) { return static_cast<std::uint64_t>(std::max(offset, 0)); }
  std::uint64_t End(int offset) const {
    return offset < 0 ? Length() : static_cast<std::uint64_t>(offset);
  }

  // The three boundary calls end here, so that the offsets told and the text returned come from
  // the same range.
  QString Told(TextRange range, int* startOffset, int* endOffset) const {
    *startOffset = ToInt(range.start);
    *endOffset = ToInt(range.end);
    return QStringOf(TextBetween(Model(), range.start, range.end, kSeparator));
  }

  // Not owned: it is the same object as the widget the base class describes, seen through its
  // other base.
  AccessibleConsoleQt& view_;
};

// Qt tries its other factories when this returns null, as it does for an object that is not a
// console view. AccessibleConsoleQt is no QObject, so qobject_cast cannot find it and dynamic_cast
// does. QAccessible owns the interface returned.
QAccessibleInterface* Factory(const QString& /*className*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  auto* view = dynamic_cast<AccessibleConsoleQt*>(object);
  return widget != nullptr && view != nullptr ? new ConsoleAccessible(widget, *view) : nullptr;
}

}  // namespace

// May be called for each view, as a static's initialiser runs once. The comma gives the variable a
// value, which installFactory() does not return.
void InstallConsoleViewAccessible() {
  // Qt keeps the factories for the process; one is enough for every view.
  static const bool installed = (QAccessible::installFactory(&Factory), true);
  (void)installed;
}

// Offsets in the news for TellAccessible() have to count line breaks by this, or they would not
// match those the interface answers with.
std::size_t AccessibleSeparatorUnits() { return kSeparator; }

void TellAccessible(QObject& view, const AccessibleNews& news) {
  if (news.text) {
    const TextAnnouncement& text = *news.text;
    // Text taken out and put in at one place is a single change: `ab` replaced by `xyz` at 5 is
    // one update at 5. Where the places differ, or only one of the two happened, they are told
    // apart, the removal first.
    if (!text.removed.empty() && !text.inserted.empty() && text.removedAt == text.insertedAt) {
      // The event can live on the stack, since updateAccessibility() is done with it on return.
      QAccessibleTextUpdateEvent event(&view, ToInt(text.removedAt), QStringOf(text.removed),
                                       QStringOf(text.inserted));
      QAccessible::updateAccessibility(&event);
    } else {
      if (!text.removed.empty()) {
        QAccessibleTextRemoveEvent event(&view, ToInt(text.removedAt), QStringOf(text.removed));
        QAccessible::updateAccessibility(&event);
      }
      if (!text.inserted.empty()) {
        QAccessibleTextInsertEvent event(&view, ToInt(text.insertedAt), QStringOf(text.inserted));
        QAccessible::updateAccessibility(&event);
      }
    }
  }
  // The caret follows the text, as its offset is one in the changed text, which a listener has to
  // hear of first.
  if (news.caret) {
    QAccessibleTextCursorEvent event(&view, ToInt(*news.caret));
    QAccessible::updateAccessibility(&event);
  }
  if (news.selection) {
    QAccessibleTextSelectionEvent event(&view, ToInt(news.selection->start),
                                        ToInt(news.selection->end));
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace kc
