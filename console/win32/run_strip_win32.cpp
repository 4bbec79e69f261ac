#include "console/win32/run_strip_win32.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/gdi_win32.h"
#include "base/text_decode.h"
#include "console/view/key_map.h"
#include "console/view/view_controller.h"
#include "console/view/view_services.h"
#include "console/win32/find_bar_win32.h"

namespace kc {
namespace {

// Each subclassed button keeps the procedure it had in a property of its own.
constexpr wchar_t kOriginalProc[] = L"KarvelRunStripProc";

RunStrip* StripOf(HWND window) {
  return reinterpret_cast<RunStrip*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

constexpr const wchar_t* kTexts[RunStrip::kParts] = {L"Oldest run", L"Run before", L"Run after",
                                                     L"Live run", L""};
constexpr Command kCommands[RunStrip::kLive + 1] = {Command::HistoryOldest, Command::HistoryBack,
                                                    Command::HistoryForward, Command::HistoryLive};

}  // namespace

RunStrip::RunStrip(HWND view, ViewController& controller, ViewServices& services,
                   std::function<bool(WPARAM key)> key)
    : controller_(controller), services_(services), key_(std::move(key)) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(view, GWLP_HINSTANCE));
  WNDCLASSEXW known{};
  known.cbSize = sizeof known;
  if (!GetClassInfoExW(instance, kRunStripClass, &known)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = StripProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kRunStripClass;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      throw std::runtime_error("Cannot register the strip's window class.");
    }
  }
  window_.reset(CreateWindowExW(WS_EX_CONTROLPARENT, kRunStripClass, L"Run shown",
                                WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, view, nullptr, instance,
                                this));
  if (!window_) throw std::runtime_error("Cannot create the strip.");
  for (int part = 0; part < kParts; ++part) {
    const bool text = part == kText;
    // A button's text is its accessible name; the STATIC's is what the strip says.
    HWND control =
        CreateWindowExW(0, text ? L"STATIC" : L"BUTTON", kTexts[part],
                        WS_CHILD | WS_VISIBLE |
                            (text ? SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS
                                  : WS_TABSTOP | BS_PUSHBUTTON),
                        0, 0, 0, 0, window_.get(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(part + 1)), instance, nullptr);
    if (control == nullptr) {
      SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
      throw std::runtime_error("Cannot create the strip's controls.");
    }
    parts_[part] = control;
    if (text) continue;
    // To see the keys the buttons keep from their parent.
    SetPropW(control, kOriginalProc,
             reinterpret_cast<HANDLE>(GetWindowLongPtrW(control, GWLP_WNDPROC)));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc));
  }
}

RunStrip::~RunStrip() {
  // What the window's destruction sends finds no strip.
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void RunStrip::SetState(const StripState& state) {
  const std::u16string text = Utf8ToUtf16Lossy(state.text);
  SetWindowTextW(parts_[kText], reinterpret_cast<const wchar_t*>(text.c_str()));
  const bool enabled[] = {state.oldest, state.back, state.forward, state.live};
  // A button pressed to its end (Oldest, Live) is disabled: the focus stays in the strip, on a
  // button that can still be pressed, rather than being lost.
  const HWND focus = GetFocus();
  for (int part = kOldest; part <= kLive; ++part) {
    if (focus != parts_[part] || enabled[part]) continue;
    for (int other = kOldest; other <= kLive; ++other) {
      if (!enabled[other]) continue;
      EnableWindow(parts_[other], TRUE);
      SetFocus(parts_[other]);
      break;
    }
  }
  for (int part = kOldest; part <= kLive; ++part) EnableWindow(parts_[part], enabled[part]);
  ShowWindow(window_.get(), state.shown ? SW_SHOWNA : SW_HIDE);
}

void RunStrip::Place(int top, int width) {
  top_ = top;
  // Drawn afresh where it lands: bits copied from where it was showed the find bar's field.
  SetWindowPos(window_.get(), nullptr, 0, top, std::max(0, width), height_,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  RedrawWindow(window_.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void RunStrip::SetFont(HFONT font) {
  font_ = font;
  for (HWND control : parts_) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  WindowDc dc(window_.get());
  Selection selected(
      dc.get(), font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  // Two rows, as the find bar's: the text the bar's width, then the buttons.
  height_ = 2 * BarControlHeight(metrics) + 3 * BarMargin(metrics);
  RECT area{};
  GetClientRect(window_.get(), &area);
  Place(top_, area.right);
  Layout();
}

void RunStrip::Layout() {
  RECT area{};
  GetClientRect(window_.get(), &area);
  WindowDc dc(window_.get());
  Selection selected(
      dc.get(), font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  const int unit = BarMargin(metrics);
  const int height = BarControlHeight(metrics);
  // The text has a row of its own: beside the buttons, at the window's first size, it was cut
  // before the run's ending.
  MoveWindow(parts_[kText], 2 * unit, unit, std::max(0, static_cast<int>(area.right) - 3 * unit),
             height, TRUE);
  int x = unit;
  for (int part = kOldest; part <= kLive; ++part) {
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), kTexts[part], lstrlenW(kTexts[part]), &size);
    const int width = size.cx + 4 * unit;
    MoveWindow(parts_[part], x, 2 * unit + height, width, height, TRUE);
    x += width + unit;
  }
}

void RunStrip::FocusNext(HWND from, bool back) {
  // Round the buttons that can be pressed, as the find bar goes round its controls.
  constexpr int kButtons = kLive + 1;
  int at = 0;
  while (at < kButtons && parts_[at] != from) ++at;
  if (at == kButtons) at = back ? 0 : kButtons - 1;
  for (int step = 1; step <= kButtons; ++step) {
    const HWND button = parts_[(back ? at + 2 * kButtons - step : at + step) % kButtons];
    if (IsWindowEnabled(button)) {
      SetFocus(button);
      return;
    }
  }
}

bool RunStrip::OnButton(HWND button, WNDPROC original, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT& result) {
  switch (message) {
    case WM_GETDLGCODE:
      // Every key to the button, none to the form's dialog navigation: Tab is the strip's.
      result = CallWindowProcW(original, button, message, wParam, lParam) | DLGC_WANTALLKEYS;
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      charTaken_ = false;
      if (message == WM_KEYDOWN && wParam == VK_TAB) {
        charTaken_ = true;
        FocusNext(button, GetKeyState(VK_SHIFT) < 0);
        return true;
      }
      // Enter presses it, as Space does.
      if (message == WM_KEYDOWN && wParam == VK_RETURN && GetKeyState(VK_SHIFT) >= 0 &&
          GetKeyState(VK_CONTROL) >= 0) {
        charTaken_ = true;
        SendMessageW(button, BM_CLICK, 0, 0);
        return true;
      }
      if (!key_(wParam)) return false;
      charTaken_ = true;
      result = 0;
      return true;
    case WM_CHAR:
    case WM_SYSCHAR:
      return std::exchange(charTaken_, false);
    default:
      return false;
  }
}

LRESULT CALLBACK RunStrip::StripProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  RunStrip* strip = StripOf(window);
  if (strip == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    static_cast<void>(strip->window_.release());  // gone with the view
    return DefWindowProcW(window, message, wParam, lParam);
  }
  bool handled = false;
  strip->services_.Guarded([&] {
    if (message == WM_COMMAND && lParam != 0 && HIWORD(wParam) == BN_CLICKED) {
      const int part = LOWORD(wParam) - 1;
      if (part >= kOldest && part <= kLive) strip->controller_.Run(kCommands[part]);
      handled = true;
    } else if (message == WM_SIZE) {
      strip->Layout();
      handled = true;
    }
  });
  return handled ? 0 : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK RunStrip::ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto original = reinterpret_cast<WNDPROC>(GetPropW(button, kOriginalProc));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    RemovePropW(button, kOriginalProc);
    return CallWindowProcW(original, button, message, wParam, lParam);
  }
  RunStrip* strip = StripOf(GetParent(button));
  if (strip != nullptr) {
    LRESULT result = 0;
    bool handled = false;
    strip->services_.Guarded(
        [&] { handled = strip->OnButton(button, original, message, wParam, lParam, result); });
    if (handled) return result;
  }
  return CallWindowProcW(original, button, message, wParam, lParam);
}

}  // namespace kc
