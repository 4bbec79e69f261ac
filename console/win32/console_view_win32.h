#pragma once

// The console view's window class on Win32. The window turns native input into ViewController
// calls, paints the rows the controller gives and is its ViewHost (clipboard, scroll bars,
// caret, timer, menu, screen readers); what each key, click or scroll does is the controller's.

#include "console/view/view_controller.h"
#include "console/view/view_services.h"
#include "console/win32/view_window_win32.h"

#include <windows.h>

namespace kc {

// Registers the view's window class; once per application.
ATOM RegisterConsoleViewClass(HINSTANCE instance);

// Makes `window`, of that class, a console view: the view's state lives as long as the window.
// Called right after the window is created, with WS_VSCROLL and WS_HSCROLL as `bars` has them;
// `services` outlives it. ControllerOf and TextTopOf (view_window_win32.h) find it from the window.
void AttachConsoleView(HWND window, ViewOptions options, ViewScrollBars bars,
                       ViewServices& services);

class HistoryController;
class HistoryList;
// The runs kept, listed and saved from the view `window` (History…, Save History…, Alt+Enter in
// the find bar); `history` outlives the view or is detached (null). The list it makes, for its
// SetCommand; null for a window that is no console view.
HistoryList* AttachViewHistory(HWND window, HistoryController* history);

}  // namespace kc
