#pragma once

// A console view's window as the parts beside the view read it (the edit control's messages,
// MSAA, UI Automation): its controller and where its text starts, found from the window alone.
// The view (console_view_win32.cpp) keeps its ViewWindowData in the window's extra bytes.

#include "console/view/view_controller.h"

#include <windows.h>

namespace kc {

inline constexpr wchar_t kConsoleViewClass[] = L"KarvelConsoleView";

// What a console view's window holds for the others to read.
class ViewWindowData {
 public:
  virtual ViewController& Controller() = 0;
  // How far below the client area's top the text starts (the find bar's height while it is
  // shown).
  virtual int TextTop() const = 0;

 protected:
  ~ViewWindowData() = default;  // the view owns itself
};

// What `window` holds; null until it is a console view and once it is being destroyed. Any
// window of the class, of this thread.
ViewWindowData* ViewWindowDataOf(HWND window);
void SetViewWindowData(HWND window, ViewWindowData* data);

// The controller of a console view of this process; null for any other window.
ViewController* ControllerOf(HWND window);
// How far below the client area's top the view's text starts: the controller's points are the
// text's, the window's are the client area's.
int TextTopOf(HWND window);

}  // namespace kc
