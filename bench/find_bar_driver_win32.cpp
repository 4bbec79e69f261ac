#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

#include "bench/find_bar_driver.h"
#include "forms/forms_win32.h"

// After the window layer's header, as windows.h.
#include "console/win32/console_view_win32.h"
#include "console/win32/find_bar_win32.h"

namespace kc::bench {

struct FindBarDriver::Native {
  HWND view = nullptr;
};

namespace {

// The key message's flags: one press, the key's scan code.
LPARAM KeyData(UINT key, bool up) {
  auto data = static_cast<LPARAM>(1 | (MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16));
  if (up) data |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  return data;
}

HWND FieldOf(HWND view) {
  HWND bar = FindWindowExW(view, nullptr, kFindBarClass, nullptr);
  HWND field = bar != nullptr ? GetDlgItem(bar, 1) : nullptr;
  if (field == nullptr) throw std::runtime_error("the find bar is not open");
  return field;
}

}  // namespace

FindBarDriver::FindBarDriver(TMemo& memo) : native_(std::make_unique<Native>()) {
  native_->view = NativeWindow(memo);
  if (native_->view == nullptr || ControllerOf(native_->view) == nullptr) {
    throw std::runtime_error("the memo has no console view");
  }
}

FindBarDriver::~FindBarDriver() = default;

ViewController& FindBarDriver::Controller() { return *ControllerOf(native_->view); }

void FindBarDriver::Open() {
  SetFocus(native_->view);
  // Controls read the modifiers from the thread's key state, which a sent message leaves.
  BYTE saved[256] = {};
  GetKeyboardState(saved);
  BYTE held[256];
  std::copy(std::begin(saved), std::end(saved), std::begin(held));
  held[VK_CONTROL] = held[VK_LCONTROL] = 0x80;
  SetKeyboardState(held);
  SendMessageW(native_->view, WM_KEYDOWN, 'F', KeyData('F', false));
  SendMessageW(native_->view, WM_KEYUP, 'F', KeyData('F', true));
  SetKeyboardState(saved);
  FieldOf(native_->view);
}

void FindBarDriver::SelectField() { SendMessageW(FieldOf(native_->view), EM_SETSEL, 0, -1); }

void FindBarDriver::Type(char c) {
  HWND field = FieldOf(native_->view);
  const UINT key =
      c == '=' ? VK_OEM_PLUS : static_cast<UINT>(std::toupper(static_cast<unsigned char>(c)));
  SendMessageW(field, WM_KEYDOWN, key, KeyData(key, false));
  // What TranslateMessage makes of the press.
  SendMessageW(field, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)),
               KeyData(key, false));
  SendMessageW(field, WM_KEYUP, key, KeyData(key, true));
}

void FindBarDriver::Paint() { RedrawWindow(native_->view, nullptr, nullptr, RDW_UPDATENOW); }

}  // namespace kc::bench
