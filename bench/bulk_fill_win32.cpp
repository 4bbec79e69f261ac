#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "bench/bulk_fill.h"
#include "forms/forms_win32.h"

namespace kc::bench {

namespace {

std::wstring Wide(std::string_view utf8) {
  std::wstring text(static_cast<std::size_t>(MultiByteToWideChar(
                        CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                      static_cast<int>(text.size()));
  return text;
}

// The key message's flags: one press, the key's scan code, extended for the navigation keys.
LPARAM KeyData(UINT key, bool up) {
  auto data = static_cast<LPARAM>(1 | (MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16));
  if (key == VK_NEXT || key == VK_HOME || key == VK_END) data |= LPARAM{1} << 24;
  if (up) data |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  return data;
}

class Win32ViewDriver final : public ViewDriver {
 public:
  explicit Win32ViewDriver(HWND window) : window_(window) {}

  bool Press(ViewKey key) override {
    UINT code = VK_NEXT;
    bool control = false;
    bool alt = false;
    wchar_t typed = 0;
    switch (key) {
      case ViewKey::PageDown:
        break;
      case ViewKey::CtrlHome:
        code = VK_HOME;
        control = true;
        break;
      case ViewKey::CtrlEnd:
        code = VK_END;
        control = true;
        break;
      case ViewKey::LetterX:
        code = 'X';
        typed = L'x';
        break;
      case ViewKey::CtrlD:
        code = 'D';
        control = true;
        break;
      case ViewKey::AltLeft:
        code = VK_LEFT;
        alt = true;
        break;
      case ViewKey::AltEnd:
        code = VK_END;
        alt = true;
        break;
    }
    // Controls read the modifiers from the thread's key state, which a sent message leaves.
    BYTE saved[256] = {};
    GetKeyboardState(saved);
    if (control || alt) {
      BYTE held[256];
      std::copy(std::begin(saved), std::end(saved), std::begin(held));
      if (control) held[VK_CONTROL] = held[VK_LCONTROL] = 0x80;
      if (alt) held[VK_MENU] = held[VK_LMENU] = 0x80;
      SetKeyboardState(held);
    }
    // With Alt held the system sends the key as a system key, its context bit set.
    const LPARAM altBit = alt ? LPARAM{1} << 29 : 0;
    SendMessageW(window_, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, code, KeyData(code, false) | altBit);
    // What TranslateMessage makes of the press.
    if (typed != 0) SendMessageW(window_, WM_CHAR, typed, KeyData(code, false));
    SendMessageW(window_, alt ? WM_SYSKEYUP : WM_KEYUP, code, KeyData(code, true) | altBit);
    if (control || alt) SetKeyboardState(saved);
    const bool invalid = GetUpdateRect(window_, nullptr, FALSE) != 0;
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW);
    return invalid;
  }

  void ClickAt(double fraction) override {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(window_, SB_VERT, &info);
    const int top = std::max(info.nMin, info.nMax - std::max(1, static_cast<int>(info.nPage)) + 1);
    const int position = info.nMin + static_cast<int>(std::lround(fraction * (top - info.nMin)));
    wchar_t name[16] = {};
    GetClassNameW(window_, name, 16);
    if (lstrcmpiW(name, L"EDIT") == 0) {
      // The EDIT control takes 16 bits from the scroll message; it scrolls by lines on request.
      const auto first = static_cast<int>(SendMessageW(window_, EM_GETFIRSTVISIBLELINE, 0, 0));
      SendMessageW(window_, EM_LINESCROLL, 0, position - first);
    } else {
      // The whole position in the bar, for a view that reads it there (SIF_TRACKPOS); the
      // message holds 16 bits of it.
      info.fMask = SIF_POS;
      info.nPos = position;
      SetScrollInfo(window_, SB_VERT, &info, FALSE);
      for (WORD request : {SB_THUMBTRACK, SB_THUMBPOSITION}) {
        SendMessageW(window_, WM_VSCROLL, MAKEWPARAM(request, position & 0xFFFF), 0);
      }
      SendMessageW(window_, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    }
    SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW);
  }

  double ScrollFraction() const override {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(window_, SB_VERT, &info)) return 0;
    const int top = info.nMax - std::max(1, static_cast<int>(info.nPage)) + 1;
    return top > info.nMin ? static_cast<double>(info.nPos - info.nMin) / (top - info.nMin) : 0.0;
  }

 private:
  HWND window_;
};

}  // namespace

std::unique_ptr<ViewDriver> DriveMemo(TMemo& memo) {
  HWND window = NativeWindow(memo);
  if (window == nullptr) throw std::runtime_error("the memo has no window");
  return std::make_unique<Win32ViewDriver>(window);
}

struct OldControl::Native {
  HWND memo = nullptr;
  HWND edit = nullptr;
  HFONT font = nullptr;  // ours when the memo's view does not tell its own
  std::unique_ptr<Win32ViewDriver> driver;
  ~Native() {
    if (edit != nullptr) DestroyWindow(edit);
    if (font != nullptr) DeleteObject(font);
  }
};

OldControl::OldControl(TMemo& memo) : native_(std::make_unique<Native>()) {
  HWND view = NativeWindow(memo);
  if (view == nullptr) throw std::runtime_error("the memo has no window");
  HWND parent = GetParent(view);
  RECT place{};
  GetWindowRect(view, &place);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
  // As the form layer made the memo: a multi-line EDIT with the memo's properties.
  DWORD style = WS_CHILD | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
  if (memo.WantReturns) style |= ES_WANTRETURN;
  if (memo.ReadOnly) style |= ES_READONLY;
  if (!memo.WordWrap) style |= ES_AUTOHSCROLL;
  if (memo.ScrollBars == TScrollStyle::ssVertical || memo.ScrollBars == TScrollStyle::ssBoth) {
    style |= WS_VSCROLL;
  }
  if (memo.ScrollBars == TScrollStyle::ssHorizontal || memo.ScrollBars == TScrollStyle::ssBoth) {
    style |= WS_HSCROLL;
  }
  native_->memo = view;
  native_->edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, place.left, place.top,
                                  place.right - place.left, place.bottom - place.top, parent,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
  if (native_->edit == nullptr) throw std::runtime_error("cannot create an EDIT control");
  auto font = reinterpret_cast<HFONT>(SendMessageW(view, WM_GETFONT, 0, 0));
  if (font == nullptr) {
    HDC screen = GetDC(view);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(view, screen);
    LOGFONTW description{};
    description.lfHeight = MulDiv(memo.Font.Height, dpi, 96);
    description.lfWeight = memo.Font.Bold ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = static_cast<BYTE>(memo.Font.Charset);
    description.lfPitchAndFamily = FIXED_PITCH | FF_DONTCARE;
    const std::wstring name = Wide(memo.Font.Name);
    name.copy(description.lfFaceName, LF_FACESIZE - 1);
    font = native_->font = CreateFontIndirectW(&description);
  }
  SendMessageW(native_->edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(native_->edit, EM_SETLIMITTEXT, 0, 0);  // no 32K limit
  native_->driver = std::make_unique<Win32ViewDriver>(native_->edit);
}

OldControl::~OldControl() = default;

void OldControl::Show() {
  ShowWindow(native_->memo, SW_HIDE);
  ShowWindow(native_->edit, SW_SHOW);
  UpdateWindow(native_->edit);
}

void OldControl::Hide() {
  ShowWindow(native_->edit, SW_HIDE);
  ShowWindow(native_->memo, SW_SHOW);
  UpdateWindow(native_->memo);
}

void OldControl::BulkFill(std::string_view utf8) {
  // The control's own line end is CR LF.
  std::string crlf;
  crlf.reserve(utf8.size() + utf8.size() / 4);
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::wstring text = Wide(crlf);
  SendMessageW(native_->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  RedrawWindow(native_->edit, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

std::string OldControl::Text() const {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(native_->edit)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(native_->edit, text.data(), static_cast<int>(text.size()))));
  std::string utf8(
      static_cast<std::size_t>(WideCharToMultiByte(
          CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                      static_cast<int>(utf8.size()), nullptr, nullptr);
  std::erase(utf8, '\r');
  return utf8;
}

ViewDriver& OldControl::Driver() { return *native_->driver; }

}  // namespace kc::bench
