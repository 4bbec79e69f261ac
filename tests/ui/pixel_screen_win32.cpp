// <windows.h> only through forms_win32.h, which includes it after the window layer's header:
// their character set names clash.
#include "forms/forms_win32.h"
#include "tests/ui/pixel_screen.h"

namespace kc::test {

namespace {

// What the screen shows of `area` (screen coordinates): read back from the display.
Shot Grab(const RECT& area) {
  Shot shot;
  shot.width = area.right - area.left;
  shot.height = area.bottom - area.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, shot.width, shot.height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
  GdiFlush();
  const auto* data = static_cast<const std::uint32_t*>(bits);
  shot.pixels.assign(data, data + static_cast<std::size_t>(shot.width) * shot.height);
  for (std::uint32_t& pixel : shot.pixels) pixel &= 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

// A window's client area, or a part of it, in screen coordinates.
RECT OnScreen(HWND window, RECT part) {
  MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&part), 2);
  return part;
}

RECT ClientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return OnScreen(window, client);
}

std::uint32_t ToPixel(COLORREF color) {
  return static_cast<std::uint32_t>(GetRValue(color)) << 16 |
         static_cast<std::uint32_t>(GetGValue(color)) << 8 | GetBValue(color);
}

}  // namespace

::testing::AssertionResult ScreenAsExpected(const TForm1& form) {
  if (!NativeWindow(form))
    return ::testing::AssertionFailure() << "the window has no native window";
  if (NativeDpi(form) != 96) {
    return ::testing::AssertionFailure() << "run by pixel_win32.sh, on a display at 96 dpi";
  }
  return ::testing::AssertionSuccess();
}

std::uint32_t ToolBarFace(const TForm1&) { return ToPixel(GetSysColor(COLOR_BTNFACE)); }

Shot ClientColumn(const TForm1& form, int fromRight) {
  const RECT client = ClientOnScreen(NativeWindow(form));
  return Grab({client.right - fromRight, client.top, client.right - fromRight + 1, client.bottom});
}

Shot ViewArea(const TForm1& form) { return Grab(ClientOnScreen(NativeWindow(*form.Memo1))); }

}  // namespace kc::test
