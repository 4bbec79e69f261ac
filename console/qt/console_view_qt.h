#pragma once

// The console view on Qt: a scroll area that turns Qt's events into the portable controller's
// calls (console/view/view_controller.h, where every rule of the view is) and paints the cells it
// says are in sight, on a grid of fixed-pitch cells.

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/access/accessible_text.h"
#include "console/qt/clipboard_qt.h"
#include "console/qt/view_accessible_qt.h"
#include "console/text/text_model.h"
#include "console/view/history_list.h"
#include "console/view/view_controller.h"
#include "console/view/view_services.h"

namespace kc {

class FindBar;
class RunStrip;

class ConsoleView final : public QAbstractScrollArea,
                          public AccessibleConsoleQt,
                          private ViewHost,
                          private HistoryListHost {
 public:
  ConsoleView(ViewOptions options, ViewScrollBars bars, ViewServices& services, QWidget* parent);
  ~ConsoleView() override;
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  ViewController& Controller() override { return controller_; }
  const ViewController& Controller() const override { return controller_; }
  const TextModel& Model() const { return controller_.Model(); }
  // The runs kept, listed and saved from this view (History…, Save History…, Alt+Enter in the
  // find bar); `history` outlives this or is detached (null). The list it makes: SetCommand.
  HistoryList* AttachHistory(HistoryController* history);
  void Select(TextPos anchor, TextPos caret) { controller_.Select(anchor, caret); }

  // --- Geometry, in the viewport's (logical) pixels ---
  // Between the viewport's top and left edges and the text, as the old control's document kept.
  static constexpr int kMargin = 4;
  int CellWidth() const { return controller_.CellWidth(); }
  int RowHeight() const { return controller_.CellHeight(); }
  int RowsInSight() const;     // whole rows
  int ColumnsInSight() const;  // whole columns
  std::size_t TopLine() const { return controller_.Top(); }
  std::size_t LeftColumn() const { return controller_.Left(); }
  // The cell rectangle of `pos`' column on its row, relative to the viewport.
  QRect CellRect(TextPos pos) const;
  // The text position nearest to the viewport point; `under`: the character under it instead.
  TextPos PosAtPoint(QPoint point, bool under = false) const override;
  QWidget* TextArea() const override { return viewport(); }
  QPoint TextOrigin() const override { return {kMargin, kMargin}; }

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // --- ViewHost ---
  void Refresh() override;
  bool ClipboardHasText() const override;
  std::u16string ClipboardText() const override;
  std::unique_ptr<ClipboardPayload> MakeClipboardPayload(std::u16string_view text,
                                                         const RichText* rich) const override;
  void PutOnClipboard(std::unique_ptr<ClipboardPayload> payload) override;
  void StartAutoScroll(std::chrono::milliseconds interval) override;
  void StopAutoScroll() override;
  void ZoomChanged(int level) override;
  std::optional<Command> ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) override;
  void Post(std::function<void()> fn) override;
  void SelectionMade() override;
  void TextCleared() override;
  std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path& folder,
                                                   const std::string& name) override;
  std::tm LocalTime() const override;
  std::optional<std::size_t> ChooseHistoryRow(const HistoryRows& rows) override;
  void ShowFindBar(bool shown) override;
  void ShowFindCount(std::u16string_view text) override;
  void ShowFindOptions(bool matchCase, bool wholeWord, bool matchingLines) override;
  void FocusFindField() override;
  void FocusView() override;
  void ShowStrip(const StripState& strip) override;
  void StartStripTimer(std::chrono::milliseconds interval) override;
  void StopStripTimer() override;
  std::tm LocalTimeAt(std::chrono::system_clock::time_point at) const override;

  // A key in the find bar's controls, to the controller: whether it was the bar's.
  bool FindBarKey(const QKeyEvent& event);
  // The find bar and the strip over the viewport, each in a row of its own, the find bar first;
  // the viewport has what is left.
  void LayOutBars();

  void UpdateMetrics();
  // The caret shown solid, then blinking, until a while with no input has passed.
  void RestartBlink();
  void Blink();
  void UpdateCaret();
  // Tells assistive technology what changed since it was last told, once a turn of the loop.
  void Announce();
  int Clicks(const QMouseEvent& event);
  // The cells of paintRow_, on the row whose top is at `y` in the text's coordinates.
  void PaintCells(QPainter& painter, int y, const QColor& back, const QColor& fore);
  void PaintBadges(QPainter& painter, const QColor& back, const QColor& fore);

  ViewServices& services_;
  QFont paintFont_;
  int ascent_ = 12;
  QRawFont rawFont_;  // the font itself, for runs of glyphs placed on their cells
  // Its italic, where the font has one (a run's italic cells); else invalid, and they are upright.
  QFont italicFont_;
  QRawFont italicRaw_;
  PaintRow paintRow_;  // one row's, reused while painting
  QString preedit_;    // what an input method is composing, shown at the caret
  QTimer autoScroll_;
  QTimer blink_;
  QElapsedTimer sinceInput_;  // for the end of blinking
  bool caretOn_ = true;
  QElapsedTimer sinceDoubleClick_;  // invalid: no double click to make a triple one of
  QPoint doubleClickAt_;
  PrimarySelection primary_;
  AccessibleChanges accessible_;  // what assistive technology has not been told yet
  QTimer announce_;
  FindBar* findBar_ = nullptr;  // a child, made when first shown
  RunStrip* strip_ = nullptr;   // a child, made when first shown
  QTimer stripTimer_;           // the strip's countdown, while it runs
  // Ended after the controller that calls it; its save is cancelled while the view is whole.
  std::string lineEnd_;
  std::unique_ptr<HistoryList> history_;
  // Last: ended first, while what its copying threads reach of the view is still there.
  ViewController controller_;
};

}  // namespace kc
