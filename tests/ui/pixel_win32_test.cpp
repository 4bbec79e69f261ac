// The real window's pixels as the X server shows them, under Wine's X11 driver: the tool bar,
// the black view, and silver text in it after "get". pixel_win32.sh runs it under Xvfb.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms_win32.h"
#include "tests/ui/ui_support.h"
#include "ui/Unit1.h"

namespace kc {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kBlack = 0x000000;
constexpr int kSilver = 0xC0;
constexpr int kToolBarHeight = 57;  // Xvfb runs at 96 dpi: no scaling

TApplication& App() {
  static TApplication application;
  return application;
}

int Red(std::uint32_t pixel) { return (pixel >> 16) & 0xFF; }
int Green(std::uint32_t pixel) { return (pixel >> 8) & 0xFF; }
int Blue(std::uint32_t pixel) { return pixel & 0xFF; }

bool Grey(std::uint32_t pixel) {
  int low = std::min({Red(pixel), Green(pixel), Blue(pixel)});
  int high = std::max({Red(pixel), Green(pixel), Blue(pixel)});
  return high - low <= 24;
}

// A rectangle of the screen, 0x00RRGGBB, row by row.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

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

// What the view's pixels are made of.
struct Ink {
  int black = 0;
  int silver = 0;     // the text colour itself, where a glyph covers the pixel fully
  int caret = 0;      // white: the caret, inverted
  int notShade = 0;   // neither black nor a shade of grey up to silver
  int firstRow = -1;  // the first row with anything but black
};

Ink Measure(const Shot& shot) {
  Ink ink;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      std::uint32_t pixel = shot.at(x, y);
      if (pixel == kBlack) {
        ++ink.black;
        continue;
      }
      if (ink.firstRow < 0) ink.firstRow = y;
      if (pixel == 0xFFFFFF) {
        ++ink.caret;
      } else if (!Grey(pixel) || Green(pixel) > kSilver + 8) {
        ++ink.notShade;
      } else if (std::abs(Green(pixel) - kSilver) <= 8) {
        ++ink.silver;
      }
    }
  }
  return ink;
}

class PixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm1>(App());
    form_->Show();
    window_ = NativeWindow(*form_);
    view_ = NativeWindow(*form_->Memo1);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(NativeDpi(*form_), 96) << "run by pixel_win32.sh, on a display at 96 dpi";
    // The screen's background is black too: wait for the tool bar's face above the view.
    std::uint32_t face = ToPixel(GetSysColor(COLOR_BTNFACE));
    RECT client = ClientOnScreen(window_);
    RECT inView = ClientOnScreen(view_);
    ASSERT_TRUE(App().ProcessMessagesUntil(
        [&] {
          Shot bar = Grab({client.right - 40, client.top + 10, client.right - 39, client.top + 11});
          int x = (inView.left + inView.right) / 2;
          int y = (inView.top + inView.bottom) / 2;
          Shot view = Grab({x, y, x + 1, y + 1});
          return bar.at(0, 0) == face && view.at(0, 0) == kBlack;
        },
        10s))
        << "the window never appeared on the screen";
  }

  void TearDown() override {
    form_.reset();
    App().ProcessMessages();
  }

  // A column of the client area clear of the tool bar's controls and the scroll bar: the
  // tool bar's face from the top down to its height, then the view's frame, then black.
  void ExpectToolBarAboveTheView() {
    RECT client = ClientOnScreen(window_);
    Shot column = Grab({client.right - 40, client.top, client.right - 39, client.bottom});
    std::uint32_t face = column.at(0, 0);
    EXPECT_EQ(face, ToPixel(GetSysColor(COLOR_BTNFACE)));
    int bar = 0;
    while (bar < column.height && column.at(0, bar) == face) ++bar;
    EXPECT_EQ(bar, kToolBarHeight) << "the tool bar's height on the screen";
    int black = bar;
    while (black < column.height && column.at(0, black) != kBlack) ++black;
    EXPECT_LE(black - bar, 4) << "the view's frame is a few pixels at most";
    int end = black;
    while (end < column.height && column.at(0, end) == kBlack) ++end;
    // Below the black: the bottom frame and the horizontal scroll bar only.
    EXPECT_GE(end, column.height - 30) << "the view reaches down to the window's bottom";
  }

  Shot View() const { return Grab(ClientOnScreen(view_)); }

  std::unique_ptr<TForm1> form_;
  HWND window_ = nullptr;
  HWND view_ = nullptr;
};

TEST_F(PixelTest, StartsWithTheToolBarAndAnEmptyBlackView) {
  ExpectToolBarAboveTheView();
  Shot view = View();
  Ink ink = Measure(view);
  EXPECT_EQ(ink.black + ink.caret, view.width * view.height) << "only the caret is not black";
  EXPECT_LT(ink.caret, 40);
}

TEST_F(PixelTest, GetShowsSilverTextOnBlack) {
  form_->Edit1->SetText("\"" + test::NativePath(KC_UI_CHILD) + "\" lines:20");
  form_->Button1->Click();
  ASSERT_TRUE(App().ProcessMessagesUntil([&] { return !form_->Running(); }, 20s));
  ASSERT_TRUE(form_->Memo1->Text().ends_with("line 19\nline 20")) << form_->Memo1->Text();
  Ink ink;
  ASSERT_TRUE(App().ProcessMessagesUntil(
      [&] {
        ink = Measure(View());
        return ink.silver >= 300;
      },
      10s))
      << "silver pixels: " << ink.silver;
  Shot view = View();
  EXPECT_EQ(ink.notShade, 0) << "the text is silver on black, nothing else";
  EXPECT_LT(ink.caret, 40);
  EXPECT_GT(ink.black, view.width * view.height / 2);
  EXPECT_GE(ink.firstRow, 0);
  EXPECT_LT(ink.firstRow, 16) << "the first line stands at the top";
  ExpectToolBarAboveTheView();
}

}  // namespace
}  // namespace kc
