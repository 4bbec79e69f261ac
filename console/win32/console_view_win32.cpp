// The console view on Win32: native input into ViewController calls, the rows it gives drawn
// with GDI on the grid of the font's cells into a back buffer, and the native services it asks
// for. Scroll positions are 32-bit (SIF_TRACKPOS), so more than 65,535 rows scroll. The view's
// state hangs off the window's extra bytes and goes with the window; no C++ exception leaves
// the window procedure.

#include "console/win32/console_view_win32.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/gdi_win32.h"
#include "base/narrow.h"
#include "base/text_decode.h"
#include "base/utf16.h"
#include "console/view/find_controller.h"
#include "console/view/history_list.h"
#include "console/win32/clipboard_win32.h"
#include "console/win32/edit_messages_win32.h"
#include "console/win32/find_bar_win32.h"
#include "console/win32/history_dialog_win32.h"
#include "console/win32/oem_decoder_win32.h"
#include "console/win32/run_strip_win32.h"
#include "console/win32/save_dialog_win32.h"
#include "console/win32/uia_provider_win32.h"
#include "console/win32/view_accessible_win32.h"

// After our headers, as windows.h.
#include <imm.h>
#include <windowsx.h>

namespace kc {
namespace {

constexpr UINT_PTR kAutoScrollTimer = 1;
constexpr UINT_PTR kStripTimer = 2;

class GlobalPayload final : public ClipboardPayload {
 public:
  explicit GlobalPayload(ClipboardForms forms) : forms(std::move(forms)) {}
  ClipboardForms forms;
};

ViewPoint PointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// The keys the key table names; every other is Key::Other.
// clang-format off
constexpr std::pair<WPARAM, Key> kKeys[] = {
    {VK_LEFT, Key::Left},       {VK_RIGHT, Key::Right},     {VK_UP, Key::Up},
    {VK_DOWN, Key::Down},       {VK_HOME, Key::Home},       {VK_END, Key::End},
    {VK_PRIOR, Key::PageUp},    {VK_NEXT, Key::PageDown},   {VK_BACK, Key::Backspace},
    {VK_DELETE, Key::Delete},   {VK_INSERT, Key::Insert},   {VK_RETURN, Key::Enter},
    {VK_ESCAPE, Key::Escape},   {VK_TAB, Key::Tab},         {VK_APPS, Key::Menu},
    {VK_F3, Key::F3},           {VK_F10, Key::F10},         {VK_SCROLL, Key::ScrollLock},
    {'A', Key::A}, {'C', Key::C}, {'D', Key::D}, {'E', Key::E}, {'F', Key::F}, {'H', Key::H},
    {'L', Key::L}, {'S', Key::S}, {'V', Key::V}, {'W', Key::W},
    {'X', Key::X},              {'Y', Key::Y},              {'Z', Key::Z},
    {VK_OEM_PLUS, Key::Plus},   {VK_ADD, Key::Plus},        {VK_OEM_MINUS, Key::Minus},
    {VK_SUBTRACT, Key::Minus},  {'0', Key::Zero},           {VK_NUMPAD0, Key::Zero},
    // Pause/Break is VK_CANCEL while Ctrl is held.
    {VK_CANCEL, Key::Break},    {VK_PAUSE, Key::Break},
};
// clang-format on

Key KeyOf(WPARAM key) {
  for (const auto& [native, ours] : kKeys) {
    if (native == key) return ours;
  }
  return Key::Other;
}

bool Held(int key) { return GetKeyState(key) < 0; }

std::uint8_t KeyModifiers() {
  return static_cast<std::uint8_t>((Held(VK_SHIFT) ? kShift : 0) | (Held(VK_CONTROL) ? kCtrl : 0) |
                                   (Held(VK_MENU) ? kAlt : 0));
}

// A mouse message tells Shift and Ctrl as they were when it was posted.
std::uint8_t MouseModifiers(WPARAM keys) {
  return static_cast<std::uint8_t>(((keys & MK_SHIFT) != 0 ? kShift : 0) |
                                   ((keys & MK_CONTROL) != 0 ? kCtrl : 0) |
                                   (Held(VK_MENU) ? kAlt : 0));
}

// Rows or columns a notch turns, as the user set them; 0 for a page.
int WheelSetting(bool sideways) {
  UINT lines = 3;
  SystemParametersInfoW(sideways ? SPI_GETWHEELSCROLLCHARS : SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  return lines == WHEEL_PAGESCROLL ? 0 : ToInt(lines);
}

UINT MenuId(Command command) { return static_cast<UINT>(command) + 1; }

// Whether the Scroll Lock press being handled, at `time`, is Wine's X11 driver matching the
// lock light to the X server's rather than a press of the user's: before a key whose X state
// disagrees with the light (no X server keeps Scroll Lock's), the driver queues a press and a
// release of Scroll Lock at that key's time, ahead of it. A user's release comes later than
// the press, never with the next key's press at the same instant.
bool LockLightMatched(DWORD time) {
  MSG up{};
  MSG next{};
  return PeekMessageW(&up, nullptr, WM_KEYUP, WM_KEYUP, PM_NOREMOVE | PM_NOYIELD) &&
         up.wParam == VK_SCROLL && up.time == time &&
         (PeekMessageW(&next, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD) ||
          PeekMessageW(&next, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_NOREMOVE | PM_NOYIELD)) &&
         next.wParam != VK_SCROLL && next.time == time;
}

Rgb RgbOf(COLORREF color) { return {GetRValue(color), GetGValue(color), GetBValue(color)}; }
COLORREF ColorRefOf(Rgb color) { return RGB(color.r, color.g, color.b); }

// As an edit control without ES_NOHIDESEL, the view hides its selection while unfocused; its
// text is saved with the system's line ends.
ViewOptions WithWindowsLook(ViewOptions options) {
  options.selectionWithoutFocus = SelectionWithoutFocus::Hidden;
  options.lineEnd = "\r\n";
  return options;
}

class ConsoleView final : public ViewHost, public ViewWindowData, private HistoryListHost {
 public:
  ConsoleView(HWND window, ViewOptions options, ViewScrollBars bars, ViewServices& services)
      : window_(window),
        services_(services),
        bars_(bars),
        accessibility_(window),
        automation_(window),
        controller_(*this, OemDecoder(), WithWindowsLook(options)) {
    RECT client{};
    GetClientRect(window_, &client);
    controller_.SetViewport(client.right, client.bottom);
    controller_.SetFocused(GetFocus() == window_);
    SetFont(nullptr);
    AttachHistory(&controller_.History());
    MakeStrip();
  }
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  // --- ViewWindowData ---
  ViewController& Controller() override { return controller_; }
  // Where the text starts below the client area's top: the find bar's and the strip's heights
  // while shown.
  int TextTop() const override { return textTop_; }

  ViewServices& services() const { return services_; }
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // --- ViewHost ---
  void Refresh() override;
  bool ClipboardHasText() const override { return ClipboardHasUnicodeText(); }
  std::u16string ClipboardText() const override { return ClipboardUnicodeText(window_); }
  std::unique_ptr<ClipboardPayload> MakeClipboardPayload(std::u16string_view text,
                                                         const RichText* rich) const override {
    ClipboardForms forms;
    forms.text = ClipboardMemory(text);
    if (rich != nullptr) {
      forms.html = ClipboardBytes(HtmlClipboardFormat(rich->html));
      forms.rtf = ClipboardBytes(rich->rtf);
    }
    return std::make_unique<GlobalPayload>(std::move(forms));
  }
  void PutOnClipboard(std::unique_ptr<ClipboardPayload> payload) override {
    auto& ours = dynamic_cast<GlobalPayload&>(*payload);
    PutClipboardMemory(window_, std::move(ours.forms));
  }
  void StartAutoScroll(std::chrono::milliseconds interval) override {
    if (autoScrolling_) return;  // a new timer would put the next step off
    autoScrolling_ =
        SetTimer(window_, kAutoScrollTimer, static_cast<UINT>(interval.count()), nullptr) != 0;
  }
  void StopAutoScroll() override {
    if (autoScrolling_) KillTimer(window_, kAutoScrollTimer);
    autoScrolling_ = false;
  }
  void ZoomChanged(int) override { MakeFont(); }
  std::optional<Command> ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) override;
  void Post(std::function<void()> fn) override { services_.Queue(std::move(fn)); }
  std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path& folder,
                                                   const std::string& name) override {
    return ShowSaveDialog(window_, folder, name);
  }
  std::tm LocalTime() const override { return LocalTimeNow(); }
  std::optional<std::size_t> ChooseHistoryRow(const HistoryRows& rows) override {
    return ShowHistoryDialog(window_, rows);
  }
  void ShowFindBar(bool shown) override;

  HistoryList* AttachHistory(HistoryController* history) {
    controller_.SetHistoryCommands(nullptr);
    history_.reset();
    if (history == nullptr) return nullptr;
    const HistorySaveOptions options{"\r\n", kc::LocalTimeAt, &OemDecoder()};
    HistoryListHost& list = *this;
    history_ = std::make_unique<HistoryList>(*history, list, *this, *this, options);
    controller_.SetHistoryCommands(history_.get());
    return history_.get();
  }
  void ShowFindCount(std::u16string_view text) override {
    if (findBar_) findBar_->SetCount(text);
  }
  void ShowFindOptions(bool matchCase, bool wholeWord, bool matchingLines) override {
    if (findBar_) findBar_->SetOptions(matchCase, wholeWord, matchingLines);
  }
  void FocusFindField() override {
    if (findBar_) findBar_->FocusField();
  }
  void FocusView() override { SetFocus(window_); }
  void ShowStrip(const StripState& strip) override;
  void MakeStrip();
  void StartStripTimer(std::chrono::milliseconds interval) override {
    SetTimer(window_, kStripTimer, static_cast<UINT>(interval.count()), nullptr);
  }
  void StopStripTimer() override { KillTimer(window_, kStripTimer); }
  std::tm LocalTimeAt(std::chrono::system_clock::time_point at) const override {
    return kc::LocalTimeAt(at);
  }

 private:
  struct Click {
    DWORD time = 0;
    ViewPoint at;
  };

  void SetFont(HFONT font);
  void MakeFont();  // the form's at the zoom level, and the cells of it
  HGDIOBJ Font() const {
    if (zoomed_) return zoomed_.get();
    return formFont_ != nullptr ? static_cast<HGDIOBJ>(formFont_)
                                : GetStockObject(SYSTEM_FIXED_FONT);
  }
  // Its italic, for a run's italic cells; null where it cannot be made.
  HGDIOBJ ItalicFont() const { return italic_.get(); }
  int ClickCount(UINT message, ViewPoint at);
  void MakeCaret();
  void PlaceCaret();
  void PlaceComposition() const;
  void ShowScrollRange(int bar, const ScrollRange& range);
  void Paint(HDC target);
  bool OnKeyDown(WPARAM key, LPARAM flags);
  void OnChar(wchar_t unit);
  void OnScroll(bool vertical, WORD request);
  // What an edit control tells its parent of, once the view has changed.
  void NotifyChanges();
  void TakeFocus() {
    if (GetFocus() != window_) SetFocus(window_);
  }
  // Client coordinates to the text's, below the find bar when it is shown.
  ViewPoint InText(ViewPoint point) const { return {point.x, point.y - textTop_}; }
  // The form's font, which the find bar uses.
  HFONT FormFont() const;
  // The find bar and the strip across the client area's top, each in a row of its own, the
  // find bar first; the text has what is left.
  void LayOutBars();

  HWND window_;
  ViewServices& services_;
  const ViewScrollBars bars_;
  HFONT formFont_ = nullptr;  // the form's; not ours to delete
  UniqueFont zoomed_;         // the form's at another size, while the view is zoomed
  UniqueFont italic_;         // the font in sight, italic
  bool autoScrolling_ = false;
  std::optional<Click> doubleClick_;  // the last double click, for a triple one
  // The key the controller took last: its release is the view's too, or the default processing
  // would act on it as well (open the menu bar after F10, the context menu after the menu key).
  WPARAM takenKey_ = 0;
  bool menuKeyReleased_ = false;     // the keyboard WM_CONTEXTMENU on its way is the key's echo
  bool altTookKey_ = false;          // since Alt went down, the view took a key with it
  wchar_t pendingHigh_ = 0;          // the first half of a surrogate pair typed
  std::uint64_t announced_ = 0;      // the model's revision screen readers were told of
  std::uint64_t announcedText_ = 0;  // and its text's
  // What the parent was told of last: the edits, the first line and column in sight; the thumb
  // of a scroll bar being dragged, which tells nothing until it is let go.
  std::uint64_t notifiedEdits_ = 0;
  std::size_t notifiedTop_ = 0;
  std::size_t notifiedLeft_ = 0;
  bool trackingVertical_ = false;
  bool trackingHorizontal_ = false;
  ViewAccessibility accessibility_;
  ViewAutomation automation_;
  PaintRow row_;              // reused from row to row while painting
  std::vector<int> origins_;  // where each glyph of the row is drawn
  std::vector<wchar_t> runText_;
  std::vector<INT> runAdvances_;
  std::unique_ptr<FindBar> findBar_;  // made when first shown
  std::unique_ptr<RunStrip> strip_;   // made when first shown
  bool findShown_ = false;
  int textTop_ = 0;  // the find bar's and the strip's heights while shown
  // Ended after the controller that calls it; its save is cancelled while the view is whole.
  std::unique_ptr<HistoryList> history_;
  // Last, so that it ends first: it joins its copying threads while the host is whole.
  ViewController controller_;
};

void ConsoleView::SetFont(HFONT font) {
  formFont_ = font;
  MakeFont();
}

void ConsoleView::MakeFont() {
  WindowDc dc(window_);
  TEXTMETRICW metrics{};
  zoomed_.reset();
  if (const int level = controller_.Zoom(); level != 0) {
    LOGFONTW form{};
    if (GetObjectW(Font(), sizeof form, &form) == sizeof form) {
      if (form.lfHeight == 0) {
        // The font's default size: its cell height, measured.
        Selection selected(dc.get(), Font());
        GetTextMetricsW(dc.get(), &metrics);
        form.lfHeight = metrics.tmHeight;
      }
      form.lfHeight = ViewController::ZoomedSize(form.lfHeight, level);
      if (form.lfWidth != 0) form.lfWidth = ViewController::ZoomedSize(form.lfWidth, level);
      zoomed_.reset(CreateFontIndirectW(&form));
    }
  }
  italic_.reset();
  if (LOGFONTW shown{}; GetObjectW(Font(), sizeof shown, &shown) == sizeof shown) {
    shown.lfItalic = TRUE;
    italic_.reset(CreateFontIndirectW(&shown));
  }
  Selection selected(dc.get(), Font());
  GetTextMetricsW(dc.get(), &metrics);
  controller_.SetCell(metrics.tmAveCharWidth, metrics.tmHeight);
  if (controller_.Focused()) MakeCaret();
  if (findBar_) {
    // The form's font may have changed with it (a new DPI), and the bar's height with that.
    findBar_->SetFont(FormFont());
  }
  if (strip_) strip_->SetFont(FormFont());
  if (findBar_ || strip_) LayOutBars();
}

HFONT ConsoleView::FormFont() const {
  auto font =
      reinterpret_cast<HFONT>(SendMessageW(GetAncestor(window_, GA_ROOT), WM_GETFONT, 0, 0));
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void ConsoleView::ShowFindBar(bool shown) {
  if (shown && !findBar_) {
    findBar_ = std::make_unique<FindBar>(window_, controller_, services_, [this](WPARAM key) {
      return controller_.Find().BarKey(KeyOf(key), KeyModifiers());
    });
    findBar_->SetFont(FormFont());
    // The bar's pixels are its own.
    SetWindowLongPtrW(window_, GWL_STYLE, GetWindowLongPtrW(window_, GWL_STYLE) | WS_CLIPCHILDREN);
  }
  if (!findBar_) return;
  findBar_->Show(shown);
  findShown_ = shown;
  LayOutBars();
}

void ConsoleView::MakeStrip() {
  // Made with the view, hidden: its controls take Wine tens of milliseconds to make, which a
  // run's hand-over or the first step back would wait for.
  strip_ = std::make_unique<RunStrip>(window_, controller_, services_, [this](WPARAM key) {
    // The steps' keys and Esc work from the strip's buttons as from the view.
    const std::uint8_t modifiers = KeyModifiers();
    return ((modifiers & kAlt) != 0 || key == VK_ESCAPE) &&
           controller_.KeyDown(KeyOf(key), modifiers);
  });
  strip_->SetFont(FormFont());
  SetWindowLongPtrW(window_, GWL_STYLE, GetWindowLongPtrW(window_, GWL_STYLE) | WS_CLIPCHILDREN);
}

void ConsoleView::ShowStrip(const StripState& strip) {
  if (!strip_) MakeStrip();
  // Hidden it stays hidden: its controls are told what to say when it shows, and neither it nor
  // the text is laid out again (each call a round trip to the window system).
  if (!strip.shown && IsWindowVisible(strip_->window()) == FALSE) return;
  if (!strip_) return;
  // Hiding the button with the focus would leave the focus nowhere: it goes back to the view.
  const bool hadFocus = IsChild(strip_->window(), GetFocus()) != FALSE;
  strip_->SetState(strip);
  if (hadFocus && !strip.shown) SetFocus(window_);
  LayOutBars();
}

void ConsoleView::LayOutBars() {
  RECT client{};
  GetClientRect(window_, &client);
  const int find = findShown_ ? findBar_->Height() : 0;
  if (findBar_) findBar_->Place(client.right);
  if (strip_) strip_->Place(find, client.right);
  textTop_ = find + (strip_ && controller_.Strip().shown ? strip_->Height() : 0);
  controller_.SetViewport(client.right, client.bottom - textTop_);
  InvalidateRect(window_, nullptr, FALSE);
}

void ConsoleView::MakeCaret() {
  CreateCaret(window_, nullptr, std::max(2, controller_.CellWidth() / 4), controller_.CellHeight());
  PlaceCaret();
  ShowCaret(window_);
}

void ConsoleView::PlaceCaret() {
  if (!controller_.Focused()) return;
  ViewPoint at = controller_.CaretPoint();
  RECT client{};
  GetClientRect(window_, &client);
  if (at.x < 0 || at.y < 0 || at.x > client.right || at.y > client.bottom - textTop_) {
    // Out of the text's area, where nothing of it is drawn.
    at.x = -4 * controller_.CellHeight();
    at.y = -4 * controller_.CellHeight() - textTop_;
  }
  SetCaretPos(at.x, at.y + textTop_);
}

void ConsoleView::PlaceComposition() const {
  HIMC context = ImmGetContext(window_);
  if (context == nullptr) return;
  const ViewPoint at = controller_.CaretPoint();
  COMPOSITIONFORM form{};
  form.dwStyle = CFS_POINT;
  form.ptCurrentPos = {std::max(0, at.x), std::max(0, at.y) + textTop_};
  ImmSetCompositionWindow(context, &form);
  ImmReleaseContext(window_, context);
}

void ConsoleView::ShowScrollRange(int bar, const ScrollRange& range) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMax = ToInt(range.count - 1);
  info.nPage = static_cast<UINT>(ToInt(range.page));
  info.nPos = ToInt(range.pos);
  // Setting a bar redraws it, which costs milliseconds (tens under Wine): only when it changed.
  SCROLLINFO shown{};
  shown.cbSize = sizeof shown;
  shown.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (GetScrollInfo(window_, bar, &shown) && shown.nMin == 0 && shown.nMax == info.nMax &&
      shown.nPage == info.nPage && shown.nPos == info.nPos) {
    return;
  }
  SetScrollInfo(window_, bar, &info, TRUE);
}

void ConsoleView::Refresh() {
  if (bars_.vertical) ShowScrollRange(SB_VERT, controller_.Vertical());
  if (bars_.horizontal) ShowScrollRange(SB_HORZ, controller_.Horizontal());
  InvalidateRect(window_, nullptr, FALSE);
  PlaceCaret();
  const std::uint64_t revision = controller_.Model().Revision();
  const std::uint64_t textRevision = controller_.Model().TextRevision();
  const bool moved = std::exchange(announced_, revision) != revision;
  const bool edited = std::exchange(announcedText_, textRevision) != textRevision;
  if (moved) NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
  automation_.Changed(edited, moved);
  NotifyChanges();
}

void ConsoleView::NotifyChanges() {
  // In an edit control's order: an edit about to be shown, the scrolling it brought, the edit
  // shown. Each is noted before the parent is told, which may ask the view to change again.
  const std::uint64_t edits = controller_.Edits();
  const bool edited = edits != notifiedEdits_;
  notifiedEdits_ = edits;
  if (edited) NotifyParent(window_, EN_UPDATE);
  if (const std::size_t left = controller_.Left(); left != notifiedLeft_ && !trackingHorizontal_) {
    notifiedLeft_ = left;
    NotifyParent(window_, EN_HSCROLL);
  }
  if (const std::size_t top = controller_.Top(); top != notifiedTop_ && !trackingVertical_) {
    notifiedTop_ = top;
    NotifyParent(window_, EN_VSCROLL);
  }
  if (edited) NotifyParent(window_, EN_CHANGE);
}

std::optional<Command> ConsoleView::ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) {
  TakeFocus();
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return std::nullopt;
  for (const MenuItem& item : items) {
    if (item.separatorBefore) AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    // The shortcut after a tab, which menus align in a column. Wine starts that column a word
    // space after the longest label, which then reads as one with its shortcut: two spaces
    // more keep them apart there, and are lost in the wider gap Windows leaves.
    const std::u16string label =
        Utf8ToUtf16Lossy(*item.shortcut == '\0' ? std::string(item.label)
                                                : std::string(item.label) + "  \t" + item.shortcut);
    const UINT check = item.checked.value_or(false) ? MF_CHECKED : MF_UNCHECKED;
    AppendMenuW(menu.get(), MF_STRING | check | (item.enabled ? MF_ENABLED : MF_GRAYED),
                MenuId(item.command), reinterpret_cast<const wchar_t*>(label.c_str()));
  }
  POINT screen{at.x, at.y + textTop_};
  ClientToScreen(window_, &screen);
  const auto chosen =
      static_cast<UINT>(TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                       screen.x, screen.y, 0, window_, nullptr));
  for (const MenuItem& item : items) {
    if (MenuId(item.command) == chosen) return item.command;
  }
  return std::nullopt;
}

void ConsoleView::Paint(HDC target) {
  RECT client{};
  GetClientRect(window_, &client);
  // The text's area: below the find bar when it is shown.
  const int width = client.right;
  const int height = client.bottom - textTop_;
  if (width <= 0 || height <= 0) return;
  UniqueDc memory(CreateCompatibleDC(target));
  UniqueBitmap bitmap(CreateCompatibleBitmap(target, width, height));
  if (!memory || !bitmap) return;
  HDC dc = memory.get();
  Selection keepBitmap(dc, bitmap.get());
  Selection keepFont(dc, Font());

  // The colours the parent gives, as an edit control asks for them; each style's from them.
  // Disabled, as a disabled edit control: asked as a static control's, the text grey.
  const bool enabled = IsWindowEnabled(window_) != FALSE;
  COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  COLORREF paper = GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
  if (HWND parent = GetParent(window_)) {
    if (SendMessageW(parent, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                     reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window_)) != 0) {
      ink = GetTextColor(dc);
      paper = GetBkColor(dc);
    }
  }
  if (!enabled) ink = GetSysColor(COLOR_GRAYTEXT);
  auto colors = [ink = RgbOf(ink), paper = RgbOf(paper)](CellStyle style) {
    return ColorsOf(style, ink, paper);
  };
  auto fill = [dc](const RECT& area, COLORREF color) {
    SetBkColor(dc, color);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
  };
  fill(RECT{0, 0, width, height}, paper);
  SetBkMode(dc, TRANSPARENT);

  const int cellWidth = controller_.CellWidth();
  const int cellHeight = controller_.CellHeight();
  const std::size_t left = controller_.Left();
  // The columns painted are those in sight, and a glyph that begins just before them.
  auto x = [&](std::size_t column) {
    return static_cast<int>(static_cast<long long>(column) - static_cast<long long>(left)) *
           cellWidth;
  };
  const std::size_t rows = controller_.PaintRows();
  for (std::size_t r = 0; r < rows; ++r) {
    controller_.GetPaintRow(r, row_);
    const int y = static_cast<int>(r) * cellHeight;
    // The grounds: a run's colours, then the marks over them.
    for (const TextModel::StyledCells& cells : row_.colours) {
      const Rgb ground = LookOf(cells.style, RgbOf(ink), RgbOf(paper)).colors.back;
      if (ground == RgbOf(paper)) continue;
      fill(RECT{x(cells.first), y, std::min(x(cells.last), width), y + cellHeight},
           ColorRefOf(ground));
    }
    for (const StyleSpan& span : row_.spans) {
      fill(RECT{x(span.first), y, std::min(x(span.last), width), y + cellHeight},
           ColorRefOf(colors(span.style).back));
    }
    const bool coloured = !row_.colours.empty();
    auto lookAt = [&](std::size_t column) {
      return coloured ? row_.LookAt(column, RgbOf(ink), RgbOf(paper))
                      : CellLook{colors(row_.StyleAt(column)), 0};
    };
    // Where each glyph is drawn: at its cell; a zero-width one (a combining mark, in the
    // column of the character before it) where the pen stands after that character, so that
    // the font draws it over it.
    const std::vector<RowGlyph>& glyphs = row_.glyphs;
    origins_.resize(glyphs.size());
    std::size_t baseCells = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      origins_[i] = x(glyphs[i].column + (glyphs[i].cells == 0 ? baseCells : 0));
      if (glyphs[i].cells != 0) baseCells = glyphs[i].cells;
    }
    // Runs of glyphs of one look; each advance is to the next glyph's origin, so the grid holds
    // whatever the font's own advances are, a tab is the gap before the next glyph, and a
    // zero-width glyph advances nothing.
    for (std::size_t first = 0; first < glyphs.size();) {
      const CellLook look = lookAt(glyphs[first].column);
      std::size_t end = first;
      runText_.clear();
      runAdvances_.clear();
      for (; end < glyphs.size() && (end == first || lookAt(glyphs[end].column) == look); ++end) {
        const RowGlyph& glyph = glyphs[end];
        const int next =
            end + 1 < glyphs.size() ? origins_[end + 1] : origins_[end] + glyph.cells * cellWidth;
        runText_.push_back(static_cast<wchar_t>(glyph.text[0]));
        runAdvances_.push_back(static_cast<INT>(next - origins_[end]));
        if (glyph.units == 2) {
          runText_.push_back(static_cast<wchar_t>(glyph.text[1]));
          runAdvances_.push_back(0);
        }
      }
      const bool italic = (look.flags & TerminalStyle::kItalic) != 0 && ItalicFont() != nullptr;
      if (italic) SelectObject(dc, ItalicFont());
      SetTextColor(dc, ColorRefOf(look.colors.text));
      ExtTextOutW(dc, origins_[first], y, 0, nullptr, runText_.data(),
                  static_cast<UINT>(runText_.size()), runAdvances_.data());
      if (italic) SelectObject(dc, Font());
      // Underline and strike-through across the run's cells, in its ink.
      const int from = origins_[first];
      const int to = end < glyphs.size() ? origins_[end]
                                         : origins_[end - 1] + glyphs[end - 1].cells * cellWidth;
      if ((look.flags & TerminalStyle::kUnderline) != 0) {
        fill(RECT{from, y + cellHeight - 2, to, y + cellHeight - 1}, ColorRefOf(look.colors.text));
      }
      if ((look.flags & TerminalStyle::kStrike) != 0) {
        fill(RECT{from, y + cellHeight / 2, to, y + cellHeight / 2 + 1},
             ColorRefOf(look.colors.text));
      }
      first = end;
    }
  }
  for (const ViewBadge& badge : controller_.Badges()) {
    const StyleColors inverted = colors(CellStyle::Selected);
    fill(RECT{badge.at.x, badge.at.y, badge.at.x + badge.width, badge.at.y + badge.height},
         ColorRefOf(inverted.back));
    SetTextColor(dc, ColorRefOf(inverted.text));
    const std::u16string text = Utf8ToUtf16Lossy(badge.text);
    ExtTextOutW(dc, badge.textAt.x, badge.textAt.y, 0, nullptr,
                reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<UINT>(text.size()),
                nullptr);
  }
  BitBlt(target, 0, textTop_, width, height, dc, 0, 0, SRCCOPY);
}

int ConsoleView::ClickCount(UINT message, ViewPoint at) {
  const auto time = static_cast<DWORD>(GetMessageTime());
  if (message == WM_LBUTTONDBLCLK) {
    doubleClick_ = Click{time, at};
    return 2;
  }
  // The system tells double clicks only: a third click is a press soon after one and near it,
  // by the system's measures for a double click.
  const std::optional<Click> last = std::exchange(doubleClick_, std::nullopt);
  if (last && time - last->time <= GetDoubleClickTime() &&
      std::abs(at.x - last->at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
      std::abs(at.y - last->at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2) {
    return 3;
  }
  return 1;
}

bool ConsoleView::OnKeyDown(WPARAM key, LPARAM flags) {
  menuKeyReleased_ = false;  // what the system posted for the release came before this
  takenKey_ = key;           // a command that throws took its key all the same
  // Bit 30: the key was down already, and repeats.
  const bool repeat = (static_cast<DWORD>(flags) & (DWORD{1} << 30)) != 0;
  // Only the user's press of Scroll Lock toggles Keep Place, never the light's state.
  if (key == VK_SCROLL && !repeat && LockLightMatched(static_cast<DWORD>(GetMessageTime()))) {
    return true;
  }
  if (controller_.KeyDown(KeyOf(key), KeyModifiers(), repeat)) return true;
  takenKey_ = 0;
  return false;
}

void ConsoleView::OnChar(wchar_t unit) {
  if (IsHighSurrogate(unit)) {
    pendingHigh_ = unit;
    return;
  }
  const wchar_t high = std::exchange(pendingHigh_, L'\0');
  if (IsLowSurrogate(unit)) {
    if (high != L'\0') {
      const char16_t pair[] = {static_cast<char16_t>(high), static_cast<char16_t>(unit)};
      controller_.Type(std::u16string_view(pair, 2));
    }
    return;
  }
  // Enter and Ctrl+Enter were keys; their characters are not typed again.
  if (unit == L'\r' || unit == L'\n') return;
  const char16_t one = static_cast<char16_t>(unit);
  controller_.Type(std::u16string_view(&one, 1));
}

void ConsoleView::OnScroll(bool vertical, WORD request) {
  const ScrollRange range = vertical ? controller_.Vertical() : controller_.Horizontal();
  auto by = [&](long long steps) {
    if (vertical) {
      controller_.ScrollBy(steps, 0);
    } else {
      controller_.ScrollBy(0, steps);
    }
  };
  const long long page = static_cast<long long>(std::min<std::size_t>(range.page, INT_MAX));
  // While the thumb is dragged the parent hears nothing; once it is let go, where it ended.
  (vertical ? trackingVertical_ : trackingHorizontal_) = request == SB_THUMBTRACK;
  switch (request) {
    case SB_LINEUP:
      return by(-1);
    case SB_LINEDOWN:
      return by(1);
    case SB_PAGEUP:
      return by(-page);
    case SB_PAGEDOWN:
      return by(page);
    case SB_TOP:
      return controller_.ScrollTo(vertical, 0);
    case SB_BOTTOM:
      return controller_.ScrollTo(vertical, LLONG_MAX / 2);
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The message carries 16 bits of the position; the scroll bar holds all 32.
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      if (GetScrollInfo(window_, vertical ? SB_VERT : SB_HORZ, &info)) {
        controller_.ScrollTo(vertical, info.nTrackPos);
      }
      return;
    }
    default:
      return;
  }
}

// Messages of the user's input, which a disabled view takes none of.
bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_CONTEXTMENU ||
         (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_KEYLAST);
}

bool ConsoleView::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The system sends a disabled window no input; what is posted to it all the same goes to the
  // default processing.
  if (IsInput(message) && !IsWindowEnabled(window_)) return false;
  switch (message) {
    case WM_PAINT: {
      PaintDc dc(window_);
      if (dc.get() != nullptr) Paint(dc.get());
      return true;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wParam));
      return true;
    case WM_ERASEBKGND:
      result = 1;  // the paint covers everything
      return true;
    case WM_SETFONT:
      SetFont(reinterpret_cast<HFONT>(wParam));
      if (LOWORD(lParam) != 0) InvalidateRect(window_, nullptr, FALSE);
      return true;
    case WM_GETFONT:
      result = reinterpret_cast<LRESULT>(formFont_);
      return true;
    case WM_SIZE:
      LayOutBars();
      return true;
    case WM_SETFOCUS:
      controller_.SetFocused(true);
      MakeCaret();  // the system's caret, which blinks at the system's rate by itself
      NotifyParent(window_, EN_SETFOCUS);
      return true;
    case WM_KILLFOCUS:
      controller_.SetFocused(false);
      pendingHigh_ = 0;
      DestroyCaret();
      NotifyParent(window_, EN_KILLFOCUS);
      return true;
    case WM_ENABLE:
      // Painted grey, or again in its colours.
      if (wParam == FALSE && GetCapture() == window_) ReleaseCapture();
      InvalidateRect(window_, nullptr, FALSE);
      return true;
    case WM_GETDLGCODE: {
      // Asked without a key, as a multi-line edit answers. For a key, Tab and Esc stay the
      // dialog's; Enter is the view's where it breaks the line. Asked with the Tab that moves
      // the focus here, the view has no selection to set: the dialog would select all of it,
      // and what is typed next would replace the output; the caret stays, as on Linux.
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      const bool tab = key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_TAB;
      result = DLGC_WANTARROWS | DLGC_WANTCHARS | (tab ? 0 : DLGC_HASSETSEL);
      if (key == nullptr) result |= DLGC_WANTALLKEYS;
      if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN &&
          (controller_.Options().wantReturns || Held(VK_CONTROL))) {
        result |= DLGC_WANTALLKEYS;
      }
      // Esc closes the find bar while it is open, or leaves a kept run.
      if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE &&
          controller_.TakesEscape()) {
        result |= DLGC_WANTALLKEYS;
      }
      // Ctrl+Break stops a run while there is one; the dialog manager takes it for Esc.
      if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_CANCEL &&
          controller_.RunUnderWay()) {
        result |= DLGC_WANTALLKEYS;
      }
      return true;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (wParam == VK_MENU && (HIWORD(lParam) & KF_REPEAT) == 0) altTookKey_ = false;
      if (!OnKeyDown(wParam, lParam)) return false;
      // A key taken with Alt held (Alt+Down, Alt+Backspace): the Alt's release is the view's
      // too, or the default processing, which never saw the key, would take it for Alt pressed
      // alone and open the window's menu.
      if (message == WM_SYSKEYDOWN) altTookKey_ = true;
      return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (wParam == VK_MENU && std::exchange(altTookKey_, false)) return true;
      if (wParam == 0 || wParam != takenKey_) return false;
      takenKey_ = 0;
      // The system answers the menu key's release, when no menu is open, with a keyboard
      // WM_CONTEXTMENU of its own: the key has opened the menu already.
      menuKeyReleased_ = message == WM_KEYUP && wParam == VK_APPS;
      return true;
    case WM_CHAR:
      OnChar(static_cast<wchar_t>(wParam));
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TakeFocus();
      // Held after a double or triple click, a drag goes on by words or lines.
      SetCapture(window_);
      const ViewPoint at = InText(PointOf(lParam));
      controller_.MouseDown(at, MouseModifiers(wParam), ClickCount(message, at));
      return true;
    }
    case WM_MOUSEMOVE:
      if (GetCapture() == window_) controller_.MouseMove(InText(PointOf(lParam)));
      return true;
    case WM_LBUTTONUP:
      controller_.MouseUp();
      if (GetCapture() == window_) ReleaseCapture();
      return true;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != window_) controller_.MouseCaptureLost();
      return true;
    case WM_RBUTTONDOWN:
      // The menu comes with the button's release, through the default processing.
      TakeFocus();
      return true;
    case WM_TIMER:
      if (wParam == kStripTimer) {
        controller_.StripTick();
        return true;
      }
      if (wParam != kAutoScrollTimer) return false;
      controller_.AutoScrollTick();
      return true;
    case WM_MOUSEWHEEL: {
      // With Shift sideways, turned as the vertical wheel is.
      const WORD keys = GET_KEYSTATE_WPARAM(wParam);
      const bool sideways = (keys & MK_SHIFT) != 0;
      controller_.Wheel(GET_WHEEL_DELTA_WPARAM(wParam), sideways, WheelSetting(sideways),
                        MouseModifiers(keys));
      return true;
    }
    case WM_MOUSEHWHEEL:
      // Tilting right is positive here; the controller's positive is towards the start.
      controller_.Wheel(-GET_WHEEL_DELTA_WPARAM(wParam), true, WheelSetting(true));
      return true;
    case WM_VSCROLL:
    case WM_HSCROLL:
      OnScroll(message == WM_VSCROLL, LOWORD(wParam));
      return true;
    case WM_CONTEXTMENU:
      // The find bar's, passed on by its default processing: not the text's menu.
      if (reinterpret_cast<HWND>(wParam) != window_) return true;
      if (static_cast<DWORD>(lParam) == 0xFFFFFFFF) {
        // From the keyboard: at the caret.
        if (!std::exchange(menuKeyReleased_, false)) controller_.ContextMenu(std::nullopt);
      } else {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(window_, &at);
        controller_.ContextMenu(InText(ViewPoint{at.x, at.y}));
      }
      return true;
    case WM_IME_STARTCOMPOSITION:
      // The input method composes at the caret; the default processing goes on to show it.
      PlaceComposition();
      return false;
    case WM_GETOBJECT:
      // UI Automation's clients ask for its root object first, then MSAA's client object; other
      // objects (the window, its scroll bars) are the system's.
      if (static_cast<LONG>(static_cast<DWORD>(lParam)) == uia::kRootObjectId) {
        result = automation_.Answer(wParam, lParam);
        return result != 0;
      }
      if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT) return false;
      result = accessibility_.Answer(wParam);
      return true;
    case WM_DESTROY:
      automation_.Destroyed();
      return false;
    default:
      return AnswerEditMessage(controller_, window_, message, wParam, lParam, result);
  }
}

// Every console view's data is a ConsoleView.
ConsoleView* ViewOf(HWND window) { return static_cast<ConsoleView*>(ViewWindowDataOf(window)); }

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ConsoleView* view = ViewOf(window);
  if (view == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetViewWindowData(window, nullptr);
    std::unique_ptr<ConsoleView> owned(view);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  LRESULT result = 0;
  // A message whose handling threw was the view's: the default processing must not act on it
  // as well (a key's, say, that opened the menu).
  bool handled = true;
  view->services().Guarded([&] { handled = view->Handle(message, wParam, lParam, result); });
  return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ATOM RegisterConsoleViewClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = ViewProc;
  windowClass.cbWndExtra = sizeof(LONG_PTR);
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
  windowClass.lpszClassName = kConsoleViewClass;
  ATOM atom = RegisterClassExW(&windowClass);
  if (atom == 0) throw std::runtime_error("Cannot register the window class.");
  return atom;
}

void AttachConsoleView(HWND window, ViewOptions options, ViewScrollBars bars,
                       ViewServices& services) {
  if (options.readOnly) {
    // As an edit control's style says it.
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | ES_READONLY);
  }
  auto view = std::make_unique<ConsoleView>(window, std::move(options), bars, services);
  SetViewWindowData(window, view.release());
}

HistoryList* AttachViewHistory(HWND window, HistoryController* history) {
  ConsoleView* view = ViewOf(window);
  return view != nullptr ? view->AttachHistory(history) : nullptr;
}

}  // namespace kc
