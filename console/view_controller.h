#pragma once

// The console view's rules, once for both backends: what is in sight and how it scrolls, what
// keys, clicks, drags and the wheel do, the context menu and when each item is enabled, what
// goes to the clipboard and when it is made on a thread, which typed characters are taken, and
// what assistive technology reads. A backend turns native input into the calls below, paints
// the rows this says are in sight, and implements ViewHost: the native clipboard, scroll bars,
// caret, timer, menu and accessibility objects.
//
// Geometry is in the backend's pixels, relative to the text's origin: the top left corner of
// the first cell in sight (a backend with a margin around the text subtracts it).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/key_map.h"
#include "console/text_model.h"

namespace kc {

struct ViewOptions {
  bool readOnly = false;
  bool wantReturns = true;  // Enter breaks the line; without it only Ctrl+Enter does
};

struct ViewPoint {
  int x = 0;
  int y = 0;
};

// One scroll bar: `count` rows or columns to scroll over, `page` of them in sight, the first in
// sight `pos` (at most count - page).
struct ScrollRange {
  std::size_t count = 1;
  std::size_t page = 1;
  std::size_t pos = 0;
  std::size_t MaxPos() const { return count > page ? count - page : 0; }
};

enum class CellStyle : std::uint8_t {
  Normal,
  Selected,
  Match,  // a find's match in sight that is not the selection (find_controller.h has its look)
};

// Cells [first, last) of a row drawn in `style`.
struct StyleSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  CellStyle style = CellStyle::Normal;
};

// What a backend draws for one row in sight.
struct PaintRow {
  std::size_t line = 0;
  std::vector<RowGlyph> glyphs;  // those that cover the columns in sight
  std::vector<StyleSpan> spans;  // the cells not drawn Normal, in order, not overlapping
  CellStyle StyleAt(std::size_t column) const;
};

struct MenuItem {
  Command command;
  const char* label;  // with '&' before the access key
  bool enabled = true;
  bool separatorBefore = false;
};

// What assistive technology and input methods read of the text: the caret's line, or a bounded
// window of it around the caret.
struct LineWindow {
  std::size_t line = 0;
  std::size_t base = 0;  // offset of the window's start in the line
  std::u16string text;
  // `pos` as an offset into the window, clamped to it; nullopt on another line.
  std::optional<std::size_t> Offset(TextPos pos) const;
  // The position of an offset into the window (clamped).
  TextPos At(std::size_t offset) const;
};
inline constexpr std::size_t kAccessibleWindow = 64 * 1024;

// A text in the platform clipboard's own form; made on any thread.
class ClipboardPayload {
 public:
  virtual ~ClipboardPayload() = default;
};

// What the controller asks of the backend.
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // The view changed: show the scroll bars' ranges, paint the rows in sight again (soon, not
  // now), place the caret, and tell assistive technology if the model's revision moved.
  virtual void Refresh() = 0;
  virtual bool ClipboardHasText() const = 0;
  // Throws when the clipboard cannot be read.
  virtual std::u16string ClipboardText() const = 0;
  // Any thread: `text` (lines joined by LF) in the clipboard's form.
  virtual std::unique_ptr<ClipboardPayload> MakeClipboardPayload(
      std::u16string_view text) const = 0;
  // Throws when the clipboard does not take it.
  virtual void PutOnClipboard(std::unique_ptr<ClipboardPayload> payload) = 0;
  // Calls AutoScrollTick every `interval` until stopped.
  virtual void StartAutoScroll(std::chrono::milliseconds interval) = 0;
  virtual void StopAutoScroll() = 0;
  // Opens the context menu at `at` and returns the command chosen, if any.
  virtual std::optional<Command> ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) = 0;
  // Any thread: runs `fn` on the window's thread soon; what it throws goes to the default
  // handling.
  virtual void Post(std::function<void()> fn) = 0;
  // The user finished making a selection (X11 offers it as the primary selection).
  virtual void SelectionMade() {}
  // The text was cleared: a selection offered from it is gone.
  virtual void TextCleared() {}

  // --- The find bar (console/find_controller.h says when) ---
  // Shows or hides the bar over the text: the text has the rest of the view (SetViewport).
  virtual void ShowFindBar(bool shown) = 0;
  // The bar's count label.
  virtual void ShowFindCount(std::u16string_view text) = 0;
  // The focus to the bar's field, its text selected; or back to the view.
  virtual void FocusFindField() = 0;
  virtual void FocusView() = 0;
};

class FindController;

class ViewController {
 public:
  // Copying a selection this large, in lines spanned or bytes held, makes its text on a thread,
  // so that the window goes on painting meanwhile.
  static constexpr std::size_t kLargeSelectionLines = 4096;
  static constexpr std::size_t kLargeSelectionBytes = std::size_t{1} << 20;
  // Dragging past an edge scrolls on at this pace, by as many rows or columns as the pointer is
  // beyond the edge.
  static constexpr std::chrono::milliseconds kAutoScrollInterval{50};

  // The host outlives the controller: a backend ends the controller (which joins its copying
  // threads) before it ends itself.
  ViewController(ViewHost& host, const CodePageDecoder& decoder, ViewOptions options);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  const TextModel& Model() const { return model_; }
  const ViewOptions& Options() const { return options_; }
  bool CanEdit() const { return !options_.readOnly; }

  // --- Content, as the memo asks for it ---
  void Clear();
  // A run's lines after the text; the caret to the end, the last line at the bottom.
  void Append(ViewLines&& lines);
  void SetText(std::u16string_view text);
  void SelectAll();
  // Selects from `anchor` to `caret`, as the user would.
  void Select(TextPos anchor, TextPos caret);
  // Whether the last line and the caret at its end are in sight.
  bool EndInSight() const;

  // --- Geometry ---
  // The pixels the text has; a view that showed its end goes on showing it.
  void SetViewport(int width, int height);
  void SetCell(int width, int height);
  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }
  std::size_t Top() const { return top_; }    // the first line in sight
  std::size_t Left() const { return left_; }  // the first column in sight
  std::size_t Rows() const;                   // whole rows in sight, at least one
  std::size_t Columns() const;                // whole columns in sight, at least one
  ScrollRange Vertical() const;
  ScrollRange Horizontal() const;
  // Where the cell of `pos` starts; may lie outside the viewport.
  ViewPoint PointOf(TextPos pos) const;
  ViewPoint CaretPoint() const;
  // The text position nearest to a point, which may lie outside the viewport; `under`: the
  // character under it instead.
  TextPos PosAt(ViewPoint point, bool under = false) const;
  // The cells to paint: rows [0, PaintRows()) from the top line, those that hold a line.
  std::size_t PaintRows() const;
  void GetPaintRow(std::size_t row, PaintRow& out) const;

  // --- Input ---
  // Whether the key was the view's; one that is not goes on to the window (Tab, Esc, Alt+…).
  bool KeyDown(Key key, std::uint8_t modifiers);
  // Typed text or an input method's commit: printable characters only; line breaks are keys.
  // Whether it was typed text, the view's even where it is read-only; a control character is
  // not, and goes on to the window (Esc).
  bool Type(std::u16string_view text);
  // `clicks`: 1, or 2 for a double click.
  void MouseDown(ViewPoint point, std::uint8_t modifiers, int clicks);
  void MouseMove(ViewPoint point);  // with the button down
  void MouseUp();
  void MouseCaptureLost();
  void AutoScrollTick();
  // `delta` in 1/120 of a notch, positive towards the start (up, or left); `linesPerNotch` the
  // system's setting, 0 or less for a page.
  void Wheel(int delta, bool sideways, int linesPerNotch);
  // A scroll bar was moved to `pos`.
  void ScrollTo(bool vertical, long long pos);
  void ScrollBy(long long rows, long long columns);
  // The context menu, at a point, or at the caret for the keyboard's.
  void ContextMenu(std::optional<ViewPoint> at);
  // X11's middle click: the primary selection's text at the point.
  void PasteAt(ViewPoint point, std::u16string_view text);

  // --- Commands, as keys and the menu give them ---
  void Run(Command command, bool extend = false);
  std::vector<MenuItem> MenuItems() const;
  void Copy();
  void Cut();
  void Paste();
  // Whether the selection is so large that its text is made on a thread, or only when asked.
  bool LargeSelection() const;

  // --- Assistive technology ---
  LineWindow AccessibleWindow() const;
  std::size_t CaretColumn() const;  // measured once per revision

  // --- Find: the bar's state, its search and the matches in sight ---
  FindController& Find() { return *find_; }
  const FindController& Find() const { return *find_; }

 private:
  struct CopyJob;

  void Edited();  // the caret in sight, then Refresh
  void ShowEnd();
  void KeepCaretInSight();
  void Refresh() { host_.Refresh(); }
  void Move(TextModel::Move move, bool extend, std::size_t rows = 1);
  void Insert(std::u16string_view text);
  void DragTo(ViewPoint point);
  // Builds the selection's text on a thread, then puts it on the clipboard; with `cutAt`, the
  // selection is then taken out if the text is still as it was at that revision.
  void CopyLater(std::optional<std::uint64_t> cutAt);
  void CopyDone(std::uint64_t id, std::unique_ptr<ClipboardPayload> payload,
                std::exception_ptr error);
  std::size_t MaxTop() const;
  std::size_t MaxLeft() const;
  std::size_t Width() const;  // columns to scroll over
  bool EndWasInSight() const { return top_ + rowsShown_ >= model_.LineCount(); }

  ViewHost& host_;
  const ViewOptions options_;
  TextModel model_;
  int width_ = 0;
  int height_ = 0;
  int cellWidth_ = 8;
  int cellHeight_ = 12;
  std::size_t top_ = 0;
  std::size_t left_ = 0;
  std::size_t rowsShown_ = 1;  // the whole rows in sight at the last layout
  bool dragging_ = false;
  ViewPoint dragPoint_;
  int wheelRest_ = 0;  // turned, in 1/120 of a line, not yet scrolled
  int wheelRestSideways_ = 0;
  mutable std::optional<std::pair<std::uint64_t, std::size_t>> caretColumn_;
  std::uint64_t lastCopy_ = 0;  // only the newest copy reaches the clipboard
  std::vector<std::unique_ptr<CopyJob>> jobs_;
  // The copies' results find the controller through this, or find it gone.
  std::shared_ptr<ViewController*> self_;
  // Last: ended first, which stops its search while the rest is whole.
  std::unique_ptr<FindController> find_;
};

}  // namespace kc
