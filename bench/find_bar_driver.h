#pragma once

// The find bar of the memo's view as a user drives it, through the backend's native controls:
// Ctrl+F to the view, keys to the bar's field, a synchronous paint. All calls on the window's
// thread. For the find bar's benchmark (find_bar_bench.cpp).

#include <memory>

#include "forms/forms.h"

namespace kc {
class ViewController;
}

namespace kc::bench {

class FindBarDriver {
 public:
  explicit FindBarDriver(TMemo& memo);
  ~FindBarDriver();
  FindBarDriver(const FindBarDriver&) = delete;
  FindBarDriver& operator=(const FindBarDriver&) = delete;

  ViewController& Controller();
  // Ctrl+F to the view, as the system delivers it: the bar opens, its field has the focus.
  void Open();
  // The field's text selected, so that the next key replaces it.
  void SelectField();
  // One printable ASCII character typed into the field: its key's press, character, release.
  void Type(char c);
  // Paints what is invalid in the view, now.
  void Paint();

  struct Native;

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace kc::bench
