#pragma once

// The console view on Qt: a scroll area of ours that paints a TextModel on a grid of
// fixed-pitch cells. Only the rows and columns in sight are laid out and drawn, so that
// painting and input cost the same for ten lines and ten million.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QClipboard>
#include <QFont>
#include <QPoint>
#include <QRawFont>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "console/text_model.h"
#include "forms/forms.h"

class QMenu;
class QMimeData;

namespace kc {

class ConsoleView final : public QAbstractScrollArea {
 public:
  ConsoleView(const TMemo& memo, TApplication& application, QWidget* parent);
  ~ConsoleView() override;
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  const TextModel& Model() const { return model_; }

  // --- What TMemo asks of it ---
  void Clear();
  void Append(ViewLines&& lines);  // the caret to the end, the last line at the bottom
  void SetText(std::u16string_view text);
  void SelectAll();
  bool EndInSight() const;
  // Selects from `anchor` to `caret`, as the user would.
  void Select(TextPos anchor, TextPos caret);

  // --- Geometry, in the viewport's (logical) pixels ---
  // Between the viewport's edges and the text, as the old control's document kept.
  static constexpr int kMargin = 4;
  int CellWidth() const { return cellWidth_; }
  int RowHeight() const { return rowHeight_; }
  int RowsInSight() const;     // whole rows
  int ColumnsInSight() const;  // whole columns
  std::size_t TopLine() const;
  std::size_t LeftColumn() const;
  // The cell rectangle of `pos`' column on its row, relative to the viewport.
  QRect CellRect(TextPos pos) const;
  // The text position nearest to the viewport point; `under`: the character under it instead.
  TextPos PosAtPoint(QPoint point, bool under = false) const;

  // --- Commands, as the keys and the context menu give them ---
  bool CanEdit() const { return !readOnly_; }
  void Copy();
  void Cut();
  void Paste();
  void DeleteSelection();

  // The context menu as it would open now; the caller owns it.
  QMenu* CreateContextMenu();

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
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
  struct ClipboardJob;

  // After the text, the caret or the selection changed: scroll bars, the caret in sight (if
  // `follow`), a repaint and what assistive technology is told.
  void Changed(bool follow);
  void UpdateMetrics();
  void UpdateScrollBars();
  void EnsureCaretVisible();
  void HandleKey(QKeyEvent* event);
  void Insert(std::u16string_view text);
  void DragTo(QPoint point);
  void AutoScroll();
  void PasteSelectionAt(QPoint point);
  // Whether the selection's text is small enough to be made at once.
  bool SmallSelection() const;
  // Offers the selection as X11's primary selection, where there is one.
  void OfferPrimary();
  void CopyReady(std::uint64_t id, QByteArray utf8);
  // Hands `data` to the clipboard's `mode`; false when it was not taken.
  static bool Put(QClipboard::Mode mode, std::unique_ptr<QMimeData> data);
  void NotifyAccessibility();
  void SelectAllByUser();
  std::size_t CaretColumn() const;

  TApplication& application_;
  const bool readOnly_;
  const bool wantReturns_;
  TextModel model_;
  QFont paintFont_;
  int cellWidth_ = 8;
  int rowHeight_ = 16;
  int ascent_ = 12;
  QRawFont rawFont_;  // the font itself, for runs of glyphs placed on their cells
  std::vector<RowGlyph> glyphs_;
  QString preedit_;  // what an input method is composing, shown at the caret  // one row's, reused
                     // while painting

  // The caret's column for the model's revision it was measured at.
  mutable std::optional<std::pair<std::uint64_t, std::size_t>> caretColumn_;

  bool selecting_ = false;  // the left button is down and drags a selection
  QPoint dragPoint_;
  QTimer autoScroll_;
  int wheelRest_ = 0;  // eighths of a degree not yet turned into rows or columns
  int wheelRestSideways_ = 0;

  std::uint64_t lastCopy_ = 0;  // only the newest copy reaches the clipboard
  // A large cut waits for its copy: {copy, the model's revision when cut}.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pendingCut_;
  std::vector<std::unique_ptr<ClipboardJob>> jobs_;
  // What we last offered as the primary selection; only compared, never read.
  const QMimeData* primaryData_ = nullptr;
  // Owned by the view; the jobs' results come back through a weak reference to it.
  std::shared_ptr<ConsoleView*> self_;
};

}  // namespace kc
