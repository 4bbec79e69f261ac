#pragma once

// The strip on Qt: a bar over the console view's text, in the find bar's manner (the form's font
// and colours, a row of its own), that says which run is shown, with buttons for the steps
// between runs. What each button does is the view controller's command of the same key; the
// strip shows the controller's StripState.

#include <array>
#include <functional>

#include "console/qt/view_bar_qt.h"

class QKeyEvent;
class QLabel;
class QToolButton;

namespace kc {

class ViewController;
class ViewServices;
struct StripState;

class RunStrip final : public ViewBar {
 public:
  // `key` gives a key of the strip's buttons to the view: whether it was the view's.
  RunStrip(ViewController& controller, ViewServices& services,
           std::function<bool(const QKeyEvent&)> key, QWidget* view);

  void SetState(const StripState& state);

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  ViewController& controller_;
  QLabel* text_;
  // Oldest, Back, Forward, Live: Tab's order.
  std::array<QToolButton*, 4> buttons_;
};

}  // namespace kc
