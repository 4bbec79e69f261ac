#pragma once

// The strip on Win32: a child window across the console view's client area, below the find bar
// when that is shown, in the find bar's manner (the form's font, the dialog's colours), with a
// STATIC that says which run is shown and a button for each step between runs. What each button
// does is the view controller's command of the same key; the strip shows its StripState, and
// moves Tab round its buttons.

#include <functional>
#include <memory>
#include <type_traits>

#include <windows.h>

namespace kc {

class ViewController;
class ViewServices;
struct StripState;

inline constexpr wchar_t kRunStripClass[] = L"KarvelConsoleRunStrip";

class RunStrip {
 public:
  // The controls; each one's identifier is its part + 1.
  enum Part { kOldest, kBack, kForward, kLive, kText, kParts };

  // `key` gives a key pressed on one of the buttons to the view: whether it was the view's.
  RunStrip(HWND view, ViewController& controller, ViewServices& services,
           std::function<bool(WPARAM key)> key);
  ~RunStrip();
  RunStrip(const RunStrip&) = delete;
  RunStrip& operator=(const RunStrip&) = delete;

  HWND window() const { return window_.get(); }
  HWND PartWindow(Part part) const { return parts_[part]; }
  // Shown or hidden as `state` says, its text and buttons as it has them.
  void SetState(const StripState& state);
  int Height() const { return height_; }
  // Across the view's client area at `top`, `width` wide.
  void Place(int top, int width);
  void SetFont(HFONT font);

 private:
  struct WindowDestroyer {
    void operator()(HWND window) const { DestroyWindow(window); }
  };

  static LRESULT CALLBACK StripProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
  bool OnButton(HWND button, WNDPROC original, UINT message, WPARAM wParam, LPARAM lParam,
                LRESULT& result);
  void FocusNext(HWND from, bool back);
  void Layout();

  ViewController& controller_;
  ViewServices& services_;
  std::function<bool(WPARAM)> key_;
  std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer> window_;
  HWND parts_[kParts] = {};
  HFONT font_ = nullptr;  // the form's; not ours to delete
  int top_ = 0;
  int height_ = 0;
  bool charTaken_ = false;  // the character of the key just taken is not the button's
};

}  // namespace kc
