#pragma once

// What the memo's portable operations (forms.cpp) ask of the backend that holds its view
// (memo_qt.cpp, memo_win32.cpp).

#include "console/text/text_model.h"
#include "console/view/view_controller.h"

namespace kc {

class TMemo;

// The controller of the memo's console view; null while the memo has no window.
ViewController* MemoController(const TMemo& memo);

// The system's console code page, which a run that is not UTF-8 is read in; null where the
// system has none (Linux).
const CodePageDecoder* ConsoleCodePage();

}  // namespace kc
