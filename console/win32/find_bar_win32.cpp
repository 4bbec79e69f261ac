/*
 * Runs a bar of an edit field, check boxes and buttons over a console view. The constructor makes
 * the controls, SetFont sizes and arranges them, and OnBar routes their WM_COMMAND to OnCommand,
 * which reads the control's state back and hands it to the find controller or runs a command.
 * State comes the other way through SetCount and SetOptions. A control's identifier is its index
 * in parts_ plus one, and creation and command handling both rest on that.
 */
#include "console/win32/find_bar_win32.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "console/view/find_controller.h"
#include "console/view/view_controller.h"

namespace kc {
namespace {

// Copies unit by unit: wchar_t is 16 bits on Windows, so surrogate pairs pass through unchanged.
std::wstring WideOf(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

SIZE TextSize(HDC dc, const wchar_t* text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  return size;
}

}  // namespace

FindBar::FindBar(HWND view, ViewController& controller, ViewServices& services,
                 std::function<bool(WPARAM key)> key)
    : ViewBar(services, std::move(key)), controller_(controller) {
  CreateBar(view, kFindBarClass, L"", "the find bar");
  struct PartStyle {
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    DWORD exStyle;
  };
  // Indexed by Part, so the rows must stay in the enum's order, not in the order seen on the bar.
  static constexpr PartStyle kStyles[kParts] = {
      {L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
      {L"BUTTON", L"Match case", WS_TABSTOP | BS_AUTOCHECKBOX, 0},
      {L"BUTTON", L"Whole word", WS_TABSTOP | BS_AUTOCHECKBOX, 0},
      {L"BUTTON", L"Previous", WS_TABSTOP | BS_PUSHBUTTON, 0},
      {L"BUTTON", L"Next", WS_TABSTOP | BS_PUSHBUTTON, 0},
      {L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 0},
      {L"BUTTON", L"Close", WS_TABSTOP | BS_PUSHBUTTON, 0},
      {L"BUTTON", L"Only Matching Lines", WS_TABSTOP | BS_AUTOCHECKBOX, 0},
  };
  for (int part = 0; part < kParts; ++part) {
    const PartStyle& style = kStyles[part];
    parts_[part] = AddControl(style.className, style.text, style.style, style.exStyle, part + 1);
    // The count is a STATIC, which takes no keyboard focus, so it alone is not watched.
    if (part != kCount) Watch(parts_[part]);
  }
}

void FindBar::Show(bool shown) { ShowWindow(window(), shown ? SW_SHOW : SW_HIDE); }

void FindBar::Place(int width) {
  SetWindowPos(window(), nullptr, 0, 0, std::max(0, width), height_, SWP_NOZORDER | SWP_NOACTIVATE);
}

void FindBar::SetFont(HFONT font) {
  // Two rows: the field, the moves, the count and Close; under them the options.
  TakeFont(font, parts_);
  RECT area{};
  GetClientRect(window(), &area);
  Place(area.right);
  // Called outright because Place brings a WM_SIZE only when the size changes; a new font that
  // leaves the bar's size alone still needs new widths.
  Layout();
}

void FindBar::SetCount(std::u16string_view text) {
  SetWindowTextW(parts_[kCount], WideOf(text).c_str());
}

void FindBar::SetOptions(bool matchCase, bool wholeWord, bool matchingLines) {
  // BM_SETCHECK sends no BN_CLICKED, so setting the boxes from the controller's state does not
  // come back through OnCommand.
  SendMessageW(parts_[kMatchCase], BM_SETCHECK, matchCase ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(parts_[kWholeWord], BM_SETCHECK, wholeWord ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(parts_[kMatchingLines], BM_SETCHECK, matchingLines ? BST_CHECKED : BST_UNCHECKED, 0);
}

void FindBar::FocusField() {
  SetFocus(parts_[kField]);
  SendMessageW(parts_[kField], EM_SETSEL, 0, -1);
}

void FindBar::Layout() {
  RECT area{};
  GetClientRect(window(), &area);
  const FontDc dc(*this);
  const TEXTMETRICW& metrics = dc.Metrics();
  const int unit = BarMargin(metrics);
  const int height = BarControlHeight(metrics);
  const int top = unit;
  auto button = [&](const wchar_t* text) { return TextSize(dc.get(), text).cx + 4 * unit; };
  // Room is kept for the longest count because SetCount changes the text without a new layout.
  const std::wstring longest = WideOf(LongestFindCount());
  // Indexed by Part as well. A check box needs its mark's width beside its text.
  int widths[kParts] = {
      0,  // the rest
      TextSize(dc.get(), L"Match case").cx + GetSystemMetrics(SM_CXMENUCHECK) + 3 * unit,
      TextSize(dc.get(), L"Whole word").cx + GetSystemMetrics(SM_CXMENUCHECK) + 3 * unit,
      button(L"Previous"),
      button(L"Next"),
      TextSize(dc.get(), longest.c_str()).cx + unit,
      button(L"Close"),
      TextSize(dc.get(), L"Only Matching Lines").cx + GetSystemMetrics(SM_CXMENUCHECK) + 3 * unit,
  };
  // The count has the room its longest text needs; the field what is left, down to a few
  // characters' worth in a narrow window, which the count then gives up.
  int taken = 2 * unit + unit;  // the edges, the gap before the count
  for (Part part : {kField, kPrevious, kNext, kCount, kClose}) taken += widths[part] + unit;
  const int fewest = 8 * static_cast<int>(metrics.tmAveCharWidth);
  // With unit 4 and Previous, Next, count and Close 60, 50, 100 and 50 wide, taken is 292: a bar
  // 600 wide gives the field 308. At 300 only 8 would be left, so with 6-pixel characters the
  // field stays at 48.
  widths[kField] = std::max(fewest, static_cast<int>(area.right) - taken);
  int x = unit;
  int y = top;
  auto place = [&](Part part, int width) {
    MoveWindow(parts_[part], x, y, std::max(0, width), height, TRUE);
    x += width + unit;
  };
  // The options' row comes first, then x and y go back to the start for the upper row. These
  // widths do not shrink with the bar.
  y = top + height + unit;
  place(kMatchCase, widths[kMatchCase]);
  place(kWholeWord, widths[kWholeWord]);
  place(kMatchingLines, widths[kMatchingLines]);
  x = unit;
  y = top;
  place(kField, widths[kField]);
  place(kPrevious, widths[kPrevious]);
  place(kNext, widths[kNext]);
  x += unit;
  // Close keeps to the right edge but never goes left of x, where the count starts. In the example
  // above at 300, x is 178 and Close 246, leaving the count 64; at 200 Close stops at 178 and the
  // count's width of -4 is clamped to 0 by `place`.
  const int close = std::max(x, static_cast<int>(area.right) - unit - widths[kClose]);
  place(kCount, close - x - unit);
  x = close;
  place(kClose, widths[kClose]);
}

void FindBar::FocusNext(HWND from, bool back) {
  // Tab takes the options straight after the field, although Previous and Next stand beside it on
  // the bar. The count is left out, as it cannot take the focus.
  static constexpr Part kOrder[] = {kField,    kMatchCase, kWholeWord, kMatchingLines,
                                    kPrevious, kNext,      kClose};
  // In this method kCount is the number of stops, 7, and hides the enumerator of the same name.
  constexpr int kCount = static_cast<int>(std::size(kOrder));
  int at = 0;
  while (at < kCount && parts_[kOrder[at]] != from) ++at;
  // Wraps both ways: forward from Close, (6 + 1) % 7 is 0; back from the field, (0 + 7 - 1) % 7 is
  // 6. A window that is not a stop leads to the field in either direction.
  at = at == kCount ? 0 : (back ? at + kCount - 1 : at + 1) % kCount;
  if (kOrder[at] == kField) {
    FocusField();
  } else {
    SetFocus(parts_[kOrder[at]]);
  }
}

void FindBar::OnCommand(int part, WORD notification) {
  switch (part) {
    case kField:
      if (notification == EN_CHANGE) {
        const int length = GetWindowTextLengthW(parts_[kField]);
        // One unit more for the terminating null. The length asked for beforehand may exceed the
        // real one, so the string is cut to what GetWindowTextW copied; an empty field gives an
        // empty query.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(
            static_cast<std::size_t>(GetWindowTextW(parts_[kField], text.data(), length + 1)));
        controller_.Find().SetQuery(std::u16string(text.begin(), text.end()));
      }
      return;
    case kMatchCase:
      if (notification == BN_CLICKED) {
        // An automatic check box has already switched itself when BN_CLICKED arrives, so this
        // reads the new state.
        controller_.Find().SetMatchCase(SendMessageW(parts_[kMatchCase], BM_GETCHECK, 0, 0) ==
                                        BST_CHECKED);
      }
      return;
    case kWholeWord:
      if (notification == BN_CLICKED) {
        controller_.Find().SetWholeWord(SendMessageW(parts_[kWholeWord], BM_GETCHECK, 0, 0) ==
                                        BST_CHECKED);
      }
      return;
    case kMatchingLines:
      if (notification == BN_CLICKED) {
        controller_.Find().SetMatchingLines(
            SendMessageW(parts_[kMatchingLines], BM_GETCHECK, 0, 0) == BST_CHECKED);
      }
      return;
    case kPrevious:
    case kNext:
    case kClose:
      if (notification == BN_CLICKED) {
        controller_.Run(part == kPrevious ? Command::FindPrevious
                        : part == kNext   ? Command::FindNext
                                          : Command::CloseFind);
      }
      return;
    default:
      return;
  }
}

bool FindBar::OnBar(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
      // lParam is the control's window, and is 0 for a menu or accelerator, whose identifiers are
      // not parts.
      if (lParam != 0) OnCommand(LOWORD(wParam) - 1, HIWORD(wParam));
      result = 0;
      return true;
    case WM_SIZE:
      // Place's resizing arrives here too, so Place does not lay out the controls itself.
      Layout();
      return true;
    default:
      return false;
  }
}

// Any window not named here answers true, so a new control that must not be pressed by Enter has
// to be added.
bool FindBar::EnterPresses(HWND control) const {
  return control != parts_[kField] && control != parts_[kMatchCase] &&
         control != parts_[kWholeWord] && control != parts_[kMatchingLines];
}

}  // namespace kc
