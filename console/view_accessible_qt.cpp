#include "console/view_accessible_qt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>
#include <climits>
#include <utility>

#include "console/console_view_qt.h"
#include "console/text_qt.h"

namespace kc {

namespace {

int ToInt(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT_MAX)); }

std::size_t Offset(int offset) { return static_cast<std::size_t>(std::max(offset, 0)); }

// Offsets are into the caret line's window, never into the whole text, which may be far beyond
// what an int counts or a screen reader should be handed.
class ConsoleAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ConsoleAccessible(ConsoleView* view)
      : QAccessibleWidget(view, QAccessible::EditableText) {}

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
    if (type == QAccessible::Value) return QStringOf(Window().text);
    return QAccessibleWidget::text(type);
  }

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    const auto [start, end] = Controller().Model().Selection();
    if (selectionIndex != 0 || start == end) return;
    // The part of the selection on the caret's line.
    const LineWindow window = Window();
    *startOffset = start.line < window.line ? 0 : ToInt(window.Offset(start).value_or(0));
    *endOffset =
        end.line > window.line ? ToInt(window.text.size()) : ToInt(window.Offset(end).value_or(0));
  }

  int selectionCount() const override { return Controller().Model().HasSelection() ? 1 : 0; }

  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }

  void removeSelection(int selectionIndex) override {
    const TextPos caret = Controller().Model().Caret();
    if (selectionIndex == 0) Controller().Select(caret, caret);
  }

  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex != 0) return;
    const LineWindow window = Window();
    Controller().Select(window.At(Offset(startOffset)), window.At(Offset(endOffset)));
  }

  int cursorPosition() const override {
    return ToInt(Window().Offset(Controller().Model().Caret()).value_or(0));
  }

  void setCursorPosition(int position) override {
    const TextPos pos = Window().At(Offset(position));
    Controller().Select(pos, pos);
  }

  QString text(int startOffset, int endOffset) const override {
    const LineWindow window = Window();
    const std::size_t size = window.text.size();
    const std::size_t from = std::min(Offset(startOffset), size);
    // -1 (or any end past it) is the end of the text.
    const std::size_t to = endOffset < 0 ? size : std::min(Offset(endOffset), size);
    return QStringOf(std::u16string_view(window.text).substr(from, std::max(from, to) - from));
  }

  int characterCount() const override { return ToInt(Window().text.size()); }

  QRect characterRect(int offset) const override {
    const QRect cell = View().CellRect(Window().At(Offset(offset)));
    return QRect(View().viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }

  int offsetAtPoint(const QPoint& point) const override {
    const LineWindow window = Window();
    const TextPos pos = View().PosAtPoint(View().viewport()->mapFromGlobal(point), true);
    return pos.line == window.line ? ToInt(window.Offset(pos).value_or(0)) : -1;
  }

  void scrollToSubstring(int startIndex, int /*endIndex*/) override {
    setCursorPosition(startIndex);
  }

  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  ConsoleView& View() const { return *static_cast<ConsoleView*>(widget()); }
  ViewController& Controller() const { return View().Controller(); }
  LineWindow Window() const { return Controller().AccessibleWindow(); }
};

QAccessibleInterface* Factory(const QString& /*className*/, QObject* object) {
  auto* view = dynamic_cast<ConsoleView*>(object);
  return view != nullptr ? new ConsoleAccessible(view) : nullptr;
}

}  // namespace

void InstallConsoleViewAccessible() {
  // Qt keeps the factories for the process; one is enough for every view.
  static const bool installed = (QAccessible::installFactory(&Factory), true);
  (void)installed;
}

void NotifyAccessibleChange(ConsoleView& view) {
  if (!QAccessible::isActive()) return;
  const ViewController& controller = view.Controller();
  const LineWindow window = controller.AccessibleWindow();
  QAccessibleTextCursorEvent cursor(&view,
                                    ToInt(window.Offset(controller.Model().Caret()).value_or(0)));
  QAccessible::updateAccessibility(&cursor);
  QAccessibleValueChangeEvent value(&view, QStringOf(window.text));
  QAccessible::updateAccessibility(&value);
}

}  // namespace kc
