// The real window's pixels as the X server shows them: the tool bar, the black view, and silver
// text in it after "get". pixel_qt.sh (Qt's xcb platform) and pixel_win32.sh (Wine's X11
// driver) run it under Xvfb.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "forms/memo_backend.h"
#include "tests/helper/hex.h"
#include "tests/ui/pixel_screen.h"
#include "tests/ui/ui_support.h"
#include "ui/Unit1.h"

namespace kc {
namespace {

using namespace std::chrono_literals;
using test::Shot;

constexpr std::uint32_t kBlack = 0x000000;
constexpr int kSilver = 0xC0;
constexpr int kToolBarHeight = 57;  // Xvfb runs at 96 dpi: no scaling
// A column clear of the tool bar's controls and of the view's scroll bar.
constexpr int kColumnFromRight = 40;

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

// What the view's pixels are made of.
struct Ink {
  int black = 0;
  int silver = 0;     // the text colour itself, where a glyph covers the pixel fully
  int caret = 0;      // white: the caret, drawn by inverting what is under it
  int notShade = 0;   // none of the above nor a shade of grey up to silver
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
    ASSERT_TRUE(test::ScreenAsExpected(*form_));
    // The screen's background is black too: wait for the tool bar's face above the view.
    const std::uint32_t face = test::ToolBarFace(*form_);
    ASSERT_TRUE(App().ProcessMessagesUntil(
        [&] {
          const Shot view = test::ViewArea(*form_);
          return test::ClientColumn(*form_, kColumnFromRight).at(0, 10) == face &&
                 view.at(view.width / 2, view.height / 2) == kBlack;
        },
        10s))
        << "the window never appeared on the screen";
  }

  void TearDown() override {
    form_.reset();
    App().ProcessMessages();
  }

  // Down the column: the tool bar's face from the top down to its height, then the view's
  // frame, then black.
  void ExpectToolBarAboveTheView() {
    const Shot column = test::ClientColumn(*form_, kColumnFromRight);
    const std::uint32_t face = column.at(0, 0);
    EXPECT_EQ(face, test::ToolBarFace(*form_));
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

  std::unique_ptr<TForm1> form_;
};

TEST_F(PixelTest, StartsWithTheToolBarAndAnEmptyBlackView) {
  ExpectToolBarAboveTheView();
  const Shot view = test::ViewArea(*form_);
  const Ink ink = Measure(view);
  EXPECT_EQ(ink.black + ink.caret, view.width * view.height) << "only the caret is not black";
  EXPECT_LT(ink.caret, 40);
}

TEST_F(PixelTest, GetShowsSilverTextOnBlack) {
  form_->Edit1->SetText(SystemText{test::Quote(test::NativePath(KC_UI_CHILD)) + " lines:20"});
  form_->Button1->Click();
  ASSERT_TRUE(App().ProcessMessagesUntil([&] { return !form_->Running(); }, 20s));
  ASSERT_TRUE(form_->Memo1->Text().ends_with("line 19\nline 20")) << form_->Memo1->Text();
  Ink ink;
  Shot view;
  ASSERT_TRUE(App().ProcessMessagesUntil(
      [&] {
        view = test::ViewArea(*form_);
        ink = Measure(view);
        return ink.silver >= 300;
      },
      10s))
      << "silver pixels: " << ink.silver;
  EXPECT_EQ(ink.notShade, 0) << "the text is silver on black, nothing else";
  EXPECT_LT(ink.caret, 40);
  EXPECT_GT(ink.black, view.width * view.height / 2);
  EXPECT_GE(ink.firstRow, 0);
  EXPECT_LT(ink.firstRow, 16) << "the first line stands at the top";
  ExpectToolBarAboveTheView();
}

int Count(const Shot& shot, std::uint32_t colour) {
  int count = 0;
  for (std::uint32_t pixel : shot.pixels) count += pixel == colour ? 1 : 0;
  return count;
}

TEST_F(PixelTest, TerminalColoursPaintTheRunsColoursOffShowsTheEscapes) {
  // Twelve dark red letters, a blank, twelve cells on dark green.
  const std::string printed = "\x1b[31mRRRRRRRRRRRR\x1b[0m \x1b[42m            \x1b[0m\n";
  form_->Edit1->SetText(
      SystemText{test::Quote(test::NativePath(KC_UI_CHILD)) + " outhex:" + test::ToHex(printed)});
  ViewController& view = *MemoController(*form_->Memo1);
  const int cells = view.CellWidth() * view.CellHeight();
  constexpr std::uint32_t kDarkRed = 0x800000;
  constexpr std::uint32_t kDarkGreen = 0x008000;

  form_->Button1->Click();
  ASSERT_TRUE(App().ProcessMessagesUntil([&] { return !form_->Running(); }, 20s));
  EXPECT_EQ(form_->Memo1->Text(), printed.substr(0, printed.size() - 1)) << "off: as today";
  Shot shot;
  ASSERT_TRUE(App().ProcessMessagesUntil(
      [&] { return Measure(shot = test::ViewArea(*form_)).silver >= 100; }, 10s));
  EXPECT_EQ(Count(shot, kDarkRed), 0);
  EXPECT_EQ(Count(shot, kDarkGreen), 0);

  view.Run(Command::ToggleTerminalColours);
  form_->Button1->Click();
  ASSERT_TRUE(App().ProcessMessagesUntil([&] { return !form_->Running(); }, 20s));
  EXPECT_EQ(form_->Memo1->Text(), "RRRRRRRRRRRR" + std::string(13, ' ')) << "the plain text";
  ASSERT_TRUE(App().ProcessMessagesUntil(
      [&] { return Count(shot = test::ViewArea(*form_), kDarkGreen) >= 12 * cells; }, 10s))
      << "dark green pixels: " << Count(shot, kDarkGreen);
  EXPECT_LE(Count(shot, kDarkGreen), 12 * cells) << "the twelve cells' ground, no more";
  // The letters' ink where a glyph covers a pixel fully, and no silver text left.
  EXPECT_GT(Count(shot, kDarkRed), 100);
  EXPECT_LT(Measure(shot).silver, 20);
  // The ground's first pixel where the thirteenth cell after the letters' start begins.
  int first = -1;
  for (int x = 0; x < shot.width && first < 0; ++x) {
    for (int y = 0; y < view.CellHeight() + 4 && y < shot.height; ++y) {
      if (shot.at(x, y) == kDarkGreen) {
        first = x;
        break;
      }
    }
  }
  int red = shot.width;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.at(x, y) == kDarkRed) red = std::min(red, x);
    }
  }
  EXPECT_NEAR(first - red, 13 * view.CellWidth(), view.CellWidth() / 2 + 1);
}

}  // namespace
}  // namespace kc
