#pragma once

// The console view's window class, for the Win32 backend of the window layer
// (forms_win32.cpp creates the window, console_view_win32.cpp is the view).

#include "forms/forms.h"

// After our header: its character set constants share their names with the SDK's macros.
#include <windows.h>

namespace kc {

inline constexpr wchar_t kConsoleViewClass[] = L"KarvelConsoleView";

// Registers the view's window class; once per application.
ATOM RegisterConsoleViewClass(HINSTANCE instance);

// Makes `window`, of that class, the view of `memo`: the view's state lives as long as the
// window. Called right after the window is created.
void AttachConsoleView(HWND window, const TMemo& memo, TApplication& application);

}  // namespace kc
