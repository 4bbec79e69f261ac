// Keep Place, Save As and Stop Run on the Win32 console view in the real window, driven as a
// user drives it: Scroll Lock by SendInput with a timer run between, the context menu's items,
// Ctrl+S through the system's save dialog, a save that fails showing the application's message
// box, and Ctrl+Break or the menu ending a command that does not end by itself.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/text_save.h"
#include "forms/forms_win32.h"
#include "tests/save_support.h"
#include "tests/ui/input_win32.h"
#include "tests/ui/window_fixture.h"

// After our headers, as windows.h.
#include <commdlg.h>
#include <shlobj.h>

#include "console/console_view_win32.h"

namespace kc {
namespace {

using test::ClassName;
using test::Press;
using test::ThreadDialogs;
using Files = std::map<std::string, std::string>;

// The file dialog's name box: a combo box on the newer templates, an edit on the older.
constexpr int kNameCombo = 0x47C;  // cmb13
constexpr int kNameEdit = 0x480;   // edt1

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::vector<std::wstring> ChildTexts(HWND window) {
  std::vector<std::wstring> texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(TextOf(child));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

HWND NameBox(HWND dialog) {
  HWND box = GetDlgItem(dialog, kNameCombo);
  return box != nullptr ? box : GetDlgItem(dialog, kNameEdit);
}

void PressKey(WORD key) {
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

// Gives each popup menu and dialog window of the thread that shows, once, to `answer`, from a
// thread timer, whose ticks the menus' and dialogs' own loops dispatch. Answers post or send
// input: what they open is looked at by the next ticks.
class Answers {
 public:
  explicit Answers(std::function<void(HWND)> answer) : answer_(std::move(answer)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  ~Answers() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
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
    if (HWND menu = FindWindowW(L"#32768", nullptr); menu != nullptr && IsWindowVisible(menu)) {
      shown.insert(shown.begin(), menu);
    }
    for (HWND window : shown) {
      if (std::find(seen_.begin(), seen_.end(), window) != seen_.end()) continue;
      seen_.push_back(window);
      answer_(window);
    }
  }

  static thread_local Answers* current_;
  std::function<void(HWND)> answer_;
  UINT_PTR timer_ = 0;
  std::vector<HWND> seen_;
};
thread_local Answers* Answers::current_ = nullptr;

struct MenuItemSeen {
  std::wstring text;  // before the tab
  int checked;        // 1, 0
  bool operator==(const MenuItemSeen&) const = default;
};

std::vector<MenuItemSeen> ItemsOf(HWND window) {
  auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
  std::vector<MenuItemSeen> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    if (text[0] == L'\0') continue;  // a separator
    const std::wstring whole = text;
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    items.push_back({whole.substr(0, whole.find(L'\t')), (state & MF_CHECKED) != 0 ? 1 : 0});
  }
  return items;
}

// What a save dialog showed when it opened.
struct DialogSeen {
  std::wstring name;
  std::wstring folder;
};

std::wstring SystemReason(DWORD code) {
  wchar_t text[512] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 512, nullptr);
  while (length > 0 &&
         (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  return std::wstring(text, length);
}

std::wstring DocumentsFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

class KeepPlaceSaveTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    view_ = NativeWindow(*form_->Memo1);
    ASSERT_NE(view_, nullptr);
    controller_ = ControllerOf(view_);
    ASSERT_NE(controller_, nullptr);
    cell_ = NativeCellSize(*form_->Memo1);
    ASSERT_GT(cell_.cx, 0);
    ASSERT_EQ(GetForegroundWindow(), NativeWindow(*form_));
    SetFocus(view_);
  }

  std::size_t Top() const { return NativeFirstLineInSight(*form_->Memo1); }

  // The left edge of `column` in `row` of those in sight.
  LPARAM At(int column, int row) const {
    return MAKELPARAM(column * cell_.cx + 1, row * cell_.cy + cell_.cy / 2);
  }

  void Mouse(UINT message, WPARAM keys, LPARAM at) {
    PostMessageW(view_, message, keys, at);
    App().ProcessMessages();
  }

  // Pixels of the text's colour in the top right corner, eleven cells wide and a row high,
  // where the badge is, as the view paints them.
  int InkInTheCorner() const {
    RECT client{};
    GetClientRect(view_, &client);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(view_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    int ink = 0;
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (int y = 0; y < cell_.cy; ++y) {
      for (int x = client.right - 11 * cell_.cx; x < client.right; ++x) {
        ink += (pixels[y * client.right + x] & 0xFFFFFF) == 0xC0C0C0;
      }
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
  }

  // Opens the context menu from the keyboard, records its items and chooses by `key`.
  std::vector<MenuItemSeen> ChooseInMenu(WORD key) {
    std::vector<MenuItemSeen> items;
    bool chosen = false;
    Answers answers([&](HWND window) {
      if (ClassName(window) != L"#32768") return;
      items = ItemsOf(window);
      chosen = true;
      PressKey(key);
    });
    Press({VK_SHIFT, VK_F10});
    EXPECT_TRUE(WaitFor([&] { return chosen && FindWindowW(L"#32768", nullptr) == nullptr; }, 10s));
    return items;
  }

  // Answers a save dialog: records what it showed, then types the next of `paths` into its name
  // and clicks Save; with no path left, cancels it. Answers a message box asking to replace a
  // file with Yes, and records the texts of any other.
  std::function<void(HWND)> Answer(std::vector<DialogSeen>& dialogs,
                                   std::vector<std::wstring>& boxes,
                                   std::vector<std::filesystem::path> paths) {
    return [&dialogs, &boxes, paths = std::move(paths)](HWND window) mutable {
      if (ClassName(window) != L"#32770") return;
      if (HWND name = NameBox(window)) {
        wchar_t folder[MAX_PATH] = {};
        SendMessageW(window, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        dialogs.push_back({TextOf(name), folder});
        if (paths.empty()) {
          PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
          return;
        }
        SetWindowTextW(name, paths.front().c_str());
        paths.erase(paths.begin());
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
      } else if (GetDlgItem(window, IDYES) != nullptr) {
        PostMessageW(window, WM_COMMAND, IDYES, 0);
      } else {
        for (const std::wstring& text : ChildTexts(window)) {
          if (text.starts_with(L"Cannot save")) boxes.push_back(text);
        }
        PostMessageW(window, WM_COMMAND, IDOK, 0);
      }
    };
  }

  HWND view_ = nullptr;
  ViewController* controller_ = nullptr;
  SIZE cell_{};
};

TEST_F(KeepPlaceSaveTest, ScrollLockKeepsTheFirstLineAndTheCaretAcrossATimerRun) {
  const std::string log = File("runs.log");
  Get(Child() + Quoted("log:" + log) + " lines:300");
  ASSERT_TRUE(form_->Memo1->EndInSight());
  Press({VK_SCROLL});
  ASSERT_TRUE(controller_->KeepPlace());
  // Held down, the key repeats: that switches nothing.
  {
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = VK_SCROLL;
    }
    inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(3, inputs, sizeof(INPUT));
    App().ProcessMessages();
  }
  ASSERT_FALSE(controller_->KeepPlace()) << "the first press switched it off";
  Press({VK_SCROLL});
  ASSERT_TRUE(controller_->KeepPlace());
  // Up to the start and down by the wheel, the caret put by a click, a character typed, which
  // the next run wipes out.
  Press({VK_CONTROL, VK_HOME});
  Mouse(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(-10 * WHEEL_DELTA))), 0);
  const std::size_t top = Top();
  ASSERT_GT(top, 0u);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, At(4, 3));
  Mouse(WM_LBUTTONUP, 0, At(4, 3));
  Press({'X'});
  const std::size_t line = top + 3;
  ASSERT_EQ(controller_->Model().Caret(), (TextPos{line, 5}));
  const std::u16string printed = controller_->Model().Line(line);
  ASSERT_EQ(printed.substr(0, 5), u"linex");

  form_->CheckBox1->SetChecked(true);
  ASSERT_TRUE(WaitFor([&] { return controller_->Model().Line(line) != printed; }, 60s))
      << "no run replaced the text";
  form_->CheckBox1->SetChecked(false);
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  EXPECT_GE(ReadRuns(log).size(), 2u);
  EXPECT_EQ(controller_->Model().Line(line).substr(0, 5), u"line ");
  EXPECT_EQ(Top(), top);
  EXPECT_EQ(controller_->Model().Caret(), (TextPos{line, 5}));
  EXPECT_FALSE(form_->Memo1->EndInSight());

  // Off again: the next run shows the end, as at first.
  Press({VK_SCROLL});
  EXPECT_FALSE(controller_->KeepPlace());
  Get(Child() + " lines:300");
  EXPECT_TRUE(form_->Memo1->EndInSight());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveTest, ContextMenuSwitchesKeepPlaceShowingItsCheckAndTheBadge) {
  Get(Child() + Quoted("out:some output"));
  EXPECT_EQ(InkInTheCorner(), 0) << "no badge while off";
  std::vector<MenuItemSeen> items = ChooseInMenu('K');
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[8], (MenuItemSeen{L"&Save As\u2026", 0}));
  EXPECT_EQ(items[9], (MenuItemSeen{L"&Keep Place", 0}));
  EXPECT_EQ(items[10], (MenuItemSeen{L"&Highlight Changes", 0}));
  EXPECT_TRUE(controller_->KeepPlace());
  // "KEEP PLACE" in the text's colours inverted: mostly silver, with black letters in it.
  const int area = 11 * cell_.cx * cell_.cy;
  EXPECT_GT(InkInTheCorner(), area / 2);
  EXPECT_LT(InkInTheCorner(), area);

  items = ChooseInMenu('K');
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[9], (MenuItemSeen{L"&Keep Place", 1}));
  EXPECT_FALSE(controller_->KeepPlace());
  EXPECT_EQ(InkInTheCorner(), 0);
  EXPECT_EQ(form_->Memo1->Text(), "some output");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveTest, CtrlSSavesWhatTheViewShowsThroughTheSystemsDialog) {
  const std::string command = Child() + Quoted("out:first\nsecond\n");
  Get(command);
  Press({VK_CONTROL, VK_END});
  Press({'X'});
  const std::filesystem::path target = std::filesystem::path(dir_) / "out.txt";
  std::vector<DialogSeen> dialogs;
  std::vector<std::wstring> boxes;
  {
    Answers answers(Answer(dialogs, boxes, {target}));
    Press({VK_CONTROL, 'S'});
    ASSERT_TRUE(WaitFor([&] { return dialogs.size() == 1 && !controller_->Saving(); }, 60s));
  }
  // The name of the command's output, at a time now: only the time is not known here.
  const std::u16string expected = Utf8ToUtf16Lossy(DefaultSaveName(command, std::tm{}));
  const std::size_t time = std::strlen("YYYY-MM-DD HH-MM-SS.txt");
  const std::wstring& proposed = dialogs[0].name;
  ASSERT_GT(proposed.size(), time);
  EXPECT_EQ(std::u16string(proposed.begin(), proposed.end() - static_cast<std::ptrdiff_t>(time)),
            expected.substr(0, expected.size() - time));
  EXPECT_TRUE(proposed.ends_with(L".txt"));
  EXPECT_EQ(dialogs[0].folder, DocumentsFolder());
  EXPECT_EQ(test::Contents(dir_), (Files{{"out.txt", "first\r\nsecondx\r\n"}}))
      << "the user's edit too, with the system's line ends";

  // The next opens where the last was saved; cancelled, it writes nothing.
  {
    Answers answers(Answer(dialogs, boxes, {}));
    Press({VK_CONTROL, 'S'});
    ASSERT_TRUE(WaitFor([&] { return dialogs.size() == 2; }, 60s));
  }
  EXPECT_EQ(std::filesystem::path(dialogs[1].folder), std::filesystem::path(dir_));
  EXPECT_FALSE(controller_->Saving());
  EXPECT_EQ(test::Contents(dir_), (Files{{"out.txt", "first\r\nsecondx\r\n"}}));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveTest, ASaveThatFailsShowsTheSystemsReasonInTheMessageBox) {
  const std::filesystem::path target = std::filesystem::path(dir_) / "out.txt";
  test::WriteBytes(target, "old");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  Get(Child() + Quoted("out:new text"));
  App().OnException = nullptr;  // the application's own message box
  std::vector<DialogSeen> dialogs;
  std::vector<std::wstring> boxes;
  {
    Answers answers(Answer(dialogs, boxes, {target}));
    Press({VK_CONTROL, 'S'});
    ASSERT_TRUE(WaitFor([&] { return boxes.size() == 1 && !controller_->Saving(); }, 60s));
  }
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  const std::wstring& shown = boxes[0];
  EXPECT_NE(shown.find(L"out.txt"), std::wstring::npos)
      << Utf16ToUtf8(std::u16string(shown.begin(), shown.end()));
  EXPECT_TRUE(shown.ends_with(L"): " + SystemReason(ERROR_ACCESS_DENIED)))
      << Utf16ToUtf8(std::u16string(shown.begin(), shown.end()));
  EXPECT_EQ(test::Contents(dir_), (Files{{"out.txt", "old"}})) << "as it was, no temporary";
  EXPECT_EQ(form_->Memo1->Text(), "new text");
}

TEST_F(KeepPlaceSaveTest, ClosingTheWindowDuringASaveLeavesTheOldFileOrTheNewAndNoTemporary) {
  TStringList lines;
  for (int i = 0; i < 400'000; ++i) lines.Add("a line of the output, number " + std::to_string(i));
  form_->Memo1->Append(TMemo::Prepare(std::move(lines)));
  const std::filesystem::path target = std::filesystem::path(dir_) / "out.txt";
  test::WriteBytes(target, "old");
  std::vector<DialogSeen> dialogs;
  std::vector<std::wstring> boxes;
  {
    Answers answers(Answer(dialogs, boxes, {target}));
    Press({VK_CONTROL, 'S'});
    ASSERT_TRUE(WaitFor([&] { return controller_->Saving() || dialogs.size() == 1; }, 60s));
  }
  form_->Close();
  form_.reset();
  const Files files = test::Contents(dir_);
  ASSERT_EQ(files.size(), 1u) << "a temporary was left";
  const std::string& saved = files.begin()->second;
  EXPECT_TRUE(saved == "old" || saved.ends_with("number 399999\r\n")) << saved.substr(0, 40);
  EXPECT_TRUE(messages_.empty());
}

using StopRunTest = KeepPlaceSaveTest;

// Ctrl+Break as the keyboard sends it (VK_CANCEL with Ctrl held), and the menu item by its key.
TEST_F(StopRunTest, CtrlBreakAndTheMenuEndTheCommandAndWhatItStartedShowingWhatItPrinted) {
  const MenuItemSeen stopRun{L"St&op Run", 0};
  StopEachWay(
      {
          {"Ctrl+Break",
           [&] {
             SetFocus(view_);
             Press({VK_CONTROL, VK_CANCEL});
           }},
          {"the menu",
           [&] {
             SetFocus(view_);
             // Last, and there while the run is under way only.
             const std::vector<MenuItemSeen> items = ChooseInMenu('O');
             EXPECT_EQ(items.size(), 12u);
             if (!items.empty()) {
               EXPECT_EQ(items.back(), stopRun);
             }
           }},
      },
      // No run: no item, and the key does nothing.
      [&] {
        for (const MenuItemSeen& item : ChooseInMenu(VK_ESCAPE)) EXPECT_NE(item, stopRun);
        Press({VK_CONTROL, VK_CANCEL});
      });
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
