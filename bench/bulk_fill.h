#pragma once

// What the window's benchmarks do through the backend's native controls: input as a user's
// to the view, and the old control, the platform's own multi-line edit control that TMemo was
// before our own view, as the baseline beside it. All calls on the window's thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "forms/forms.h"

namespace kc::bench {

enum class ViewKey { PageDown, CtrlHome, CtrlEnd, LetterX, CtrlD, AltLeft, AltEnd };

// A view as the user meets it: keys, clicks and its vertical scroll bar.
class ViewDriver {
 public:
  virtual ~ViewDriver() = default;
  // Sends the key's press and release to the view, as the system delivers them, and returns
  // once the view has painted what changed (a synchronous paint); false when the key left
  // nothing to paint.
  virtual bool Press(ViewKey key) = 0;
  // Scrolls so that `fraction` of the scroll range lies above, clicks at the top left of the
  // text (the caret goes there) and paints.
  virtual void ClickAt(double fraction) = 0;
  // The vertical scroll position, 0 at the top and 1 at the end.
  virtual double ScrollFraction() const = 0;
};

// The memo's own view, whatever control the backend makes for it.
std::unique_ptr<ViewDriver> DriveMemo(TMemo& memo);

// The old control, made the way the form layer made TMemo before (the same place, size, font
// and scroll bars), shown in the memo's place only while it is measured.
class OldControl {
 public:
  explicit OldControl(TMemo& memo);
  ~OldControl();
  OldControl(const OldControl&) = delete;
  OldControl& operator=(const OldControl&) = delete;

  // Puts it in sight instead of the memo, or the memo back.
  void Show();
  void Hide();
  // Replaces its whole text with `utf8` (lines ended by LF) by the control's own bulk call, and
  // has it repainted before returning.
  void BulkFill(std::string_view utf8);
  // Its text as UTF-8, lines ended by LF.
  std::string Text() const;
  ViewDriver& Driver();

  struct Native;

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace kc::bench
