// The console view on Qt: Qt's events in, the controller's rows out, and the native services the
// controller asks for. What a key, a click, the wheel or the menu does is decided in
// console/view/view_controller.cpp and console/view/key_map.cpp, not here.

#include "console/qt/console_view_qt.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <utility>

#include "base/narrow.h"
#include "base/text_decode.h"
#include "console/qt/find_bar_qt.h"
#include "console/qt/history_dialog_qt.h"
#include "console/qt/run_strip_qt.h"
#include "console/qt/save_dialog_qt.h"
#include "console/qt/text_qt.h"
#include "console/qt/view_accessible_qt.h"
#include "console/view/find_controller.h"

namespace kc {

namespace {

// Linux has no console code page: a run's lines are UTF-8 (PrepareRun), so the model never asks
// this; were it asked, it reads UTF-8 too.
class Utf8Decoder final : public CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out = Utf8ToUtf16Lossy(bytes);
  }
};

const Utf8Decoder kDecoder;

// Blinking stops after this many of the system's blink cycles with no input (ten seconds at the
// usual rate, as GTK's text fields stop), leaving the caret shown.
constexpr int kBlinkCycles = 10;

// The controller's points are relative to the text's origin, inside the margin.
ViewPoint TextPoint(QPoint point) {
  return {point.x() - ConsoleView::kMargin, point.y() - ConsoleView::kMargin};
}

QPoint ViewportPoint(ViewPoint point) {
  return {point.x + ConsoleView::kMargin, point.y + ConsoleView::kMargin};
}

// The keys the table names; Qt names the keypad's Enter, plus, minus and 0 as the others'.
constexpr std::pair<int, Key> kKeys[] = {{Qt::Key_Left, Key::Left},
                                         {Qt::Key_Right, Key::Right},
                                         {Qt::Key_Up, Key::Up},
                                         {Qt::Key_Down, Key::Down},
                                         {Qt::Key_Home, Key::Home},
                                         {Qt::Key_End, Key::End},
                                         {Qt::Key_PageUp, Key::PageUp},
                                         {Qt::Key_PageDown, Key::PageDown},
                                         {Qt::Key_Backspace, Key::Backspace},
                                         {Qt::Key_Delete, Key::Delete},
                                         {Qt::Key_Insert, Key::Insert},
                                         {Qt::Key_Return, Key::Enter},
                                         {Qt::Key_Enter, Key::Enter},
                                         {Qt::Key_Escape, Key::Escape},
                                         {Qt::Key_Tab, Key::Tab},
                                         {Qt::Key_Menu, Key::Menu},
                                         {Qt::Key_F3, Key::F3},
                                         {Qt::Key_F10, Key::F10},
                                         {Qt::Key_ScrollLock, Key::ScrollLock},
                                         {Qt::Key_A, Key::A},
                                         {Qt::Key_C, Key::C},
                                         {Qt::Key_D, Key::D},
                                         {Qt::Key_E, Key::E},
                                         {Qt::Key_F, Key::F},
                                         {Qt::Key_L, Key::L},
                                         {Qt::Key_W, Key::W},
                                         {Qt::Key_H, Key::H},
                                         {Qt::Key_S, Key::S},
                                         {Qt::Key_V, Key::V},
                                         {Qt::Key_X, Key::X},
                                         {Qt::Key_Y, Key::Y},
                                         {Qt::Key_Z, Key::Z},
                                         {Qt::Key_Plus, Key::Plus},
                                         // '+' shifted on US layouts: Windows names the key
                                         // VK_OEM_PLUS either way
                                         {Qt::Key_Equal, Key::Plus},
                                         {Qt::Key_Minus, Key::Minus},
                                         {Qt::Key_0, Key::Zero},
                                         {Qt::Key_Pause, Key::Break},
                                         {Qt::Key_Cancel, Key::Break}};

// X11's keysym for Pause/Break with Ctrl held, which Qt (6.4 on xcb) names no key of its own:
// the event's key is 0 and its native virtual key is the keysym.
constexpr quint32 kXkbBreak = 0xFF6B;

Key KeyOf(const QKeyEvent& event) {
  // The table binds no key with Meta (the Super key); such a key is only its text.
  if (event.modifiers() & Qt::MetaModifier) return Key::Other;
  const int key = event.key();
  if ((key == 0 || key == Qt::Key_unknown) && event.nativeVirtualKey() == kXkbBreak) {
    return Key::Break;
  }
  for (auto [qt, ours] : kKeys) {
    if (qt == key) return ours;
  }
  return Key::Other;
}

std::uint8_t ModifiersOf(Qt::KeyboardModifiers modifiers) {
  std::uint8_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kShift;
  if (modifiers & Qt::ControlModifier) bits |= kCtrl;
  if (modifiers & Qt::AltModifier) bits |= kAlt;
  return bits;
}

Rgb RgbOf(const QColor& color) {
  return {static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
          static_cast<std::uint8_t>(color.blue())};
}

QColor ColorOf(Rgb color) { return QColor(color.r, color.g, color.b); }

void SetBar(QScrollBar& bar, const ScrollRange& range) {
  // Only the user's moves are news to the controller.
  const QSignalBlocker blocker(bar);
  bar.setRange(0, ToInt(range.MaxPos()));
  bar.setPageStep(ToInt(range.page));
  bar.setValue(ToInt(range.pos));
}

}  // namespace

ConsoleView::ConsoleView(ViewOptions options, ViewScrollBars bars, ViewServices& services,
                         QWidget* parent)
    : QAbstractScrollArea(parent),
      services_(services),
      accessible_(AccessibleSeparatorUnits()),
      lineEnd_(options.lineEnd),
      controller_(*this, kDecoder, options) {
  InstallConsoleViewAccessible();
  setAccessibleName(QString::fromStdString(options.accessibleName));
  accessible_.Reset(Model());
  // The changes of one turn of the loop are told together: a run's Clear and Append as one.
  announce_.setSingleShot(true);
  announce_.setInterval(0);
  QObject::connect(&announce_, &QTimer::timeout, this,
                   [this] { services_.Guarded([this] { Announce(); }); });
  auto policy = [](bool on) { return on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
  setVerticalScrollBarPolicy(policy(bars.vertical));
  setHorizontalScrollBarPolicy(policy(bars.horizontal));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  // Every pixel of the viewport is painted by us.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
    bar->setSingleStep(1);
    const bool vertical = bar == verticalScrollBar();
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this, vertical](int value) {
      services_.Guarded([&] { controller_.ScrollTo(vertical, value); });
    });
  }
  QObject::connect(&autoScroll_, &QTimer::timeout, this,
                   [this] { services_.Guarded([this] { controller_.AutoScrollTick(); }); });
  QObject::connect(&blink_, &QTimer::timeout, this,
                   [this] { services_.Guarded([this] { Blink(); }); });
  QObject::connect(&stripTimer_, &QTimer::timeout, this,
                   [this] { services_.Guarded([this] { controller_.StripTick(); }); });
  controller_.SetFocused(hasFocus());
  UpdateMetrics();
  controller_.SetViewport(viewport()->width() - kMargin, viewport()->height() - kMargin);
  AttachHistory(&controller_.History());
}

ConsoleView::~ConsoleView() {
  // Before the controller it talks to.
  delete findBar_;
  delete strip_;
}

// --- Geometry -------------------------------------------------------------------------------

int ConsoleView::RowsInSight() const { return ToInt(controller_.Rows()); }

int ConsoleView::ColumnsInSight() const { return ToInt(controller_.Columns()); }

QRect ConsoleView::CellRect(TextPos pos) const {
  return QRect(ViewportPoint(controller_.PointOf(pos)),
               QSize(controller_.CellWidth(), controller_.CellHeight()));
}

TextPos ConsoleView::PosAtPoint(QPoint point, bool under) const {
  return controller_.PosAt(TextPoint(point), under);
}

void ConsoleView::UpdateMetrics() {
  paintFont_ = font();
  if (const int level = controller_.Zoom(); level != 0) {
    paintFont_.setPixelSize(ViewController::ZoomedSize(QFontInfo(font()).pixelSize(), level));
  }
  // Each glyph stands in its own cell: no kerning between them.
  paintFont_.setKerning(false);
  const QFontMetrics metrics(paintFont_);
  ascent_ = metrics.ascent();
  rawFont_ = QRawFont::fromFont(paintFont_);
  italicFont_ = paintFont_;
  italicFont_.setItalic(true);
  italicRaw_ = QFontInfo(italicFont_).italic() ? QRawFont::fromFont(italicFont_) : QRawFont();
  controller_.SetCell(metrics.horizontalAdvance(QLatin1Char('M')), metrics.height());
}

void ConsoleView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  services_.Guarded([&] {
    controller_.SetViewport(viewport()->width() - kMargin, viewport()->height() - kMargin);
  });
  LayOutBars();
}

void ConsoleView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    services_.Guarded([&] { UpdateMetrics(); });
  } else if (event->type() == QEvent::PaletteChange) {
    viewport()->update();
  }
}

void ConsoleView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  services_.Guarded([&] { controller_.SetFocused(true); });
  viewport()->update();
}

void ConsoleView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  preedit_.clear();
  // Another window or a popup took over: no release may come for a drag under way.
  services_.Guarded([&] {
    controller_.MouseCaptureLost();
    controller_.SetFocused(false);
  });
  viewport()->update();
}

// --- The caret ------------------------------------------------------------------------------

void ConsoleView::RestartBlink() {
  if (!caretOn_) {
    caretOn_ = true;
    UpdateCaret();
  }
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (!hasFocus() || flash <= 0) {
    blink_.stop();
    return;
  }
  sinceInput_.start();
  blink_.start(flash / 2);
}

void ConsoleView::Blink() {
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (!hasFocus() || flash <= 0 || sinceInput_.elapsed() >= qint64{kBlinkCycles} * flash) {
    blink_.stop();
    caretOn_ = true;
  } else {
    caretOn_ = !caretOn_;
  }
  UpdateCaret();
}

void ConsoleView::UpdateCaret() {
  const QRect cell = CellRect(Model().Caret());
  viewport()->update(QRect(cell.left() - 1, cell.top(), 3, cell.height()));
}

// --- Painting -------------------------------------------------------------------------------

void ConsoleView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QColor back = palette().color(QPalette::Base);
  const QColor fore = palette().color(QPalette::Text);
  painter.fillRect(event->rect(), back);
  painter.setFont(paintFont_);
  // From here on, in the text's coordinates, the controller's: (0, 0) is the top left cell's.
  painter.translate(kMargin, kMargin);
  const QRect area = event->rect().translated(-kMargin, -kMargin);
  const int rowHeight = controller_.CellHeight();
  if (area.bottom() >= 0) {
    const std::size_t first = static_cast<std::size_t>(std::max(0, area.top() / rowHeight));
    const std::size_t last =
        std::min(controller_.PaintRows(), static_cast<std::size_t>(area.bottom() / rowHeight) + 1);
    for (std::size_t row = first; row < last; ++row) {
      controller_.GetPaintRow(row, paintRow_);
      PaintCells(painter, ToInt(row) * rowHeight, back, fore);
    }
  }
  PaintBadges(painter, back, fore);

  if (hasFocus()) {
    painter.resetTransform();
    const QRect cell = CellRect(Model().Caret());
    if (!preedit_.isEmpty()) {
      // What the input method is composing, over the text from the caret on, underlined.
      const int width = ToInt(WidthOf(U16Of(preedit_)) * static_cast<std::size_t>(cell.width()));
      const QRect composed(cell.left(), cell.top(), width, cell.height());
      painter.fillRect(composed, back);
      painter.setPen(fore);
      painter.drawText(QPointF(cell.left(), cell.top() + ascent_), preedit_);
      painter.drawLine(composed.left(), composed.bottom(), composed.right(), composed.bottom());
    }
    if (caretOn_) {
      // A bar in the caret cell's left edge, inverting what is under it.
      painter.setCompositionMode(QPainter::RasterOp_NotDestination);
      painter.fillRect(QRect(cell.left(), cell.top(), 1, cell.height()), Qt::white);
    }
  }
}

void ConsoleView::PaintCells(QPainter& painter, int y, const QColor& back, const QColor& fore) {
  const int cellWidth = controller_.CellWidth();
  const int rowHeight = controller_.CellHeight();
  const long long left = static_cast<long long>(controller_.Left());
  auto x = [&](std::size_t column) {
    return ToInt((static_cast<long long>(column) - left) * cellWidth);
  };
  const Rgb ink = RgbOf(fore);
  const Rgb paper = RgbOf(back);
  // The grounds: a run's colours, then the marks over them.
  for (const TextModel::StyledCells& cells : paintRow_.colours) {
    const Rgb ground = LookOf(cells.style, ink, paper).colors.back;
    if (ground == paper) continue;
    painter.fillRect(QRect(x(cells.first), y, x(cells.last) - x(cells.first), rowHeight),
                     ColorOf(ground));
  }
  for (const StyleSpan& span : paintRow_.spans) {
    painter.fillRect(QRect(x(span.first), y, x(span.last) - x(span.first), rowHeight),
                     ColorOf(ColorsOf(span.style, ink, paper).back));
  }
  const bool coloured = !paintRow_.colours.empty();
  auto lookAt = [&](std::size_t column) {
    return coloured ? paintRow_.LookAt(column, ink, paper)
                    : CellLook{ColorsOf(paintRow_.StyleAt(column), ink, paper), 0};
  };
  const bool italics = italicRaw_.isValid();
  bool italicSet = false;  // the painter's font is the italic
  auto begin = [&](const CellLook& look) {
    painter.setPen(ColorOf(look.colors.text));
    const bool italic = italics && (look.flags & TerminalStyle::kItalic) != 0;
    if (italic != italicSet) painter.setFont(italic ? italicFont_ : paintFont_);
    italicSet = italic;
  };
  // Underline and strike-through across cells [first, last), in the look's ink.
  auto decorate = [&](const CellLook& look, std::size_t first, std::size_t last) {
    if ((look.flags & (TerminalStyle::kUnderline | TerminalStyle::kStrike)) == 0) return;
    const QColor color = ColorOf(look.colors.text);
    const int width = x(last) - x(first);
    if ((look.flags & TerminalStyle::kUnderline) != 0) {
      painter.fillRect(QRect(x(first), std::min(y + ascent_ + 1, y + rowHeight - 1), width, 1),
                       color);
    }
    if ((look.flags & TerminalStyle::kStrike) != 0) {
      painter.fillRect(QRect(x(first), y + ascent_ * 2 / 3, width, 1), color);
    }
  };

  // Runs of narrow ASCII glyphs of one look in one call, each glyph placed on its own cell (the
  // font's advance may be a fraction of a pixel wider than the cell); anything else a glyph at a
  // time, at its own cell, where Qt may take it from another font.
  const int baseline = y + ascent_;
  QString run;
  std::size_t runStart = 0;
  CellLook runLook;
  auto flush = [&] {
    if (run.isEmpty()) return;
    begin(runLook);
    const bool italic = italics && (runLook.flags & TerminalStyle::kItalic) != 0;
    const QRawFont& raw = italic ? italicRaw_ : rawFont_;
    const QList<quint32> indexes =
        raw.isValid() ? raw.glyphIndexesForString(run) : QList<quint32>();
    if (indexes.size() == run.size() && !indexes.contains(0)) {
      QList<QPointF> positions(run.size());
      for (qsizetype i = 0; i < run.size(); ++i) {
        positions[i] = QPointF(static_cast<qreal>(i * cellWidth), 0);
      }
      QGlyphRun glyphs;
      glyphs.setRawFont(raw);
      glyphs.setGlyphIndexes(indexes);
      glyphs.setPositions(positions);
      painter.drawGlyphRun(QPointF(x(runStart), baseline), glyphs);
    } else {
      for (qsizetype i = 0; i < run.size(); ++i) {
        painter.drawText(QPointF(x(runStart + static_cast<std::size_t>(i)), baseline),
                         QString(run[i]));
      }
    }
    decorate(runLook, runStart, runStart + static_cast<std::size_t>(run.size()));
    run.clear();
  };
  const std::vector<RowGlyph>& glyphs = paintRow_.glyphs;
  auto textOf = [](const RowGlyph& glyph) {
    return QString(reinterpret_cast<const QChar*>(glyph.text), glyph.units);
  };
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const RowGlyph& glyph = glyphs[i];
    // Zero-width glyphs (combining marks, in the column of the character before them) are drawn
    // in one string with that character, where Qt's shaping puts them on it.
    std::size_t last = i;
    while (last + 1 < glyphs.size() && glyphs[last + 1].cells == 0) ++last;
    if (last > i || glyph.cells == 0) {
      flush();
      QString cluster;
      for (std::size_t k = i; k <= last; ++k) cluster += textOf(glyphs[k]);
      const CellLook look = lookAt(glyph.column);
      begin(look);
      painter.drawText(QPointF(x(glyph.column), baseline), cluster);
      decorate(look, glyph.column, glyph.column + glyph.cells);
      i = last;
      continue;
    }
    const CellLook look = lookAt(glyph.column);
    if (glyph.units == 1 && glyph.text[0] == u' ') {
      flush();  // a blank needs no ink, but its lines
      decorate(look, glyph.column, glyph.column + 1);
      continue;
    }
    const bool ascii =
        glyph.units == 1 && glyph.cells == 1 && glyph.text[0] > 0x20 && glyph.text[0] < 0x7F;
    if (ascii && !run.isEmpty() && look == runLook &&
        glyph.column == runStart + static_cast<std::size_t>(run.size())) {
      run.append(QChar(glyph.text[0]));
      continue;
    }
    flush();
    if (ascii) {
      runStart = glyph.column;
      runLook = look;
      run.append(QChar(glyph.text[0]));
      continue;
    }
    begin(look);
    painter.drawText(QPointF(x(glyph.column), baseline), textOf(glyph));
    decorate(look, glyph.column, glyph.column + glyph.cells);
  }
  flush();
  if (italicSet) painter.setFont(paintFont_);
}

void ConsoleView::PaintBadges(QPainter& painter, const QColor& back, const QColor& fore) {
  const StyleColors inverted = ColorsOf(CellStyle::Selected, RgbOf(fore), RgbOf(back));
  for (const ViewBadge& badge : controller_.Badges()) {
    painter.fillRect(QRect(badge.at.x, badge.at.y, badge.width, badge.height),
                     ColorOf(inverted.back));
    painter.setPen(ColorOf(inverted.text));
    painter.drawText(QPointF(badge.textAt.x, badge.textAt.y + ascent_),
                     QString::fromLatin1(badge.text));
  }
}

// --- Keys and input methods -----------------------------------------------------------------

void ConsoleView::keyPressEvent(QKeyEvent* event) {
  services_.Guarded([&] {
    RestartBlink();
    event->accept();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const Key key = KeyOf(*event);
    // The key may open the context menu, whose loop may see the view go: nothing of the view is
    // touched after a key the controller took.
    if (controller_.KeyDown(key, ModifiersOf(modifiers), event->isAutoRepeat())) return;
    const bool command =
        (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);  // Ctrl+Alt: AltGr
    if (!command && controller_.Type(U16Of(event->text()))) return;
    // Tab, Esc, Alt+… and Enter the view does not want go on to the form.
    event->ignore();
  });
}

void ConsoleView::inputMethodEvent(QInputMethodEvent* event) {
  services_.Guarded([&] {
    RestartBlink();
    preedit_ = controller_.CanEdit() ? event->preeditString() : QString();
    controller_.Type(U16Of(event->commitString()));
    viewport()->update();
  });
  event->accept();
}

QVariant ConsoleView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return controller_.CanEdit();
    case Qt::ImCursorRectangle: {
      const QRect cell = CellRect(Model().Caret());
      return QRect(cell.left(), cell.top(), 1, cell.height()).translated(viewport()->pos());
    }
    case Qt::ImFont:
      return paintFont_;
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
      const LineWindow window = controller_.AccessibleWindow();
      const TextPos caret = Model().Caret();
      const TextPos pos = query == Qt::ImCursorPosition ? caret : Model().Anchor();
      return ToInt(window.Offset(pos).value_or(window.Offset(caret).value_or(0)));
    }
    case Qt::ImSurroundingText:
      return QStringOf(controller_.AccessibleWindow().text);
    case Qt::ImCurrentSelection: {
      const auto [start, end] = Model().Selection();
      if (start.line != end.line || end.offset - start.offset > kAccessibleWindow) return QString();
      return QStringOf(Model().SelectedText());
    }
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhMultiLine);
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// --- Mouse, wheel and context menu ----------------------------------------------------------

int ConsoleView::Clicks(const QMouseEvent& event) {
  // Qt tells double clicks only: a third click is a press soon after one and near it.
  const QStyleHints& hints = *QGuiApplication::styleHints();
  const bool third = sinceDoubleClick_.isValid() &&
                     sinceDoubleClick_.elapsed() < hints.mouseDoubleClickInterval() &&
                     (event.position().toPoint() - doubleClickAt_).manhattanLength() <=
                         hints.mouseDoubleClickDistance();
  sinceDoubleClick_.invalidate();
  return third ? 3 : 1;
}

void ConsoleView::mousePressEvent(QMouseEvent* event) {
  services_.Guarded([&] {
    RestartBlink();
    const ViewPoint point = TextPoint(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
      controller_.MouseDown(point, ModifiersOf(event->modifiers()), Clicks(*event));
    } else if (event->button() == Qt::MiddleButton && controller_.CanEdit() &&
               HasPrimarySelection()) {
      // Fetched only where it can be pasted: asking another program for it waits on that one.
      controller_.PasteAt(point, kc::ClipboardText(QClipboard::Selection));
    }
  });
  event->accept();
}

void ConsoleView::mouseDoubleClickEvent(QMouseEvent* event) {
  services_.Guarded([&] {
    if (event->button() != Qt::LeftButton) return;
    sinceDoubleClick_.start();
    doubleClickAt_ = event->position().toPoint();
    controller_.MouseDown(TextPoint(doubleClickAt_), ModifiersOf(event->modifiers()), 2);
  });
  event->accept();
}

void ConsoleView::mouseMoveEvent(QMouseEvent* event) {
  services_.Guarded([&] {
    if (event->buttons() & Qt::LeftButton) {
      controller_.MouseMove(TextPoint(event->position().toPoint()));
    }
  });
  event->accept();
}

void ConsoleView::mouseReleaseEvent(QMouseEvent* event) {
  services_.Guarded([&] {
    if (event->button() == Qt::LeftButton) controller_.MouseUp();
  });
  event->accept();
}

void ConsoleView::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  const bool sideways =
      (delta.x() != 0 && delta.y() == 0) || (event->modifiers() & Qt::ShiftModifier);
  // Qt's angles are positive for turns away from the user, or to the left: towards the start.
  const int turned = delta.y() != 0 ? delta.y() : delta.x();
  services_.Guarded([&] {
    controller_.Wheel(turned, sideways, QApplication::wheelScrollLines(),
                      ModifiersOf(event->modifiers()));
  });
  event->accept();
}

void ConsoleView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // The keyboard's menu key (which X11 sends as a key too) and Shift+F10 open it through the
  // key table: only the mouse's opens it here.
  if (event->reason() != QContextMenuEvent::Mouse) return;
  const ViewPoint at = TextPoint(event->pos());
  // The menu's loop may see the view go: nothing of it is touched after this.
  services_.Guarded([&] { controller_.ContextMenu(at); });
}

// --- ViewHost -------------------------------------------------------------------------------

void ConsoleView::Refresh() {
  SetBar(*verticalScrollBar(), controller_.Vertical());
  SetBar(*horizontalScrollBar(), controller_.Horizontal());
  viewport()->update();
  RestartBlink();  // the caret may have moved: shown where it is now
  accessible_.Note(Model());
  if (accessible_.Pending() && !announce_.isActive()) announce_.start();
}

void ConsoleView::Announce() {
  if (!QAccessible::isActive()) {
    // No one to tell: what is there now is where the next telling starts from.
    accessible_.Reset(Model());
    return;
  }
  // What came in too large to tell whole is told by as many of its last lines as are in sight.
  TellAccessible(*this, accessible_.Take(Model(), controller_.Rows()));
}

bool ConsoleView::ClipboardHasText() const { return kc::ClipboardHasText(); }

std::u16string ConsoleView::ClipboardText() const {
  return kc::ClipboardText(QClipboard::Clipboard);
}

std::unique_ptr<ClipboardPayload> ConsoleView::MakeClipboardPayload(std::u16string_view text,
                                                                    const RichText* rich) const {
  return MakeUtf8Payload(text, rich != nullptr ? rich->html : std::string_view());
}

void ConsoleView::PutOnClipboard(std::unique_ptr<ClipboardPayload> payload) {
  PutUtf8OnClipboard(std::move(payload));
}

void ConsoleView::StartAutoScroll(std::chrono::milliseconds interval) {
  // Each move past the edge asks again; the pace stays.
  if (autoScroll_.isActive() && autoScroll_.intervalAsDuration() == interval) return;
  autoScroll_.start(interval);
}

void ConsoleView::StopAutoScroll() { autoScroll_.stop(); }

void ConsoleView::ZoomChanged(int) { UpdateMetrics(); }

std::optional<Command> ConsoleView::ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) {
  QPointer<QMenu> menu = new QMenu(this);
  for (const MenuItem& item : items) {
    if (item.separatorBefore) menu->addSeparator();
    // The shortcut after a tab, which the menu shows in its shortcut column as written: Qt's
    // own name for a key may differ from the keyboard's ("ScrollLock"). An item with no key has
    // no tab.
    const QString label = QString::fromUtf8(item.label);
    QAction* action = menu->addAction(
        *item.shortcut == '\0' ? label : label + u'\t' + QString::fromLatin1(item.shortcut));
    // Told to assistive technology, live only in the menu: in the view the keys are the table's.
    action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut).remove(u' ')));
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
    action->setEnabled(item.enabled);
    if (item.checked) {
      action->setCheckable(true);
      action->setChecked(*item.checked);
    }
    action->setData(static_cast<int>(item.command));
  }
  const QPointer<ConsoleView> alive(this);
  QAction* chosen = menu->exec(viewport()->mapToGlobal(ViewportPoint(at)));
  // The menu's own loop may have seen the window close, and the view and its menu with it.
  if (alive.isNull()) return std::nullopt;
  std::optional<Command> command;
  if (chosen != nullptr) command = static_cast<Command>(chosen->data().toInt());
  delete menu.data();
  return command;
}

void ConsoleView::Post(std::function<void()> fn) { services_.Queue(std::move(fn)); }

void ConsoleView::SelectionMade() { primary_.Offer(Model(), controller_.LargeSelection()); }

void ConsoleView::TextCleared() { primary_.Withdraw(); }

std::optional<std::filesystem::path> ConsoleView::AskSavePath(const std::filesystem::path& folder,
                                                              const std::string& name) {
  return ShowSaveDialog(*this, folder, name);
}

std::tm ConsoleView::LocalTime() const { return LocalTimeNow(); }

std::optional<std::size_t> ConsoleView::ChooseHistoryRow(const HistoryRows& rows) {
  return ShowHistoryDialog(*this, rows);
}

HistoryList* ConsoleView::AttachHistory(HistoryController* history) {
  controller_.SetHistoryCommands(nullptr);
  history_.reset();
  if (history == nullptr) return nullptr;
  HistorySaveOptions options;
  options.lineEnd = lineEnd_;
  options.localTime = kc::LocalTimeAt;
  HistoryListHost& list = *this;
  SaveHost& save = *this;
  WindowThread& thread = *this;
  history_ = std::make_unique<HistoryList>(*history, list, save, thread, std::move(options));
  controller_.SetHistoryCommands(history_.get());
  return history_.get();
}

void ConsoleView::ShowFindBar(bool shown) {
  if (shown && findBar_ == nullptr) {
    findBar_ = new FindBar(
        controller_, services_, [this](const QKeyEvent& event) { return FindBarKey(event); }, this);
  }
  if (findBar_ == nullptr) return;
  findBar_->setVisible(shown);
  LayOutBars();
}

void ConsoleView::ShowStrip(const StripState& strip) {
  if (strip_ == nullptr) {
    strip_ = new RunStrip(
        controller_, services_,
        [this](const QKeyEvent& event) {
          // The steps' keys and Esc work from the strip's buttons as from the view.
          const std::uint8_t modifiers = ModifiersOf(event.modifiers());
          const Key key = KeyOf(event);
          return ((modifiers & kAlt) != 0 || key == Key::Escape) &&
                 controller_.KeyDown(key, modifiers);
        },
        this);
  }
  if (strip_ == nullptr) return;
  strip_->SetState(strip);
  if (strip_->isHidden() == strip.shown) {
    // Hiding the button with the focus would send it to the form: it goes back to the view.
    const bool hadFocus = strip_->isAncestorOf(window()->focusWidget());
    strip_->setVisible(strip.shown);
    if (hadFocus && !strip.shown) setFocus(Qt::OtherFocusReason);
    LayOutBars();
  }
}

void ConsoleView::LayOutBars() {
  const int find = findBar_ != nullptr && !findBar_->isHidden() ? findBar_->sizeHint().height() : 0;
  const int strip = strip_ != nullptr && !strip_->isHidden() ? strip_->sizeHint().height() : 0;
  // The bars are the view's children above the viewport, which gives them the room.
  setViewportMargins(0, find + strip, 0, 0);
  controller_.SetViewport(viewport()->width() - kMargin, viewport()->height() - kMargin);
  const QRect port = viewport()->geometry();
  if (find != 0) findBar_->setGeometry(port.left(), port.top() - find - strip, port.width(), find);
  if (strip != 0) strip_->setGeometry(port.left(), port.top() - strip, port.width(), strip);
}

void ConsoleView::StartStripTimer(std::chrono::milliseconds interval) {
  stripTimer_.start(interval);
}

void ConsoleView::StopStripTimer() { stripTimer_.stop(); }

std::tm ConsoleView::LocalTimeAt(std::chrono::system_clock::time_point at) const {
  return kc::LocalTimeAt(at);
}

void ConsoleView::ShowFindCount(std::u16string_view text) {
  if (findBar_ != nullptr) findBar_->SetCount(QStringOf(text));
}

void ConsoleView::ShowFindOptions(bool matchCase, bool wholeWord, bool matchingLines) {
  if (findBar_ != nullptr) findBar_->SetOptions(matchCase, wholeWord, matchingLines);
}

void ConsoleView::FocusFindField() {
  if (findBar_ != nullptr) findBar_->FocusField();
}

void ConsoleView::FocusView() { setFocus(Qt::OtherFocusReason); }

bool ConsoleView::FindBarKey(const QKeyEvent& event) {
  return controller_.Find().BarKey(KeyOf(event), ModifiersOf(event.modifiers()));
}

}  // namespace kc
