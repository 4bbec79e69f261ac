#pragma once

// A bar over the console view's text (the find bar, the run strip) on Qt: in the form's look, not
// the console's; the keys its controls see go to the view's rules first (the bar's own keys and
// the view's steps), Enter presses a button as Space does, and what they leave goes no further.

#include <QWidget>
#include <functional>

class QAbstractButton;
class QKeyEvent;

namespace kc {

class ViewServices;

class ViewBar : public QWidget {
 public:
  // `key` gives a key of the bar's controls to the controller: whether it was the bar's. Each
  // control that is to see keys is given to Watch.
  ViewBar(ViewServices& services, std::function<bool(const QKeyEvent&)> key, QWidget* view);

 protected:
  void Watch(QWidget& control);
  // Whether Enter on `button` presses it; a bar whose field takes Enter says which do not.
  virtual bool EnterPresses(const QAbstractButton& /*button*/) const { return true; }

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  ViewServices& services_;

 private:
  std::function<bool(const QKeyEvent&)> key_;
};

}  // namespace kc
