#include "console/win32/view_window_win32.h"

namespace kc {

ViewWindowData* ViewWindowDataOf(HWND window) {
  return reinterpret_cast<ViewWindowData*>(GetWindowLongPtrW(window, 0));
}

void SetViewWindowData(HWND window, ViewWindowData* data) {
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(data));
}

namespace {

// The data of a console view of this process; null for any other window.
ViewWindowData* OurViewOf(HWND window) {
  DWORD process = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &process) == 0 ||
      process != GetCurrentProcessId()) {
    return nullptr;
  }
  wchar_t name[32] = {};
  if (GetClassNameW(window, name, 32) == 0 || lstrcmpW(name, kConsoleViewClass) != 0) {
    return nullptr;
  }
  return ViewWindowDataOf(window);
}

}  // namespace

ViewController* ControllerOf(HWND window) {
  ViewWindowData* view = OurViewOf(window);
  return view != nullptr ? &view->Controller() : nullptr;
}

int TextTopOf(HWND window) {
  const ViewWindowData* view = OurViewOf(window);
  return view != nullptr ? view->TextTop() : 0;
}

}  // namespace kc
