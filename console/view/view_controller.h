#pragma once

// The console view's rules, once for both backends: what is in sight and how it scrolls, what
// keys, clicks, drags and the wheel do, the zoom, how the selection looks with and without the
// focus, the context menu and when each item is enabled, what goes to the clipboard and when it
// is made on a thread, which typed characters are taken, and what assistive technology reads.
// A backend turns native input into the calls below, paints the rows this says are in sight,
// and implements ViewHost: its window (WindowHost), the native clipboard (ClipboardHost), its
// thread (WindowThread), the save dialog (SaveHost) and the find bar (FindBarHost).
//
// Geometry is in the backend's pixels, relative to the text's origin: the top left corner of
// the first cell in sight (a backend with a margin around the text subtracts it).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/self_token.h"
#include "console/run/run_lines.h"
#include "console/text/text_model.h"
#include "console/view/cell_style.h"
#include "console/view/find_controller.h"
#include "console/view/history_controller.h"
#include "console/view/key_map.h"
#include "console/view/rich_text.h"
#include "console/view/shown_rows.h"
#include "console/view/view_save.h"
#include "console/view/view_services.h"
#include "console/view/window_thread.h"

namespace kc {

class HistoryCommands;

// How the selection looks while the view has not the focus: a platform's convention.
enum class SelectionWithoutFocus : std::uint8_t {
  Dimmed,  // drawn in the inactive colours (Qt's text controls)
  Hidden,  // not drawn (Windows' edit control, unless asked to keep it)
};

struct ViewOptions {
  bool readOnly = false;
  bool wantReturns = true;  // Enter breaks the line; without it only Ctrl+Enter does
  SelectionWithoutFocus selectionWithoutFocus = SelectionWithoutFocus::Dimmed;
  std::string accessibleName = {};  // UTF-8; what assistive technology calls the view
  // Between the lines of a saved file: the platform's ("\r\n" on Windows).
  const char* lineEnd = "\n";
  // What a kept run's lines are read in where they are not UTF-8 (run_lines.h's PrepareRun):
  // the console's code page; null where the system has none.
  const CodePageDecoder* consoleCodePage = nullptr;
  // The kept runs' bound in bytes; 0: DefaultHistoryBound. Tests lower it.
  std::size_t historyBound = 0;
};

// The scroll bars a view has; each is always shown or never.
struct ViewScrollBars {
  bool vertical = false;
  bool horizontal = false;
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

// What a backend draws for one row in sight.
struct PaintRow {
  std::size_t line = 0;
  std::vector<RowGlyph> glyphs;  // those that cover the columns in sight
  std::vector<StyleSpan> spans;  // the cells not drawn Normal, in order, not overlapping
  // The cells in a run's own colours (Terminal Colours), in order, apart; the spans go over them.
  std::vector<TextModel::StyledCells> colours;
  CellStyle StyleAt(std::size_t column) const;
  // How the cell at `column` is drawn, the view's colours `ink` on `paper`: a span's where one
  // covers it, keeping the colours' attributes; else its colours; else ink on paper.
  CellLook LookAt(std::size_t column, Rgb ink, Rgb paper) const;
};

struct MenuItem {
  Command command;
  const char* label;     // with '&' before the access key
  const char* shortcut;  // the key that does the same, as keyboards write it: "Scroll Lock"
  bool enabled = true;
  bool separatorBefore = false;
  std::optional<bool> checked = std::nullopt;  // a check item's state; none for a command
};

// A state a user watching the view should see, drawn over the text's top right corner: a box of
// `width` x `height` at `at` (in the text's coordinates, as the rows) filled in the colours of
// CellStyle::Selected's cells, `text` (ASCII) in it from `textAt` in the view's font.
struct ViewBadge {
  const char* text = "";
  ViewPoint at;
  int width = 0;
  int height = 0;
  ViewPoint textAt;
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

// What the view asks of the backend's window: painting, the drag's timer, the font, the menu.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The view changed: show the scroll bars' ranges, paint the rows in sight again (soon, not
  // now), place the caret, and tell assistive technology if the model's revision moved.
  virtual void Refresh() = 0;
  // Calls AutoScrollTick every `interval` until stopped.
  virtual void StartAutoScroll(std::chrono::milliseconds interval) = 0;
  virtual void StopAutoScroll() = 0;
  // The zoom level changed (0: the form's size): the backend makes its font ZoomedSize of the
  // form's, in pixels, and tells the controller the new cell (SetCell).
  virtual void ZoomChanged(int level) = 0;
  // Opens the context menu at `at` and returns the command chosen, if any.
  virtual std::optional<Command> ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) = 0;
};

// What the view asks of the platform's clipboard (and, on X11, its primary selection).
class ClipboardHost {
 public:
  virtual ~ClipboardHost() = default;
  virtual bool ClipboardHasText() const = 0;
  // Throws when the clipboard cannot be read.
  virtual std::u16string ClipboardText() const = 0;
  // Any thread: `text` (lines joined by LF) in the clipboard's form, with its colours in the
  // platform's rich forms beside it when `rich` is given.
  virtual std::unique_ptr<ClipboardPayload> MakeClipboardPayload(std::u16string_view text,
                                                                 const RichText* rich) const = 0;
  // Throws when the clipboard does not take it.
  virtual void PutOnClipboard(std::unique_ptr<ClipboardPayload> payload) = 0;
  // The user finished making a selection (X11 offers it as the primary selection).
  virtual void SelectionMade() {}
  // The text was cleared: a selection offered from it is gone.
  virtual void TextCleared() {}
};

// The strip over the view that says which run is shown, as the backend shows it: its text and
// which of its buttons (the steps Alt+Home, Alt+Left, Alt+Right, Alt+End) can be pressed.
struct StripState {
  bool shown = false;
  std::string text;  // UTF-8 (ASCII)
  bool oldest = false;
  bool back = false;
  bool forward = false;
  bool live = false;
  bool operator==(const StripState&) const = default;
};

// What the view asks of the backend for the strip: a native bar in a row of its own over the
// text (below the find bar when both are open), and a timer on the window's thread while its
// countdown runs.
class StripHost {
 public:
  virtual ~StripHost() = default;
  virtual void ShowStrip(const StripState& strip) = 0;
  // Calls StripTick every `interval` until stopped.
  virtual void StartStripTimer(std::chrono::milliseconds interval) = 0;
  virtual void StopStripTimer() = 0;
  // The local time of a moment, from any thread: the platform's conversion.
  virtual std::tm LocalTimeAt(std::chrono::system_clock::time_point at) const = 0;
};

// All a backend gives the controller, one interface for each concern; each part of the view
// is handed only the one it needs.
class ViewHost : public WindowHost,
                 public ClipboardHost,
                 public WindowThread,
                 public SaveHost,
                 public FindBarHost,
                 public StripHost {};

class ViewController {
 public:
  // Copying a selection this large, in lines spanned or bytes held, makes its text on a thread,
  // so that the window goes on painting meanwhile.
  static constexpr std::size_t kLargeSelectionLines = 4096;
  static constexpr std::size_t kLargeSelectionBytes = std::size_t{1} << 20;
  // Dragging past an edge scrolls on at this pace, by as many rows or columns as the pointer is
  // beyond the edge.
  static constexpr std::chrono::milliseconds kAutoScrollInterval{50};
  // Zoom levels from the form's font size: each step a tenth of it, a pixel at least.
  static constexpr int kMinZoom = -5;
  static constexpr int kMaxZoom = 10;
  // A font size in pixels at `level` (the sign kept: Win32 has negative heights).
  static int ZoomedSize(int size, int level);

  // The host outlives the controller: a backend ends the controller (which joins its copying
  // threads) before it ends itself.
  ViewController(ViewHost& host, const CodePageDecoder& decoder, ViewOptions options);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  const TextModel& Model() const { return model_; }
  const ViewOptions& Options() const { return options_; }
  // Not while the find bar's Only Matching Lines shows some of the lines only.
  bool CanEdit() const { return !options_.readOnly && find_->ShownLines() == nullptr; }
  void SetReadOnly(bool readOnly) { options_.readOnly = readOnly; }

  // --- Edits as other programs count them ---
  // Whether the text was edited since it was last replaced (Clear, Append, SetText) or the flag
  // was set; edits by keys, the mouse, the clipboard, undo or ReplaceSelection set it.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  // Counts the edits (as above, not the replacements), each once its Refresh has come.
  std::uint64_t Edits() const { return edits_; }
  // Replaces the selection (or inserts at the caret) with `text`, read-only or not, as another
  // program's request; without `undoable` the undo history goes with it.
  void ReplaceSelection(std::u16string_view text, bool undoable);
  // Whether there was an edit to undo, and it was undone.
  bool Undo();
  void ClearUndo();
  void ScrollCaretIntoView() { Edited(); }

  // --- Content, as the memo asks for it ---
  void Clear();
  // A run's lines after the text; the caret to the end, the last line at the bottom. But for a
  // refresh with Keep Place on (see BeginUpdate).
  void Append(ViewLines&& lines);
  // The memo's update bracket, the outermost one. A Clear and the Append after it within one
  // bracket are a refresh, a run's output replacing the text: with Keep Place on, the first line
  // and column in sight, the caret and the selection (by line and UTF-16 offset) as they were at
  // the Clear are put back at the Append, each clamped to the new text, and a drag under way
  // goes on from the anchor kept. Appends without a Clear before them in their bracket (the
  // time sequence's steps) go on showing the end.
  void BeginUpdate();
  void EndUpdate();
  bool KeepPlace() const { return keepPlace_; }
  void SetKeepPlace(bool on);
  // The command line of the text's last run (UTF-8; empty for none, or for text set whole).
  const std::string& RunCommand() const { return runCommand_; }
  // The caret at the text's end, or `caretAtStart` at its start.
  void SetText(std::u16string_view text, bool caretAtStart = false);
  void SelectAll();
  // Selects from `anchor` to `caret`, as the user would.
  void Select(TextPos anchor, TextPos caret);
  // Whether the last line and the caret at its end are in sight.
  bool EndInSight() const;

  // --- Highlight Changes: what a refresh changed since the refresh of its command line before
  // it (console/run/run_changes.h). Off at the start. While on, the marks of what is appended are
  // painted, and each refresh appended (ViewLines::command set) is kept as what the next
  // refresh of the same command line is compared with; turned off, both are let go.
  bool ShowsChanges() const { return showChanges_; }
  void ShowChanges(bool on);
  // What a run of `command` (UTF-8) is to be compared with: the last refresh's lines as
  // collected, while changes are shown and that refresh ran `command`; else null. The lines
  // stay as they are while held, and any thread may read them.
  std::shared_ptr<const TStringList> ChangeBase(std::string_view command) const;
  // Rows kept in sight above a change the caret goes to, where the view has room for them.
  static constexpr std::size_t kChangeContext = 3;

  // --- Terminal Colours and Ask for Colours, both off at the start: how the form runs a
  // command for this view (RunReading, console/run/run_lines.h), read when a run starts. The
  // colours a run was read with are painted whichever the state is now.
  bool TerminalColours() const { return terminalColours_; }
  void SetTerminalColours(bool on) { terminalColours_ = on; }
  bool AskForColours() const { return askForColours_; }
  void SetAskForColours(bool on) { askForColours_ = on; }
  RunReading Reading() const { return {terminalColours_, askForColours_}; }

  // --- Geometry ---
  // Whether the view has the focus, which the selection's look follows; until told, it has.
  void SetFocused(bool focused);
  bool Focused() const { return focused_; }
  // The pixels the text has; a view that showed its end goes on showing it.
  void SetViewport(int width, int height);
  void SetCell(int width, int height);
  int ViewportWidth() const { return width_; }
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
  // The rows and the lines they show: every line, or while Only Matching Lines filters the
  // view, the lines of its list. Top() is a shown line then; scrolling, the rows painted, the
  // mouse and the caret's moves go by shown rows.
  ShownRows Shown() const { return ShownRows(find_->ShownLines(), model_.LineCount()); }
  // What to draw over the rows, last, in the top right corner: "KEEP PLACE" while it is on,
  // "MATCHING LINES" while Only Matching Lines filters the view. (The strip is the host's bar.)
  std::vector<ViewBadge> Badges() const;

  // --- Input ---
  // Whether Esc is the view's now (the find bar open, or a kept run shown), not the form's.
  bool TakesEscape() const { return find_->IsOpen() || !history_->ShowsLive(); }
  // Whether the key was the view's; one that is not goes on to the window (Tab, Esc, Alt+…).
  // `repeat`: the key held down, repeating; a switch (Keep Place) takes its first press only.
  bool KeyDown(Key key, std::uint8_t modifiers, bool repeat = false);
  // Typed text or an input method's commit: printable characters only; line breaks are keys.
  // Whether it was typed text, the view's even where it is read-only; a control character is
  // not, and goes on to the window (Esc).
  bool Type(std::u16string_view text);
  // `clicks`: 1, 2 for a double click (a word), 3 for a triple click (a line); a drag from a
  // double or triple click goes on by words or by lines.
  void MouseDown(ViewPoint point, std::uint8_t modifiers, int clicks);
  void MouseMove(ViewPoint point);  // with the button down
  void MouseUp();
  void MouseCaptureLost();
  void AutoScrollTick();
  // `delta` in 1/120 of a notch, positive towards the start (up, or left); `linesPerNotch` the
  // system's setting, 0 or less for a page. With Ctrl the (upright) wheel zooms instead, a step
  // a notch, away from the user larger.
  void Wheel(int delta, bool sideways, int linesPerNotch, std::uint8_t modifiers = 0);
  // A scroll bar was moved to `pos`.
  void ScrollTo(bool vertical, long long pos);
  void ScrollBy(long long rows, long long columns);
  // The context menu, at a point, or at the caret for the keyboard's.
  void ContextMenu(std::optional<ViewPoint> at);
  // X11's middle click: the primary selection's text at the point.
  void PasteAt(ViewPoint point, std::u16string_view text);

  // --- Runs: the owner the view asks (null: none, and the view offers no Stop Run) ---
  void SetRunOwner(RunOwner* owner) { runOwner_ = owner; }
  // Whether the owner has a run under way, which Ctrl+Break and the menu's Stop Run end.
  bool RunUnderWay() const;

  // --- Commands, as keys and the menu give them ---
  void Run(Command command, bool extend = false);
  std::vector<MenuItem> MenuItems() const;
  void Copy();
  void Cut();
  void Paste();
  int Zoom() const { return zoom_; }
  // Clamped to [kMinZoom, kMaxZoom]; the host makes the font.
  void SetZoom(int level);
  // Whether the selection is so large that its text is made on a thread, or only when asked.
  bool LargeSelection() const;
  // The text as shown now, to a file the host's dialog names (console/view/view_save.h).
  void SaveAs();
  bool Saving() const;
  // The runs kept (console/view/history_list.h): History…, Save History… and the find bar's
  // Alt+Enter go to `commands`, which outlives this or is set back to null; null (the default):
  // the items are not in the menu and the keys do nothing.
  void SetHistoryCommands(HistoryCommands* commands) { historyCommands_ = commands; }

  // --- Assistive technology ---
  LineWindow AccessibleWindow() const;
  std::size_t CaretColumn() const;  // measured once per revision

  // --- Find: the bar's state, its search and the matches in sight ---
  FindController& Find() { return *find_; }
  const FindController& Find() const { return *find_; }

  // --- The kept runs (console/view/history_controller.h) ---
  HistoryController& History() { return *history_; }
  const HistoryController& History() const { return *history_; }
  // The sources kept runs are shown from.
  const KeptSources& KeptRunSources() const { return keptSources_; }
  // What a run's worker records its run in; held by the worker while it runs.
  const std::shared_ptr<RunRecorder>& Recorder() const { return recorder_; }
  // A refresh's run was recorded: called in the memo's update bracket before its Clear and
  // Append, which show the run only while the live run is in sight (with Show Error Output, its
  // error output instead).
  void RunArrived(HistoryUpdate&& update);
  // Whom a run's stops ask (null: none); the watcher outlives the view or sets null first.
  void SetRunWatcher(RunWatcher* watcher) { watcher_ = watcher; }
  // With per Timer on, when its next run starts, which the strip says with Run Status on.
  void SetNextRun(std::optional<std::chrono::system_clock::time_point> at);
  // The strip as the backend was last given it; its text (UTF-8, ASCII) while shown, else empty.
  const StripState& Strip() const { return strip_; }
  const std::string& StripText() const { return strip_.text; }
  // The strip's countdown to the next run moves on (the host's strip timer).
  void StripTick() { StripChanged(); }
  // While the strip counts down to the next run, its text is made again this often.
  static constexpr std::chrono::milliseconds kStripTick{1000};

 private:
  struct CopyJob;
  // Where the user is: what a refresh with Keep Place on puts back.
  struct Place {
    std::size_t top = 0;
    std::size_t left = 0;
    TextPos anchor;
    TextPos caret;
  };

  void Edited();  // the caret in sight, then Refresh
  void ShowEnd();
  void Restore(const Place& place);
  void KeepCaretInSight();
  void Refresh();   // counts an edit made since the last, then the host's
  void Replaced();  // the text was replaced: no edit, not modified
  void Move(TextModel::Move move, bool extend, std::size_t rows = 1);
  void Insert(std::u16string_view text, bool typed = false);
  // What a drag selects by: from a click, a double click or a triple click.
  enum class Unit : std::uint8_t { Character, Word, Line };
  void DragTo(ViewPoint point);
  void DragShown(ViewPoint point);  // after the selection moved under the pointer
  bool InSight(ViewPoint point) const;
  std::pair<TextPos, TextPos> LineAt(std::size_t line) const;  // with its line end
  // While Only Matching Lines filters: the selection's ends and the shown lines in it.
  struct ShownCopy;
  // Builds the selection's text on a thread, then puts it on the clipboard; with `cutAt`, the
  // selection is then taken out if the text is still as it was at that revision. With `shown`,
  // the text is of those lines only, plain.
  void CopyLater(std::optional<std::uint64_t> cutAt, std::shared_ptr<const ShownCopy> shown = {});
  // A small selection, with its colours, on the clipboard now; throws when it is refused.
  void PutSelectionOnClipboard();
  void CopyDone(std::uint64_t id, std::unique_ptr<ClipboardPayload> payload,
                std::exception_ptr error);
  std::size_t MaxTop() const;
  std::size_t MaxLeft() const;
  std::size_t Width() const;  // columns to scroll over
  // The Changed spans of `line` among cells [left_, left_ + columns): a New line's whole row, a
  // Changed line's changed cells.
  void AddChangeSpans(std::size_t line, std::size_t columns, std::vector<StyleSpan>& spans) const;
  void GoToChange(bool next);
  bool EndWasInSight() const { return TopRow() + rowsShown_ >= Shown().Count(); }
  std::size_t TopRow() const { return Shown().RowOf(top_); }
  void SetTopRow(std::size_t row);  // clamped to MaxTop()
  // After a move that left the caret on a line not shown: to the nearest shown line that way.
  void SnapCaret(TextPos before, bool extend);
  void MoveRows(bool down, std::size_t rows, bool extend);
  ShownCopy TakeShownCopy() const;
  // The shown lines' parts of the selection `snapshot` holds; on any thread.
  static std::u16string ShownTextOf(const TextModel::Snapshot& snapshot, const ShownCopy& shown);

  ViewHost& host_;
  ViewOptions options_;
  TextModel model_;
  int width_ = 0;
  int height_ = 0;
  int cellWidth_ = 8;
  int cellHeight_ = 12;
  std::size_t top_ = 0;
  std::size_t left_ = 0;
  std::size_t rowsShown_ = 1;  // the whole rows in sight at the last layout
  bool focused_ = true;
  bool dragging_ = false;
  Unit dragUnit_ = Unit::Character;
  std::pair<TextPos, TextPos> dragOrigin_;  // the word or line the drag began on
  ViewPoint dragPoint_;
  std::uint64_t textSeen_ = 0;  // the model's text revision the last Refresh counted
  std::uint64_t edits_ = 0;
  bool modified_ = false;
  int zoom_ = 0;
  int zoomRest_ = 0;   // turned with Ctrl, in 1/120 of a notch, not yet a step
  int wheelRest_ = 0;  // turned, in 1/120 of a line, not yet scrolled
  int wheelRestSideways_ = 0;
  mutable std::optional<std::pair<std::uint64_t, std::size_t>> caretColumn_;
  std::uint64_t lastCopy_ = 0;  // only the newest copy reaches the clipboard
  std::vector<std::unique_ptr<CopyJob>> jobs_;
  bool showChanges_ = false;
  struct ChangeBaseRun {
    std::string command;
    std::shared_ptr<const TStringList> lines;
  };
  std::optional<ChangeBaseRun> changeBase_;  // the last refresh, while changes are shown
  mutable std::vector<std::pair<std::size_t, std::size_t>> changedColumns_;  // reused by rows
  // The copies' results find the controller through this, or find it gone.
  SelfToken<ViewController> self_;
  mutable std::vector<StyleSpan> matchSpans_;  // a row's, reused from row to row
  RunOwner* runOwner_ = nullptr;
  bool keepPlace_ = false;
  bool terminalColours_ = false;
  bool askForColours_ = false;
  bool updating_ = false;      // within the memo's update bracket
  std::optional<Place> kept_;  // taken by a refresh's Clear, for its Append
  std::string runCommand_;
  HistoryCommands* historyCommands_ = nullptr;
  // Ended after the search and before the rest, which cancels a save under way while the host
  // is whole.
  std::unique_ptr<ViewSaves> saves_;
  // What the history's rules see of this.
  class HistorySide;
  std::unique_ptr<HistorySide> historySide_;
  std::unique_ptr<HistoryController> history_;
  KeptSources keptSources_;  // the history's blocks as shown, shared by every kept run shown
  std::shared_ptr<RunRecorder> recorder_;
  RunWatcher* watcher_ = nullptr;
  // Within a refresh's bracket after RunArrived: whether its Clear and Append are to be shown.
  std::optional<bool> arrivalShown_;
  std::optional<std::chrono::system_clock::time_point> nextRun_;
  std::string liveCommand_;  // the command line of the last refresh handed over
  StripState strip_;
  bool stripTicking_ = false;  // the host's strip timer runs
  void ShowKept(const HistoryEntry& entry, bool errorOutput, const HistoryEntry* before);
  // Clear and Append, the text's lines kept in `keep`, or made before in `made`, where not null
  // or empty.
  void ClearText(PieceTree* keep);
  void AppendText(ViewLines&& lines, PieceTree&& made);
  // The kept run whose text KeptSources made is in sight, as it was at this revision of it.
  struct KeptText {
    std::uint64_t serial;
    bool errorOutput;
    std::uint64_t textRevision;
    bool live = false;  // the live run's, as it came in
  };
  std::optional<KeptText> keptText_;
  void StripChanged();
  // What the find rules see of this.
  class FindSide;
  std::unique_ptr<FindSide> findSide_;
  // Ended before the saves: a search under way stops first, while the rest is whole.
  std::unique_ptr<FindController> find_;
};

}  // namespace kc
