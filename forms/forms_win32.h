#pragma once

// What the Win32 backend of the window layer shows beyond the portable interface, for tests
// that look at the native windows themselves.

#include <cstddef>

#include "forms/forms.h"

// After our header: its character set constants share their names with the SDK's macros.
#include <windows.h>

namespace kc {

// The control's window; null before the form has created it and once it is destroyed.
HWND NativeWindow(const TControl& control);

// The console view's first line in sight, and its cell in device pixels.
std::size_t NativeFirstLineInSight(const TMemo& memo);
SIZE NativeCellSize(const TMemo& memo);

// The dots per inch the form is laid out for now.
int NativeDpi(const TForm& form);

}  // namespace kc
