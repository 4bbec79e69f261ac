#include "console/win32/run_strip_win32.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/text_decode.h"
#include "console/view/key_map.h"
#include "console/view/view_controller.h"

namespace kc {
namespace {

constexpr const wchar_t* kTexts[RunStrip::kParts] = {L"Oldest run", L"Run before", L"Run after",
                                                     L"Live run", L""};
constexpr Command kCommands[RunStrip::kLive + 1] = {Command::HistoryOldest, Command::HistoryBack,
                                                    Command::HistoryForward, Command::HistoryLive};

}  // namespace

RunStrip::RunStrip(HWND view, ViewController& controller, ViewServices& services,
                   std::function<bool(WPARAM key)> key)
    : ViewBar(services, std::move(key)), controller_(controller) {
  CreateBar(view, kRunStripClass, L"Run shown", "the strip");
  for (int part = 0; part < kParts; ++part) {
    const bool text = part == kText;
    // A button's text is its accessible name; the STATIC's is what the strip says.
    parts_[part] = AddControl(
        text ? L"STATIC" : L"BUTTON", kTexts[part],
        text ? SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS : WS_TABSTOP | BS_PUSHBUTTON,
        0, part + 1);
    if (!text) Watch(parts_[part]);
  }
}

void RunStrip::SetState(const StripState& state) {
  const std::u16string text = Utf8ToUtf16Lossy(state.text);
  SetWindowTextW(parts_[kText], reinterpret_cast<const wchar_t*>(text.c_str()));
  const bool enabled[] = {state.oldest, state.back, state.forward, state.live};
  // A button pressed to its end (Oldest, Live) is disabled: the focus stays in the strip, on a
  // button that can still be pressed, rather than being lost.
  const HWND focus = GetFocus();
  for (int part = kOldest; part <= kLive; ++part) {
    if (focus != parts_[part] || enabled[part]) continue;
    for (int other = kOldest; other <= kLive; ++other) {
      if (!enabled[other]) continue;
      EnableWindow(parts_[other], TRUE);
      SetFocus(parts_[other]);
      break;
    }
  }
  for (int part = kOldest; part <= kLive; ++part) EnableWindow(parts_[part], enabled[part]);
  ShowWindow(window(), state.shown ? SW_SHOWNA : SW_HIDE);
}

void RunStrip::Place(int top, int width) {
  top_ = top;
  // Drawn afresh where it lands: bits copied from where it was showed the find bar's field.
  SetWindowPos(window(), nullptr, 0, top, std::max(0, width), height_,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  RedrawWindow(window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void RunStrip::SetFont(HFONT font) {
  // Two rows, as the find bar's: the text the bar's width, then the buttons.
  TakeFont(font, parts_);
  RECT area{};
  GetClientRect(window(), &area);
  Place(top_, area.right);
  Layout();
}

void RunStrip::Layout() {
  RECT area{};
  GetClientRect(window(), &area);
  const FontDc dc(*this);
  const int unit = BarMargin(dc.Metrics());
  const int height = BarControlHeight(dc.Metrics());
  // The text has a row of its own: beside the buttons, at the window's first size, it was cut
  // before the run's ending.
  MoveWindow(parts_[kText], 2 * unit, unit, std::max(0, static_cast<int>(area.right) - 3 * unit),
             height, TRUE);
  int x = unit;
  for (int part = kOldest; part <= kLive; ++part) {
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), kTexts[part], lstrlenW(kTexts[part]), &size);
    const int width = size.cx + 4 * unit;
    MoveWindow(parts_[part], x, 2 * unit + height, width, height, TRUE);
    x += width + unit;
  }
}

void RunStrip::FocusNext(HWND from, bool back) {
  // Round the buttons that can be pressed, as the find bar goes round its controls.
  constexpr int kButtons = kLive + 1;
  int at = 0;
  while (at < kButtons && parts_[at] != from) ++at;
  if (at == kButtons) at = back ? 0 : kButtons - 1;
  for (int step = 1; step <= kButtons; ++step) {
    const HWND button = parts_[(back ? at + 2 * kButtons - step : at + step) % kButtons];
    if (IsWindowEnabled(button)) {
      SetFocus(button);
      return;
    }
  }
}

bool RunStrip::OnBar(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  if (message == WM_COMMAND && lParam != 0 && HIWORD(wParam) == BN_CLICKED) {
    const int part = LOWORD(wParam) - 1;
    if (part >= kOldest && part <= kLive) controller_.Run(kCommands[part]);
    return true;
  }
  if (message == WM_SIZE) {
    Layout();
    return true;
  }
  return false;
}

}  // namespace kc
