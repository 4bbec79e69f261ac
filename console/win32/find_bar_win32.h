#pragma once

// The find bar on Win32: a child window across the top of the console view's client area with
// an EDIT for the query, "Match case", "Whole word" and "Only Matching Lines" check boxes, previous
// and next buttons, the count and a close button, in the form's font. What each does is the find
// controller's (console/view/find_controller.h): the bar passes on the field's text, the box, the
// buttons and the keys an EDIT would not tell its parent (Enter, Esc, F3), and moves Tab round its
// controls.

#include <functional>
#include <string_view>

#include <windows.h>

#include "console/win32/view_bar_win32.h"

namespace kc {

class ViewController;
class ViewServices;

inline constexpr wchar_t kFindBarClass[] = L"KarvelConsoleFindBar";

class FindBar : public ViewBar {
 public:
  // The bar's controls; each one's identifier is its part + 1 (the later ones added at the end,
  // so that the others keep theirs).
  enum Part {
    kField,
    kMatchCase,
    kWholeWord,
    kPrevious,
    kNext,
    kCount,
    kClose,
    kMatchingLines,
    kParts
  };

  // `key` gives a key pressed in one of the bar's controls to the controller: whether it was
  // the bar's. The view outlives the bar.
  FindBar(HWND view, ViewController& controller, ViewServices& services,
          std::function<bool(WPARAM key)> key);

  HWND Field() const { return parts_[kField]; }
  void Show(bool shown);
  // Across the top of the view's client area, `width` wide.
  void Place(int width);
  // The form's font, for the bar and its controls; the height follows it.
  void SetFont(HFONT font);
  void SetCount(std::u16string_view text);
  // The check boxes as the controller has them.
  void SetOptions(bool matchCase, bool wholeWord, bool matchingLines);
  // The focus to the field, its text selected.
  void FocusField();

 private:
  bool OnBar(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The next or previous of the controls Tab goes round, from `from`.
  void FocusNext(HWND from, bool back) override;
  // Not the field or a check box: there Enter is the find rules' key.
  bool EnterPresses(HWND control) const override;
  void OnCommand(int part, WORD notification);
  void Layout();

  ViewController& controller_;
  HWND parts_[kParts] = {};
};

}  // namespace kc
