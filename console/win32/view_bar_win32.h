#pragma once

// A bar over the console view's text (the find bar, the run strip) on Win32: a child window of
// the view in the dialog's colours, whose controls are subclassed to see every key. Tab goes round
// the bar's controls, Enter presses a button as Space does, the view's rules have the other keys
// first, and the character of a key taken goes no further.

#include <functional>
#include <memory>
#include <span>
#include <type_traits>

#include <windows.h>

#include "base/gdi_win32.h"

namespace kc {

class ViewServices;

// A bar's control height for the font, and the room around its controls: both grow with the
// font.
inline int BarControlHeight(const TEXTMETRICW& metrics) {
  return metrics.tmHeight + (metrics.tmHeight / 2 > 4 ? metrics.tmHeight / 2 : 4);
}
inline int BarMargin(const TEXTMETRICW& metrics) {
  return metrics.tmAveCharWidth / 2 > 2 ? metrics.tmAveCharWidth / 2 : 2;
}

class ViewBar {
 public:
  ViewBar(const ViewBar&) = delete;
  ViewBar& operator=(const ViewBar&) = delete;

  HWND window() const { return window_.get(); }
  int Height() const { return height_; }

 protected:
  // The bar's device context with its font selected, for measuring.
  class FontDc {
   public:
    explicit FontDc(const ViewBar& bar);
    HDC get() const { return dc_.get(); }
    const TEXTMETRICW& Metrics() const { return metrics_; }

   private:
    WindowDc dc_;
    Selection selected_;
    TEXTMETRICW metrics_{};
  };

  // `key` gives a key pressed in one of the watched controls to the view: whether it was taken.
  ViewBar(ViewServices& services, std::function<bool(WPARAM key)> key);
  virtual ~ViewBar();

  // The bar's window, of `className` (registered on first use), a child of `view`; `what` names
  // the bar in errors. Called from the derived constructor, so that the messages of the
  // window's creation reach its overrides.
  void CreateBar(HWND view, const wchar_t* className, const wchar_t* title, const char* what);
  // A child control of the bar, its identifier `id`.
  HWND AddControl(const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle,
                  int id);
  // The control's keys come to the bar first.
  void Watch(HWND control);
  // The form's font for the bar and its `controls`; the height follows it: two rows.
  void TakeFont(HFONT font, std::span<const HWND> controls);

  // The bar's own messages: whether handled, with `result`.
  virtual bool OnBar(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
  // Tab's step from `from` to the next control (the previous one when `back`).
  virtual void FocusNext(HWND from, bool back) = 0;
  // Whether Enter on `control` presses it; a bar with a field and check boxes says which not.
  virtual bool EnterPresses(HWND /*control*/) const { return true; }

  int height_ = 0;

 private:
  struct WindowDestroyer {
    void operator()(HWND window) const { DestroyWindow(window); }
  };

  static LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
  bool OnControl(HWND control, WNDPROC original, UINT message, WPARAM wParam, LPARAM lParam,
                 LRESULT& result);

  ViewServices& services_;
  std::function<bool(WPARAM)> key_;
  std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer> window_;
  HFONT font_ = nullptr;  // the form's; not ours to delete
  const char* what_ = "the bar";
  bool charTaken_ = false;  // the character of the key just taken is not the control's
};

}  // namespace kc
