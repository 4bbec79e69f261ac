// The real window's pixels as the X server shows them, on Qt's xcb platform: the tool bar,
// the black view, and silver text in it after "get". pixel_qt.sh runs it under Xvfb.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "ui/Unit1.h"

namespace kc {
namespace {

using namespace std::chrono_literals;

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr int kSilver = 0xC0;
constexpr int kToolBarHeight = 57;  // Xvfb runs at 96 dpi: no scaling

TApplication& App() {
  static TApplication application;
  return application;
}

bool Grey(QRgb pixel) {
  int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
  int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
  return high - low <= 24;
}

// What the view's pixels are made of.
struct Ink {
  int black = 0;
  int silver = 0;     // the text colour itself, where a glyph covers the pixel fully
  int caret = 0;      // white: Qt draws the caret by inverting what is under it
  int notShade = 0;   // none of the above nor a shade of grey up to silver
  int firstRow = -1;  // the first row with anything but black
};

Ink Measure(const QImage& image) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QRgb pixel = image.pixel(x, y);
      if (pixel == kBlack) {
        ++ink.black;
        continue;
      }
      if (ink.firstRow < 0) ink.firstRow = y;
      if (pixel == qRgb(255, 255, 255)) {
        ++ink.caret;
      } else if (!Grey(pixel) || qGreen(pixel) > kSilver + 8) {
        ++ink.notShade;

      } else if (std::abs(qGreen(pixel) - kSilver) <= 8) {
        ++ink.silver;
      }
    }
  }
  return ink;
}

class PixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication& application = App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run by pixel_qt.sh, on an X display";
    form_ = std::make_unique<TForm1>(application);
    form_->Show();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "Form1" && widget->isVisible()) window_ = widget;
    }
    ASSERT_NE(window_, nullptr);
    auto* memo = window_->findChild<QPlainTextEdit*>("Memo1");
    ASSERT_NE(memo, nullptr);
    view_ = memo->viewport();
    // The screen's background is black too: wait for the tool bar's face above the view.
    QRgb face = window_->palette().color(QPalette::Window).rgb();
    ASSERT_TRUE(App().ProcessMessagesUntil(
        [&] {
          QImage bar = Grab(*window_, QRect(window_->width() - 40, 10, 1, 1));
          QImage view = Grab(*view_, QRect(view_->rect().center(), QSize(1, 1)));
          return bar.pixel(0, 0) == face && view.pixel(0, 0) == kBlack;
        },
        10s))
        << "the window never appeared on the screen";
  }

  void TearDown() override {
    form_.reset();
    App().ProcessMessages();
  }

  // What the screen shows of `rect` of `widget`.
  static QImage Grab(const QWidget& widget, const QRect& rect) {
    QPoint at = widget.mapToGlobal(rect.topLeft());
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), rect.width(),
                                                                rect.height());
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
  }

  // A column of the client area clear of the tool bar's controls and the scroll bar: the
  // tool bar's face from the top down to its height, then the view's frame, then black.
  void ExpectToolBarAboveTheView() {
    int x = window_->width() - 40;
    QImage column = Grab(*window_, QRect(x, 0, 1, window_->height()));
    QRgb face = column.pixel(0, 0);
    EXPECT_NE(face, kBlack);
    int bar = 0;
    while (bar < column.height() && column.pixel(0, bar) == face) ++bar;
    EXPECT_EQ(bar, kToolBarHeight) << "the tool bar's height on the screen";
    int black = bar;
    while (black < column.height() && column.pixel(0, black) != kBlack) ++black;
    EXPECT_LE(black - bar, 4) << "the view's frame is a few pixels at most";
    int end = black;
    while (end < column.height() && column.pixel(0, end) == kBlack) ++end;
    // Below the black: the bottom frame and the horizontal scroll bar only.
    EXPECT_GE(end, column.height() - 30) << "the view reaches down to the window's bottom";
  }

  std::unique_ptr<TForm1> form_;
  QWidget* window_ = nullptr;
  QWidget* view_ = nullptr;
};

TEST_F(PixelTest, StartsWithTheToolBarAndAnEmptyBlackView) {
  ExpectToolBarAboveTheView();
  Ink ink = Measure(Grab(*view_, view_->rect()));
  EXPECT_EQ(ink.black + ink.caret, view_->width() * view_->height())
      << "only the caret is not black";
  EXPECT_LT(ink.caret, 40);
}

TEST_F(PixelTest, GetShowsSilverTextOnBlack) {
  form_->Edit1->SetText("\"" KC_UI_CHILD "\" lines:20");
  form_->Button1->Click();
  ASSERT_TRUE(App().ProcessMessagesUntil([&] { return !form_->Running(); }, 20s));
  ASSERT_TRUE(form_->Memo1->Text().ends_with("line 19\nline 20")) << form_->Memo1->Text();
  Ink ink;
  ASSERT_TRUE(App().ProcessMessagesUntil(
      [&] {
        ink = Measure(Grab(*view_, view_->rect()));
        return ink.silver >= 300;
      },
      10s))
      << "silver pixels: " << ink.silver;
  EXPECT_EQ(ink.notShade, 0) << "the text is silver on black, nothing else";
  EXPECT_LT(ink.caret, 40);
  EXPECT_GT(ink.black, view_->width() * view_->height() / 2);
  EXPECT_GE(ink.firstRow, 0);
  EXPECT_LT(ink.firstRow, 16) << "the first line stands at the top";
  ExpectToolBarAboveTheView();
}

}  // namespace
}  // namespace kc
