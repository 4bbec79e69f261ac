#pragma once

// The console view's window class on Win32. The window turns native input into ViewController
// calls, paints the rows the controller gives and is its ViewHost (clipboard, scroll bars,
// caret, timer, menu, screen readers); what each key, click or scroll does is the controller's.

#include "console/view/view_controller.h"
#include "console/view/view_services.h"

#include <windows.h>

namespace kc {

inline constexpr wchar_t kConsoleViewClass[] = L"KarvelConsoleView";

// Registers the view's window class; once per application.
ATOM RegisterConsoleViewClass(HINSTANCE instance);

// Makes `window`, of that class, a console view: the view's state lives as long as the window.
// Called right after the window is created, with WS_VSCROLL and WS_HSCROLL as `bars` has them;
// `services` outlives it.
void AttachConsoleView(HWND window, ViewOptions options, ViewScrollBars bars,
                       ViewServices& services);

// The controller of a console view of this process; null for any other window.
ViewController* ControllerOf(HWND window);
// How far below the client area's top the view's text starts (the find bar's height while it is
// shown): the controller's points are the text's, the window's are the client area's.
int TextTopOf(HWND window);

}  // namespace kc
