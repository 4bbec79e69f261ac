// The console view of the Win32 backend, driven as a user drives it: keys by SendInput, mouse
// messages at the cells' real coordinates, the clipboard, the context menu, the scroll bars and
// what a screen reader asks, all through the application's message loop, under Wine's null
// display driver. What Win32 has of its own is here; the keys, clicks and wheel both backends
// share are in view_cases_test.cpp.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "forms/forms_win32.h"
#include "tests/ui/find_counts.h"
#include "tests/ui/input_win32.h"
#include "tests/ui/window_fixture.h"

// After the window layer's header, as windows.h.
#include "console/run/run_words.h"
#include "console/view/find_controller.h"
#include "console/view/history_controller.h"
#include "console/win32/console_view_win32.h"
#include "console/win32/find_bar_win32.h"
#include "console/win32/history_dialog_win32.h"
#include "tests/history_support.h"

// After our headers, as windows.h.
#include <commctrl.h>
#include <oleacc.h>

namespace kc {
namespace {

using test::ClipboardText;
using test::Painted;
using test::Press;
using test::SetClipboardText;
using test::ThreadDialogs;

// Most tests follow one course: set Memo1's text, give input, then compare its text, selection,
// scroll position, caret, pixels or messages_ with worked-out values. ViewTest finds the memo's
// window, gives it the focus and measures its cell, and the coordinates, row counts and pixel
// counts all rest on that cell_; FindBarTest builds on it for the search bar inside the view.
// Input takes effect through the message loop, so Mouse runs the loop before it returns, and
// results of timers or longer work are awaited with WaitFor. A menu runs a loop of its own, so a
// MenuChooser has to exist before the input that opens the menu. The clipboard is shared by the
// whole desktop, and tests that read it put known text there first.
std::string Numbered(int count, const char* prefix = "line ") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += '\n';
    text += prefix + std::to_string(i);
  }
  return text;
}

// A wheel message's wParam: the keys held and the signed turn.
WPARAM Wheel(WORD keys, int delta) {
  // The turn is the high word, read back as a signed 16-bit number. One notch towards the user,
  // -120, is stored as 0xFF88 and comes out as -120 again.
  return MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta)));
}

// view_ and cell_ are taken once, at the start. A test that changes the dpi or the zoom must store
// the new size in cell_ before it calls Rows or At, which would otherwise go by the old grid.
class ViewTest : public WindowTest {
 protected:
  void SetUp() override {
    // The base class goes first, as form_ is used from the next line on.
    WindowTest::SetUp();
    view_ = NativeWindow(*form_->Memo1);
    // A fatal failure in SetUp keeps the test's body from running, so the bodies can rely on the
    // window, the focus and a cell that is not zero, by which Rows divides.
    ASSERT_NE(view_, nullptr);
    cell_ = NativeCellSize(*form_->Memo1);
    ASSERT_GT(cell_.cx, 0);
    ASSERT_GT(cell_.cy, 0);
    // SendInput delivers keys to the foreground window's thread, so with another window in front
    // the tests' keys would go astray.
    ASSERT_EQ(GetForegroundWindow(), NativeWindow(*form_));
    SetFocus(view_);
    ASSERT_EQ(form_->ActiveControl(), form_->Memo1);
  }

  // Whole rows only: a client height of 305 with cells 16 high gives 19, the part of a twentieth
  // left out. An open find bar is not taken off, so the find tests ask the controller for its Rows
  // instead.
  std::size_t Rows() const {
    RECT client{};
    GetClientRect(view_, &client);
    return static_cast<std::size_t>(client.bottom / cell_.cy);
  }
  std::size_t Top() const { return NativeFirstLineInSight(*form_->Memo1); }
  // GetScrollInfo reads cbSize and fMask before it fills in the rest. If it fails, the range, page
  // and position stay zero.
  SCROLLINFO Bar(int bar) const {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(view_, bar, &info);
    return info;
  }

  // The point at the left edge of cell boundary `column` (the caret's place there), in `row`
  // of those in sight.
  LPARAM At(int column, int row) const {
    // One pixel right of the boundary, halfway down the row: with cells of 8 by 16, At(3, 1) is
    // (25, 24). Being so near boundary 3, the point puts the caret there and not at 4.
    return MAKELPARAM(column * cell_.cx + 1, row * cell_.cy + cell_.cy / 2);
  }
  // Mouse messages as the system posts them to the view.
  void Mouse(UINT message, LPARAM at, WPARAM keys = 0) {
    // Posted, so that it passes through the message loop. The loop then runs until the queue is
    // dealt with, and the caller can check the result on its next line.
    PostMessageW(view_, message, keys, at);
    App().ProcessMessages();
  }
  // A mouse message's keys tell the state after the event, so the left button is among them for
  // the press and no longer for the release.
  void Click(LPARAM at, WPARAM keys = 0) {
    Mouse(WM_LBUTTONDOWN, at, keys | MK_LBUTTON);
    Mouse(WM_LBUTTONUP, at, keys);
  }

  HWND view_ = nullptr;
  SIZE cell_{};
};

// Asks about the calling thread, which is the one that runs the windows and so owns the caret. The
// size must be set before the call, and hwndCaret is null while the thread has no caret.
GUITHREADINFO GuiThread() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetCurrentThreadId(), &info);
  return info;
}

TEST_F(ViewTest, CaretOnlyWithTheFocusAndAtTheCaretsCell) {
  form_->Memo1->SetText("abc\ndefgh");
  // From the end of "defgh", column 5, Up goes to "abc", which ends at column 3. The caret is
  // therefore expected three cells from the left on the top row.
  Press({VK_UP});
  GUITHREADINFO info = GuiThread();
  EXPECT_EQ(info.hwndCaret, view_);
  EXPECT_EQ(info.rcCaret.left, 3 * cell_.cx);
  EXPECT_EQ(info.rcCaret.top, 0);
  EXPECT_EQ(info.rcCaret.bottom - info.rcCaret.top, cell_.cy);
  SetFocus(NativeWindow(*form_->Button1));
  EXPECT_NE(GuiThread().hwndCaret, view_) << "no caret without the focus";
  // One click has to do both: bring back the focus, and with it the caret, and place the caret at
  // column 1 of the second row.
  Click(At(1, 1));
  info = GuiThread();
  EXPECT_EQ(info.hwndCaret, view_);
  EXPECT_EQ(info.rcCaret.left, cell_.cx);
  EXPECT_EQ(info.rcCaret.top, cell_.cy);
}

TEST_F(ViewTest, CellsFollowTheFontWhenTheDpiChanges) {
  form_->Memo1->SetText(Numbered(500));
  const SIZE design = cell_;
  const HWND form = NativeWindow(*form_);
  RECT outer{};
  GetWindowRect(form, &outer);
  // Up to one and a half times and back again, so the second round checks that the view returns to
  // its first size. Both rectangles are worked out from the first outer one and rounding does not
  // add up: a width of 800 becomes 1200, then 800.
  for (int dpi : {144, 96}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    RECT suggested{outer.left, outer.top, outer.left + MulDiv(outer.right - outer.left, dpi, 96),
                   outer.top + MulDiv(outer.bottom - outer.top, dpi, 96)};
    // Sent and not posted, because lParam points to a local rectangle that must still exist when
    // the message is handled.
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    App().ProcessMessages();
    const SIZE cell = NativeCellSize(*form_->Memo1);
    // A cell 16 high should come to 24 at 144 dpi. Fonts come in whole pixels, which the two
    // pixels of leeway allow for.
    EXPECT_NEAR(cell.cy, MulDiv(design.cy, dpi, 96), 2) << "the cell is the scaled font's";
    // Rows divides by cell_, so the new size has to be in place before the page is compared.
    cell_ = cell;
    EXPECT_EQ(Bar(SB_VERT).nPage, static_cast<UINT>(Rows())) << "the page is whole rows";
    EXPECT_TRUE(form_->Memo1->EndInSight()) << "the end stays in sight";
  }
}

TEST_F(ViewTest, CharactersBeyondTheKeyboardComeThroughWmChar) {
  form_->Memo1->SetText("");
  // U+00FC, U+6F22 and U+1F600, the last as a surrogate pair in two WM_CHAR messages.
  test::TypeUnits(u"\u00FC\u6F22\U0001F600!");
  EXPECT_EQ(form_->Memo1->Text(), "\xC3\xBC\xE6\xBC\xA2\xF0\x9F\x98\x80!");
  Press({VK_LEFT});
  // The first Left passed the "!", so this one starts just behind the emoji. Moving by UTF-16
  // units would select half a pair, and the four UTF-8 bytes expected would not come out.
  Press({VK_SHIFT, VK_LEFT});
  EXPECT_EQ(form_->Memo1->SelText(), "\xF0\x9F\x98\x80") << "the pair moves as one character";
}

TEST_F(ViewTest, ControlCharactersAreNotTyped) {
  form_->Memo1->SetText("");
  // C0, DEL and C1 (U+0085 next line, U+009B the escape, U+009F the last), as WM_CHAR brings
  // them; U+00A0 is the first printable after them.
  for (wchar_t unit : {L'\x01', L'\x1B', L'\x7F', L'\x80', L'\x85', L'\x9B', L'\x9F', L'\xA0'}) {
    // Sent straight to the window, so each is handled before the call returns. The 1 is the repeat
    // count.
    SendMessageW(view_, WM_CHAR, unit, 1);
  }
  EXPECT_EQ(form_->Memo1->Text(), "\xC2\xA0");
  // And as an input method sends them.
  test::TypeUnits(u"a\u0085b\u009Fc");
  // The literal is joined from two, because in "\xA0abc" the letters would be read as more
  // hexadecimal digits of the escape. Of the five characters sent, the two controls are dropped
  // and "abc" follows the no-break space.
  EXPECT_EQ(form_->Memo1->Text(), std::string("\xC2\xA0") + "abc");
}

TEST_F(ViewTest, ScrollBarsGoBeyondSixteenBits) {
  TStringList lines;
  // More lines than the 65,536 positions that the 16 bits of a scroll message can tell apart.
  constexpr int kLines = 100'000;
  for (int i = 0; i < kLines; ++i) lines.Add("line " + std::to_string(i));
  form_->Memo1->Append(lines);
  const int rows = static_cast<int>(Rows());
  SCROLLINFO bar = Bar(SB_VERT);
  EXPECT_EQ(bar.nMin, 0);
  EXPECT_EQ(bar.nMax, kLines - 1);
  EXPECT_EQ(bar.nPage, static_cast<UINT>(rows));
  // The bar's maximum is the last line's index, and its position stops a page short of the end:
  // with 20 rows, 99,999 - 20 + 1 = 99,980, which is kLines - rows.
  EXPECT_EQ(bar.nPos, kLines - rows);
  EXPECT_EQ(Top(), static_cast<std::size_t>(kLines - rows));
  EXPECT_TRUE(form_->Memo1->EndInSight());

  struct Step {
    WORD request;
    int trackTo;  // where the thumb is, for the thumb's requests
    std::size_t top;
  };
  // The steps build on one another: the line up starts from the 90,000 that the thumb was dragged
  // to, the page down from the 89,999 after that, and the line down from the top. A step moved or
  // left out changes what the next ones must expect.
  const Step steps[] = {
      {SB_THUMBTRACK, 90'000, 90'000},
      {SB_LINEUP, 0, 89'999},
      {SB_PAGEDOWN, 0, 89'999 + static_cast<std::size_t>(rows)},
      {SB_THUMBPOSITION, 70'123, 70'123},
      {SB_TOP, 0, 0},
      {SB_LINEDOWN, 0, 1},
      {SB_BOTTOM, 0, static_cast<std::size_t>(kLines - rows)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("request " + std::to_string(step.request));
    if (step.request == SB_THUMBTRACK || step.request == SB_THUMBPOSITION) {
      // Outside a drag the track position is the thumb's; the message itself has 16 bits.
      SCROLLINFO thumb{};
      thumb.cbSize = sizeof thumb;
      thumb.fMask = SIF_POS;
      thumb.nPos = step.trackTo;
      // Only the position is set, so the range and the page stay as the view made them.
      SetScrollInfo(view_, SB_VERT, &thumb, FALSE);
    }
    // The message can only carry 90,000 - 65,536 = 24,464. A view that took its position from
    // there would stop at that line, so the expected 90,000 shows that it asked the bar.
    PostMessageW(view_, WM_VSCROLL, MAKEWPARAM(step.request, step.trackTo & 0xFFFF), 0);
    App().ProcessMessages();
    EXPECT_EQ(Top(), step.top);
    EXPECT_EQ(Bar(SB_VERT).nPos, static_cast<int>(step.top));
  }
}

TEST_F(ViewTest, HorizontalBarCoversTheWidestLine) {
  form_->Memo1->SetText(std::string(500, 'w') + "\nshort");
  const SCROLLINFO bar = Bar(SB_HORZ);
  EXPECT_EQ(bar.nMin, 0);
  EXPECT_EQ(bar.nMax, 500) << "500 cells and one for the caret after them";
  EXPECT_EQ(bar.nPos, 0) << "the caret, at the end of the short line, is in sight";
  PostMessageW(view_, WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), 0);
  App().ProcessMessages();
  // From position 0, one page to the right lands exactly at the page's width in cells.
  EXPECT_EQ(Bar(SB_HORZ).nPos, static_cast<int>(bar.nPage));
  // First to the long line, as End on "short" would have nothing to scroll for.
  Press({VK_CONTROL, VK_HOME});
  Press({VK_END});
  // The caret's place after 500 characters is cell 500, the last of 501. With a page of 80 cells
  // the bar stands at 421, and cells 421 to 500 are in sight.
  EXPECT_EQ(Bar(SB_HORZ).nPos, 501 - static_cast<int>(bar.nPage)) << "End brings the caret in";
}

// What the clicks, drags and zoom select and scroll is in view_cases_test.cpp; here what only
// Win32 has: the mouse's capture, the system caret, the scroll bars' page and position.

TEST_F(ViewTest, TheMouseIsTheViewsWhileItsButtonIsDown) {
  form_->Memo1->SetText("first line\nsecond words here\nthird");
  Mouse(WM_LBUTTONDOWN, At(1, 0), MK_LBUTTON);
  EXPECT_EQ(GetCapture(), view_) << "the mouse is the view's while the button is down";
  Mouse(WM_MOUSEMOVE, At(3, 1), MK_LBUTTON);
  Mouse(WM_LBUTTONUP, At(3, 1));
  EXPECT_EQ(GetCapture(), nullptr);
  // As the system posts them: down, up, double click, up, down.
  auto clicks = [&](int count, LPARAM at) {
    Mouse(WM_LBUTTONDOWN, at, MK_LBUTTON);
    for (int i = 1; i < count; ++i) {
      Mouse(WM_LBUTTONUP, at);
      Mouse(i == 1 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, at, MK_LBUTTON);
    }
  };
  clicks(3, At(9, 1));
  Mouse(WM_LBUTTONUP, At(9, 1));
  EXPECT_EQ(form_->Memo1->SelText(), "second words here\n");
  EXPECT_EQ(GetCapture(), nullptr);
  clicks(2, At(2, 0));
  EXPECT_EQ(GetCapture(), view_) << "held after a double click, the mouse is the view's";
  Mouse(WM_LBUTTONUP, At(2, 0));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ViewTest, ZoomMakesTheCaretAnewAndThePageWholeRows) {
  form_->Memo1->SetText(Numbered(500));
  Mouse(WM_MOUSEWHEEL, 0, Wheel(MK_CONTROL, WHEEL_DELTA));
  Press({VK_CONTROL, VK_OEM_PLUS});
  const SIZE cell = NativeCellSize(*form_->Memo1);
  ASSERT_GT(cell.cy, cell_.cy);
  // The caret is made anew for the new cells.
  GUITHREADINFO info = GuiThread();
  EXPECT_EQ(info.hwndCaret, view_);
  EXPECT_EQ(info.rcCaret.bottom - info.rcCaret.top, cell.cy);
  cell_ = cell;
  EXPECT_EQ(Bar(SB_VERT).nPage, static_cast<UINT>(Rows())) << "the page is whole rows";
}

TEST_F(ViewTest, TheWheelMovesTheScrollBarsWithTheView) {
  form_->Memo1->SetText(std::string(400, 'w') + "\n" + Numbered(300));
  UINT chars = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0);
  Mouse(WM_MOUSEWHEEL, 0, Wheel(0, WHEEL_DELTA));
  EXPECT_EQ(Bar(SB_VERT).nPos, static_cast<int>(Top()));
  EXPECT_EQ(Bar(SB_HORZ).nPos, 0);
  Mouse(WM_MOUSEHWHEEL, 0, Wheel(0, WHEEL_DELTA));
  EXPECT_EQ(Bar(SB_HORZ).nPos, static_cast<int>(chars)) << "tilting right scrolls right";
  Mouse(WM_MOUSEWHEEL, 0, Wheel(MK_SHIFT, -WHEEL_DELTA));
  EXPECT_EQ(Bar(SB_HORZ).nPos, static_cast<int>(2 * chars)) << "Shift+wheel scrolls sideways";
}

TEST_F(ViewTest, ClipboardHoldsCrLfTextAndPasteTakesItBack) {
  form_->Memo1->SetText("one\ntwo");
  form_->Memo1->SelectAll();
  Press({VK_CONTROL, 'C'});
  EXPECT_EQ(ClipboardText(), L"one\r\ntwo");
  // All three kinds of line end in one text: CR LF, a lone CR and a lone LF. Each must come in as
  // a single line break.
  ASSERT_TRUE(SetClipboardText(L"a\r\nb\rc\n\u00FC"));
  // Drops the selection of everything, so the paste adds to the text and does not replace it.
  Press({VK_CONTROL, VK_END});
  Press({VK_CONTROL, 'V'});
  EXPECT_EQ(form_->Memo1->Text(), "one\ntwoa\nb\nc\n\xC3\xBC");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewTest, LargeSelectionIsCopiedWhileTheWindowGoesOn) {
  TStringList lines;
  constexpr int kLines = 300'000;
  for (int i = 0; i < kLines; ++i) lines.Add("line " + std::to_string(i));
  form_->Memo1->Append(lines);
  // A mark to tell the old contents from the new, as the copy may arrive some time after the key
  // press.
  ASSERT_TRUE(SetClipboardText(L"before"));
  form_->Memo1->SelectAll();
  Press({VK_CONTROL, 'C'});
  std::optional<std::wstring> copied;
  // The wait keeps the window's messages going. The clipboard may also be busy for a moment, and
  // then the copy is empty and the next try decides.
  ASSERT_TRUE(WaitFor(
      [&] {
        copied = ClipboardText();
        return copied && *copied != L"before";
      },
      60s));
  EXPECT_TRUE(copied->starts_with(L"line 0\r\nline 1\r\n"));
  EXPECT_TRUE(copied->ends_with(L"\r\nline 299999"));
  EXPECT_EQ(static_cast<int>(std::count(copied->begin(), copied->end(), L'\n')), kLines - 1);

  // Few lines but many bytes go the same way.
  TStringList wide;
  wide.Add(std::string(3 << 20, 'z'));
  wide.Add("end");
  form_->Memo1->Clear();
  form_->Memo1->Append(wide);
  form_->Memo1->SelectAll();
  Press({VK_CONTROL, 'C'});
  ASSERT_TRUE(WaitFor(
      [&] {
        copied = ClipboardText();
        return copied && copied->ends_with(L"\r\nend");
      },
      60s));
  // 3,145,728 letters and the five characters of "\r\nend".
  EXPECT_EQ(copied->size(), (3u << 20) + 5);
  EXPECT_TRUE(messages_.empty());
}

// Another thread holds the clipboard open for the holder's life: nobody else can set it.
class ClipboardHolder {
 public:
  // Returns only after the thread has reported, so the clipboard is already taken, or known not to
  // be, when held() is asked.
  ClipboardHolder()
      : thread_([this] {
          bool open = OpenClipboard(nullptr) != FALSE;
          opened_.set_value(open);
          // Waits with the clipboard open. Opening and closing must be done by the same thread, so
          // the destructor can only ask for the close.
          release_.get_future().wait();
          if (open) CloseClipboard();
        }),
        held_(opened_.get_future().get()) {}
  ~ClipboardHolder() {
    // Asked to go on first, then joined. The other way round the join would wait for good, and
    // without it the thread's destructor would end the program.
    release_.set_value();
    thread_.join();
  }
  ClipboardHolder(const ClipboardHolder&) = delete;
  ClipboardHolder& operator=(const ClipboardHolder&) = delete;
  bool held() const { return held_; }

 private:
  // The order of the members matters: they are made in the order declared, so both promises exist
  // before the thread that uses them starts, and held_ comes last because it waits for that
  // thread.
  std::promise<bool> opened_;
  std::promise<void> release_;
  std::thread thread_;
  bool held_;
};

TEST_F(ViewTest, ClipboardThatRefusesGetsAMessageAndTheCutKeepsTheText) {
  form_->Memo1->SetText("keep me");
  form_->Memo1->SelectAll();
  {
    ClipboardHolder holder;
    ASSERT_TRUE(holder.held());
    // Sent while the clipboard is held. The holder is gone before the checks, so the text being
    // there still is not just a cut that had yet to finish trying.
    Press({VK_CONTROL, 'X'});
  }
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("clipboard"), std::string::npos) << messages_[0];
  EXPECT_EQ(form_->Memo1->Text(), "keep me");
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
}

TEST_F(ViewTest, LargeCutTakesTheTextOutOnlyOnceTheClipboardHasIt) {
  TStringList lines;
  for (int i = 0; i < 300'000; ++i) lines.Add("line " + std::to_string(i));
  form_->Memo1->Append(lines);
  const std::string shown = form_->Memo1->Text();
  {
    // Refused: the message comes once the text is made, and the text stays.
    ClipboardHolder holder;
    ASSERT_TRUE(holder.held());
    form_->Memo1->SelectAll();
    Press({VK_CONTROL, 'X'});
    ASSERT_TRUE(WaitFor([&] { return !messages_.empty(); }, 60s));
    EXPECT_NE(messages_[0].find("clipboard"), std::string::npos) << messages_[0];
    // Compared outside EXPECT_EQ, which would print both texts, several million characters each,
    // on a failure.
    EXPECT_TRUE(form_->Memo1->Text() == shown);
  }
  messages_.clear();
  // Taken: then the text goes.
  ASSERT_TRUE(SetClipboardText(L"before"));
  form_->Memo1->SelectAll();
  Press({VK_CONTROL, 'X'});
  std::optional<std::wstring> copied;
  // Both together: the clipboard has something new and the memo is empty. The text may only go
  // after the clipboard has it, so waiting for the first alone could stop too early.
  ASSERT_TRUE(WaitFor(
      [&] {
        copied = ClipboardText();
        return copied && *copied != L"before" && form_->Memo1->Text().empty();
      },
      60s));
  EXPECT_TRUE(copied->ends_with(L"\r\nline 299999"));
  EXPECT_TRUE(messages_.empty());
}

// The thread's popup menu, while it is open.
HWND OpenMenu() { return FindWindowW(L"#32768", nullptr); }

// Waits for the popup menu from inside its own loop (a thread timer's ticks come after input
// and are dispatched by that loop), records which of its items are checked, then chooses by the
// mnemonic `key`. Any menu that opens after it is counted and
// given the key too.
class MenuChooser {
 public:
  // To be made before the input that opens the menu, because the call that delivers that input may
  // not return until the menu has closed. One at a time, as each takes over current_ and clears it
  // at its end.
  explicit MenuChooser(WORD key) : key_(key) {
    current_ = this;
    // A timer without a window: the system picks the identifier, which is kept for KillTimer, and
    // calls Tick from whichever loop of the thread is dispatching, the menu's included.
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  ~MenuChooser() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  MenuChooser(const MenuChooser&) = delete;
  MenuChooser& operator=(const MenuChooser&) = delete;

  bool Chosen() const { return chosen_ && OpenMenu() == nullptr; }
  const std::vector<bool>& checked() const { return checked_; }
  const std::vector<int>& gaps() const { return gaps_; }  // of the enabled items
  int menus() const { return menus_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ != nullptr) current_->Look();
  }
  void Look() {
    HWND window = OpenMenu();
    if (window == nullptr || window == last_) return;
    last_ = window;
    ++menus_;
    if (!chosen_) Record(window);
    chosen_ = true;
    // The menu's loop takes the key from the queue; ours must not.
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key_;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
  }
  void Record(HWND window) {
    auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[64] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      if (text[0] == L'\0') continue;  // the separator
      UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      const std::wstring whole = text;
      const std::size_t tab = whole.find(L'\t');
      std::wstring label = whole.substr(0, tab);
      while (label.ends_with(L' ')) label.pop_back();  // the gap before the shortcut's column
      checked_.push_back((state & MF_CHECKED) != 0);
      if ((state & (MF_GRAYED | MF_DISABLED)) == 0 && tab != std::wstring::npos) {
        gaps_.push_back(GapBeforeShortcut(window, menu, i, label));
      }
    }
  }

  // Pixels between the end of the item's label, as drawn in the menu's font, and the first ink
  // of its shortcut, in the menu as it paints itself.
  static int GapBeforeShortcut(HWND window, HMENU menu, int item, std::wstring label) {
    std::erase(label, L'&');
    RECT row{};
    if (!GetMenuItemRect(nullptr, menu, static_cast<UINT>(item), &row)) return -1;
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&row), 2);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    SIZE extent{};
    {
      HDC screen = GetDC(nullptr);
      HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
      HGDIOBJ old = SelectObject(screen, font);
      GetTextExtentPoint32W(screen, label.c_str(), static_cast<int>(label.size()), &extent);
      SelectObject(screen, old);
      DeleteObject(font);
      ReleaseDC(nullptr, screen);
    }
    const Painted painted(window);
    const std::uint32_t paper = painted.at(row.right - 2, (row.top + row.bottom) / 2);
    auto inked = [&](int x) {
      for (int y = std::max(0, static_cast<int>(row.top)); y < row.bottom && y < painted.height();
           ++y) {
        if (painted.at(x, y) != paper) return true;
      }
      return false;
    };
    int first = static_cast<int>(row.left);
    while (first < row.right && !inked(first)) ++first;
    // The label's first ink is at or after where its advance starts: its end is no further.
    int shortcut = first + static_cast<int>(extent.cx);
    while (shortcut < row.right && !inked(shortcut)) ++shortcut;
    return shortcut >= row.right ? -1 : shortcut - (first + static_cast<int>(extent.cx));
  }

  // Timer procedures take no context: the one chooser of the thread.
  static thread_local MenuChooser* current_;
  WORD key_;
  UINT_PTR timer_ = 0;
  bool chosen_ = false;
  HWND last_ = nullptr;  // each menu's window is a new one
  int menus_ = 0;
  std::vector<bool> checked_;
  std::vector<int> gaps_;
};
thread_local MenuChooser* MenuChooser::current_ = nullptr;

// A key going down or up, at `time`, as the system's input queue takes them.
INPUT KeyInput(WORD key, bool up, DWORD time) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  input.ki.time = time;
  return input;
}

TEST_F(ViewTest, ScrollLockIsTheUsersPressNotTheLockLightsMatching) {
  form_->Memo1->SetText(Numbered(50));
  ViewController& controller = *ControllerOf(view_);
  for (WORD key : {WORD{VK_RIGHT}, WORD{'A'}, WORD{VK_ESCAPE}}) {
    SCOPED_TRACE(key);
    Press({VK_SCROLL});
    ASSERT_TRUE(controller.KeepPlace());
    // Wine's X11 driver, the light on and the X server's Scroll Lock off, puts a press and
    // release of Scroll Lock ahead of the key, at the key's time: the light, not the user.
    const DWORD time = GetTickCount() + 1000;
    INPUT inputs[] = {KeyInput(VK_SCROLL, false, time), KeyInput(VK_SCROLL, true, time),
                      KeyInput(key, false, time), KeyInput(key, true, time + 80)};
    SendInput(4, inputs, sizeof(INPUT));
    App().ProcessMessages();
    EXPECT_TRUE(controller.KeepPlace()) << "as Wine's X11 driver sends the key";
    // The user's own press, even as quick, still switches it off.
    Press({VK_SCROLL});
    EXPECT_FALSE(controller.KeepPlace());
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewTest, ContextMenuLabelsStandApartFromTheirShortcuts) {
  form_->Memo1->SetText("one");
  form_->Memo1->SelectAll();
  {
    MenuChooser chooser(VK_ESCAPE);
    Press({VK_SHIFT, VK_F10});
    ASSERT_TRUE(WaitFor([&] { return chooser.Chosen(); }, 10s));
    // Each label stands apart from its shortcut, the longest ("Highlight Changes") too.
    SIZE space{};
    HDC screen = GetDC(nullptr);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    HGDIOBJ old = SelectObject(screen, font);
    GetTextExtentPoint32W(screen, L" ", 1, &space);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    ASSERT_FALSE(chooser.gaps().empty());
    // Wider than a word space by more than a space: no label reads as one with its shortcut.
    for (int gap : chooser.gaps()) EXPECT_GE(gap, 2 * space.cx);
  }
  EXPECT_TRUE(messages_.empty());
}

// Keys pressed in order, and released in reverse only once what the presses did is done: a
// menu they open is open while they are held, and closed before they are let go.
void PressThenRelease(std::initializer_list<WORD> keys) {
  auto send = [](std::vector<WORD> order, DWORD flags) {
    std::vector<INPUT> inputs;
    for (WORD key : order) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key;
      input.ki.dwFlags = flags;
      inputs.push_back(input);
    }
    // With a menu open, the loop run here comes back only after that menu has closed. The releases
    // are sent by the next call and so reach the view itself.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    App().ProcessMessages();
  };
  send(std::vector<WORD>(keys.begin(), keys.end()), 0);
  send(std::vector<WORD>(std::rbegin(keys), std::rend(keys)), KEYEVENTF_KEYUP);
}

// After each way of opening, the test waits a little and counts menus, since a second one would
// come from messages that follow the first one's closing.
TEST_F(ViewTest, EachWayToTheMenuOpensItOnce) {
  form_->Memo1->SetText("alpha");
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      // The keys' later messages (the release, the system key's default processing) must not
      // open it again.
      {"Shift+F10",
       [] {
         PressThenRelease({VK_SHIFT, VK_F10});
       }},
      {"the menu key", [] { PressThenRelease({VK_APPS}); }},
      {"the right button",
       [&] {
         Mouse(WM_RBUTTONDOWN, At(1, 0), MK_RBUTTON);
         // The release is what brings the menu: the system's default handling of it makes the
         // WM_CONTEXTMENU message.
         Mouse(WM_RBUTTONUP, At(1, 0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuChooser chooser(VK_ESCAPE);
    c.open();
    ASSERT_TRUE(WaitFor([&] { return chooser.Chosen(); }, 10s));
    // Time for about ten ticks of the chooser, which would find and count a second menu.
    Pause(200ms);
    EXPECT_EQ(chooser.menus(), 1);
    EXPECT_EQ(OpenMenu(), nullptr);
    EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
  }
  EXPECT_EQ(form_->Memo1->Text(), "alpha") << "Esc chose nothing";
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewTest, PaintsSilverOnBlackOnTheCellGrid) {
  constexpr std::uint32_t kSilver = 0xC0C0C0;
  constexpr std::uint32_t kBlack = 0x000000;
  // A tab to column 8; a wide character takes cells 11 and 12; then 'B' in cell 13.
  form_->Memo1->SetText(
      "X\tY  \xE6\xBC\xA2"
      "B\n\nlast");
  Press({VK_CONTROL, VK_HOME});
  {
    Painted view(view_);
    const int cellArea = cell_.cx * cell_.cy;
    EXPECT_GT(view.Count(kSilver, 0, 1, 0, cell_), 0) << "X";
    EXPECT_EQ(view.Count(kBlack, 1, 8, 0, cell_), 7 * cellArea) << "the tab is empty cells";
    EXPECT_GT(view.Count(kSilver, 8, 9, 0, cell_), 0) << "Y at the tab stop";
    EXPECT_EQ(view.Count(kBlack, 9, 11, 0, cell_), 2 * cellArea);
    EXPECT_GT(view.Count(kSilver, 13, 14, 0, cell_), 0) << "B after the two cells of the wide one";
    EXPECT_EQ(view.Count(kBlack, 14, 40, 0, cell_), 26 * cellArea);
    EXPECT_EQ(view.Count(kBlack, 0, 40, 1, cell_), 40 * cellArea) << "the empty line";
    EXPECT_GT(view.Count(kSilver, 0, 4, 2, cell_), 0) << "the last line";
    // Smoothing may leave greys at the glyphs' edges, but nothing brighter than the text or
    // of another hue.
    int foreign = 0;
    for (int y = 0; y < 3 * cell_.cy; ++y) {
      for (int x = 0; x < 40 * cell_.cx; ++x) {
        std::uint32_t pixel = view.at(x, y);
        int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        // Silver and black have equal parts of red, green and blue, so a pixel is foreign when its
        // parts differ by more than 24, or when its green is over 200, a little above silver's
        // 192.
        if (std::max({r, g, b}) - std::min({r, g, b}) > 24 || g > 0xC8) ++foreign;
      }
    }
    EXPECT_EQ(foreign, 0) << "nothing but silver and black";
  }
  // Selected: inverted, black on silver; the selected line end is one cell.
  Press({VK_SHIFT, VK_DOWN});
  {
    Painted view(view_);
    const int cellArea = cell_.cx * cell_.cy;
    EXPECT_EQ(view.Count(kSilver, 1, 8, 0, cell_), 7 * cellArea) << "the selected tab";
    EXPECT_GT(view.Count(kBlack, 0, 1, 0, cell_), 0) << "X in black";
    EXPECT_EQ(view.Count(kSilver, 14, 15, 0, cell_), cellArea) << "the line end";
    EXPECT_EQ(view.Count(kBlack, 15, 40, 0, cell_), 25 * cellArea);
    EXPECT_EQ(view.Count(kBlack, 0, 40, 1, cell_), 40 * cellArea) << "the caret's line";
  }
}

TEST_F(ViewTest, SelectionIsNotPaintedWithoutTheFocus) {
  constexpr std::uint32_t kSilver = 0xC0C0C0;
  constexpr std::uint32_t kBlack = 0x000000;
  form_->Memo1->SetText("ab cd");
  Press({VK_HOME});
  // Takes "ab" and the blank. A blank has no strokes, so its cell is all background and can be
  // counted exactly.
  for (int i = 0; i < 3; ++i) Press({VK_SHIFT, VK_RIGHT});
  const int cellArea = cell_.cx * cell_.cy;
  // The blank's cell, selected: all silver.
  EXPECT_EQ(Painted(view_).Count(kSilver, 2, 3, 0, cell_), cellArea);
  SetFocus(NativeWindow(*form_->Edit1));
  {
    Painted view(view_);
    EXPECT_EQ(view.Count(kBlack, 2, 3, 0, cell_), cellArea) << "hidden, as an edit control's";
    // Unselected, silver is only the letters' strokes, which come to less than one full cell of
    // the three.
    EXPECT_LT(view.Count(kSilver, 0, 3, 0, cell_), cellArea) << "the text unselected";
  }
  EXPECT_EQ(form_->Memo1->SelText(), "ab ");
  SetFocus(view_);
  EXPECT_EQ(Painted(view_).Count(kSilver, 2, 3, 0, cell_), cellArea) << "shown again";
}

// The count `ui_child count:FILE` printed last, as the view shows it; 0 before it has.
long CountShown(const std::string& text) {
  const std::size_t at = text.find("count: ");
  // 7 is the length of "count: ". Reading stops at the line's end, so "count: 0012" followed by
  // another line gives 12.
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 7);
}

TEST_F(ViewTest, HighlightChangesMarksWhatATimerRunChangedAndAltDownGoesThere) {
  // ColorsOf(CellStyle::Changed, ...).back, as the bitmap holds it.
  constexpr std::uint32_t kChanged = 0x00AAAA;
  Press({VK_CONTROL, 'D'});
  form_->Edit1->SetText(SystemText{Child() + Quoted("count:" + File("runs.txt"))});
  form_->CheckBox1->SetChecked(true);
  // The first run after switching on marks nothing; each after it, the count that changed.
  ASSERT_TRUE(WaitFor([&] { return CountShown(form_->Memo1->Text()) >= 2; }, 60s));
  form_->CheckBox1->SetChecked(false);
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  const long count = CountShown(form_->Memo1->Text());
  ASSERT_LT(count, 99) << "the count's last two digits are what changes";
  EXPECT_EQ(form_->Memo1->Text(), "unchanged first\ncount: 00" +
                                      std::string(count < 10 ? "0" : "") + std::to_string(count) +
                                      "\nunchanged last");
  ASSERT_EQ(Top(), 0u);
  const int cellArea = cell_.cx * cell_.cy;
  {
    Painted view(view_);
    EXPECT_GT(view.Count(kChanged, 7, 11, 1, cell_), cellArea)
        << "the number, whole, on the Changed colour";
    EXPECT_EQ(view.Count(kChanged, 0, 7, 1, cell_), 0) << "\"count: \" is as it was";
    EXPECT_EQ(view.Count(kChanged, 0, 40, 0, cell_), 0);
    EXPECT_EQ(view.Count(kChanged, 0, 40, 2, cell_), 0);
  }

  // Alt+Down comes as a system key.
  Press({VK_CONTROL, VK_HOME});
  Press({VK_MENU, VK_DOWN});
  Press({VK_SHIFT, VK_END});
  EXPECT_EQ(form_->Memo1->SelText(),
            "00" + std::string(count < 10 ? "0" : "") + std::to_string(count))
      << "the caret went to the change's first changed character";
  EXPECT_EQ(GetFocus(), view_) << "no menu bar took the Alt";

  // The menu's item is checked; chosen, it switches the marks off.
  {
    MenuChooser chooser('H');
    Press({VK_SHIFT, VK_F10});
    ASSERT_TRUE(WaitFor([&] { return chooser.Chosen(); }, 10s));
    ASSERT_EQ(chooser.checked().size(), 19u);
    EXPECT_TRUE(chooser.checked()[12]) << "Highlight Changes";
    EXPECT_EQ(std::count(chooser.checked().begin(), chooser.checked().end(), true), 1);
  }
  EXPECT_EQ(Painted(view_).Count(kChanged, 0, 40, 1, cell_), 0) << "off: the marks are gone";
  {
    MenuChooser chooser(VK_ESCAPE);
    Press({VK_SHIFT, VK_F10});
    ASSERT_TRUE(WaitFor([&] { return chooser.Chosen(); }, 10s));
    ASSERT_EQ(chooser.checked().size(), 19u);
    EXPECT_FALSE(chooser.checked()[12]) << "Highlight Changes";
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewTest, ADisabledViewIsGreyAndTakesNoInput) {
  constexpr std::uint32_t kSilver = 0xC0C0C0;
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
  // A COLORREF has red in its lowest byte and the bitmap has it in the third, so the parts are put
  // together again in the bitmap's order.
  const std::uint32_t kGrey = (std::uint32_t{GetRValue(grey)} << 16) |
                              (std::uint32_t{GetGValue(grey)} << 8) | GetBValue(grey);
  form_->Memo1->SetText("abc");
  ASSERT_GT(Painted(view_).Count(kSilver, 0, 3, 0, cell_), 0);
  EnableWindow(view_, FALSE);
  App().ProcessMessages();
  {
    Painted view(view_);
    EXPECT_EQ(view.Count(kSilver, 0, 3, 0, cell_), 0) << "not in the text's colour";
    EXPECT_GT(view.Count(kGrey, 0, 3, 0, cell_), 0) << "but the system's grey text";
  }
  EXPECT_NE(GetFocus(), view_);
  Press({'X'});
  Click(At(1, 0));  // posted: the system itself sends a disabled window no clicks
  Mouse(WM_MOUSEWHEEL, 0, Wheel(MK_CONTROL, WHEEL_DELTA));
  EXPECT_EQ(form_->Memo1->Text(), "abc");
  EXPECT_NE(GetFocus(), view_) << "a click gives it no focus";
  EXPECT_EQ(NativeCellSize(*form_->Memo1).cy, cell_.cy) << "nor does Ctrl+wheel zoom";
  // Disabling stops the user's input, not messages of this kind: the three characters are still
  // reported.
  EXPECT_EQ(SendMessageW(view_, WM_GETTEXTLENGTH, 0, 0), 3) << "other programs still read it";
  EnableWindow(view_, TRUE);
  EXPECT_GT(Painted(view_).Count(kSilver, 0, 3, 0, cell_), 0) << "in its colours again";
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewTest, ScreenReadersGetANamedEditableTextWithItsValue) {
  form_->Memo1->SetText("first line\nthe caret's line\nlast");
  Press({VK_UP});
  LRESULT answer = SendMessageW(view_, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
  ASSERT_GT(answer, 0);
  IAccessible* accessible = nullptr;
  // Turns the answer into an interface that the test must release. An answer serves for one such
  // call, so the message is sent again further down.
  ASSERT_EQ(
      ObjectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&accessible)),
      S_OK);
  ASSERT_NE(accessible, nullptr);
  VARIANT self{};
  self.vt = VT_I4;
  // Asks about the object itself and not one of its children.
  self.lVal = CHILDID_SELF;
  VARIANT role{};
  EXPECT_EQ(accessible->get_accRole(self, &role), S_OK);
  EXPECT_EQ(role.vt, VT_I4);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_TEXT);
  VARIANT state{};
  EXPECT_EQ(accessible->get_accState(self, &state), S_OK);
  EXPECT_EQ(state.vt, VT_I4);
  EXPECT_NE(state.lVal & STATE_SYSTEM_FOCUSABLE, 0);
  EXPECT_NE(state.lVal & STATE_SYSTEM_FOCUSED, 0);
  EXPECT_EQ(state.lVal & STATE_SYSTEM_READONLY, 0);
  BSTR name = nullptr;
  EXPECT_EQ(accessible->get_accName(self, &name), S_OK);
  EXPECT_STREQ(name, L"Memo1") << "the memo's name, not the window's text";
  // The strings handed out by these calls belong to the caller, who frees them.
  SysFreeString(name);
  BSTR value = nullptr;
  EXPECT_EQ(accessible->get_accValue(self, &value), S_OK);
  EXPECT_STREQ(value, L"first line\r\nthe caret's line\r\nlast") << "small: the whole text";
  SysFreeString(value);
  // Large: the caret's line.
  form_->Memo1->SetText(std::string(40'000, 'a') + "\n" + std::string(30'000, 'b') + "\nlast");
  // From the end of "last" up to the line of 30,000 letters. The same object is asked again, so it
  // has to answer for the text as it is now.
  Press({VK_UP});
  value = nullptr;
  EXPECT_EQ(accessible->get_accValue(self, &value), S_OK);
  EXPECT_EQ(SysStringLen(value), 30'000u);
  EXPECT_EQ(std::wstring(value, SysStringLen(value)), std::wstring(30'000, L'b'));
  SysFreeString(value);
  LONG left = 0, top = 0, width = 0, height = 0;
  EXPECT_EQ(accessible->accLocation(&left, &top, &width, &height, self), S_OK);
  RECT screen{};
  GetWindowRect(view_, &screen);
  EXPECT_GT(width, 0);
  EXPECT_LE(width, screen.right - screen.left);
  IDispatch* parent = nullptr;
  EXPECT_EQ(accessible->get_accParent(&parent), S_OK);
  // The parent comes with a reference of its own, given back at once as only the call's success
  // matters.
  if (parent != nullptr) parent->Release();
  accessible->Release();

  // Without the focus, not focused.
  SetFocus(NativeWindow(*form_->Edit1));
  answer = SendMessageW(view_, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
  ASSERT_EQ(
      ObjectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&accessible)),
      S_OK);
  state = {};
  accessible->get_accState(self, &state);
  EXPECT_EQ(state.lVal & STATE_SYSTEM_FOCUSED, 0);
  accessible->Release();
  // An answer of 0 leaves the object to the system, which then supplies its standard one.
  EXPECT_EQ(SendMessageW(view_, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_WINDOW)), 0)
      << "other objects are the system's";
}

// ---- Find ------------------------------------------------------------------------------------

class FindBarTest : public ViewTest {
 protected:
  HWND Bar() const { return FindWindowExW(view_, nullptr, kFindBarClass, nullptr); }
  // The bar's controls by their identifiers (from 1), in the order they are made.
  enum : int { kField, kMatchCase, kWholeWord, kPrevious, kNext, kCount, kClose, kMatchingLines };
  HWND Part(int index) const { return GetDlgItem(Bar(), index + 1); }
  HWND Field() const { return Part(kField); }
  std::wstring Text(HWND window) const {
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
  }
  std::wstring CountLabel() const { return Text(Part(kCount)); }
  FindController& Find() const { return ControllerOf(view_)->Find(); }
  bool Counted() {
    return WaitFor([&] { return !Find().Counting(); }, 60s);
  }
  TextPos SelectionStart() const { return ControllerOf(view_)->Model().Selection().first; }
  // Types ASCII letters and blanks as keys.
  static void Type(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
      Press({static_cast<WORD>(*c == ' ' ? VK_SPACE : (*c >= 'a' && *c <= 'z') ? *c - 32 : *c)});
    }
  }
  // A click in the middle of a control, as the system posts it.
  void ClickOn(HWND control) {
    RECT area{};
    GetClientRect(control, &area);
    const LPARAM at = MAKELPARAM(area.right / 2, area.bottom / 2);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
    App().ProcessMessages();
  }
};

TEST_F(FindBarTest, CtrlFOpensTheBarAboveTheTextAndTypingFindsAsYouType) {
  form_->Memo1->SetText("alpha beta\ngamma beta\nbeta delta");
  Press({VK_CONTROL, VK_HOME});
  // The caret is now at the start of the second line, so the search is expected to pass over the
  // "beta" in the first.
  Press({VK_DOWN});
  const std::size_t rows = ControllerOf(view_)->Rows();
  Press({VK_CONTROL, 'F'});
  HWND bar = Bar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(IsWindowVisible(bar));
  EXPECT_EQ(GetFocus(), Field());
  // Across the top of the view; the text below it, the shorter for it.
  RECT place{};
  GetWindowRect(bar, &place);
  // Two points, as a rectangle is its two corners: both are turned from screen into view
  // coordinates.
  MapWindowPoints(HWND_DESKTOP, view_, reinterpret_cast<POINT*>(&place), 2);
  RECT client{};
  GetClientRect(view_, &client);
  EXPECT_EQ(place.top, 0);
  EXPECT_EQ(place.left, 0);
  EXPECT_EQ(place.right, client.right);
  EXPECT_LT(ControllerOf(view_)->Rows(), rows);
  // The text gets whole rows of what is left under the bar.
  EXPECT_EQ(ControllerOf(view_)->Rows(),
            static_cast<std::size_t>((client.bottom - place.bottom) / cell_.cy));
  // The form's font, not the console's.
  const auto font = SendMessageW(Field(), WM_GETFONT, 0, 0);
  EXPECT_EQ(font, SendMessageW(NativeWindow(*form_), WM_GETFONT, 0, 0));
  EXPECT_NE(font, SendMessageW(view_, WM_GETFONT, 0, 0));

  Type("beta");
  ASSERT_TRUE(Counted());
  EXPECT_EQ(Text(Field()), L"beta");
  EXPECT_EQ(form_->Memo1->SelText(), "beta");
  EXPECT_EQ(SelectionStart(), (TextPos{1, 6})) << "the first at or after the caret";
  EXPECT_EQ(CountLabel(), L"2 of 3");
  struct Step {
    std::vector<WORD> keys;
    TextPos at;
    const wchar_t* count;
  };
  // Each step starts from the match before it: from the second to the third, round to the first,
  // on to the second, back to the first and, backwards, round to the third. The label says
  // "wrapped" only for the steps that pass an end.
  const Step steps[] = {
      {{VK_RETURN}, {2, 0}, L"3 of 3"},
      {{VK_RETURN}, {0, 6}, L"1 of 3 \u2014 wrapped"},
      {{VK_F3}, {1, 6}, L"2 of 3"},
      {{VK_SHIFT, VK_RETURN}, {0, 6}, L"1 of 3"},
      {{VK_SHIFT, VK_F3}, {2, 0}, L"3 of 3 \u2014 wrapped"},
  };
  for (const Step& step : steps) {
    if (step.keys.size() == 1) {
      Press({step.keys[0]});
    } else {
      Press({step.keys[0], step.keys[1]});
    }
    EXPECT_EQ(SelectionStart(), step.at) << "after key " << step.keys.back();
    EXPECT_EQ(CountLabel(), step.count);
    EXPECT_EQ(GetFocus(), Field());
  }
  EXPECT_EQ(form_->Memo1->Text(), "alpha beta\ngamma beta\nbeta delta") << "nothing typed in";

  // Ctrl+F again: the field's text selected.
  SendMessageW(Field(), EM_SETSEL, 2, 2);
  Press({VK_CONTROL, 'F'});
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(Field(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 4u);
  // Esc: the bar goes, the focus and the text's room come back, the match stays selected.
  Press({VK_ESCAPE});
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_EQ(GetFocus(), view_);
  EXPECT_EQ(form_->ActiveControl(), form_->Memo1);
  EXPECT_EQ(ControllerOf(view_)->Rows(), rows);
  EXPECT_EQ(form_->Memo1->SelText(), "beta");
  EXPECT_EQ(SelectionStart(), (TextPos{2, 0}));
  // F3 in the view, the bar closed: the last search goes on.
  Press({VK_F3});
  EXPECT_EQ(SelectionStart(), (TextPos{0, 6}));
  Press({VK_SHIFT, VK_F3});
  EXPECT_EQ(SelectionStart(), (TextPos{2, 0}));
  EXPECT_FALSE(IsWindowVisible(bar));
  // Open again, then Esc in the view closes it too.
  Press({VK_CONTROL, 'F'});
  ASSERT_TRUE(IsWindowVisible(bar));
  SetFocus(view_);
  Press({VK_ESCAPE});
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_EQ(GetFocus(), view_);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FindBarTest, TheCountIsShownWholeAtTheWindowsDefaultSize) {
  RECT frame{};
  GetWindowRect(NativeWindow(*form_), &frame);
  ASSERT_EQ(frame.right - frame.left, 536) << "the form's default width";
  Press({VK_CONTROL, 'F'});
  HWND count = Part(kCount);
  ASSERT_TRUE(IsWindowVisible(count));
  RECT room{};
  GetClientRect(count, &room);
  HDC dc = GetDC(count);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(count, WM_GETFONT, 0, 0)));
  for (const FindCount& shown : test::kLongFindCounts) {
    const std::u16string text = FormatFindCount(shown);
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    SIZE needed{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.c_str()),
                          static_cast<int>(text.size()), &needed);
    EXPECT_LE(needed.cx, room.right);
  }
  // The field keeps room to type in.
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(count, dc);
  RECT field{};
  GetWindowRect(Field(), &field);
  EXPECT_GE(field.right - field.left, 8 * metrics.tmAveCharWidth);
  // And the count stays the last before Close, clear of it.
  RECT countPlace{};
  RECT closePlace{};
  GetWindowRect(count, &countPlace);
  GetWindowRect(Part(kClose), &closePlace);
  EXPECT_LE(countPlace.right, closePlace.left);
}

TEST_F(FindBarTest, ClicksAndTheCaretAreInTheTextBelowTheBar) {
  form_->Memo1->SetText(Numbered(8));
  Press({VK_CONTROL, VK_HOME});
  Press({VK_CONTROL, 'F'});
  RECT place{};
  GetClientRect(Bar(), &place);
  // The bar starts at the view's top, so its height is also where the text's first row begins.
  const int top = place.bottom;
  ASSERT_GT(top, cell_.cy) << "a bar taller than a row, which a missed offset would show";
  // In the text's first row. A view that forgot the bar's height would take this for a row farther
  // down.
  Click(MAKELPARAM(3 * cell_.cx + 1, top + cell_.cy / 2));
  EXPECT_EQ(GetFocus(), view_);
  EXPECT_EQ(ControllerOf(view_)->Model().Caret(), (TextPos{0, 3})) << "the text's first row";
  const GUITHREADINFO info = GuiThread();
  EXPECT_EQ(info.hwndCaret, view_);
  EXPECT_EQ(info.rcCaret.left, 3 * cell_.cx);
  EXPECT_EQ(info.rcCaret.top, top);
  EXPECT_TRUE(IsWindowVisible(Bar())) << "the bar stays open";
  // A click on the bar's field goes to it, not to the text.
  ClickOn(Field());
  EXPECT_EQ(ControllerOf(view_)->Model().Caret(), (TextPos{0, 3}));
}

TEST_F(FindBarTest, TheBarFollowsTheFormsFontWhenTheDpiChanges) {
  form_->Memo1->SetText(Numbered(200));
  Press({VK_CONTROL, 'F'});
  ASSERT_NE(Bar(), nullptr);
  const HWND form = NativeWindow(*form_);
  RECT outer{};
  GetWindowRect(form, &outer);
  // Measured anew at each call, as the bar's height changes with its font.
  auto barHeight = [&] {
    RECT place{};
    GetClientRect(Bar(), &place);
    return static_cast<int>(place.bottom);
  };
  const int designed = barHeight();
  for (int dpi : {144, 96}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    RECT suggested{outer.left, outer.top, outer.left + MulDiv(outer.right - outer.left, dpi, 96),
                   outer.top + MulDiv(outer.bottom - outer.top, dpi, 96)};
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    App().ProcessMessages();
    EXPECT_EQ(SendMessageW(Field(), WM_GETFONT, 0, 0), SendMessageW(form, WM_GETFONT, 0, 0));
    if (dpi == 96) {
      EXPECT_EQ(barHeight(), designed);
    } else {
      // Half as large again is expected, and over a quarter is asked for, which leaves room for
      // borders and rounding: a bar of 28 must come to more than 35.
      EXPECT_GT(barHeight(), designed + designed / 4) << "the bar's height follows its font";
    }
    const SIZE cell = NativeCellSize(*form_->Memo1);
    RECT client{};
    GetClientRect(view_, &client);
    EXPECT_EQ(ControllerOf(view_)->Rows(),
              static_cast<std::size_t>((client.bottom - barHeight()) / cell.cy))
        << "the text below the bar";
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FindBarTest, TabGoesRoundTheBarsControls) {
  form_->Memo1->SetText("text");
  Press({VK_CONTROL, 'F'});
  ASSERT_NE(Bar(), nullptr);
  for (int part : {kMatchCase, kWholeWord, kMatchingLines, kPrevious, kNext, kClose, kField}) {
    Press({VK_TAB});
    EXPECT_EQ(GetFocus(), Part(part)) << "control " << part;
  }
  Press({VK_SHIFT, VK_TAB});
  EXPECT_EQ(GetFocus(), Part(kClose));
  EXPECT_EQ(Text(Part(kClose)), L"Close");
  // Enter on a button presses it.
  Press({VK_RETURN});
  EXPECT_FALSE(IsWindowVisible(Bar()));
  EXPECT_EQ(GetFocus(), view_);
  EXPECT_EQ(form_->Memo1->Text(), "text");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FindBarTest, TheMenuTheButtonsAndMatchCaseDriveIt) {
  form_->Memo1->SetText("Key key KEY");
  {
    MenuChooser chooser('F');
    POINT at{cell_.cx, cell_.cy / 2};
    ClientToScreen(view_, &at);
    PostMessageW(view_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view_), MAKELPARAM(at.x, at.y));
    ASSERT_TRUE(WaitFor([&] { return chooser.Chosen(); }, 10s));
  }
  ASSERT_NE(Bar(), nullptr);
  EXPECT_TRUE(IsWindowVisible(Bar()));
  EXPECT_EQ(GetFocus(), Field());
  EXPECT_EQ(Text(Part(kPrevious)), L"Previous");
  EXPECT_EQ(Text(Part(kNext)), L"Next");
  Type("key");
  ASSERT_TRUE(Counted());
  // From the caret at the end: round to the first.
  EXPECT_EQ(SelectionStart(), (TextPos{0, 0}));
  EXPECT_EQ(CountLabel(), L"1 of 3 \u2014 wrapped");
  ClickOn(Part(kNext));
  EXPECT_EQ(SelectionStart(), (TextPos{0, 4}));
  EXPECT_EQ(CountLabel(), L"2 of 3");
  // Match case: "key" only, searched again from the match.
  ClickOn(Part(kMatchCase));
  EXPECT_EQ(SendMessageW(Part(kMatchCase), BM_GETCHECK, 0, 0), BST_CHECKED);
  ASSERT_TRUE(Counted());
  EXPECT_EQ(SelectionStart(), (TextPos{0, 4}));
  EXPECT_EQ(CountLabel(), L"1 of 1");
  ClickOn(Part(kPrevious));
  EXPECT_EQ(CountLabel(), L"1 of 1 \u2014 wrapped");
  ClickOn(Part(kClose));
  EXPECT_FALSE(IsWindowVisible(Bar()));
  EXPECT_EQ(GetFocus(), view_);
  EXPECT_TRUE(messages_.empty());
}

// Only Matching Lines by its check box and by Alt+L in the bar: the view's rows are the lines
// that match, and Esc unticks the box and shows every line.
TEST_F(FindBarTest, OnlyMatchingLinesByItsCheckBoxAndAltL) {
  form_->Memo1->SetText("alpha\nbeta\nalpha two\ngamma");
  Press({VK_CONTROL, VK_HOME});
  Press({VK_CONTROL, 'F'});
  ASSERT_NE(Bar(), nullptr);
  EXPECT_EQ(Text(Part(kMatchingLines)), L"Only Matching Lines");
  Type("alpha");
  ASSERT_TRUE(Counted());
  ClickOn(Part(kMatchingLines));
  EXPECT_EQ(SendMessageW(Part(kMatchingLines), BM_GETCHECK, 0, 0), BST_CHECKED);
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), L"2 lines");
  const ViewController& controller = *ControllerOf(view_);
  ASSERT_EQ(controller.PaintRows(), 2u);
  PaintRow row;
  controller.GetPaintRow(1, row);
  EXPECT_EQ(row.line, 2u);
  EXPECT_FALSE(controller.CanEdit());
  SetFocus(Field());
  Press({VK_MENU, 'L'});
  EXPECT_FALSE(Find().MatchingLines());
  EXPECT_EQ(SendMessageW(Part(kMatchingLines), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(Text(Field()), L"alpha");  // the key typed nothing
  EXPECT_EQ(controller.PaintRows(), 4u);
  SetFocus(Part(kMatchingLines));
  Press({VK_MENU, 'L'});
  EXPECT_EQ(SendMessageW(Part(kMatchingLines), BM_GETCHECK, 0, 0), BST_CHECKED);
  ASSERT_TRUE(Counted());
  EXPECT_EQ(controller.PaintRows(), 2u);
  Press({VK_ESCAPE});
  EXPECT_EQ(SendMessageW(Part(kMatchingLines), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(controller.PaintRows(), 4u);
  EXPECT_TRUE(messages_.empty());
}

// Whole word by its check box and by Alt+W in the bar, the box showing what the key did.
TEST_F(FindBarTest, WholeWordByItsCheckBoxAndAltW) {
  form_->Memo1->SetText("time timeout\novertime time.");
  Press({VK_CONTROL, VK_HOME});
  Press({VK_CONTROL, 'F'});
  ASSERT_NE(Bar(), nullptr);
  EXPECT_EQ(Text(Part(kWholeWord)), L"Whole word");
  Type("time");
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), L"1 of 4");
  ClickOn(Part(kWholeWord));
  EXPECT_EQ(SendMessageW(Part(kWholeWord), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(Find().WholeWord());
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), L"1 of 2");
  // The key from the field and from the box itself.
  SetFocus(Field());
  Press({VK_MENU, 'W'});
  EXPECT_FALSE(Find().WholeWord());
  EXPECT_EQ(SendMessageW(Part(kWholeWord), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), L"1 of 4");
  EXPECT_EQ(Text(Field()), L"time");  // the key typed nothing
  SetFocus(Part(kWholeWord));
  Press({VK_MENU, 'W'});
  EXPECT_TRUE(Find().WholeWord());
  EXPECT_EQ(SendMessageW(Part(kWholeWord), BM_GETCHECK, 0, 0), BST_CHECKED);
  ASSERT_TRUE(Counted());
  EXPECT_EQ(CountLabel(), L"1 of 2");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FindBarTest, PaintsMatchesInSightInTheirColoursAndTheCurrentOneSelected) {
  constexpr std::uint32_t kSilver = 0xC0C0C0;
  form_->Memo1->SetText("beta beta\nnothing\nx beta");
  Press({VK_CONTROL, VK_HOME});
  Press({VK_CONTROL, 'F'});
  Type("beta");
  ASSERT_TRUE(Counted());
  ASSERT_EQ(SelectionStart(), (TextPos{0, 0}));
  RECT place{};
  GetClientRect(Bar(), &place);
  const int top = place.bottom;  // the text's first row
  Painted view(view_);
  // Pixels of `color` in cells [first, last) of the text's `row`.
  auto count = [&](std::uint32_t color, int first, int last, int row) {
    int found = 0;
    for (int y = top + row * cell_.cy; y < top + (row + 1) * cell_.cy; ++y) {
      for (int x = first * cell_.cx; x < last * cell_.cx; ++x) found += view.at(x, y) == color;
    }
    return found;
  };
  const int cells4 = 4 * cell_.cx * cell_.cy;
  // The second "beta" of the line fills cells 5 to 8. The letters cover part of the background, so
  // more than half the area is asked for and not all of it.
  EXPECT_GT(count(kMatchBackRgb, 5, 9, 0), cells4 / 2) << "the other match: black on amber";
  EXPECT_GT(count(kMatchBackRgb, 2, 6, 2), cells4 / 2);
  EXPECT_EQ(count(kMatchBackRgb, 0, 4, 0), 0);
  EXPECT_GT(count(kSilver, 0, 4, 0), cells4 / 2) << "the current one: selected, inverted";
  EXPECT_EQ(count(kMatchBackRgb, 0, 8, 1), 0);
  EXPECT_EQ(count(kMatchBackRgb, 0, 2, 2), 0);
}

// --- The History… list ---------------------------------------------------------------------

using test::ShownRuns;

// What the list dialog showed.
struct ListSeen {
  std::wstring title;
  std::wstring summary;
  int count = 0;
  std::vector<std::vector<std::wstring>> rows;  // every row's cells, for a short list
  int current = -1;
  bool currentInSight = false;
  std::vector<std::wstring> currentCells;
};

std::vector<std::wstring> CellsOf(HWND list, int row) {
  std::vector<std::wstring> cells;
  for (int column = 0; column < 6; ++column) {
    wchar_t cell[128] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = cell;
    item.cchTextMax = 128;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    cells.emplace_back(cell);
  }
  return cells;
}

// Answers the thread's history list from inside its loop, once it is shown: records it, then
// `answer` with the list's window.
class ListAnswer {
 public:
  ListAnswer(ListSeen& seen, std::function<void(HWND)> answer)
      : seen_(seen), answer_(std::move(answer)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  ~ListAnswer() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  ListAnswer(const ListAnswer&) = delete;
  ListAnswer& operator=(const ListAnswer&) = delete;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ != nullptr) current_->Look();
  }
  void Look() {
    for (HWND dialog : ThreadDialogs()) {
      HWND list = GetDlgItem(dialog, kHistoryListId);
      if (list == nullptr || answered_) continue;
      answered_ = true;
      wchar_t text[256] = {};
      GetWindowTextW(dialog, text, 256);
      seen_.title = text;
      GetDlgItemTextW(dialog, kHistorySummaryId, text, 256);
      seen_.summary = text;
      seen_.count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      for (int row = 0; seen_.count <= 100 && row < seen_.count; ++row) {
        seen_.rows.push_back(CellsOf(list, row));
      }
      seen_.current = static_cast<int>(
          SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
      const auto top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
      const auto page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
      seen_.currentInSight = seen_.current >= top && seen_.current < top + std::max(page, 1);
      seen_.currentCells = CellsOf(list, seen_.current);
      answer_(list);
    }
  }

  static thread_local ListAnswer* current_;
  ListSeen& seen_;
  std::function<void(HWND)> answer_;
  UINT_PTR timer_ = 0;
  bool answered_ = false;
};
thread_local ListAnswer* ListAnswer::current_ = nullptr;

// A key as the system posts it to the list, which the dialog's loop hands on.
void PostKey(HWND window, WPARAM key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

class HistoryDialogTest : public FindBarTest {
 protected:
  explicit HistoryDialogTest(std::size_t bound = DefaultHistoryBound()) : recorder_(bound) {}
  void SetUp() override {
    FindBarTest::SetUp();
    test::RecordThreeRuns(recorder_, history_);
    ASSERT_NE(AttachViewHistory(view_, &history_), nullptr);
  }
  void TearDown() override {
    AttachViewHistory(view_, nullptr);
    FindBarTest::TearDown();
  }

  RunRecorder recorder_;
  ShownRuns shown_;
  HistoryController history_{shown_};
};

TEST_F(HistoryDialogTest, CtrlHListsTheRunsAndEnterShowsTheOneSelected) {
  ListSeen seen;
  {
    ListAnswer answer(seen, [](HWND list) {
      PostKey(list, VK_UP);
      PostKey(list, VK_RETURN);
    });
    Press({VK_CONTROL, 'H'});
    WaitFor([&] { return !shown_.shown.empty(); }, 30s);
  }
  ASSERT_EQ(seen.rows.size(), 3u);
  EXPECT_EQ(seen.title, L"History");
  EXPECT_EQ(seen.current, 2) << "the newest selected first";
  EXPECT_EQ(seen.rows[1][2], L"exit status 1");
  EXPECT_EQ(seen.rows[1][3], L"2") << "lines added";
  EXPECT_EQ(seen.summary, L"3 entries kept, 3 runs");
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 1"}));
  EXPECT_EQ(history_.ShownIndex(), std::optional<std::size_t>(1));
}

TEST_F(HistoryDialogTest, EscClosesTheListShowingNothingAndADoubleClickShowsThatRun) {
  ListSeen first;
  {
    ListAnswer answer(first, [](HWND list) { PostKey(list, VK_ESCAPE); });
    Press({VK_CONTROL, 'H'});
    WaitFor([&] { return ThreadDialogs().empty() && !first.rows.empty(); }, 30s);
  }
  ASSERT_EQ(first.rows.size(), 3u);
  EXPECT_TRUE(shown_.shown.empty());

  ListSeen second;
  {
    ListAnswer answer(second, [](HWND list) {
      RECT item{};
      item.left = LVIR_BOUNDS;
      SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
      const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
      PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(list, WM_LBUTTONUP, 0, at);
      PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
      PostMessageW(list, WM_LBUTTONUP, 0, at);
    });
    Press({VK_CONTROL, 'H'});
    WaitFor([&] { return !shown_.shown.empty(); }, 30s);
  }
  ASSERT_EQ(second.rows.size(), 3u);
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 0"}));
}

TEST_F(HistoryDialogTest, AltEnterInTheFindBarListsTheRunsThatHoldTheQuery) {
  form_->Memo1->SetText("run 2");
  Press({VK_CONTROL, 'F'});
  ASSERT_EQ(GetFocus(), Field());
  Type("disk");
  ListSeen seen;
  {
    ListAnswer answer(seen, [](HWND list) { PostKey(list, VK_RETURN); });
    Press({VK_MENU, VK_RETURN});
    WaitFor([&] { return !shown_.shown.empty(); }, 30s);
  }
  ASSERT_EQ(seen.rows.size(), 1u);
  EXPECT_EQ(seen.title, L"Runs That Hold the Query");
  EXPECT_EQ(seen.summary.rfind(L"First ", 0), 0u);
  EXPECT_TRUE(seen.summary.ends_with(L": 1 of 3 entries, 1 run"));
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 1"}));
}

// A day of runs and more: the list opens at the newest, its row in sight reads as its run's,
// and a row far from it shows its run.
TEST_F(HistoryDialogTest, AHundredThousandRunsListAtOnceEachRowSayingItsRun) {
  constexpr int kRuns = 100'000;
  test::RecordRuns(recorder_, history_, 3, kRuns);
  ListSeen seen;
  {
    ListAnswer answer(seen, [](HWND list) {
      PostKey(list, VK_HOME);
      for (int i = 0; i < 4; ++i) PostKey(list, VK_DOWN);
      PostKey(list, VK_RETURN);
    });
    Press({VK_CONTROL, 'H'});
    WaitFor([&] { return !shown_.shown.empty(); }, 60s);
  }
  EXPECT_EQ(seen.count, kRuns + 3);
  EXPECT_EQ(seen.summary, L"100003 entries kept, 100003 runs");
  const int newest = kRuns + 2;
  EXPECT_EQ(seen.current, newest) << "the newest selected first";
  EXPECT_TRUE(seen.currentInSight);
  ASSERT_EQ(seen.currentCells.size(), 6u);
  const std::string duration = DurationWords(std::chrono::milliseconds(newest));
  EXPECT_EQ(seen.currentCells[1], std::wstring(duration.begin(), duration.end()));
  EXPECT_EQ(seen.currentCells[2], L"exit status 0");
  EXPECT_EQ(seen.currentCells[5], L"1");
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 4"}));
  EXPECT_EQ(history_.ShownIndex(), std::optional<std::size_t>(4));
}

class BoundedHistoryDialogTest : public HistoryDialogTest {
 protected:
  BoundedHistoryDialogTest() : HistoryDialogTest(test::kFewRunsBound) {}
};

// Runs coming in while the list is open change none of its rows; the oldest may go meanwhile: a
// row still kept shows its run, found where it is now, and a row gone shows nothing.
TEST_F(BoundedHistoryDialogTest, RunsComingInWhileTheListIsOpenLeaveItsRowsAsTheyWere) {
  const int kept = static_cast<int>(test::RecordPastTheBound(recorder_, history_));
  ASSERT_NE(kept, 0) << "the bound lets the oldest go, a few dozen kept";
  ListSeen seen;
  int rowsAfter = -1;
  {
    ListAnswer answer(seen, [&](HWND list) {
      test::RecordRuns(recorder_, history_, 403, kept / 2);  // the older half of the rows go
      rowsAfter = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      PostKey(list, VK_END);
      PostKey(list, VK_RETURN);
    });
    Press({VK_CONTROL, 'H'});
    WaitFor([&] { return !shown_.shown.empty(); }, 30s);
  }
  EXPECT_EQ(seen.count, kept);
  EXPECT_EQ(rowsAfter, kept);
  EXPECT_EQ(shown_.shown, (std::vector<std::string>{"run 402"}));
  EXPECT_EQ(history_.ShownIndex(), std::optional<std::size_t>(history_.Count() - 1 - kept / 2));

  const int keptNow = static_cast<int>(history_.Count());
  ListSeen again;
  {
    ListAnswer answer(again, [&](HWND list) {
      test::RecordRuns(recorder_, history_, 403 + kept / 2, 2 * kept);  // every row's run goes
      PostKey(list, VK_HOME);
      PostKey(list, VK_RETURN);
    });
    Press({VK_CONTROL, 'H'});
    WaitFor([&] { return ThreadDialogs().empty() && again.count != 0; }, 30s);
  }
  EXPECT_EQ(again.count, keptNow);
  EXPECT_EQ(shown_.shown.size(), 1u) << "a run gone shows nothing";
}

}  // namespace
}  // namespace kc
