#pragma once

// The find bar on Qt: a strip over the console view's text with the field, "Match case", the
// previous and next buttons, the count and a close button, in the form's font. What each does
// is the find controller's (console/view/find_controller.h); the bar passes on what is done in it.

#include <QString>
#include <functional>

#include "console/qt/view_bar_qt.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kc {

class ViewController;
class ViewServices;

class FindBar final : public ViewBar {
 public:
  // `key` gives a key of the bar's controls to the controller: whether it was the bar's.
  FindBar(ViewController& controller, ViewServices& services,
          std::function<bool(const QKeyEvent&)> key, QWidget* view);

  void SetCount(const QString& text);
  // The check boxes as the controller has them, without telling it again.
  void SetOptions(bool matchCase, bool wholeWord, bool matchingLines);
  // The focus to the field, its text selected.
  void FocusField();

 protected:
  // Enter in the bar is the field's (the next match), but on its buttons.
  bool EnterPresses(const QAbstractButton& button) const override;
  bool focusNextPrevChild(bool next) override;

 private:
  ViewController& controller_;
  QLineEdit* field_;
  QCheckBox* matchCase_;
  QCheckBox* wholeWord_;
  QCheckBox* matchingLines_;
  QToolButton* previous_;
  QToolButton* next_;
  QLabel* count_;
  QToolButton* close_;
};

}  // namespace kc
