// The console view on Qt and the TMemo operations on it.

#include "console/console_view_qt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/text_decode.h"
#include "forms/forms_qt.h"

namespace kc {

namespace {

// Linux has no console code page: output is shown as UTF-8, so this is never asked for.
class Latin1Decoder final : public CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out.assign(bytes.begin(), bytes.end());
  }
};

// One decoder without state serves the model of each view and TMemo::Prepare.
const Latin1Decoder kDecoder;

// Selections up to this size go to the clipboard at once; larger ones are built on a thread.
constexpr std::size_t kSmallSelectionLines = 4096;
constexpr std::size_t kSmallSelectionBytes = 1024 * 1024;
// What assistive technology and input methods see of a line: the caret's neighbourhood.
constexpr std::size_t kAccessibleWindow = 64 * 1024;

// Stops at INT_MAX, since Qt counts scroll ranges and accessible offsets in int.
int ToInt(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT_MAX)); }

// Limited to half the int range, so that callers can still add a margin or a width to the pixel
// position.
int ToInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN / 2, INT_MAX / 2));
}

// The QString copies the units, so it does not depend on `text` afterwards.
QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QByteArray ToBytes(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Points into the QString's own storage: the string must outlive the view and stay unchanged while
// it is used.
std::u16string_view ToU16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The part of the caret's line that the accessible text and the input method's surrounding
// text are: the whole line, or a bounded window of it around the caret.
struct LineWindow {
  std::size_t line = 0;
  std::size_t base = 0;  // offset of the window's start in the line
  std::u16string text;
};

// Decodes the line anew at each call. The window is centred on the caret and pushed back from the
// line's end: in a line of 200000 units, a caret at 100000 gives a base of 67232, and one at
// 199000 gives 134464, the last full window.
LineWindow CaretWindow(const TextModel& model) {
  LineWindow window;
  const TextPos caret = model.Caret();
  window.line = caret.line;
  std::u16string line = model.Line(caret.line);
  if (line.size() <= kAccessibleWindow) {
    window.text = std::move(line);
    return window;
  }
  const std::size_t half = kAccessibleWindow / 2;
  window.base =
      std::min(caret.offset > half ? caret.offset - half : 0, line.size() - kAccessibleWindow);
  window.text = line.substr(window.base, kAccessibleWindow);
  return window;
}

// Model offsets of `line` as offsets into `window`; nullopt when the line is not the window's.
std::optional<int> WindowOffset(const LineWindow& window, TextPos pos) {
  // A position on the right line but outside the window is moved to the window's nearer edge, not
  // refused.
  if (pos.line != window.line) return std::nullopt;
  const std::size_t clamped = std::clamp(pos.offset, window.base, window.base + window.text.size());
  return ToInt(clamped - window.base);
}

// --- Accessibility ------------------------------------------------------------------------

class ConsoleAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ConsoleAccessible(ConsoleView* view)
      : QAccessibleWidget(view, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // Qt finds the text methods of this class only through this cast.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // Asked from the view at each call, so the answer follows a change in whether it can be
    // edited.
    state.editable = View().CanEdit();
    state.readOnly = !View().CanEdit();
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Value) return ToQString(CaretWindow(View().Model()).text);
    return QAccessibleWidget::text(type);
  }

  // Offsets are into the caret line's window (CaretWindow), never into the whole text, which
  // may be far beyond what an int counts or a screen reader should be handed.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    auto [start, end] = View().Model().Selection();
    if (selectionIndex != 0 || start == end) return;
    // The part of the selection on the caret's line.
    const LineWindow window = CaretWindow(View().Model());
    *startOffset = start.line < window.line ? 0 : WindowOffset(window, start).value_or(0);
    *endOffset =
        end.line > window.line ? ToInt(window.text.size()) : WindowOffset(window, end).value_or(0);
  }

  int selectionCount() const override { return View().Model().HasSelection() ? 1 : 0; }

  // The model has one selection, so adding one replaces what was selected.
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }

  void removeSelection(int selectionIndex) override {
    // Selecting from the caret to itself drops the selection and leaves the caret where it is.
    if (selectionIndex == 0) View().Select(View().Model().Caret(), View().Model().Caret());
  }

  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex != 0) return;
    const LineWindow window = CaretWindow(View().Model());
    // The start becomes the anchor and the end the caret, so the caret moves to `endOffset` and
    // the view follows it there.
    View().Select(At(window, startOffset), At(window, endOffset));
  }

  int cursorPosition() const override {
    const LineWindow window = CaretWindow(View().Model());
    return WindowOffset(window, View().Model().Caret()).value_or(0);
  }

  // On a line longer than the window, moving the caret can move the window too. Offsets taken
  // before this call then no longer name the same characters.
  void setCursorPosition(int position) override {
    const TextPos pos = At(CaretWindow(View().Model()), position);
    View().Select(pos, pos);
  }

  QString text(int startOffset, int endOffset) const override {
    const LineWindow window = CaretWindow(View().Model());
    const auto [from, to] = Range(window, startOffset, endOffset);
    return ToQString(std::u16string_view(window.text).substr(from, to - from));
  }

  int characterCount() const override { return ToInt(CaretWindow(View().Model()).text.size()); }

  // CellRect answers in viewport pixels; accessibility asks for screen pixels, so the corner is
  // mapped while the size stays.
  QRect characterRect(int offset) const override {
    const LineWindow window = CaretWindow(View().Model());
    QRect cell = View().CellRect(At(window, offset));
    return QRect(View().viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }

  int offsetAtPoint(const QPoint& point) const override {
    const LineWindow window = CaretWindow(View().Model());
    // Asks for the cell under the point, not for the nearest gap between cells as a click does. A
    // point on another line than the caret's has no offset and gives -1.
    const TextPos pos = View().PosAtPoint(View().viewport()->mapFromGlobal(point), true);
    return pos.line == window.line ? WindowOffset(window, pos).value_or(-1) : -1;
  }

  // Scrolls by moving the caret to the start, since selecting brings the caret in sight; any
  // selection is lost by it.
  void scrollToSubstring(int startIndex, int /*endIndex*/) override {
    setCursorPosition(startIndex);
  }

  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  // The cast holds because the constructor takes nothing but a ConsoleView.
  ConsoleView& View() const { return *static_cast<ConsoleView*>(widget()); }

  static TextPos At(const LineWindow& window, int offset) {
    // Negative offsets become 0 and those past the window its end, so the position lies on the
    // caret's line whatever the caller passes.
    const std::size_t clamped =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(offset, 0)), window.text.size());
    return {window.line, window.base + clamped};
  }

  static std::pair<std::size_t, std::size_t> Range(const LineWindow& window, int start, int end) {
    const std::size_t size = window.text.size();
    std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(std::max(start, 0)), size);
    // -1 (or any end past it) is the end of the text.
    std::size_t to = end < 0 ? size : std::min<std::size_t>(static_cast<std::size_t>(end), size);
    // A reversed pair gives an empty range: with 10 units, (6, 2) is {6, 6}, while (4, -1) is {4,
    // 10}. The caller's to - from cannot wrap.
    return {from, std::max(from, to)};
  }
};

// Qt tries its factories on objects of many classes; nullptr leaves an object that is no
// ConsoleView to the others.
QAccessibleInterface* AccessibleFactory(const QString& /*className*/, QObject* object) {
  auto* view = dynamic_cast<ConsoleView*>(object);
  return view != nullptr ? new ConsoleAccessible(view) : nullptr;
}

// --- Keys ----------------------------------------------------------------------------------

struct KeyMove {
  // Matched through QKeyEvent::matches, so the actual keys are those of the platform's own
  // bindings.
  QKeySequence::StandardKey key;
  TextModel::Move move;
  bool extend;
  bool page;
};

// HandleKey goes through these in order and takes the first that matches. Moves and their
// extending twins are separate rows because Qt names them as separate standard keys.
constexpr KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, TextModel::Move::Right, false, false},
    {QKeySequence::SelectNextChar, TextModel::Move::Right, true, false},
    {QKeySequence::MoveToPreviousChar, TextModel::Move::Left, false, false},
    {QKeySequence::SelectPreviousChar, TextModel::Move::Left, true, false},
    {QKeySequence::MoveToNextWord, TextModel::Move::WordRight, false, false},
    {QKeySequence::SelectNextWord, TextModel::Move::WordRight, true, false},
    {QKeySequence::MoveToPreviousWord, TextModel::Move::WordLeft, false, false},
    {QKeySequence::SelectPreviousWord, TextModel::Move::WordLeft, true, false},
    {QKeySequence::MoveToStartOfLine, TextModel::Move::Home, false, false},
    {QKeySequence::SelectStartOfLine, TextModel::Move::Home, true, false},
    {QKeySequence::MoveToEndOfLine, TextModel::Move::End, false, false},
    {QKeySequence::SelectEndOfLine, TextModel::Move::End, true, false},
    {QKeySequence::MoveToStartOfDocument, TextModel::Move::DocStart, false, false},
    {QKeySequence::SelectStartOfDocument, TextModel::Move::DocStart, true, false},
    {QKeySequence::MoveToEndOfDocument, TextModel::Move::DocEnd, false, false},
    {QKeySequence::SelectEndOfDocument, TextModel::Move::DocEnd, true, false},
    {QKeySequence::MoveToNextLine, TextModel::Move::Down, false, false},
    {QKeySequence::SelectNextLine, TextModel::Move::Down, true, false},
    {QKeySequence::MoveToPreviousLine, TextModel::Move::Up, false, false},
    {QKeySequence::SelectPreviousLine, TextModel::Move::Up, true, false},
    {QKeySequence::MoveToNextPage, TextModel::Move::Down, false, true},
    {QKeySequence::SelectNextPage, TextModel::Move::Down, true, true},
    {QKeySequence::MoveToPreviousPage, TextModel::Move::Up, false, true},
    {QKeySequence::SelectPreviousPage, TextModel::Move::Up, true, true},
};

// The keypad flag is masked out, so that Insert or Delete on the number pad counts like the main
// key; any other extra modifier refuses the match.
bool Exactly(const QKeyEvent& event, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  return event.key() == key && (event.modifiers() & ~Qt::KeypadModifier) == modifiers;
}

// Typed text: printable characters only (control keys give control characters).
bool Printable(const QString& text) {
  if (text.isEmpty()) return false;
  return std::all_of(text.begin(), text.end(), [](QChar c) {
    const char16_t unit = c.unicode();
    // Shuts out the control characters below 0x20, DEL and 0x80 to 0x9F. Surrogates pass, so
    // characters beyond 16 bits can be typed. One control character refuses the whole text.
    return unit >= 0x20 && unit != 0x7F && !(unit >= 0x80 && unit < 0xA0);
  });
}

}  // namespace

// The view's selection as the primary selection: its text is made once, when first asked for.
class SelectionData final : public QMimeData {
 public:
  explicit SelectionData(std::shared_ptr<const TextModel::Snapshot> snapshot)
      : snapshot_(std::move(snapshot)) {}

  QStringList formats() const override { return {kText}; }
  bool hasFormat(const QString& type) const override { return type == kText; }

 protected:
  QVariant retrieveData(const QString& type, QMetaType /*wanted*/) const override {
    if (type != kText) return {};
    // The first request makes the text and lets go of the snapshot, which is not needed again.
    // Both members are mutable because Qt asks through a const method.
    if (!text_) {
      text_ = ToQString(TextModel::TextOf(*snapshot_));
      snapshot_.reset();
    }
    return *text_;
  }

 private:
  inline static const QString kText = QStringLiteral("text/plain");
  mutable std::shared_ptr<const TextModel::Snapshot> snapshot_;
  mutable std::optional<QString> text_;
};

// A selection's text built on a thread of its own.
struct ConsoleView::ClipboardJob {
  // CopyReady finds the job by this number once its text has come back.
  std::uint64_t id = 0;
  // Must be joined before the job is destroyed, as destroying a joinable std::thread ends the
  // process.
  std::thread thread;
};

// --- The view -------------------------------------------------------------------------------

ConsoleView::ConsoleView(const TMemo& memo, TApplication& application, QWidget* parent)
    : QAbstractScrollArea(parent),
      application_(application),
      readOnly_(memo.ReadOnly),
      wantReturns_(memo.WantReturns),
      model_(kDecoder),
      self_(std::make_shared<ConsoleView*>(this)) {
  // Qt keeps the factories for the process; one is enough for every view.
  static const bool installed = (QAccessible::installFactory(&AccessibleFactory), true);
  (void)installed;

  auto policy = [](bool on) { return on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
  const bool vertical =
      memo.ScrollBars == TScrollStyle::ssVertical || memo.ScrollBars == TScrollStyle::ssBoth;
  const bool horizontal =
      memo.ScrollBars == TScrollStyle::ssHorizontal || memo.ScrollBars == TScrollStyle::ssBoth;
  setVerticalScrollBarPolicy(policy(vertical));
  setHorizontalScrollBarPolicy(policy(horizontal));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  // Every pixel of the viewport is painted by us.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

  autoScroll_.setInterval(40);
  QObject::connect(&autoScroll_, &QTimer::timeout, this,
                   [this] { application_.Guarded([this] { AutoScroll(); }); });
  // The scroll bars' ranges are computed by dividing by the cell size, so the metrics have to come
  // first.
  UpdateMetrics();
  UpdateScrollBars();
}

ConsoleView::~ConsoleView() {
  self_.reset();  // results still on their way find no view
  // Waits for each copy still being made. The threads use the application by reference, and
  // joining them here means none outlives the view that started it.
  for (auto& job : jobs_) job->thread.join();
}

// --- Content --------------------------------------------------------------------------------

void ConsoleView::Clear() {
  model_.Clear();
  // The selection offered for pasting is gone with the text.
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Only asked of the clipboard while we own the selection: asking another owner waits on it.
  if (clipboard != nullptr && primaryData_ != nullptr && clipboard->ownsSelection() &&
      clipboard->mimeData(QClipboard::Selection) == primaryData_) {
    clipboard->clear(QClipboard::Selection);
  }
  // The clipboard owns the offered data, so the view forgets the pointer and deletes nothing.
  primaryData_ = nullptr;
  Changed(true);
}

void ConsoleView::Append(ViewLines&& lines) {
  model_.Append(std::move(lines));
  // The range must grow before the value is set: a scroll bar cuts a value at its present maximum,
  // and the view would stop at the old end.
  UpdateScrollBars();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  Changed(true);
}

void ConsoleView::SetText(std::u16string_view text) {
  model_.SetText(text);
  Changed(true);
}

void ConsoleView::SelectAll() {
  model_.SelectAll();
  Changed(true);
}

// The user's own way to select all also offers the primary selection. TMemo::SelectAll goes to
// SelectAll instead, so a program's selecting leaves it alone.
void ConsoleView::SelectAllByUser() {
  SelectAll();
  OfferPrimary();
}

// The first move drops any selection and sets the anchor; the second extends from it. The other
// order would leave the caret at the wrong end.
void ConsoleView::Select(TextPos anchor, TextPos caret) {
  model_.MoveTo(anchor, false);
  model_.MoveTo(caret, true);
  Changed(true);
}

// True only if the caret is at the very end of the text, the view is scrolled to its bottom and
// the caret's column is in sight too.
bool ConsoleView::EndInSight() const {
  const std::size_t last = model_.LineCount() - 1;
  if (model_.Caret() != TextPos{last, model_.LineLength(last)}) return false;
  const QScrollBar* bar = verticalScrollBar();
  if (bar->value() != bar->maximum()) return false;
  const std::size_t column = CaretColumn();
  const std::size_t left = LeftColumn();
  return column >= left && column < left + static_cast<std::size_t>(ColumnsInSight());
}

// --- Geometry -------------------------------------------------------------------------------

int ConsoleView::RowsInSight() const {
  // Counts whole rows only, and at least one even in a tiny viewport, so that expressions such as
  // line - rows + 1 and the page step stay meaningful.
  return std::max(1, (viewport()->height() - kMargin) / rowHeight_);
}

int ConsoleView::ColumnsInSight() const {
  return std::max(1, (viewport()->width() - kMargin) / cellWidth_);
}

std::size_t ConsoleView::TopLine() const {
  // The scroll bar's value is the number of the first line in sight, so scrolling needs no other
  // state.
  return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

std::size_t ConsoleView::LeftColumn() const {
  return static_cast<std::size_t>(std::max(0, horizontalScrollBar()->value()));
}

std::size_t ConsoleView::CaretColumn() const {
  // The caret's line is measured once per change, not on every paint and query.
  if (!caretColumn_ || caretColumn_->first != model_.Revision()) {
    caretColumn_ = std::pair{model_.Revision(), model_.CaretColumn()};
  }
  return caretColumn_->second;
}

QRect ConsoleView::CellRect(TextPos pos) const {
  // The caret's own column comes from the cache; for any other position the line is decoded and
  // measured.
  const std::size_t column =
      pos == model_.Caret() ? CaretColumn() : ColumnOf(model_.Line(pos.line), pos.offset);
  const long long x =
      (static_cast<long long>(column) - static_cast<long long>(LeftColumn())) * cellWidth_;
  const long long y =
      (static_cast<long long>(pos.line) - static_cast<long long>(TopLine())) * rowHeight_;
  return QRect(ToInt(x) + kMargin, ToInt(y) + kMargin, cellWidth_, rowHeight_);
}

TextPos ConsoleView::PosAtPoint(QPoint point, bool under) const {
  const int y = std::max(0, point.y() - kMargin);
  // Without `under`, half a cell is added so that the nearest gap between cells is chosen. With
  // cells of 8 pixels, x = 13 gives (13 + 4) / 8 = 2, while `under` gives 13 / 8 = 1, the cell it
  // is in. Points in the margin or beyond count as the first row or column.
  const int x = std::max(0, point.x() - kMargin + (under ? 0 : cellWidth_ / 2));
  return model_.PosAt(TopLine() + static_cast<std::size_t>(y / rowHeight_),
                      LeftColumn() + static_cast<std::size_t>(x / cellWidth_));
}

void ConsoleView::UpdateMetrics() {
  paintFont_ = font();
  // Each glyph stands in its own cell: no kerning between them.
  paintFont_.setKerning(false);
  const QFontMetrics metrics(paintFont_);
  // At least 1, since rows and columns are found by dividing by these sizes.
  cellWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
  rowHeight_ = std::max(1, metrics.height());
  ascent_ = metrics.ascent();
  // Taken from the same font as the metrics, as paintEvent places this font's glyphs on cells
  // measured from it.
  rawFont_ = QRawFont::fromFont(paintFont_);
}

void ConsoleView::UpdateScrollBars() {
  const std::size_t rows = static_cast<std::size_t>(RowsInSight());
  const std::size_t lines = model_.LineCount();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(ToInt(rows));
  // The maximum is the top line that leaves the last row filled: 100 lines with 30 rows in sight
  // give 0 to 70. A text that fits gives 0 to 0.
  vertical->setRange(0, ToInt(lines > rows ? lines - rows : 0));

  const std::size_t columns = static_cast<std::size_t>(ColumnsInSight());
  const std::size_t width = model_.Widest() + 1;  // the caret after the widest line
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setSingleStep(1);
  horizontal->setPageStep(ToInt(columns));
  horizontal->setRange(0, ToInt(width > columns ? width - columns : 0));
}

void ConsoleView::EnsureCaretVisible() {
  const std::size_t line = model_.Caret().line;
  const std::size_t rows = static_cast<std::size_t>(RowsInSight());
  const std::size_t top = TopLine();
  if (line < top) {
    verticalScrollBar()->setValue(ToInt(line));
  } else if (line >= top + rows) {
    verticalScrollBar()->setValue(ToInt(line - rows + 1));
  }
  const std::size_t column = CaretColumn();
  const std::size_t columns = static_cast<std::size_t>(ColumnsInSight());
  const std::size_t left = LeftColumn();
  if (column >= left && column < left + columns) return;
  // Stays 0 when the caret is to the left of the view and fits in the first screen. Otherwise,
  // with 80 columns, a caret at 200 to the right of the view gives 121, and one to its left gives
  // 180, with 20 columns shown before it.
  std::size_t to = 0;
  if (column >= left + columns) {
    to = column - columns + 1;
  } else if (column >= columns) {
    // Going left, some of what comes before the caret shows too.
    to = column - columns / 4;
  }
  horizontalScrollBar()->setValue(ToInt(to));
}

// Called after each change of text or selection. The ranges are updated first, because
// EnsureCaretVisible sets values that the old ranges could cut short. Without `follow` the view
// stays where it is.
void ConsoleView::Changed(bool follow) {
  UpdateScrollBars();
  if (follow) EnsureCaretVisible();
  viewport()->update();
  NotifyAccessibility();
}

void ConsoleView::NotifyAccessibility() {
  // Building the window decodes the caret's line, which is not worth doing on each change when no
  // assistive program is connected.
  if (!QAccessible::isActive()) return;
  const LineWindow window = CaretWindow(model_);
  QAccessibleTextCursorEvent cursor(this, WindowOffset(window, model_.Caret()).value_or(0));
  QAccessible::updateAccessibility(&cursor);
  QAccessibleValueChangeEvent value(this, ToQString(window.text));
  QAccessible::updateAccessibility(&value);
}

// --- Painting -------------------------------------------------------------------------------

void ConsoleView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QColor back = palette().color(QPalette::Base);
  const QColor fore = palette().color(QPalette::Text);
  // The viewport is marked as opaque, so Qt does not clear it; without this fill, old pixels would
  // stay.
  painter.fillRect(event->rect(), back);
  painter.setFont(paintFont_);
  // From here on, in the text's coordinates: (0, 0) is the top left cell's corner.
  painter.translate(kMargin, kMargin);
  const QRect area = event->rect().translated(-kMargin, -kMargin);

  const std::size_t top = TopLine();
  const std::size_t left = LeftColumn();
  // One more than the whole columns, for the cell that the right edge cuts.
  const std::size_t count = static_cast<std::size_t>(ColumnsInSight()) + 1;
  // Only the rows the damaged area touches are drawn.
  const int firstRow = std::max(0, area.top() / rowHeight_);
  // An area wholly within the top margin has a negative bottom, which integer division could round
  // to row 0; -1 makes the loop draw nothing.
  const int lastRow = area.bottom() < 0 ? -1 : area.bottom() / rowHeight_;
  const std::size_t lines = model_.LineCount();
  QString run;
  for (int row = firstRow; row <= lastRow; ++row) {
    const std::size_t line = top + static_cast<std::size_t>(row);
    if (line >= lines) break;
    const int y = row * rowHeight_;
    const int baseline = y + ascent_;
    auto x = [&](std::size_t column) {
      return ToInt((static_cast<long long>(column) - static_cast<long long>(left)) * cellWidth_);
    };

    std::size_t selFirst = 0;
    std::size_t selLast = 0;
    if (auto selected = model_.SelectedColumns(line)) {
      // Cut to the columns in sight. A selection wholly outside them leaves selLast at or below
      // selFirst, so nothing is filled and selectedAt is false for each column.
      selFirst = std::max(selected->first, left);
      selLast = std::min(selected->second, left + count);
      if (selLast > selFirst) {
        // Selected cells swap the two colours: filled with the text's colour here, their glyphs
        // drawn later in the background's.
        painter.fillRect(
            QRect(x(selFirst), y, ToInt((selLast - selFirst) * cellWidth_), rowHeight_), fore);
      }
    }
    auto selectedAt = [&](std::size_t column) { return column >= selFirst && column < selLast; };

    model_.RowGlyphs(line, left, count, glyphs_);
    // Runs of narrow ASCII glyphs in one call, each glyph placed on its own cell (the font's
    // advance may be a fraction of a pixel wider than the cell); anything else a glyph at a
    // time, at its own cell, where Qt may take it from another font.
    std::size_t runStart = 0;
    bool runSelected = false;
    auto drawOne = [&](std::size_t column, const QString& text) {
      painter.drawText(QPointF(x(column), baseline), text);
    };
    // Draws the collected run and empties it. It reads runStart and runSelected, so it has to be
    // called before these are set for the next run.
    auto flush = [&] {
      if (run.isEmpty()) return;
      painter.setPen(runSelected ? back : fore);
      QList<quint32> indexes =
          rawFont_.isValid() ? rawFont_.glyphIndexesForString(run) : QList<quint32>();
      // A glyph run is used only if each character has one glyph and none is index 0, the missing
      // glyph. Otherwise the characters are drawn singly, which lets Qt find them in another font.
      if (indexes.size() == run.size() && !indexes.contains(0)) {
        QList<QPointF> positions(run.size());
        for (qsizetype i = 0; i < run.size(); ++i) {
          // Positions are relative to the run's origin, the cell of its first character.
          positions[i] = QPointF(static_cast<qreal>(i * cellWidth_), 0);
        }
        QGlyphRun glyphs;
        glyphs.setRawFont(rawFont_);
        glyphs.setGlyphIndexes(indexes);
        glyphs.setPositions(positions);
        painter.drawGlyphRun(QPointF(x(runStart), baseline), glyphs);
      } else {
        for (qsizetype i = 0; i < run.size(); ++i) {
          drawOne(runStart + static_cast<std::size_t>(i), QString(run[i]));
        }
      }
      run.clear();
    };
    for (const RowGlyph& glyph : glyphs_) {
      const bool selected = selectedAt(glyph.column);
      const bool ascii =
          glyph.units == 1 && glyph.cells == 1 && glyph.text[0] > 0x20 && glyph.text[0] < 0x7F;
      if (glyph.units == 1 && glyph.text[0] == u' ') {
        // The blank also ends the run, so the next glyph begins a new one at its own column.
        flush();  // a blank needs no ink
        continue;
      }
      // A run goes on only in the same selection state and in the very next column, since it is
      // drawn in one colour with evenly spaced cells.
      if (ascii && !run.isEmpty() && selected == runSelected &&
          glyph.column == runStart + static_cast<std::size_t>(run.size())) {
        run.append(QChar(glyph.text[0]));
        continue;
      }
      flush();
      if (ascii) {
        runStart = glyph.column;
        runSelected = selected;
        run.append(QChar(glyph.text[0]));
        continue;
      }
      painter.setPen(selected ? back : fore);
      drawOne(glyph.column, QString(reinterpret_cast<const QChar*>(glyph.text), glyph.units));
    }
    // Draws what the row's end left over; otherwise it would be missing here and still be in `run`
    // for the next row.
    flush();
  }

  if (hasFocus()) {
    // CellRect already includes the margin, so the translation set above has to go or it would
    // count twice.
    painter.resetTransform();
    const QRect cell = CellRect(model_.Caret());
    if (!preedit_.isEmpty()) {
      // What the input method is composing, over the text from the caret on, underlined.
      const int width = ToInt(WidthOf(ToU16(preedit_)) * static_cast<std::size_t>(cellWidth_));
      const QRect composed(cell.left(), cell.top(), width, cell.height());
      painter.fillRect(composed, back);
      painter.setPen(fore);
      painter.drawText(QPointF(cell.left(), cell.top() + ascent_), preedit_);
      painter.drawLine(composed.left(), composed.bottom(), composed.right(), composed.bottom());
    }
    // A bar in the caret cell's left edge, inverting what is under it.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(QRect(cell.left(), cell.top(), 1, cell.height()), Qt::white);
  }
}

void ConsoleView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A view showing its end goes on showing it.
  const QScrollBar* bar = verticalScrollBar();
  // Read before UpdateScrollBars changes the range, as afterwards the old value may no longer
  // equal the maximum.
  const bool atEnd = bar->value() == bar->maximum();
  UpdateScrollBars();
  if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Nothing is shifted on the screen: the rows are painted again from the scroll bars' new values.
void ConsoleView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

void ConsoleView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The new cell size changes how many rows and columns fit, so the ranges are computed again
    // after it.
    UpdateMetrics();
    UpdateScrollBars();
    viewport()->update();
  } else if (event->type() == QEvent::PaletteChange) {
    viewport()->update();
  }
}

void ConsoleView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The caret is painted only with the focus, so gaining or losing it needs a repaint.
  viewport()->update();
}

void ConsoleView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // Text still being composed is dropped with the focus; it was only painted and is not part of
  // the model.
  preedit_.clear();
  viewport()->update();
}

// --- Keys and input methods -----------------------------------------------------------------

void ConsoleView::keyPressEvent(QKeyEvent* event) {
  application_.Guarded([&] { HandleKey(event); });
}

void ConsoleView::HandleKey(QKeyEvent* event) {
  // Accepted in advance, so each branch can simply return; the ones that do not want the key call
  // ignore(), which lets it go on to the parent.
  event->accept();
  if (event->matches(QKeySequence::Copy) || Exactly(*event, Qt::Key_Insert, Qt::ControlModifier)) {
    Copy();
    return;
  }
  if (event->matches(QKeySequence::Cut) || Exactly(*event, Qt::Key_Delete, Qt::ShiftModifier)) {
    Cut();
    return;
  }
  if (event->matches(QKeySequence::Paste) || Exactly(*event, Qt::Key_Insert, Qt::ShiftModifier)) {
    Paste();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAllByUser();
    return;
  }
  if (event->matches(QKeySequence::Delete)) {
    if (CanEdit()) model_.DeleteForward();
    Changed(true);
    return;
  }
  if (event->matches(QKeySequence::DeleteStartOfWord) ||
      event->matches(QKeySequence::DeleteEndOfWord)) {
    if (!CanEdit()) return;
    // With a selection the key deletes just that. Without one, the stretch to the word's boundary
    // is selected first and then deleted in the same way.
    if (!model_.HasSelection()) {
      const bool back = event->matches(QKeySequence::DeleteStartOfWord);
      model_.MoveCaret(back ? TextModel::Move::WordLeft : TextModel::Move::WordRight, true);
    }
    model_.DeleteSelection();
    Changed(true);
    return;
  }
  // Shift+Backspace is taken as a plain Backspace, since Shift is easily still held while typing.
  if (Exactly(*event, Qt::Key_Backspace, Qt::NoModifier) ||
      Exactly(*event, Qt::Key_Backspace, Qt::ShiftModifier)) {
    if (CanEdit()) model_.Backspace();
    Changed(true);
    return;
  }
  for (const KeyMove& move : kKeyMoves) {
    if (!event->matches(move.key)) continue;
    std::size_t rows = 1;
    if (move.page) {
      // The view turns a page with the caret, which keeps its place in it.
      rows = static_cast<std::size_t>(RowsInSight());
      QScrollBar* bar = verticalScrollBar();
      const int step = ToInt(rows);
      // The min keeps the sum from passing INT_MAX; the scroll bar itself cuts the result to its
      // range. Going up, both numbers are at least 0, so the difference cannot overflow.
      bar->setValue(move.move == TextModel::Move::Down
                        ? bar->value() + std::min(step, INT_MAX - bar->value())
                        : bar->value() - step);
    }
    // The view was already scrolled by the same number of rows, so the Changed call that follows
    // scrolls further only if the caret is still out of sight.
    model_.MoveCaret(move.move, move.extend, rows);
    Changed(true);
    if (move.extend) OfferPrimary();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter) {
    // Without WantReturns a plain Enter is the form's (its default button's).
    if ((!wantReturns_ && !(event->modifiers() & Qt::ControlModifier)) || !CanEdit()) {
      event->ignore();
      return;
    }
    Insert(u"\n");
    return;
  }
  const QString text = event->text();
  // A Ctrl combination is a command and not text, except with Alt, which is how AltGr characters
  // arrive.
  const bool command = (event->modifiers() & Qt::ControlModifier) &&
                       !(event->modifiers() & Qt::AltModifier);  // Ctrl+Alt is AltGr
  if (!command && Printable(text)) {
    // Returns with the event still accepted, so typing into a read-only view does nothing and does
    // not reach the parent.
    if (!CanEdit()) return;
    Insert(ToU16(text));
    return;
  }
  event->ignore();
}

void ConsoleView::Insert(std::u16string_view text) {
  // Checked here as well, because input methods come in by this way without passing HandleKey.
  if (!CanEdit()) return;
  model_.Insert(text);
  Changed(true);
}

void ConsoleView::inputMethodEvent(QInputMethodEvent* event) {
  application_.Guarded([&] {
    // One event may carry both kinds of text. The preedit is only kept for painting over the line,
    // while committed text goes into the model.
    preedit_ = CanEdit() ? event->preeditString() : QString();
    if (!event->commitString().isEmpty()) Insert(ToU16(event->commitString()));
    viewport()->update();
  });
  event->accept();
}

QVariant ConsoleView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return CanEdit();
    case Qt::ImCursorRectangle: {
      const QRect cell = CellRect(model_.Caret());
      // The input method asks in the widget's coordinates, while CellRect answers in the
      // viewport's.
      return QRect(cell.left(), cell.top(), 1, cell.height()).translated(viewport()->pos());
    }
    case Qt::ImFont:
      return paintFont_;
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
      const LineWindow window = CaretWindow(model_);
      const TextPos pos = query == Qt::ImCursorPosition ? model_.Caret() : model_.Anchor();
      // An anchor on another line has no offset in the window. It is then given as the caret's, so
      // the input method sees no selection instead of a false one.
      return WindowOffset(window, pos).value_or(WindowOffset(window, model_.Caret()).value_or(0));
    }
    case Qt::ImSurroundingText:
      return ToQString(CaretWindow(model_).text);
    case Qt::ImCurrentSelection: {
      auto [start, end] = model_.Selection();
      // Only a selection within one line and of bounded size is handed over; for others the answer
      // is empty.
      if (start.line != end.line || end.offset - start.offset > kAccessibleWindow) return QString();
      return ToQString(model_.SelectedText());
    }
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhMultiLine);
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// --- Mouse ----------------------------------------------------------------------------------

void ConsoleView::mousePressEvent(QMouseEvent* event) {
  application_.Guarded([&] {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
      // With Shift the caret moves and the anchor stays, so the click extends the selection.
      model_.MoveTo(PosAtPoint(point), (event->modifiers() & Qt::ShiftModifier) != 0);
      selecting_ = true;
      // Kept for AutoScroll, which runs on a timer and gets no mouse position of its own.
      dragPoint_ = point;
      Changed(true);
    } else if (event->button() == Qt::MiddleButton) {
      PasteSelectionAt(point);
    }
  });
  event->accept();
}

void ConsoleView::mouseMoveEvent(QMouseEvent* event) {
  application_.Guarded([&] {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    // Stored as it came, even outside the viewport: AutoScroll tells from it which way to scroll.
    // DragTo clamps its own copy.
    dragPoint_ = event->position().toPoint();
    DragTo(dragPoint_);
    // Held past an edge, the view scrolls on by itself.
    if (viewport()->rect().contains(dragPoint_)) {
      autoScroll_.stop();
    } else if (!autoScroll_.isActive()) {
      autoScroll_.start();
    }
  });
  event->accept();
}

void ConsoleView::mouseReleaseEvent(QMouseEvent* event) {
  application_.Guarded([&] {
    if (event->button() != Qt::LeftButton || !selecting_) return;
    selecting_ = false;
    autoScroll_.stop();
    // Offered once, when the drag ends, and not for each selection passed on the way.
    OfferPrimary();
  });
  event->accept();
}

void ConsoleView::mouseDoubleClickEvent(QMouseEvent* event) {
  application_.Guarded([&] {
    if (event->button() != Qt::LeftButton) return;
    model_.SelectWordAt(PosAtPoint(event->position().toPoint(), true));
    // Ends any drag, so moving the mouse with the button still down does not change the chosen
    // word. The release that follows then does nothing, which is why the selection is offered
    // here.
    selecting_ = false;
    Changed(true);
    OfferPrimary();
  });
  event->accept();
}

void ConsoleView::DragTo(QPoint point) {
  const QRect inside = viewport()->rect();
  // A point outside selects up to the nearest edge cell. The inner max keeps the bounds in order
  // if the viewport has no width.
  point.setX(std::clamp(point.x(), 0, std::max(0, inside.width() - 1)));
  point.setY(std::clamp(point.y(), 0, std::max(0, inside.height() - 1)));
  model_.MoveTo(PosAtPoint(point), true);
  Changed(true);
}

void ConsoleView::AutoScroll() {
  // The timer may fire once more after the drag has ended; it then only stops itself.
  if (!selecting_) {
    autoScroll_.stop();
    return;
  }
  const QRect inside = viewport()->rect();
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  if (dragPoint_.y() < 0) vertical->setValue(vertical->value() - 1);
  if (dragPoint_.y() >= inside.height()) vertical->setValue(vertical->value() + 1);
  if (dragPoint_.x() < 0) horizontal->setValue(horizontal->value() - 1);
  if (dragPoint_.x() >= inside.width()) horizontal->setValue(horizontal->value() + 1);
  // The mouse may be still while the text moves under it, so the selection is extended again after
  // each step.
  DragTo(dragPoint_);
}

void ConsoleView::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  const bool sideways =
      (delta.x() != 0 && delta.y() == 0) || (event->modifiers() & Qt::ShiftModifier);
  // A wheel turned with Shift reports its turn as y here and still scrolls sideways; x is used
  // only when y is 0.
  const int turned = delta.y() != 0 ? delta.y() : delta.x();
  // A notch (120 eighths of a degree) scrolls the system's number of lines; finer wheels add up.
  const int lines = std::max(1, QApplication::wheelScrollLines());
  // Each direction keeps its own remainder, so that small turns one way are not spent on the
  // other.
  int& rest = sideways ? wheelRestSideways_ : wheelRest_;
  rest += turned;
  // With 3 lines a notch, a turn of 40 gives 40 * 3 / 120 = 1 step and leaves 0, while a turn of
  // 15 gives no step and stays in the remainder for the next event.
  const int steps = rest * lines / 120;
  rest -= steps * 120 / lines;
  QScrollBar* bar = sideways ? horizontalScrollBar() : verticalScrollBar();
  // A positive turn is away from the user and scrolls up, hence the minus.
  bar->setValue(bar->value() - steps);
  event->accept();
}

// --- Clipboard and context menu -------------------------------------------------------------

void ConsoleView::Cut() {
  if (!model_.HasSelection() || !CanEdit()) return;
  // Only what reached the clipboard is taken out, so a refusal loses nothing: a small selection
  // the clipboard refuses throws here and stays; a large one goes once its copy is taken.
  if (SmallSelection()) {
    Copy();
    DeleteSelection();
    return;
  }
  // Noted before the copy begins, so that CopyReady can tell whether the model changed while the
  // text was being made.
  const std::uint64_t revision = model_.Revision();
  Copy();
  // Copy raises lastCopy_, so its number must be read after the call. A later copy makes this pair
  // match nothing, and the cut then takes nothing out.
  pendingCut_ = std::pair{lastCopy_, revision};
}

void ConsoleView::DeleteSelection() {
  if (!CanEdit()) return;
  model_.DeleteSelection();
  Changed(true);
}

void ConsoleView::Paste() {
  if (!CanEdit()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) throw std::runtime_error("There is no clipboard to paste from.");
  const QString text = clipboard->text(QClipboard::Clipboard);
  if (!text.isEmpty()) Insert(ToU16(text));
}

void ConsoleView::PasteSelectionAt(QPoint point) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!CanEdit() || clipboard == nullptr || !clipboard->supportsSelection()) return;
  const QString text = clipboard->text(QClipboard::Selection);
  // The click moves the caret even when there is nothing to paste.
  model_.MoveTo(PosAtPoint(point), false);
  if (!text.isEmpty()) model_.Insert(ToU16(text));
  Changed(true);
}

// Cut and Copy both ask this and must get the same answer: Cut deletes at once only because Copy
// has then already put the text on the clipboard or thrown.
bool ConsoleView::SmallSelection() const {
  return !model_.SelectionAtLeast(kSmallSelectionLines, kSmallSelectionBytes);
}

void ConsoleView::OfferPrimary() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr || !clipboard->supportsSelection() || !model_.HasSelection()) return;
  auto data = std::make_unique<SelectionData>(model_.SelectionSnapshot());
  // A small selection's text is made now; a large one's only if a program asks for it (on
  // X11, when someone pastes it), not for each selection the user makes on the way.
  if (SmallSelection()) data->text();
  // Noted before the move, since Put takes the data over and its address is needed for Clear's
  // comparison.
  QMimeData* offered = data.get();
  // Nothing to tell about: a selection another program does not take is only not offered.
  primaryData_ = Put(QClipboard::Selection, std::move(data)) ? offered : nullptr;
}

void ConsoleView::Copy() {
  if (!model_.HasSelection()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) throw std::runtime_error("There is no clipboard to copy the text to.");
  // Raised for small copies too, so that a large one still being made is out of date and cannot
  // replace the newer text when it arrives.
  const std::uint64_t id = ++lastCopy_;
  if (SmallSelection()) {
    CopyReady(id, ToBytes(Utf16ToUtf8(model_.SelectedText())));
    return;
  }
  // Large: its text is made on a thread of its own, so that the window goes on painting.
  auto job = std::make_unique<ClipboardJob>();
  job->id = id;
  // The thread works on a snapshot, so the model can go on changing. It holds a weak pointer and
  // not `this`, because the view may be gone when the text is ready.
  job->thread = std::thread([snapshot = model_.SelectionSnapshot(), self = std::weak_ptr(self_),
                             &application = application_, id] {
    std::function<void()> done;
    try {
      // Held as UTF-8, which for output is about half of what UTF-16 takes.
      std::string utf8 = Utf16ToUtf8(TextModel::TextOf(*snapshot));
      QByteArray copy = ToBytes(utf8);
      utf8 = {};
      done = [self, id, copy = std::move(copy)]() mutable {
        // Runs from the application's queue and not on this thread. If the view was destroyed
        // meanwhile, the lock fails and the text is dropped.
        if (auto view = self.lock()) (*view)->CopyReady(id, std::move(copy));
      };
    } catch (const std::exception& error) {
      const std::string what = error.what();
      // Thrown only when the queued call runs; an exception that left the thread's own function
      // would end the process.
      done = [what] { throw std::runtime_error("The selection could not be copied: " + what); };
    }
    application.Queue(std::move(done));
  });
  // The job stays here until CopyReady joins its thread or the destructor does.
  jobs_.push_back(std::move(job));
}

void ConsoleView::CopyReady(std::uint64_t id, QByteArray utf8) {
  // A small copy comes here directly from Copy and has no job, so finding none is normal.
  auto job = std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& j) { return j->id == id; });
  if (job != jobs_.end()) {
    (*job)->thread.join();  // it has handed over its text and is ending
    jobs_.erase(job);
  }
  if (id != lastCopy_) return;  // a newer copy is on its way
  const std::size_t size = static_cast<std::size_t>(utf8.size());
  auto data = std::make_unique<QMimeData>();
  data->setData(QStringLiteral("text/plain"), utf8);
  utf8 = {};
  // Taken out before the clipboard is tried: if it refuses and this throws, no pending cut is left
  // behind to delete text after a later copy.
  const auto cut = std::exchange(pendingCut_, std::nullopt);
  if (!Put(QClipboard::Clipboard, std::move(data))) {
    throw std::runtime_error("The clipboard did not take the copied text (" + std::to_string(size) +
                             " bytes). Another program may be holding it; try again.");
  }
  // A cut whose text the user changed meanwhile stays a copy: nothing is taken out blind.
  if (cut && cut->first == id && model_.Revision() == cut->second) DeleteSelection();
}

// Callers must have made sure there is a clipboard. Ownership passes to it, and `offered` is
// afterwards only compared.
bool ConsoleView::Put(QClipboard::Mode mode, std::unique_ptr<QMimeData> data) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  QMimeData* offered = data.get();
  clipboard->setMimeData(data.release(), mode);
  // The clipboard hands back what it holds, which is ours only if it took it.
  return clipboard->mimeData(mode) == offered;
}

QMenu* ConsoleView::CreateContextMenu() {
  // The view is the menu's parent, so a view that is destroyed takes the menu with it.
  auto* menu = new QMenu(this);
  const bool selection = model_.HasSelection();
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* pasted =
      clipboard != nullptr ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  // Each entry runs a method of the view through Guarded, as key and mouse events do. The
  // `enabled` flags repeat the conditions the commands check for themselves.
  auto add = [&](const QString& text, bool enabled, void (ConsoleView::*command)()) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, this,
                     [this, command] { application_.Guarded([&] { (this->*command)(); }); });
  };
  add(QStringLiteral("Cu&t"), CanEdit() && selection, &ConsoleView::Cut);
  add(QStringLiteral("&Copy"), selection, &ConsoleView::Copy);
  add(QStringLiteral("&Paste"), CanEdit() && pasted != nullptr && pasted->hasText(),
      &ConsoleView::Paste);
  add(QStringLiteral("&Delete"), CanEdit() && selection, &ConsoleView::DeleteSelection);
  menu->addSeparator();
  add(QStringLiteral("Select &All"), !model_.Empty(), &ConsoleView::SelectAllByUser);
  return menu;
}

void ConsoleView::contextMenuEvent(QContextMenuEvent* event) {
  application_.Guarded([&] {
    // The pointer turns null if the menu is destroyed while exec runs, and deleting null does
    // nothing.
    QPointer<QMenu> menu = CreateContextMenu();
    // From the keyboard (the menu key, Shift+F10) it opens at the caret.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? viewport()->mapToGlobal(CellRect(model_.Caret()).bottomLeft())
                          : event->globalPos();
    menu->exec(at);
    // The menu's own loop may have seen the window close, and the view with it.
    delete menu.data();
  });
  event->accept();
}

// --- TMemo ------------------------------------------------------------------------------------

void TMemo::BeginUpdate() {
  // Calls nest: only the outermost one stops the painting, and only its matching EndUpdate starts
  // it again.
  if (updateDepth_++ > 0) return;
  if (auto* view = WidgetOf<ConsoleView>(*this)) view->setUpdatesEnabled(false);
}

void TMemo::EndUpdate() {
  // A call without a BeginUpdate is ignored, so the depth cannot fall below 0.
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  if (auto* view = WidgetOf<ConsoleView>(*this)) {
    view->setUpdatesEnabled(true);
    // Paints at once instead of waiting for the event loop, so the changes show even if the
    // program goes on working.
    view->repaint();
  }
}

void TMemo::Clear() {
  // As in the other operations here, a memo without its widget has no text, and the call does
  // nothing.
  if (auto* view = WidgetOf<ConsoleView>(*this)) view->Clear();
}

// Touches neither the memo nor its view, so the conversion is separate from Append, which takes
// the result.
ViewLines TMemo::Prepare(TStringList&& lines) {
  return PrepareViewLines(std::move(lines), LineEncoding::Utf8, kDecoder);
}

void TMemo::Append(ViewLines&& lines) {
  auto* view = WidgetOf<ConsoleView>(*this);
  if (view == nullptr) return;
  TMemoUpdate bracket(*this);
  view->Append(std::move(lines));
}

std::string TMemo::Text() const {
  auto* view = WidgetOf<ConsoleView>(*this);
  // Makes the whole text twice, as UTF-16 and then as UTF-8, so its cost grows with the size of
  // the text.
  return view ? Utf16ToUtf8(view->Model().Text()) : std::string();
}

void TMemo::SetText(std::string_view utf8) {
  if (auto* view = WidgetOf<ConsoleView>(*this)) view->SetText(Utf8ToUtf16Lossy(utf8));
}

void TMemo::SelectAll() {
  if (auto* view = WidgetOf<ConsoleView>(*this)) view->SelectAll();
}

std::string TMemo::SelText() const {
  auto* view = WidgetOf<ConsoleView>(*this);
  return view ? Utf16ToUtf8(view->Model().SelectedText()) : std::string();
}

bool TMemo::EndInSight() const {
  auto* view = WidgetOf<ConsoleView>(*this);
  // Without a view the answer is false, the same as for a view scrolled away from its end.
  return view != nullptr && view->EndInSight();
}

}  // namespace kc
