#pragma once

// The strip on Win32: a child window across the console view's client area, below the find bar
// when that is shown, in the find bar's manner (the form's font, the dialog's colours), with a
// STATIC that says which run is shown and a button for each step between runs. What each button
// does is the view controller's command of the same key; the strip shows its StripState, and
// moves Tab round its buttons.

#include <functional>

#include <windows.h>

#include "console/win32/view_bar_win32.h"

namespace kc {

class ViewController;
class ViewServices;
struct StripState;

inline constexpr wchar_t kRunStripClass[] = L"KarvelConsoleRunStrip";

class RunStrip : public ViewBar {
 public:
  // The controls; each one's identifier is its part + 1.
  enum Part { kOldest, kBack, kForward, kLive, kText, kParts };

  // `key` gives a key pressed on one of the buttons to the view: whether it was the view's.
  RunStrip(HWND view, ViewController& controller, ViewServices& services,
           std::function<bool(WPARAM key)> key);

  HWND PartWindow(Part part) const { return parts_[part]; }
  // Shown or hidden as `state` says, its text and buttons as it has them.
  void SetState(const StripState& state);
  // Across the view's client area at `top`, `width` wide.
  void Place(int top, int width);
  void SetFont(HFONT font);

 private:
  bool OnBar(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // Round the buttons that can be pressed.
  void FocusNext(HWND from, bool back) override;
  void Layout();

  ViewController& controller_;
  HWND parts_[kParts] = {};
  int top_ = 0;
};

}  // namespace kc
