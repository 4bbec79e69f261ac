// Reads and edits a window of another process through the edit control's messages, as an
// automation script does, and prints what it got, a line each, as UTF-8:
//   edit_probe WINDOW    (the window's handle in hexadecimal)
// The system carries the messages' buffers across the processes.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sends the edit control's messages to the window named on the command line and prints what each
// query answers under a short label. Text arrives as UTF-16 and passes through Utf8 and then
// Shown, so it reaches the output as a single line. The queries come before the edits, because
// replacing the selection and setting the text would change their answers. After each edit TextOf
// reads the window again, so what is printed is what the window holds and not what was sent.
std::string Utf8(const std::wstring& text) {
  // With no output buffer the call only returns the number of bytes needed. The length is passed
  // explicitly, so no terminating null is counted.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// Line breaks shown, so that each answer stays on its line.
std::string Shown(const std::wstring& text) {
  std::string shown;
  for (char c : Utf8(text)) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::wstring TextOf(HWND window) {
  // WM_GETTEXT counts the terminating null in its buffer size, hence the one extra. For "abc" the
  // length is 3, the buffer 4 and the reply 3, and the resize to the reply drops the null again.
  std::wstring text(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: edit_probe WINDOW\n", stderr);
    return 2;
  }
  auto window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(argv[1], nullptr, 16)));
  DWORD process = 0;
  // A text that is no hexadecimal number parses as 0, a null handle, and is refused here together
  // with handles of no window.
  if (GetWindowThreadProcessId(window, &process) == 0 || process == GetCurrentProcessId()) {
    std::fputs("edit_probe: no window of another process\n", stderr);
    return 1;
  }
  std::printf("length %lld\n",
              static_cast<long long>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)));
  std::printf("text %s\n", Shown(TextOf(window)).c_str());
  wchar_t title[64] = {};
  const int got = GetWindowTextW(window, title, 64);
  std::printf("window text %d %s\n", got, Shown(title).c_str());
  DWORD start = 0;
  DWORD end = 0;
  const LRESULT selection = SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                         reinterpret_cast<LPARAM>(&end));
  std::printf("selection %lu %lu %lld\n", start, end, static_cast<long long>(selection));
  std::printf("lines %lld\n", static_cast<long long>(SendMessageW(window, EM_GETLINECOUNT, 0, 0)));
  wchar_t line[16] = {};
  // EM_GETLINE takes the buffer's size in characters from its first element. The copied line gets
  // no terminating null, so the string below is built from the returned count.
  line[0] = 16;
  const LRESULT copied = SendMessageW(window, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line));
  std::printf("line 1 %lld %s\n", static_cast<long long>(copied),
              Shown(std::wstring(line, static_cast<std::size_t>(copied))).c_str());
  std::printf("line index 2 %lld\n",
              static_cast<long long>(SendMessageW(window, EM_LINEINDEX, 2, 0)));
  std::printf("line of char 9 %lld\n",
              static_cast<long long>(SendMessageW(window, EM_LINEFROMCHAR, 9, 0)));
  // Selects characters 0 to 3, the end being exclusive, for EM_REPLACESEL to replace.
  SendMessageW(window, EM_SETSEL, 0, 4);
  SendMessageW(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"LINE\u00FC"));
  std::printf("replaced %s\n", Shown(TextOf(window)).c_str());
  std::printf("modified %lld\n", static_cast<long long>(SendMessageW(window, EM_GETMODIFY, 0, 0)));
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"set\r\nfrom afar"));
  std::printf("set %s\n", Shown(TextOf(window)).c_str());
  return 0;
}
