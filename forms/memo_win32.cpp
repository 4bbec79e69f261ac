// TMemo on Win32: the memo's window is a console view (console/win32/console_view_win32.cpp); its
// update bracket is the window's redraw switch.

#include <string>

#include "forms/forms_win32.h"

// After the window layer's header: its character set constants share their names with the
// SDK's macros.
#include "console/win32/console_view_win32.h"
#include "console/win32/oem_decoder_win32.h"
#include "forms/memo_backend.h"

namespace kc {

ViewController* MemoController(const TMemo& memo) {
  HWND window = NativeWindow(memo);
  return window != nullptr ? ControllerOf(window) : nullptr;
}

const CodePageDecoder* ConsoleCodePage() { return &OemDecoder(); }

std::size_t NativeFirstLineInSight(const TMemo& memo) {
  const ViewController* view = MemoController(memo);
  return view != nullptr ? view->Top() : 0;
}

SIZE NativeCellSize(const TMemo& memo) {
  const ViewController* view = MemoController(memo);
  return view != nullptr ? SIZE{view->CellWidth(), view->CellHeight()} : SIZE{};
}

void TMemo::BeginUpdate() {
  if (updateDepth_++ > 0) return;
  // The default processing: drawing is off while the window's visible bit is clear.
  if (HWND window = NativeWindow(*this)) SendMessageW(window, WM_SETREDRAW, FALSE, 0);
  if (ViewController* view = MemoController(*this)) view->BeginUpdate();
}

void TMemo::EndUpdate() {
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  if (ViewController* view = MemoController(*this)) view->EndUpdate();
  if (HWND window = NativeWindow(*this)) {
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

}  // namespace kc
