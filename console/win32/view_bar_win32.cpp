#include "console/win32/view_bar_win32.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "console/view/view_services.h"

namespace kc {
namespace {

// Each subclassed control keeps the procedure it had in a property of its own.
constexpr wchar_t kOriginalProc[] = L"KarvelViewBarProc";

ViewBar* BarOf(HWND window) {
  return reinterpret_cast<ViewBar*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

ViewBar::FontDc::FontDc(const ViewBar& bar)
    : dc_(bar.window()),
      selected_(dc_.get(), bar.font_ != nullptr ? static_cast<HGDIOBJ>(bar.font_)
                                                : GetStockObject(DEFAULT_GUI_FONT)) {
  GetTextMetricsW(dc_.get(), &metrics_);
}

ViewBar::ViewBar(ViewServices& services, std::function<bool(WPARAM key)> key)
    : services_(services), key_(std::move(key)) {}

ViewBar::~ViewBar() {
  // What the window's destruction sends finds no bar.
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void ViewBar::CreateBar(HWND view, const wchar_t* className, const wchar_t* title,
                        const char* what) {
  what_ = what;
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(view, GWLP_HINSTANCE));
  WNDCLASSEXW known{};
  known.cbSize = sizeof known;
  if (!GetClassInfoExW(instance, className, &known)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = BarProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      throw std::runtime_error(std::string("Cannot register ") + what + "'s window class.");
    }
  }
  window_.reset(CreateWindowExW(WS_EX_CONTROLPARENT, className, title, WS_CHILD | WS_CLIPCHILDREN,
                                0, 0, 0, 0, view, nullptr, instance, this));
  if (!window_) throw std::runtime_error(std::string("Cannot create ") + what + ".");
}

HWND ViewBar::AddControl(const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle,
                         int id) {
  const auto instance =
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_.get(), GWLP_HINSTANCE));
  HWND control = CreateWindowExW(
      exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_.get(),
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (control == nullptr) {
    throw std::runtime_error(std::string("Cannot create ") + what_ + "'s controls.");
  }
  return control;
}

void ViewBar::Watch(HWND control) {
  // To see the keys the control keeps from its parent.
  SetPropW(control, kOriginalProc,
           reinterpret_cast<HANDLE>(GetWindowLongPtrW(control, GWLP_WNDPROC)));
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlProc));
}

void ViewBar::TakeFont(HFONT font, std::span<const HWND> controls) {
  font_ = font;
  for (HWND control : controls) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  const FontDc dc(*this);
  height_ = 2 * BarControlHeight(dc.Metrics()) + 3 * BarMargin(dc.Metrics());
}

bool ViewBar::OnControl(HWND control, WNDPROC original, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT& result) {
  switch (message) {
    case WM_GETDLGCODE:
      // Every key to the control, none to the form's dialog navigation: Enter, Esc and Tab are
      // the bar's.
      result = CallWindowProcW(original, control, message, wParam, lParam) | DLGC_WANTALLKEYS;
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      charTaken_ = false;
      if (message == WM_KEYDOWN && wParam == VK_TAB) {
        charTaken_ = true;
        FocusNext(control, GetKeyState(VK_SHIFT) < 0);
        return true;
      }
      // Enter on a button presses it, as Space does.
      if (message == WM_KEYDOWN && wParam == VK_RETURN && EnterPresses(control) &&
          GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0) {
        charTaken_ = true;
        SendMessageW(control, BM_CLICK, 0, 0);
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

LRESULT CALLBACK ViewBar::BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  ViewBar* bar = BarOf(window);
  if (bar == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    static_cast<void>(bar->window_.release());  // gone with the view
    return DefWindowProcW(window, message, wParam, lParam);
  }
  LRESULT result = 0;
  bool handled = false;
  bar->services_.Guarded([&] { handled = bar->OnBar(message, wParam, lParam, result); });
  return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ViewBar::ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto original = reinterpret_cast<WNDPROC>(GetPropW(control, kOriginalProc));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    RemovePropW(control, kOriginalProc);
    return CallWindowProcW(original, control, message, wParam, lParam);
  }
  ViewBar* bar = BarOf(GetParent(control));
  if (bar != nullptr) {
    LRESULT result = 0;
    bool handled = false;
    bar->services_.Guarded(
        [&] { handled = bar->OnControl(control, original, message, wParam, lParam, result); });
    if (handled) return result;
  }
  return CallWindowProcW(original, control, message, wParam, lParam);
}

}  // namespace kc
