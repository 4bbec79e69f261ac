#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "tests/ui/pixel_screen.h"

namespace kc::test {

namespace {

QWidget* Window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "Form1" && widget->isVisible()) return widget;
  }
  return nullptr;
}

QWidget* View() {
  QWidget* window = Window();
  auto* memo = window ? window->findChild<QAbstractScrollArea*>("Memo1") : nullptr;
  return memo ? memo->viewport() : nullptr;
}

// What the screen shows of `rect` of `widget`.
Shot Grab(const QWidget& widget, const QRect& rect) {
  const QPoint at = widget.mapToGlobal(rect.topLeft());
  const QImage image = QGuiApplication::primaryScreen()
                           ->grabWindow(0, at.x(), at.y(), rect.width(), rect.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  Shot shot;
  shot.width = image.width();
  shot.height = image.height();
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) shot.pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
  }
  return shot;
}

}  // namespace

::testing::AssertionResult ScreenAsExpected(const TForm1&) {
  if (QGuiApplication::platformName() != "xcb") {
    return ::testing::AssertionFailure() << "run by pixel_qt.sh, on an X display";
  }
  if (!View()) return ::testing::AssertionFailure() << "the window or its view is not shown";
  return ::testing::AssertionSuccess();
}

std::uint32_t ToolBarFace(const TForm1&) {
  return Window()->palette().color(QPalette::Window).rgb() & 0xFFFFFF;
}

Shot ClientColumn(const TForm1&, int fromRight) {
  const QWidget& window = *Window();
  return Grab(window, QRect(window.width() - fromRight, 0, 1, window.height()));
}

Shot ViewArea(const TForm1&) {
  const QWidget& view = *View();
  return Grab(view, view.rect());
}

}  // namespace kc::test
