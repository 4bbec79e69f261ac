// The console view on Win32: native input into ViewController calls, the rows it gives drawn
// with GDI on the grid of the font's cells into a back buffer, and the native services it asks
// for. Scroll positions are 32-bit (SIF_TRACKPOS), so more than 65,535 rows scroll. The view's
// state hangs off the window's extra bytes and goes with the window; no C++ exception leaves
// the window procedure.

#include "console/console_view_win32.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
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
#include "base/text_decode.h"
#include "console/clipboard_win32.h"
#include "console/find_bar_win32.h"
#include "console/find_controller.h"
#include "console/oem_decoder_win32.h"
#include "console/view_accessible_win32.h"

// After our headers, as windows.h.
#include <imm.h>
#include <windowsx.h>

namespace kc {
namespace {

constexpr UINT_PTR kAutoScrollTimer = 1;

struct MenuDeleter {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

// BeginPaint .. EndPaint.
class PaintDc {
 public:
  explicit PaintDc(HWND window) : window_(window) { BeginPaint(window_, &paint_); }
  ~PaintDc() { EndPaint(window_, &paint_); }
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  HDC get() const { return paint_.hdc; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
};

class GlobalPayload final : public ClipboardPayload {
 public:
  explicit GlobalPayload(UniqueGlobal memory) : memory(std::move(memory)) {}
  UniqueGlobal memory;
};

int ToInt(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT_MAX)); }

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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
    {'A', Key::A},              {'C', Key::C},              {'D', Key::D},
    {'F', Key::F},              {'S', Key::S},              {'V', Key::V},
    {'X', Key::X},              {'Y', Key::Y},              {'Z', Key::Z},
    {VK_OEM_PLUS, Key::Plus},   {VK_ADD, Key::Plus},        {VK_OEM_MINUS, Key::Minus},
    {VK_SUBTRACT, Key::Minus},  {'0', Key::Zero},           {VK_NUMPAD0, Key::Zero},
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

COLORREF ColorRefOf(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

class ConsoleView final : public ViewHost {
 public:
  ConsoleView(HWND window, ViewOptions options, ViewScrollBars bars, ViewServices& services)
      : window_(window),
        services_(services),
        bars_(bars),
        accessibility_(window),
        controller_(*this, OemDecoder(), options) {
    RECT client{};
    GetClientRect(window_, &client);
    controller_.SetViewport(client.right, client.bottom);
    SetFont(nullptr);
  }
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  ViewController& controller() { return controller_; }
  ViewServices& services() const { return services_; }
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // --- ViewHost ---
  void Refresh() override;
  bool ClipboardHasText() const override { return ClipboardHasUnicodeText(); }
  std::u16string ClipboardText() const override { return ClipboardUnicodeText(window_); }
  std::unique_ptr<ClipboardPayload> MakeClipboardPayload(std::u16string_view text) const override {
    return std::make_unique<GlobalPayload>(ClipboardMemory(text));
  }
  void PutOnClipboard(std::unique_ptr<ClipboardPayload> payload) override {
    auto& ours = dynamic_cast<GlobalPayload&>(*payload);
    PutClipboardMemory(window_, std::move(ours.memory));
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
  std::optional<Command> ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) override;
  void Post(std::function<void()> fn) override { services_.Queue(std::move(fn)); }
  void ShowFindBar(bool shown) override;
  void ShowFindCount(std::u16string_view text) override {
    if (findBar_) findBar_->SetCount(text);
  }
  void FocusFindField() override {
    if (findBar_) findBar_->FocusField();
  }
  void FocusView() override { SetFocus(window_); }

 private:
  void SetFont(HFONT font);
  void MakeCaret();
  void PlaceCaret();
  void PlaceComposition() const;
  void ShowScrollRange(int bar, const ScrollRange& range);
  void Paint(HDC target);
  bool OnKeyDown(WPARAM key);
  void OnChar(wchar_t unit);
  void OnScroll(bool vertical, WORD request);
  void TakeFocus() {
    if (GetFocus() != window_) SetFocus(window_);
  }
  // Client coordinates to the text's, below the find bar when it is shown.
  ViewPoint InText(ViewPoint point) const { return {point.x, point.y - textTop_}; }
  // The form's font, which the find bar uses.
  HFONT FormFont() const;

  HWND window_;
  ViewServices& services_;
  const ViewScrollBars bars_;
  HFONT font_ = nullptr;  // the form's; not ours to delete
  bool focused_ = false;
  bool autoScrolling_ = false;
  // The key the controller took last: its release is the view's too, or the default processing
  // would act on it as well (open the menu bar after F10, the context menu after the menu key).
  WPARAM takenKey_ = 0;
  bool menuKeyReleased_ = false;  // the keyboard WM_CONTEXTMENU on its way is the key's echo
  wchar_t pendingHigh_ = 0;       // the first half of a surrogate pair typed
  std::uint64_t announced_ = 0;   // the model's revision screen readers were told of
  ViewAccessibility accessibility_;
  PaintRow row_;  // reused from row to row while painting
  std::vector<wchar_t> runText_;
  std::vector<INT> runAdvances_;
  std::unique_ptr<FindBar> findBar_;  // made when first shown
  int textTop_ = 0;                   // the find bar's height while it is shown
  // Last, so that it ends first: it joins its copying threads while the host is whole.
  ViewController controller_;
};

void ConsoleView::SetFont(HFONT font) {
  font_ = font;
  WindowDc dc(window_);
  Selection selected(
      dc.get(), font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FIXED_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  controller_.SetCell(metrics.tmAveCharWidth, metrics.tmHeight);
  if (focused_) MakeCaret();
  if (findBar_) {
    // The form's font may have changed with it (a new DPI), and the bar's height with that.
    findBar_->SetFont(FormFont());
    if (textTop_ != 0) ShowFindBar(true);
  }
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
  textTop_ = shown ? findBar_->Height() : 0;
  RECT client{};
  GetClientRect(window_, &client);
  findBar_->Place(client.right);
  controller_.SetViewport(client.right, client.bottom - textTop_);
  InvalidateRect(window_, nullptr, FALSE);
}

void ConsoleView::MakeCaret() {
  CreateCaret(window_, nullptr, std::max(2, controller_.CellWidth() / 4), controller_.CellHeight());
  PlaceCaret();
  ShowCaret(window_);
}

void ConsoleView::PlaceCaret() {
  if (!focused_) return;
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
  if (announced_ != revision) {
    announced_ = revision;
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
  }
}

std::optional<Command> ConsoleView::ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) {
  TakeFocus();
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return std::nullopt;
  for (const MenuItem& item : items) {
    if (item.separatorBefore) AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    const std::u16string label = Utf8ToUtf16Lossy(item.label);
    AppendMenuW(menu.get(), MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED),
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
  Selection keepFont(
      dc, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FIXED_FONT));

  // The colours the parent gives, as an edit control asks for them; selected cells inverted.
  COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  COLORREF paper = GetSysColor(COLOR_WINDOW);
  if (HWND parent = GetParent(window_)) {
    if (SendMessageW(parent, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(window_)) != 0) {
      ink = GetTextColor(dc);
      paper = GetBkColor(dc);
    }
  }
  const COLORREF matchText = ColorRefOf(kMatchTextRgb);
  const COLORREF matchBack = ColorRefOf(kMatchBackRgb);
  auto textColor = [&](CellStyle style) {
    return style == CellStyle::Selected ? paper : style == CellStyle::Match ? matchText : ink;
  };
  auto cellColor = [&](CellStyle style) {
    return style == CellStyle::Selected ? ink : style == CellStyle::Match ? matchBack : paper;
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
    for (const StyleSpan& span : row_.spans) {
      fill(RECT{x(span.first), y, std::min(x(span.last), width), y + cellHeight},
           cellColor(span.style));
    }
    // Runs of glyphs of one style; each advance is to the next glyph's cell, so the grid holds
    // whatever the font's own advances are, and a tab is the gap before the next glyph.
    const std::vector<RowGlyph>& glyphs = row_.glyphs;
    for (std::size_t first = 0; first < glyphs.size();) {
      const CellStyle style = row_.StyleAt(glyphs[first].column);
      std::size_t end = first;
      runText_.clear();
      runAdvances_.clear();
      for (; end < glyphs.size() && row_.StyleAt(glyphs[end].column) == style; ++end) {
        const RowGlyph& glyph = glyphs[end];
        const std::size_t next =
            end + 1 < glyphs.size() ? glyphs[end + 1].column : glyph.column + glyph.cells;
        runText_.push_back(static_cast<wchar_t>(glyph.text[0]));
        runAdvances_.push_back(static_cast<INT>(next - glyph.column) * cellWidth);
        if (glyph.units == 2) {
          runText_.push_back(static_cast<wchar_t>(glyph.text[1]));
          runAdvances_.push_back(0);
        }
      }
      SetTextColor(dc, textColor(style));
      ExtTextOutW(dc, x(glyphs[first].column), y, 0, nullptr, runText_.data(),
                  static_cast<UINT>(runText_.size()), runAdvances_.data());
      first = end;
    }
  }
  BitBlt(target, 0, textTop_, width, height, dc, 0, 0, SRCCOPY);
}

bool ConsoleView::OnKeyDown(WPARAM key) {
  menuKeyReleased_ = false;  // what the system posted for the release came before this
  takenKey_ = key;           // a command that throws took its key all the same
  if (controller_.KeyDown(KeyOf(key), KeyModifiers())) return true;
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

bool ConsoleView::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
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
      result = reinterpret_cast<LRESULT>(font_);
      return true;
    case WM_SIZE:
      if (findBar_) findBar_->Place(LOWORD(lParam));
      controller_.SetViewport(LOWORD(lParam), HIWORD(lParam) - textTop_);
      return true;
    case WM_SETFOCUS:
      focused_ = true;
      MakeCaret();
      return true;
    case WM_KILLFOCUS:
      focused_ = false;
      pendingHigh_ = 0;
      DestroyCaret();
      return true;
    case WM_GETDLGCODE: {
      // Tab and Esc stay the dialog's; Enter is the view's where it breaks the line.
      result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN &&
          (controller_.Options().wantReturns || Held(VK_CONTROL))) {
        result |= DLGC_WANTALLKEYS;
      }
      // Esc closes the find bar while it is open.
      if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE &&
          controller_.Find().IsOpen()) {
        result |= DLGC_WANTALLKEYS;
      }
      return true;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return OnKeyDown(wParam);
    case WM_KEYUP:
    case WM_SYSKEYUP:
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
    case WM_LBUTTONDBLCLK:
      TakeFocus();
      if (message == WM_LBUTTONDOWN) SetCapture(window_);
      controller_.MouseDown(InText(PointOf(lParam)), MouseModifiers(wParam),
                            message == WM_LBUTTONDBLCLK ? 2 : 1);
      return true;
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
      if (wParam != kAutoScrollTimer) return false;
      controller_.AutoScrollTick();
      return true;
    case WM_MOUSEWHEEL: {
      // With Shift sideways, turned as the vertical wheel is.
      const bool sideways = (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0;
      controller_.Wheel(GET_WHEEL_DELTA_WPARAM(wParam), sideways, WheelSetting(sideways));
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
      // Other objects (the window, its scroll bars) are the system's.
      if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT) return false;
      result = accessibility_.Answer(wParam);
      return true;
    default:
      return false;
  }
}

ConsoleView* ViewOf(HWND window) {
  return reinterpret_cast<ConsoleView*>(GetWindowLongPtrW(window, 0));
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ConsoleView* view = ViewOf(window);
  if (view == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, 0, 0);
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
  auto view = std::make_unique<ConsoleView>(window, options, bars, services);
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(view.release()));
}

ViewController* ControllerOf(HWND window) {
  DWORD process = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &process) == 0 ||
      process != GetCurrentProcessId()) {
    return nullptr;
  }
  wchar_t name[32] = {};
  if (GetClassNameW(window, name, 32) == 0 || lstrcmpW(name, kConsoleViewClass) != 0) {
    return nullptr;
  }
  ConsoleView* view = ViewOf(window);
  return view != nullptr ? &view->controller() : nullptr;
}

}  // namespace kc
