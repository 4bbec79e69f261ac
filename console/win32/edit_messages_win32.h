#pragma once

// The system edit control's messages, answered by a console view as a multi-line EDIT control
// answers them, so that other programs (automation scripts, screen readers, text grabbers) read
// and drive it as they would one: the text as UTF-16 with its lines joined by CR LF, character
// positions in that text, the selection, lines, scrolling, the clipboard, undo and the modified
// flag. What the answers mean is console/access/text_offsets.h's and the controller's; this decodes
// the messages. The differences from EDIT are told in tests/ui/edit_messages_win32_tests.cpp.

#include "console/view/view_controller.h"

#include <windows.h>

namespace kc {

// Whether `message` is one of the edit control's that the view answers; its answer in `result`.
bool AnswerEditMessage(ViewController& view, HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam, LRESULT& result);

// Tells the parent as an edit control does: WM_COMMAND with the window's ID and `code` (EN_...).
void NotifyParent(HWND window, WORD code);

}  // namespace kc
