// The shared cases' driver on Win32: keys by SendInput, mouse messages posted at the cells' real
// coordinates as the system posts them, the real popup menu chosen from by its mnemonic, and the
// system's save dialog and message boxes answered from a thread timer their own loops dispatch.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text_decode.h"
#include "forms/forms_win32.h"
#include "tests/save_support.h"
#include "tests/ui/input_win32.h"
#include "tests/ui/view_driver.h"
#include "tests/ui/window_fixture.h"

// After our headers, as windows.h.
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include "console/win32/console_view_win32.h"
#include "console/win32/find_bar_win32.h"
#include "console/win32/run_strip_win32.h"
#include "console/win32/view_window_win32.h"

namespace kc::test {
namespace {

namespace fs = std::filesystem;

// The file dialog's name box: a combo box on the newer templates, an edit on the older.
constexpr int kNameCombo = 0x47C;  // cmb13
constexpr int kNameEdit = 0x480;   // edt1

// On Windows wchar_t and char16_t are both 16 bits wide, so the units are copied one for one and a
// surrogate pair reaches the converter intact.
std::string Utf8(const std::wstring& text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// The buffer is one longer than the reported length because GetWindowTextW counts the closing NUL
// in the size it is given. It returns the characters copied without that NUL, and the resize cuts
// the string to them, which also covers a reported length that was too large.
std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A message box's text: its first static child with any.
std::wstring BoxText(HWND box) {
  std::wstring found;
  // The callback has no captures, so that it converts to a plain function pointer; the result
  // travels through the LPARAM. Returning FALSE ends the enumeration at the first text found. A
  // message box's icon is a static control too, but without text, so it is passed over.
  EnumChildWindows(
      box,
      [](HWND child, LPARAM out) {
        auto& text = *reinterpret_cast<std::wstring*>(out);
        if (ClassName(child) != L"Static") return TRUE;
        text = TextOf(child);
        return text.empty() ? TRUE : FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Also serves as the test for a save dialog: AnswerDialogs takes a dialog in which neither control
// is found for a message box.
HWND NameBox(HWND dialog) {
  HWND box = GetDlgItem(dialog, kNameCombo);
  return box != nullptr ? box : GetDlgItem(dialog, kNameEdit);
}

std::wstring SystemReason(DWORD code) {
  wchar_t text[512] = {};
  // Inserts are ignored because no arguments are passed for them. System messages end in a line
  // break, so "Access is denied.\r\n" is trimmed to "Access is denied.". On failure the length is
  // 0, the loop does not run and the result is empty.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 512, nullptr);
  while (length > 0 &&
         (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  return std::wstring(text, length);
}

// The letter and digit keys' codes equal their uppercase ASCII characters, hence the plain
// literals. For Key::Other the chord's letter is passed on as it is, so it must already be a
// virtual key code. The switch has no default, which lets a compiler warn about an enumerator
// without a case.
WORD VirtualKey(Chord chord) {
  switch (chord.key) {
    case Key::Other:
      return static_cast<WORD>(chord.letter);
    case Key::Left:
      return VK_LEFT;
    case Key::Right:
      return VK_RIGHT;
    case Key::Up:
      return VK_UP;
    case Key::Down:
      return VK_DOWN;
    case Key::Home:
      return VK_HOME;
    case Key::End:
      return VK_END;
    case Key::PageUp:
      return VK_PRIOR;
    case Key::PageDown:
      return VK_NEXT;
    case Key::Backspace:
      return VK_BACK;
    case Key::Delete:
      return VK_DELETE;
    case Key::Insert:
      return VK_INSERT;
    case Key::Enter:
      return VK_RETURN;
    case Key::Escape:
      return VK_ESCAPE;
    case Key::Tab:
      return VK_TAB;
    case Key::Menu:
      return VK_APPS;
    case Key::F3:
      return VK_F3;
    case Key::F10:
      return VK_F10;
    case Key::ScrollLock:
      return VK_SCROLL;
    case Key::Break:  // Ctrl+Pause sends the cancel key
      return VK_CANCEL;
    case Key::A:
      return 'A';
    case Key::C:
      return 'C';
    case Key::D:
      return 'D';
    case Key::E:
      return 'E';
    case Key::F:
      return 'F';
    case Key::L:
      return 'L';
    case Key::H:
      return 'H';
    case Key::S:
      return 'S';
    case Key::V:
      return 'V';
    case Key::W:
      return 'W';
    case Key::X:
      return 'X';
    case Key::Y:
      return 'Y';
    case Key::Z:
      return 'Z';
    case Key::Plus:
      // The keypad's keys have codes of their own, so the same logical key is sent differently
      // depending on chord.keypad.
      return chord.keypad ? VK_ADD : VK_OEM_PLUS;
    case Key::Minus:
      return chord.keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Key::Zero:
      return chord.keypad ? VK_NUMPAD0 : '0';
  }
  return 0;
}

// Without flags this is a key going down; KEYEVENTF_KEYUP makes it the release.
INPUT KeyInput(WORD key, DWORD flags = 0) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = flags;
  return input;
}

// Keys pressed in order and released in reverse, then the application's loop; the last an
// extended key if `extended`.
void SendChord(const std::vector<WORD>& keys, bool extended = false) {
  // The whole chord goes out in one SendInput call, so no other input can come between its events.
  // {VK_SHIFT, VK_F10} becomes Shift down, F10 down, F10 up, Shift up: the modifier is held for as
  // long as the key is.
  std::vector<INPUT> inputs;
  auto flags = [&](WORD key) -> DWORD {
    return extended && key == keys.back() ? KEYEVENTF_EXTENDEDKEY : 0;
  };
  for (WORD key : keys) inputs.push_back(KeyInput(key, flags(key)));
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    inputs.push_back(KeyInput(*key, flags(*key) | KEYEVENTF_KEYUP));
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  // SendInput only queues the events. The loop has to run here for their effects to be there when
  // the caller looks.
  App().ProcessMessages();
}

// The modifiers come first in the list and the caller appends the key itself, since SendChord
// presses in this order and releases in the reverse.
std::vector<WORD> Held(std::uint8_t modifiers) {
  std::vector<WORD> keys;
  if ((modifiers & kShift) != 0) keys.push_back(VK_SHIFT);
  if ((modifiers & kCtrl) != 0) keys.push_back(VK_CONTROL);
  if ((modifiers & kAlt) != 0) keys.push_back(VK_MENU);
  return keys;
}

// Mouse messages have no MK_ flag for Alt, so kAlt is dropped here.
WPARAM MouseKeys(std::uint8_t modifiers) {
  WPARAM keys = 0;
  if ((modifiers & kShift) != 0) keys |= MK_SHIFT;
  if ((modifiers & kCtrl) != 0) keys |= MK_CONTROL;
  return keys;
}

// Gives each popup menu and dialog window of the thread that shows, once, to `answer`, from a
// thread timer, whose ticks the menus' and dialogs' own loops dispatch. Answers post or send
// input: what they open is looked at by the next ticks.
class Answers : public ViewDriver::Answering {
 public:
  // Must be created before the menu or dialog is opened, because the call that opens it may not
  // return until it is closed. Only one may live on a thread at a time, as current_ is the only
  // way from Tick back to the object. A timer without a window belongs to the calling thread, so
  // the object has to be destroyed on that thread as well.
  explicit Answers(std::function<void(HWND)> answer) : answer_(std::move(answer)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  ~Answers() override {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    // KillTimer does not take back a WM_TIMER already in the queue; with current_ cleared, such a
    // late tick finds no object and does nothing.
    current_ = nullptr;
  }
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ != nullptr) current_->Look();
  }
  void Look() {
    std::vector<HWND> shown = ThreadDialogs();
    // #32768 is the system's window class for menus. An open menu is put ahead of the dialogs, so
    // it is answered first.
    if (HWND menu = FindWindowW(L"#32768", nullptr); menu != nullptr && IsWindowVisible(menu)) {
      shown.insert(shown.begin(), menu);
    }
    for (HWND window : shown) {
      if (std::find(seen_.begin(), seen_.end(), window) != seen_.end()) continue;
      // Recorded before the answer is given, so that a tick dispatched while answer_ is still
      // running does not answer the same window again.
      seen_.push_back(window);
      answer_(window);
    }
  }

  // Timer procedures take no context: the one answerer of the thread.
  static thread_local Answers* current_;
  std::function<void(HWND)> answer_;
  UINT_PTR timer_ = 0;
  // A window usually stays up for several of the 20 ms ticks; this list is what limits it to one
  // answer.
  std::vector<HWND> seen_;
};
thread_local Answers* Answers::current_ = nullptr;

// Takes the popup's window, not its menu handle, and asks the window for the handle. If there is
// none, GetMenuItemCount gives -1 and the list stays empty. The item "&Copy  \tCtrl+C" comes out
// as the label "&Copy" and the shortcut "Ctrl+C"; the ampersand is kept, as ChooseInMenu compares
// labels with it.
std::vector<MenuItemSeen> ItemsOf(HWND window) {
  auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
  std::vector<MenuItemSeen> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    if (text[0] == L'\0') continue;  // a separator
    const std::wstring whole = text;
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    const std::size_t tab = whole.find(L'\t');
    // Without a tab, find gives npos and substr takes the whole text as the label; the shortcut is
    // then empty.
    std::wstring label = whole.substr(0, tab);
    while (label.ends_with(L' ')) label.pop_back();  // the gap before the shortcut's column
    items.push_back({Utf8(label), (state & (MF_GRAYED | MF_DISABLED)) == 0,
                     (state & MF_CHECKED) != 0 ? 1 : 0,
                     tab == std::wstring::npos ? std::string() : Utf8(whole.substr(tab + 1))});
  }
  return items;
}

// Each input method queues its events and then runs the application's loop, so the view has
// handled them on return. The form and the controller are held by reference and must outlive the
// driver.
class Win32ViewDriver : public ViewDriver {
 public:
  Win32ViewDriver(TForm1& form, HWND view, ViewController& controller)
      : form_(form), view_(view), controller_(controller) {}

  void Press(Chord chord) override {
    std::vector<WORD> keys = Held(chord.modifiers);
    keys.push_back(VirtualKey(chord));
    // The keypad's Enter is Enter's key code, told apart as an extended key.
    SendChord(keys, chord.keypad && chord.key == Key::Enter);
  }
  void Hold(Key key, int repeats) override {
    const WORD vk = VirtualKey(Chord{key});
    // A held key is a run of downs with no release between them, which Windows reports as
    // auto-repeat. With repeats at 3 there are four downs and a single up; with 0 it is an
    // ordinary press.
    std::vector<INPUT> inputs(static_cast<std::size_t>(repeats) + 1, KeyInput(vk));
    inputs.push_back(KeyInput(vk, KEYEVENTF_KEYUP));
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    App().ProcessMessages();
  }
  // Each character by its key where the layout has one, else as an input method sends it.
  void Type(const std::string& text) override {
    for (char16_t unit : Utf8ToUtf16Lossy(text)) {
      const SHORT scan = VkKeyScanW(static_cast<wchar_t>(unit));
      // VkKeyScanW gives the key code in the low byte and the modifiers above it: 0x100 Shift,
      // 0x200 Ctrl, 0x400 Alt. Characters that need Ctrl or Alt go the same way as those the
      // layout lacks. On a US layout 'A' gives 0x141, so Shift is held and key 0x41 is sent.
      if (scan == -1 || (scan & 0x600) != 0) {
        TypeUnits(std::u16string(1, unit));
        continue;
      }
      std::vector<WORD> keys = Held((scan & 0x100) != 0 ? kShift : 0);
      keys.push_back(static_cast<WORD>(scan & 0xFF));
      SendChord(keys);
    }
  }
  void Focus() override {
    SetFocus(view_);
    App().ProcessMessages();
  }
  void FocusField() override {
    SetFocus(NativeWindow(*form_.Edit1));
    App().ProcessMessages();
  }

  void MouseDown(TextPos cell, std::uint8_t modifiers) override {
    down_ = true;
    // The point is kept because MouseUp takes no cell: the release happens wherever the pointer
    // was last put.
    pointer_ = At(cell);
    Mouse(WM_LBUTTONDOWN, pointer_, MouseKeys(modifiers) | MK_LBUTTON);
  }
  void MouseMove(TextPos cell) override {
    pointer_ = At(cell);
    Mouse(WM_MOUSEMOVE, pointer_, down_ ? MK_LBUTTON : 0);
  }
  void MouseUp() override {
    down_ = false;
    Mouse(WM_LBUTTONUP, pointer_, 0);
  }
  void MouseMoveOutside(int rows) override {
    const SIZE cell = Cell();
    // Aims at the middle of the row that lies `rows` beyond the edge. With a client height of 400
    // and cells 16 high, 2 gives 400 + 32 - 8 = 424 and -1 gives -16 + 8 = -8. A value of 0 would
    // land inside the first row. The negative y survives MAKELPARAM as a signed 16-bit half.
    const int y =
        rows > 0 ? Client().bottom + rows * cell.cy - cell.cy / 2 : rows * cell.cy + cell.cy / 2;
    pointer_ = MAKELPARAM(cell.cx, y);
    Mouse(WM_MOUSEMOVE, pointer_, down_ ? MK_LBUTTON : 0);
  }
  // As the system posts them: down, up, double click, up, down.
  void Presses(int count, TextPos cell) override {
    // The last press is left held, so a MouseUp has to follow to end it. Windows has no message
    // for a triple click, which is why a third press is an ordinary button down.
    const LPARAM at = pointer_ = At(cell);
    down_ = true;
    Mouse(WM_LBUTTONDOWN, at, MK_LBUTTON);
    for (int i = 1; i < count; ++i) {
      Mouse(WM_LBUTTONUP, at, 0);
      Mouse(i == 1 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, at, MK_LBUTTON);
    }
  }
  void Wheel(int delta, std::uint8_t modifiers) override {
    // The wheel's distance sits in the high word as a signed 16-bit number and the modifiers in
    // the low word. Going through short keeps the sign: -120 is sent as 0xFF88.
    Mouse(WM_MOUSEWHEEL, 0,
          MAKEWPARAM(MouseKeys(modifiers), static_cast<WORD>(static_cast<short>(delta))));
  }
  void Tilt(int delta) override {
    Mouse(WM_MOUSEHWHEEL, 0, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))));
  }
  std::chrono::milliseconds DoubleClickTime() const override {
    return std::chrono::milliseconds(GetDoubleClickTime());
  }
  int WheelRows() const override {
    // The starting value stays in place if the setting cannot be read.
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    return static_cast<int>(lines);
  }
  int WheelColumns() const override {
    UINT chars = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0);
    return static_cast<int>(chars);
  }

  // Chooses by the item's mnemonic; closes with Esc.
  std::vector<MenuItemSeen> ChooseInMenu(const std::string& text, MenuBy by) override {
    WORD key = VK_ESCAPE;
    if (!text.empty()) {
      const std::size_t amp = text.find('&');
      EXPECT_NE(amp, std::string::npos) << text << " has no mnemonic";
      // "&Copy" gives 'C', the virtual key code of that letter. Without an ampersand the
      // expectation fails but the code goes on: npos + 1 wraps to 0 and the first character is
      // used.
      key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(text[amp + 1])));
    }
    std::vector<MenuItemSeen> items;
    bool chosen = false;
    // Set up before the menu is opened below: while the menu's own loop runs, the calls that
    // opened it have not returned, and only the timer's tick gets to act. The items are read
    // before the key is sent, since the key closes the menu.
    Answers answers([&](HWND window) {
      if (ClassName(window) != L"#32768") return;
      items = ItemsOf(window);
      chosen = true;
      // The menu's loop takes the key from the queue; ours must not.
      INPUT inputs[2] = {KeyInput(key), KeyInput(key, KEYEVENTF_KEYUP)};
      SendInput(2, inputs, sizeof(INPUT));
    });
    switch (by) {
      case MenuBy::RightClick: {
        // Column 1 of the topmost row shown, so the click is inside the view however far it is
        // scrolled.
        const LPARAM at = At({controller_.Top(), 1});
        Mouse(WM_RBUTTONDOWN, at, MK_RBUTTON);
        Mouse(WM_RBUTTONUP, at, 0);
        break;
      }
      case MenuBy::Default:
      case MenuBy::ShiftF10:
        SendChord({VK_SHIFT, VK_F10});
        break;
      case MenuBy::MenuKey:
        SendChord({VK_APPS});
        break;
    }
    // Both conditions are needed. Before the menu appears MenuOpen is already false, so without
    // `chosen` the wait could end too early; without MenuOpen it could end while the menu is still
    // closing.
    EXPECT_TRUE(App().ProcessMessagesUntil([&] { return chosen && !MenuOpen(); }, 10s));
    const bool offered =
        text.empty() || std::any_of(items.begin(), items.end(),
                                    [&](const MenuItemSeen& item) { return item.text == text; });
    EXPECT_TRUE(offered) << "no item " << text << " in an open menu";
    return items;
  }
  bool MenuOpen() const override { return FindWindowW(L"#32768", nullptr) != nullptr; }

  // Clipboard text on Windows ends its lines in CR LF, so each \n gets a \r before it; the text
  // passed in should have bare \n only. ClipboardText does the reverse by dropping every \r, so
  // the shared cases compare plain \n text.
  void SetClipboardText(const std::string& text) override {
    std::wstring units;
    for (char16_t unit : Utf8ToUtf16Lossy(text)) {
      if (unit == u'\n') units += L'\r';
      units += static_cast<wchar_t>(unit);
    }
    EXPECT_TRUE(test::SetClipboardText(units));
  }
  std::string ClipboardText() const override {
    const std::optional<std::wstring> units = test::ClipboardText();
    EXPECT_TRUE(units.has_value()) << "the clipboard cannot be read";
    std::wstring lines;
    for (wchar_t unit : units.value_or(L"")) {
      if (unit != L'\r') lines += unit;
    }
    return Utf8(lines);
  }
  // The bytes of the registered format `name` on the clipboard, to its NUL; empty: none.
  static std::string ClipboardBytes(const wchar_t* name) {
    // Registering a name that is already registered returns the existing number, so this is the
    // same format the program that filled the clipboard used.
    const UINT format = RegisterClipboardFormatW(name);
    if (format == 0 || !OpenClipboard(nullptr)) return {};
    std::string bytes;
    if (HANDLE data = GetClipboardData(format); data != nullptr) {
      if (const auto* held = static_cast<const char*>(GlobalLock(data)); held != nullptr) {
        // GlobalSize bounds the search for the NUL, since the block may have none, and may also be
        // larger than was asked for. The clipboard keeps ownership of the handle, so the bytes are
        // copied out before it is unlocked and the clipboard closed.
        bytes.assign(held, strnlen(held, GlobalSize(data)));
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    return bytes;
  }
  // The format starts with a text header giving byte offsets counted from the start of the whole
  // block. The method checks these against the markers in the text and returns only the fragment
  // between them.
  std::string ClipboardHtml() const override {
    const std::string frame = ClipboardBytes(L"HTML Format");
    if (frame.empty()) return {};
    auto offset = [&](const std::string& name) -> std::size_t {
      // The leading line break makes the name match only at the start of a header line. It and the
      // colon are the 2 added below: for "\nEndHTML:0000000187" the number starts 9 bytes after
      // the match, and stoull stops at the first character that is not a digit. A missing name
      // gives npos, which fails the range checks.
      const std::size_t at = frame.find("\n" + name + ":");
      if (at == std::string::npos) return std::string::npos;
      return std::stoull(frame.substr(at + name.size() + 2, 10));
    };
    const std::size_t startHtml = offset("StartHTML");
    const std::size_t endHtml = offset("EndHTML");
    const std::size_t first = offset("StartFragment");
    const std::size_t last = offset("EndFragment");
    EXPECT_TRUE(frame.starts_with("Version:")) << frame.substr(0, 80);
    EXPECT_TRUE(startHtml < first && first <= last && last <= endHtml && endHtml <= frame.size())
        << frame.substr(0, 200);
    // A failed EXPECT does not leave the method, so the range that the fragment is cut from is
    // tested again here.
    if (!(first <= last && last <= frame.size())) return {};
    EXPECT_EQ(frame.substr(startHtml, 6), "<html>");
    // The offsets exclude the markers: the start marker ends exactly at `first`, and the end
    // marker begins exactly at `last`.
    EXPECT_TRUE(frame.substr(0, first).ends_with("<!--StartFragment-->"));
    EXPECT_TRUE(frame.substr(last).starts_with("<!--EndFragment-->"));
    return frame.substr(first, last - first);
  }
  std::optional<std::string> ClipboardRtf() const override {
    // The result holds a value in every case; an empty string means there is no such format on the
    // clipboard.
    return ClipboardBytes(L"Rich Text Format");
  }
  void ClearClipboard() override {
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
  }

  const ViewController& Controller() const override { return controller_; }
  void Select(TextPos anchor, TextPos caret) override {
    controller_.Select(anchor, caret);
    App().ProcessMessages();
  }
  // The client area starts at 0, so its bottom is its height. The division drops a row that is
  // only partly in sight, and the height taken by the bars is not subtracted.
  int RowsInSight() const override { return Client().bottom / Cell().cy; }
  // The bar's count is its fifth control.
  std::string FindCount() const override {
    HWND bar = FindWindowExW(view_, nullptr, kFindBarClass, nullptr);
    // The control's id is its enumerator plus one, as with the strip's label and buttons below.
    return bar != nullptr ? Utf8(TextOf(GetDlgItem(bar, FindBar::kCount + 1))) : std::string();
  }
  void ClickStripButton(StripButton button) override {
    const HWND found = StripButtonOf(button);
    ASSERT_NE(found, nullptr);
    RECT area{};
    GetClientRect(found, &area);
    const LPARAM at = MAKELPARAM(area.right / 2, area.bottom / 2);
    // Posted to the button's own window, in that window's coordinates, and so not through Mouse,
    // which goes to the view and leaves its pointer state out of this.
    PostMessageW(found, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(found, WM_LBUTTONUP, 0, at);
    App().ProcessMessages();
  }
  void FocusStripButton(StripButton button) override {
    SetFocus(StripButtonOf(button));
    App().ProcessMessages();
  }
  std::string FocusedStripButton() const override {
    const HWND focus = GetFocus();
    const HWND strip = Strip();
    // Only a direct child of the strip counts; focus in the view or elsewhere gives an empty
    // string.
    return strip != nullptr && focus != nullptr && GetParent(focus) == strip ? Utf8(TextOf(focus))
                                                                             : std::string();
  }
  bool StripShown() const override {
    const HWND strip = Strip();
    return strip != nullptr && IsWindowVisible(strip);
  }
  std::string StripLabel() const override {
    const HWND strip = Strip();
    return strip != nullptr ? Utf8(TextOf(GetDlgItem(strip, RunStrip::kText + 1))) : std::string();
  }
  bool StripButtonEnabled(StripButton button) const override {
    const HWND found = StripButtonOf(button);
    // A strip that is absent and a button that is disabled both read as false.
    return found != nullptr && IsWindowEnabled(found);
  }
  Bars BarsInSight() const override {
    Bars bars;
    auto edges = [&](HWND bar, int& top, int& bottom) {
      // A bar that is missing or hidden leaves its two fields at the defaults of Bars.
      if (bar == nullptr || !IsWindowVisible(bar)) return;
      RECT area{};
      GetWindowRect(bar, &area);
      // GetWindowRect works in screen coordinates; this brings the edges into the view's client
      // coordinates, treating the rectangle as two points.
      MapWindowPoints(HWND_DESKTOP, view_, reinterpret_cast<POINT*>(&area), 2);
      top = area.top;
      bottom = area.bottom;
    };
    edges(FindWindowExW(view_, nullptr, kFindBarClass, nullptr), bars.findTop, bars.findBottom);
    edges(Strip(), bars.stripTop, bars.stripBottom);
    // Where the view paints its first row: the caret's row at the top line, as it places it.
    bars.textTop = TextTopOf(view_);
    return bars;
  }
  int InkInTheCorner() override {
    const SIZE cell = Cell();
    const Painted painted(view_);
    int ink = 0;
    for (int y = 0; y < cell.cy; ++y) {
      // Covers the top cell-height of pixels over the last 11 cells of width. With cells 8 wide
      // and a picture 640 wide, x runs from 552 to 639. The view must be at least 11 cells wide,
      // or x would start below 0. Only pixels of exactly this colour are counted.
      for (int x = painted.width() - 11 * cell.cx; x < painted.width(); ++x) {
        ink += painted.at(x, y) == 0xC0C0C0;
      }
    }
    return ink;
  }

  // A save dialog: the path set in its name box and Save clicked, or Cancel. A message box:
  // Yes where it asks, else OK.
  std::unique_ptr<Answering> AnswerDialogs(std::vector<fs::path> paths,
                                           DialogsSeen& seen) override {
    // The paths are moved into the callback and used up from the front, one per save dialog; once
    // none are left, further save dialogs are cancelled. `seen` is held by reference, so it must
    // outlive the returned object.
    return std::make_unique<Answers>([&seen, paths = std::move(paths)](HWND window) mutable {
      // Answers hands over menus as well; #32770 is the system's class for dialogs.
      if (ClassName(window) != L"#32770") return;
      if (HWND name = NameBox(window)) {
        wchar_t folder[MAX_PATH] = {};
        SendMessageW(window, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        std::vector<std::string> types;
        const HWND typeBox = GetDlgItem(window, cmb1);
        const auto count = typeBox != nullptr ? SendMessageW(typeBox, CB_GETCOUNT, 0, 0) : 0;
        for (LRESULT i = 0; i < count; ++i) {
          wchar_t type[256] = {};
          // CB_GETLBTEXT is given no buffer size, so the length is asked for first. An entry that
          // would not fit is still listed, as an empty string, which keeps the positions in
          // `types` equal to those in the box.
          if (SendMessageW(typeBox, CB_GETLBTEXTLEN, i, 0) < 255) {
            SendMessageW(typeBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(type));
          }
          types.push_back(Utf8(type));
        }
        // Recorded before the name box is overwritten below, so `seen` holds the name the dialog
        // itself proposed.
        seen.dialogs.push_back({Utf8(TextOf(name)), fs::path(folder), std::move(types)});
        // chooseType counts from 1: 2 selects the entry at index 1, while 0 leaves the dialog's
        // own choice. A number beyond the list is ignored.
        if (seen.chooseType > 0 && seen.chooseType <= count) {
          // As a choice in the list tells the dialog: the selection changed, then was ended.
          SendMessageW(typeBox, CB_SETCURSEL, seen.chooseType - 1, 0);
          // CB_SETCURSEL changes the selection without notifying the parent, so the dialog would
          // not learn of the new type unless these were sent to it.
          for (const WORD notice : {WORD{CBN_SELCHANGE}, WORD{CBN_SELENDOK}}) {
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(cmb1, notice),
                         reinterpret_cast<LPARAM>(typeBox));
          }
        }
        if (paths.empty()) {
          PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
          return;
        }
        SetWindowTextW(name, paths.front().c_str());
        paths.erase(paths.begin());
        // Posted, not sent, so the tick returns before the dialog acts on the click. If that
        // brings up another box, such as a question about overwriting, a later tick finds it as a
        // new window.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
        return;
      }
      seen.boxes.push_back(Utf8(BoxText(window)));
      // A box with a Yes button is taken to be a question. The bare id is enough as WPARAM,
      // because BN_CLICKED is 0 in the high word.
      PostMessageW(window, WM_COMMAND, GetDlgItem(window, IDYES) != nullptr ? IDYES : IDOK, 0);
    });
  }
  std::vector<fs::path> DefaultSaveFolders() const override {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
    return {fs::path(path)};
  }
  std::string LineEnd() const override { return "\r\n"; }
  // An old file that is read-only.
  UnwritableTarget MakeUnwritable(const fs::path& folder) override {
    const fs::path target = folder / "out.txt";
    // The file has to exist before the attribute can be set on it.
    WriteBytes(target, "old");
    EXPECT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    // The expected reason is the system's own text for the error, so it matches whatever language
    // Windows runs in. The last member undoes the read-only attribute, which would otherwise stop
    // the file from being deleted; it captures the path by value because it runs after this method
    // has returned.
    return {target, Utf8(SystemReason(ERROR_ACCESS_DENIED)), true,
            [target] { SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL); }};
  }

 private:
  RECT Client() const {
    RECT client{};
    GetClientRect(view_, &client);
    return client;
  }
  SIZE Cell() const { return NativeCellSize(*form_.Memo1); }
  HWND Strip() const { return FindWindowExW(view_, nullptr, kRunStripClass, nullptr); }
  HWND StripButtonOf(StripButton button) const {
    const HWND strip = Strip();
    return strip != nullptr ? GetDlgItem(strip, static_cast<int>(button) + 1) : nullptr;
  }
  // The point at the left edge of `cell` (the caret's place there), as the view shows it now.
  LPARAM At(TextPos cell) const {
    const SIZE size = Cell();
    // Both sides become int before the subtraction, so a cell scrolled out to the left or above
    // gives a negative distance instead of wrapping around.
    const int column = static_cast<int>(cell.offset) - static_cast<int>(controller_.Left());
    // By the rows shown: every line, or the matching lines only.
    const ShownRows shown = controller_.Shown();
    const int row =
        static_cast<int>(shown.RowOf(cell.line)) - static_cast<int>(shown.RowOf(controller_.Top()));
    // The text starts below the find bar and the strip while they are shown.
    int top = 0;
    for (HWND bar : {FindWindowExW(view_, nullptr, kFindBarClass, nullptr), Strip()}) {
      if (bar == nullptr || !IsWindowVisible(bar)) continue;
      RECT area{};
      GetWindowRect(bar, &area);
      // The heights are simply added, which relies on the bars being stacked one above the other
      // over the text.
      top += area.bottom - area.top;
    }
    // With cells of 8 by 16, no scrolling, one bar 24 high and the cell at offset 5 in the third
    // row shown, x is 5 * 8 + 1 = 41 and y is 24 + 2 * 16 + 8 = 64. The point is one pixel inside
    // the cell and halfway down it, so it does not fall on a border between cells.
    return MAKELPARAM(column * size.cx + 1, top + row * size.cy + size.cy / 2);
  }
  // Mouse messages as the system posts them to the view.
  void Mouse(UINT message, LPARAM at, WPARAM keys) {
    PostMessageW(view_, message, keys, at);
    App().ProcessMessages();
  }

  TForm1& form_;
  HWND view_;
  ViewController& controller_;
  // Whether the left button is held; moves carry MK_LBUTTON while it is, which makes them a drag.
  bool down_ = false;
  // The last pointer position in the view's client coordinates, packed as a mouse message's
  // LPARAM.
  LPARAM pointer_ = 0;
};

}  // namespace

void PrepareViewDriving() {}

// Returns null if the memo has no native window yet or no controller belongs to it, so the caller
// has to test the result. If the form is not in the foreground the expectation fails, but a driver
// is still returned.
std::unique_ptr<ViewDriver> MakeViewDriver(TForm1& form) {
  HWND view = NativeWindow(*form.Memo1);
  ViewController* controller = view != nullptr ? ControllerOf(view) : nullptr;
  if (controller == nullptr) return nullptr;
  // Real key input goes to the active window.
  EXPECT_EQ(GetForegroundWindow(), NativeWindow(form));
  return std::make_unique<Win32ViewDriver>(form, view, *controller);
}

}  // namespace kc::test
