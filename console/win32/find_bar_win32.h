#pragma once

// The find bar on Win32: a child window across the top of the console view's client area with
// an EDIT for the query, "Match case", "Whole word" and "Only Matching Lines" check boxes, previous
// and next buttons, the count and a close button, in the form's font. What each does is the find
// controller's (console/view/find_controller.h): the bar passes on the field's text, the box, the
// buttons and the keys an EDIT would not tell its parent (Enter, Esc, F3), and moves Tab round its
// controls.

#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include <windows.h>

namespace kc {

class ViewController;
class ViewServices;

inline constexpr wchar_t kFindBarClass[] = L"KarvelConsoleFindBar";

// A bar's control height for the font, and the room around its controls: both grow with the
// font (the find bar's and the strip's).
inline int BarControlHeight(const TEXTMETRICW& metrics) {
  return metrics.tmHeight + (metrics.tmHeight / 2 > 4 ? metrics.tmHeight / 2 : 4);
}
inline int BarMargin(const TEXTMETRICW& metrics) {
  return metrics.tmAveCharWidth / 2 > 2 ? metrics.tmAveCharWidth / 2 : 2;
}

class FindBar {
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
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  HWND window() const { return window_.get(); }
  HWND Field() const { return parts_[kField]; }
  void Show(bool shown);
  int Height() const { return height_; }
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
  struct WindowDestroyer {
    void operator()(HWND window) const { DestroyWindow(window); }
  };

  static LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
  bool OnBar(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool OnControl(HWND control, WNDPROC original, UINT message, WPARAM wParam, LPARAM lParam,
                 LRESULT& result);
  void OnCommand(int part, WORD notification);
  // The next or previous of the controls Tab goes round, from `from`.
  void FocusNext(HWND from, bool back);
  void Layout();

  ViewController& controller_;
  ViewServices& services_;
  std::function<bool(WPARAM)> key_;
  std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer> window_;
  HWND parts_[kParts] = {};
  HFONT font_ = nullptr;  // the form's; not ours to delete
  int height_ = 0;
  bool charTaken_ = false;  // the character of the key just taken is not the control's
};

}  // namespace kc
