#pragma once

// What the Win32 backend of the window layer shows beyond the portable interface, for tests
// that look at the native windows themselves.

#include "platform/forms.h"

// After our header: its character set constants share their names with the SDK's macros.
#include <windows.h>

namespace kc {

// The control's window; null before the form has created it and once it is destroyed.
HWND NativeWindow(const TControl& control);

// The dots per inch the form is laid out for now.
int NativeDpi(const TForm& form);

}  // namespace kc
