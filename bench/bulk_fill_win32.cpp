#include <string>

#include "bench/bulk_fill.h"
#include "platform/forms_win32.h"

namespace kc::bench {

void BulkFill(TMemo& memo, std::string_view utf8) {
  HWND window = NativeWindow(memo);
  if (window == nullptr) return;
  // The control's own line end is CR LF.
  std::string crlf;
  crlf.reserve(utf8.size() + utf8.size() / 32);
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::wstring text(static_cast<std::size_t>(MultiByteToWideChar(
                        CP_UTF8, 0, crlf.data(), static_cast<int>(crlf.size()), nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, crlf.data(), static_cast<int>(crlf.size()), text.data(),
                      static_cast<int>(text.size()));
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

}  // namespace kc::bench
