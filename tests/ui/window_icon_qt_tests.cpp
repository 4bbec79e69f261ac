// The Qt build's window icon: the icon theme's where it is installed, else the picture built
// into the program, the same one (tools/make_icon.py: a black screen, a silver prompt).

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include "forms/forms.h"
#include "ui/Unit1.h"

namespace kc {
namespace {

TEST(WindowIconTest, WindowShowsTheProgramsOwnPicture) {
  TApplication application;
  TForm1 form(application);
  form.Show();
  application.ProcessMessages();
  ASSERT_FALSE(QApplication::windowIcon().isNull());
  QWidget* window = QApplication::activeWindow();
  if (window == nullptr) window = QApplication::topLevelWidgets().value(0);
  ASSERT_NE(window, nullptr);
  const QImage picture = window->windowIcon().pixmap(256, 256).toImage();
  ASSERT_EQ(picture.width(), 256);
  // The screen's middle is black, the chevron's corner silver, the corners clear.
  EXPECT_EQ(picture.pixelColor(160, 100).rgb() & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(picture.pixelColor(97, 115).rgb() & 0xFFFFFF, 0xC0C0C0u);
  EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
}

}  // namespace
}  // namespace kc
