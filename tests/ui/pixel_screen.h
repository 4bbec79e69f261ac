#pragma once

// What the pixel test reads off the display, one file per backend: the real window as the X
// server shows it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/Unit1.h"

namespace kc::test {

// A rectangle of the screen, 0x00RRGGBB, row by row.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The display is the one the test is made for: an X display at 96 dpi, reached the backend's
// own way.
::testing::AssertionResult ScreenAsExpected(const TForm1& form);

// The colour the tool bar is drawn in.
std::uint32_t ToolBarFace(const TForm1& form);

// A column one pixel wide of the window's client area, `fromRight` pixels left of its right
// edge, from top to bottom.
Shot ClientColumn(const TForm1& form, int fromRight);

// The inside of the view, where its text is drawn.
Shot ViewArea(const TForm1& form);

}  // namespace kc::test
