#pragma once

// What older screen readers (MSAA) are told of the console view: the client object of its window,
// an editable text named as the memo is, whose value is AccessibleValue() (console/
// text_offsets.h). UI Automation's clients get console/win32/uia_provider_win32.h's instead.

#include <windows.h>

namespace kc {

// For one view window, on its thread. COM is entered there the first time a client asks, and
// left with the view.
class ViewAccessibility {
 public:
  explicit ViewAccessibility(HWND window) : window_(window) {}
  ~ViewAccessibility();
  ViewAccessibility(const ViewAccessibility&) = delete;
  ViewAccessibility& operator=(const ViewAccessibility&) = delete;

  // The answer to WM_GETOBJECT for OBJID_CLIENT; 0 when COM is not to be had.
  LRESULT Answer(WPARAM wParam);

 private:
  bool EnterCom();

  HWND window_;
  bool entered_ = false;
};

}  // namespace kc
