// The window at start-up on a screen that may not hold it at the scale in use: it is moved, and
// made smaller only where it is larger, into the screen's work area, and left as designed where
// it fits. ctest runs this once for each scale and screen (tests/ui/CMakeLists.txt), with the
// outer rectangle expected there in KC_EXPECT_OUTER as "left,top,width,height" (device pixels).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ui/Unit1.h"

namespace kc {
namespace {

TEST(WorkAreaTest, WindowStartsWhollyOnTheScreen) {
  const char* expected = std::getenv("KC_EXPECT_OUTER");
  ASSERT_NE(expected, nullptr) << "KC_EXPECT_OUTER is not set";
  TRect want{};
  ASSERT_EQ(std::sscanf(expected, "%d,%d,%d,%d", &want.Left, &want.Top, &want.Width, &want.Height),
            4);

  TApplication application;
  TForm1 form(application);
  form.Show();
  application.ProcessMessages();
  const TRect outer = form.OuterRect();
  EXPECT_EQ(outer.Left, want.Left);
  EXPECT_EQ(outer.Top, want.Top);
  EXPECT_EQ(outer.Width, want.Width);
  EXPECT_EQ(outer.Height, want.Height);
  // Inside it the tool bar keeps its height and the view takes the rest, its end in sight.
  const TRect client = form.ClientRect();
  const TRect bar = form.Panel1->BoundsRect();
  const TRect view = form.Memo1->BoundsRect();
  EXPECT_EQ(view.Top, bar.Height);
  EXPECT_EQ(view.Top + view.Height, client.Height);
  EXPECT_LE(client.Height, outer.Height);
}

}  // namespace
}  // namespace kc
