// What the Win32 backend does with the native windows, beyond what the portable window tests
// see: the controls and their styles, fonts, colours, keyboard, cursor, DPI and the message
// loop's corners. Real windows and real input, under Wine's null display driver.

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "forms/forms_win32.h"
#include "tests/ui/input_win32.h"
// After windows.h, which leaves it out when lean.
#include <winver.h>

#include "tests/ui/window_fixture.h"

namespace kc {
namespace {

// Looks at the form from the Windows side: sends messages and key presses to its native windows
// and compares what the system reports with the design and with the form's own members. The
// fixture's tests find controls by name and reach their handles through this function. Where work
// is queued or posted, a test has to let the message loop run before it checks the result. Two
// tests do without the fixture: one reads the version resources of two files, the other runs a
// main form until it closes.
HWND Window(const TControl& control) { return NativeWindow(control); }

// The control still uses the font behind this handle, so it is not deleted here. The structure
// starts zeroed, so a missing font gives failed comparisons and not random values.
LOGFONTW FontOf(HWND window) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  EXPECT_NE(handle, nullptr);
  GetObjectW(handle, sizeof font, &font);
  return font;
}

// A memory device context for the length of a scope.
class MemoryDc {
 public:
  MemoryDc() : dc_(CreateCompatibleDC(nullptr)) {}
  ~MemoryDc() { DeleteDC(dc_); }
  // A copy would delete the same device context a second time.
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

using test::ClassName;
using test::Press;
using test::ThreadDialogs;

class Win32FormTest : public WindowTest {
 protected:
  void SetUp() override {
    // Has to come first: the next line already uses form_.
    WindowTest::SetUp();
    form_window_ = Window(*form_);
    ASSERT_NE(form_window_, nullptr);
  }

  // The cast gives null for a component that is no control, so that is reported like an unknown
  // name.
  TControl& Control(const char* name) {
    auto* control = dynamic_cast<TControl*>(form_->FindComponent(name));
    EXPECT_NE(control, nullptr) << name;
    return *control;
  }

  // The keyboard goes to the window that is active; the tests start from the view.
  void FocusOn(const TControl& control) {
    // Key presses go to the foreground window, so without this check a later Press could end up
    // elsewhere.
    ASSERT_EQ(GetForegroundWindow(), form_window_);
    SetFocus(Window(control));
    // Setting the native focus is not enough; the form must have noticed the change as well.
    ASSERT_EQ(form_->ActiveControl(), &control);
  }

  HWND form_window_ = nullptr;
};

TEST_F(Win32FormTest, ControlsHaveTheDesignedClassesAndStyles) {
  struct Case {
    const char* name;
    const wchar_t* className;  // null: a window class of ours
    LONG_PTR style;            // all of these
    LONG_PTR notStyle;         // none of these
    LONG_PTR exStyle;
    // -1 marks a control that is no button and skips the type check.
    LONG_PTR buttonType = -1;
  };
  const Case cases[] = {
      {"Memo1", L"KarvelConsoleView", WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, WS_BORDER,
       WS_EX_CLIENTEDGE},
      {"Edit1", L"Edit", WS_TABSTOP | ES_AUTOHSCROLL, ES_MULTILINE | ES_READONLY | ES_PASSWORD,
       WS_EX_CLIENTEDGE},
      {"Button1", L"Button", WS_TABSTOP, 0, 0, BS_PUSHBUTTON},
      {"Button2", L"Button", WS_TABSTOP, 0, 0, BS_PUSHBUTTON},
      {"CheckBox1", L"Button", WS_TABSTOP, 0, 0, BS_AUTOCHECKBOX},
      {"Label1", L"Static", 0, WS_TABSTOP, 0},
      {"Panel1", nullptr, 0, WS_TABSTOP | WS_BORDER, WS_EX_CONTROLPARENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND window = Window(Control(c.name));
    ASSERT_NE(window, nullptr);
    if (c.className != nullptr) {
      EXPECT_EQ(ClassName(window), c.className);
    }
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_EQ(style & c.style, c.style);
    EXPECT_EQ(style & c.notStyle, 0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & c.exStyle, c.exStyle);
    // The button type is a number in the low bits, not a set of flags. BS_PUSHBUTTON is 0, so
    // testing it like the styles above would pass for every kind of button; the masked value has
    // to be equal.
    if (c.buttonType >= 0) {
      EXPECT_EQ(style & BS_TYPEMASK, c.buttonType);
    }
  }
  // The view tells double clicks from two clicks: a double click selects a word.
  EXPECT_NE(GetClassLongPtrW(Window(*form_->Memo1), GCL_STYLE) & CS_DBLCLKS, 0);
  EXPECT_EQ(GetWindowLongPtrW(form_window_, GWL_STYLE) & WS_THICKFRAME, WS_THICKFRAME);
  wchar_t caption[32] = {};
  GetWindowTextW(form_window_, caption, 32);
  EXPECT_STREQ(caption, L"karvelconsole");
}

TEST_F(Win32FormTest, FontsAsDesigned) {
  struct Case {
    const char* name;
    const wchar_t* face;
    LONG height;
    BYTE charset;
    LONG weight;
    BYTE pitch;
  };
  const Case cases[] = {
      {"Memo1", L"Terminal", -12, OEM_CHARSET, FW_BOLD, FIXED_PITCH},
      {"Edit1", L"MS Sans Serif", -11, DEFAULT_CHARSET, FW_NORMAL, DEFAULT_PITCH},
      {"Label1", L"MS Sans Serif", -11, DEFAULT_CHARSET, FW_NORMAL, DEFAULT_PITCH},
      {"Button1", L"MS Sans Serif", -11, DEFAULT_CHARSET, FW_NORMAL, DEFAULT_PITCH},
      {"CheckBox1", L"MS Sans Serif", -11, DEFAULT_CHARSET, FW_NORMAL, DEFAULT_PITCH},
      {"Button2", L"MS Sans Serif", -11, DEFAULT_CHARSET, FW_NORMAL, DEFAULT_PITCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The LOGFONT holds what was asked for, not the face the system found for it. That is why the
    // names can be compared even where the fonts are not installed.
    LOGFONTW font = FontOf(Window(Control(c.name)));
    EXPECT_STREQ(font.lfFaceName, c.face);
    EXPECT_EQ(font.lfHeight, c.height);
    EXPECT_EQ(font.lfCharSet, c.charset);
    EXPECT_EQ(font.lfWeight, c.weight);
    // The low two bits are the pitch, the others the font family.
    EXPECT_EQ(font.lfPitchAndFamily & 3, c.pitch);
  }
  // What the system made of the view's font, whichever face it found: bold and fixed pitch.
  HWND memo = Window(*form_->Memo1);
  HDC dc = GetDC(memo);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(memo, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // The old font goes back before the device context is released, so that the control's font does
  // not stay selected in it.
  SelectObject(dc, old);
  ReleaseDC(memo, dc);
  EXPECT_GE(metrics.tmWeight, FW_BOLD);
  EXPECT_EQ(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "the bit set means variable";
  // A requested height of -12 means 12 pixels of character height, which is the cell height less
  // the internal leading.
  EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 12);
}

TEST_F(Win32FormTest, ColoursAsDesigned) {
  // A native control asks its parent for colours by sending one of these messages with its device
  // context. The parent sets the text and background colours there and returns a brush. The test
  // takes the control's part and reads back all three.
  struct Case {
    const char* name;
    UINT message;
    COLORREF text;
    COLORREF background;
  };
  const Case cases[] = {
      {"Memo1", WM_CTLCOLOREDIT, RGB(0xC0, 0xC0, 0xC0), RGB(0, 0, 0)},
      {"Edit1", WM_CTLCOLOREDIT, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW)},
      {"Label1", WM_CTLCOLORSTATIC, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNFACE)},
      {"CheckBox1", WM_CTLCOLORSTATIC, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNFACE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND window = Window(Control(c.name));
    // A new one for each case, so that colours set for the control before cannot pass for this
    // one's.
    MemoryDc dc;
    auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(window), c.message,
                                                       reinterpret_cast<WPARAM>(dc.get()),
                                                       reinterpret_cast<LPARAM>(window)));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(GetTextColor(dc.get()), c.text);
    EXPECT_EQ(GetBkColor(dc.get()), c.background);
    // The background colour lies behind the characters and the brush fills the rest; if they
    // differed, text would stand on patches of another colour.
    LOGBRUSH painted{};
    ASSERT_NE(GetObjectW(brush, sizeof painted, &painted), 0);
    EXPECT_EQ(painted.lbColor, c.background);
  }
}

TEST_F(Win32FormTest, ViewShowsBytesAsAConsoleWould) {
  ASSERT_EQ(GetOEMCP(), 437u) << "the cases are written for the OEM code page 437";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string shown;  // UTF-8
  };
  // The third case shows that the choice is made for the run, not for each line: C3 BC alone would
  // be a UTF-8 letter, but the lone C4 on the next line turns both lines into code page 437, where
  // the two bytes are two box characters. The last case has four lines and so three line breaks,
  // with none after the final empty line.
  const Case cases[] = {
      {"OEM code page 437: 0xC4 is a box line", {"\xC4\xC4 x"}, "\xE2\x94\x80\xE2\x94\x80 x"},
      {"all valid UTF-8 beyond ASCII: UTF-8",
       {"gr\xC3\xBC\xC3\x9F", "ok"},
       "gr\xC3\xBC\xC3\x9F\nok"},
      {"one line not UTF-8: the whole run is OEM",
       {"\xC3\xBC", "\xC4"},
       "\xE2\x94\x9C\xE2\x95\x9D\n\xE2\x94\x80"},
      {"ASCII with empty lines", {"plain", "", "text", ""}, "plain\n\ntext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList lines;
    for (const std::string& line : c.lines) lines.Add(line);
    // Keeps the lines of the case before out of the compared text.
    form_->Memo1->Clear();
    form_->Memo1->Append(lines);
    EXPECT_EQ(form_->Memo1->Text(), c.shown);
  }
}

// Counts the paints of one window, sent (UpdateWindow, RedrawWindow) or taken from the queue.
class PaintCounter {
 public:
  // Needs two hooks because a paint can arrive in two ways: a sent message goes straight to the
  // window procedure and is seen by the first, one taken from the queue is seen by the second.
  // Both are limited to the current thread. The statics are set before the hooks go in, so the
  // first message seen is already compared with the right window.
  explicit PaintCounter(HWND window) {
    watched_ = window;
    count_ = 0;
    sent_ = SetWindowsHookExW(WH_CALLWNDPROC, Sent, nullptr, GetCurrentThreadId());
    taken_ = SetWindowsHookExW(WH_GETMESSAGE, Taken, nullptr, GetCurrentThreadId());
  }
  ~PaintCounter() {
    UnhookWindowsHookEx(sent_);
    UnhookWindowsHookEx(taken_);
    watched_ = nullptr;
  }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  int count() const { return count_; }

 private:
  // Hook procedures take no context: the one counter of the thread.
  static LRESULT CALLBACK Sent(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_PAINT && message->hwnd == watched_) ++count_;
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static LRESULT CALLBACK Taken(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    // A message looked at without being removed comes by again later; counting only removals keeps
    // one paint from counting twice.
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_PAINT &&
        message->hwnd == watched_) {
      ++count_;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  // Shared by all counters of a thread, so only one may exist at a time: a second would reset the
  // first one's count and change its window.
  static thread_local HWND watched_;
  static thread_local int count_;
  HHOOK sent_ = nullptr;
  HHOOK taken_ = nullptr;
};
thread_local HWND PaintCounter::watched_ = nullptr;
thread_local int PaintCounter::count_ = 0;

TEST_F(Win32FormTest, UpdateBracketStopsDrawingUntilTheOutermostCloseRedrawsAtOnce) {
  TStringList lines;
  lines.Add("some output");
  HWND memo = Window(*form_->Memo1);
  // Handles paints still waiting from before, which would otherwise be counted.
  App().ProcessMessages();
  PaintCounter paints(memo);
  form_->Memo1->BeginUpdate();
  form_->Memo1->BeginUpdate();
  form_->Memo1->Clear();
  form_->Memo1->Append(lines);
  // Closes the inner bracket only: the depth goes from 2 to 1, so drawing has to stay off.
  form_->Memo1->EndUpdate();
  App().ProcessMessages();
  EXPECT_EQ(paints.count(), 0) << "not drawn while a bracket is open";
  form_->Memo1->EndUpdate();
  EXPECT_GE(paints.count(), 1) << "drawn at the outermost close, before any message is handled";
  RECT pending{};
  // False means no part of the window is still waiting to be painted, so the redraw covered
  // everything.
  EXPECT_FALSE(GetUpdateRect(memo, &pending, FALSE));

  int before = paints.count();
  form_->Memo1->Append(lines);
  EXPECT_GT(paints.count(), before) << "an append on its own closes its bracket and draws";
  EXPECT_FALSE(form_->Memo1->Updating());
  EXPECT_EQ(form_->Memo1->Text(), "some output\nsome output");
}

TEST_F(Win32FormTest, FieldAndViewHaveNoLengthLimit) {
  // The largest limit Windows gives a single-line edit control.
  EXPECT_GE(
      static_cast<unsigned long long>(SendMessageW(Window(*form_->Edit1), EM_GETLIMITTEXT, 0, 0)),
      0x7FFFFFFEull);
  std::string command(100'000, 'x');
  form_->Edit1->SetText(SystemText{command});
  EXPECT_EQ(form_->Edit1->Text().bytes, command);
  TStringList lines;
  for (int i = 0; i < 2000; ++i) lines.Add(std::string(60, 'a' + i % 26));
  form_->Memo1->Append(lines);
  // Each line has 60 characters and a line break, except that the last has no break: 2000 * 61 - 1
  // = 121,999.
  EXPECT_EQ(form_->Memo1->Text().size(), 2000u * 61 - 1);
  EXPECT_TRUE(form_->Memo1->EndInSight());
  // One line far longer than the old control's 32K default.
  TStringList longLine;
  longLine.Add(std::string(100'000, 'y'));
  form_->Memo1->Append(longLine);
  // The new line first brings the break that was missing: 121,999 + 1 + 100,000 = 222,000.
  EXPECT_EQ(form_->Memo1->Text().size(), 2000u * 61 + 100'000);
  EXPECT_TRUE(form_->Memo1->EndInSight());
}

TEST_F(Win32FormTest, TabWalksTheDesignedOrderFromTheView) {
  FocusOn(*form_->Memo1);
  // Memo1 is 0 in the form and Panel1 is 1. The panel takes no focus itself, so its children
  // follow in their own order from 0 to 3, and then the walk starts again at the view.
  for (const char* next : {"Button1", "Edit1", "CheckBox1", "Button2", "Memo1"}) {
    Press({VK_TAB});
    EXPECT_EQ(form_->ActiveControl(), &Control(next)) << "Tab to " << next;
  }
  Press({VK_SHIFT, VK_TAB});
  EXPECT_EQ(form_->ActiveControl(), form_->Button2) << "Shift+Tab back";
  EXPECT_EQ(form_->Memo1->Text(), "") << "Tab moved on, it inserted nothing";
  // Tabbed into, the view keeps its caret and selects nothing, as on Linux: what is typed
  // next replaces no output.
  form_->Memo1->SetText("output");
  // Button2 has the focus after the step back, so one Tab leads round to the view.
  Press({VK_TAB});
  ASSERT_EQ(form_->ActiveControl(), form_->Memo1);
  EXPECT_EQ(form_->Memo1->SelText(), "");
}

TEST_F(Win32FormTest, KeysInTheFieldAndTheView) {
  FocusOn(*form_->Edit1);
  Press({VK_CONTROL, 'A'});
  EXPECT_EQ(form_->Edit1->SelText().bytes, "netstat -e") << "Ctrl+A selects all of the field";
  EXPECT_EQ(form_->Edit1->Text().bytes, "netstat -e");

  // A command that would really run and print, so that an Enter that started it would show.
  form_->Edit1->SetText(SystemText{Child() + Quoted("out:ran")});
  Press({VK_RETURN});
  EXPECT_FALSE(form_->Running()) << "Enter in the field runs nothing";
  // Gives a run started by mistake time to produce output before the view is checked.
  Pause(300ms);
  EXPECT_EQ(form_->Memo1->Text(), "");
  EXPECT_EQ(form_->ActiveControl(), form_->Edit1);

  FocusOn(*form_->Memo1);
  // This is a key, not a character: without Shift it types a small x.
  Press({'X'});
  Press({VK_RETURN});
  Press({'Y'});
  EXPECT_EQ(form_->Memo1->Text(), "x\ny") << "Enter in the view is a line break";
  Press({VK_CONTROL, 'A'});
  EXPECT_EQ(form_->Memo1->SelText(), "x\ny") << "Ctrl+A selects all of the view";
}

TEST_F(Win32FormTest, WorkingCursorOverEveryPartOfTheWindow) {
  // These are shared system cursors: loading one again gives the same handle, so handles can be
  // compared, and none is destroyed here.
  HCURSOR working = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING));
  HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  HCURSOR beam = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
  struct Case {
    const char* name;  // null: the form
    LPARAM hit;
    HCURSOR normal;
  };
  const Case cases[] = {
      {"Memo1", HTCLIENT, beam},    {"Memo1", HTVSCROLL, arrow},    {"Edit1", HTCLIENT, beam},
      {"Button1", HTCLIENT, arrow}, {"CheckBox1", HTCLIENT, arrow}, {"Label1", HTCLIENT, arrow},
      {"Panel1", HTCLIENT, arrow},  {nullptr, HTCLIENT, arrow},     {nullptr, HTCAPTION, arrow},
  };
  // The default comes second, to show that each part gets its own cursor back after the working
  // one.
  for (TCursor cursor : {TCursor::crAppStart, TCursor::crDefault}) {
    form_->SetCursor(cursor);
    EXPECT_EQ(form_->Cursor(), cursor);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "Form1") + " hit " +
                   std::to_string(c.hit));
      HWND window = c.name != nullptr ? Window(Control(c.name)) : form_window_;
      // Clears the cursor, so that a window which ignores the message cannot pass with the one
      // left by the case before.
      SetCursor(nullptr);
      // The low word says which part of the window was hit, the high word which mouse message
      // caused it. Sending this directly makes the test independent of where the pointer is.
      SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                   MAKELPARAM(c.hit, WM_MOUSEMOVE));
      EXPECT_EQ(GetCursor(), cursor == TCursor::crAppStart ? working : c.normal);
    }
  }
  // The frame keeps showing where the window can be sized.
  form_->SetCursor(TCursor::crAppStart);
  SendMessageW(form_window_, WM_SETCURSOR, reinterpret_cast<WPARAM>(form_window_),
               MAKELPARAM(HTRIGHT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZEWE)));
  form_->SetCursor(TCursor::crDefault);
}

TEST_F(Win32FormTest, RescalesWhenTheDpiChanges) {
  auto expect = [&](int dpi, const RECT& outer) {
    SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
    // MulDiv rounds to the nearest whole number: the bar's 57 becomes 71 at 120 dpi (71.25), and
    // the button's width of 75 becomes 113 at 144 dpi (112.5).
    auto scale = [dpi](int design) { return MulDiv(design, dpi, 96); };
    EXPECT_EQ(NativeDpi(*form_), dpi);
    TRect bounds = form_->OuterRect();
    EXPECT_EQ(bounds.Left, outer.left);
    EXPECT_EQ(bounds.Top, outer.top);
    EXPECT_EQ(bounds.Width, outer.right - outer.left);
    EXPECT_EQ(bounds.Height, outer.bottom - outer.top);
    TRect client = form_->ClientRect();
    TRect bar = form_->Panel1->BoundsRect();
    TRect view = form_->Memo1->BoundsRect();
    EXPECT_EQ(bar.Width, client.Width);
    EXPECT_EQ(bar.Height, scale(57));
    EXPECT_EQ(view.Top, bar.Height);
    // The view's height is what the bar leaves, not a scaled design height, so rounding can open
    // no gap between them.
    EXPECT_EQ(view.Height, client.Height - bar.Height);
    TRect button = form_->Button1->BoundsRect();
    EXPECT_EQ(button.Left, scale(240));
    EXPECT_EQ(button.Top, scale(3));
    EXPECT_EQ(button.Width, scale(75));
    EXPECT_EQ(button.Height, scale(20));
    EXPECT_EQ(FontOf(Window(*form_->Memo1)).lfHeight, scale(-12));
    EXPECT_EQ(FontOf(Window(*form_->Button1)).lfHeight, scale(-11));
  };
  // Going through several values shows that sizes are scaled from the design and not from the size
  // before. Chained, the bar would go from 57 to 86 at 144 dpi and then to 72 at 120, where 71 is
  // right. The suggested rectangle differs each time as well, so each step has to resize the
  // window.
  for (int dpi : {144, 120, 96}) {
    // Within the screen: the system would not make the window larger than that.
    RECT suggested{40, 50, 40 + 500 + dpi, 50 + 400 + dpi};
    // Windows sends this when a window gets another DPI, with the rectangle it should take; the
    // test sends it itself and needs no second monitor.
    SendMessageW(form_window_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    expect(dpi, suggested);
  }
}

TEST_F(Win32FormTest, LabelShowsItsWholeCaption) {
  HWND label = Window(*form_->Label1);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE needed{};
  // Measured with the label's own font, because the face the system found can be wider than the
  // designed one.
  GetTextExtentPoint32W(dc, L"Befehl:", 7, &needed);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  TRect bounds = form_->Label1->BoundsRect();
  EXPECT_GE(bounds.Width, needed.cx);
  // The label can grow past its designed 33 pixels but not shrink below them, and its top left
  // corner stays in place.
  EXPECT_GE(bounds.Width, 33);
  EXPECT_EQ(bounds.Left, 0);
  EXPECT_EQ(bounds.Top, 5);
}

// The callback can capture nothing, so the list travels through its LPARAM. The enumeration is
// over before the call returns, so the pointer to the local vector stays valid. Texts are cut at
// 255 characters.
std::vector<std::wstring> ChildTexts(HWND window) {
  std::vector<std::wstring> texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        wchar_t text[256] = {};
        GetWindowTextW(child, text, 256);
        reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

TEST_F(Win32FormTest, DefaultHandlingShowsAnOwnedMessageBoxWhileQueuedWorkGoesOn) {
  // With no handler set, the application falls back to showing a message box.
  App().OnException = nullptr;
  FocusOn(*form_->Edit1);
  struct Seen {
    bool ran = false;
    int boxes = 0;
    std::wstring title;
    std::vector<std::wstring> texts;
    HWND owner = nullptr;
  } seen;
  bool returned = false;
  // HandleException comes back only when the box is closed, so the inner item, queued just before
  // it, has to run in the box's own loop. That item also closes the box; if queued work stood
  // still meanwhile, nothing would close it and the wait below would never end by itself.
  App().Queue([&] {
    // Queued while the box is up: its modal loop runs it.
    App().Queue([&] {
      seen.ran = true;
      std::vector<HWND> boxes = ThreadDialogs();
      seen.boxes = static_cast<int>(boxes.size());
      if (boxes.empty()) return;
      wchar_t title[64] = {};
      GetWindowTextW(boxes[0], title, 64);
      seen.title = title;
      seen.texts = ChildTexts(boxes[0]);
      seen.owner = GetWindow(boxes[0], GW_OWNER);
      // Has the effect of the OK button. It is posted, not sent, so the box closes only after this
      // item has finished.
      PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    });
    App().HandleException(std::make_exception_ptr(std::runtime_error("Out of memory.")));
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return returned; }, 10s));
  EXPECT_TRUE(seen.ran);
  EXPECT_EQ(seen.boxes, 1);
  EXPECT_EQ(seen.title, L"karvelconsole");
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), L"Out of memory."), seen.texts.end());
  EXPECT_EQ(seen.owner, form_window_);
  EXPECT_TRUE(ThreadDialogs().empty());
  EXPECT_EQ(form_->ActiveControl(), form_->Edit1) << "the focus comes back where it was";
  EXPECT_EQ(GetFocus(), Window(*form_->Edit1));
}

TEST_F(Win32FormTest, QueueFromAnotherThreadRunsEverythingInOrderOnTheWindowsThread) {
  const DWORD windowThread = GetCurrentThreadId();
  constexpr int kCount = 5000;
  std::vector<int> order;
  // Atomic because it would be changed on another thread in just the case it is there to detect.
  // The order list needs no lock while the items run on the window's thread, which is also the one
  // reading it.
  std::atomic<int> elsewhere = 0;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      App().Queue([&, i] {
        if (GetCurrentThreadId() != windowThread) ++elsewhere;
        order.push_back(i);
      });
      // One item halfway through throws. It has to arrive as a single message, and the items
      // queued after it still have to run.
      if (i == kCount / 2) App().Queue([] { throw std::runtime_error("queued failure"); });
    }
  });
  // The loop runs while the producer is still adding, so queueing and running overlap.
  EXPECT_TRUE(WaitFor([&] { return order.size() == kCount && messages_.size() == 1; }, 20s));
  producer.join();
  EXPECT_EQ(elsewhere, 0);
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    if (order[i] != i) {
      ADD_FAILURE() << "item " << order[i] << " ran as number " << i;
      // One item out of place shifts those after it, so only the first is reported.
      break;
    }
  }
  EXPECT_EQ(messages_, std::vector<std::string>{"queued failure"});
}

// Last: the main form stays the application's for the rest of the test program.
// The sizes in the program's icon resource (app/karvelconsole.rc), as its group lists them.
std::vector<int> IconResourceSizes() {
  // RT_GROUP_ICON, which the headers give only in the ANSI form.
  const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);
  std::vector<int> sizes;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), kGroupIcon);
  if (found == nullptr) return sizes;
  // Points into the loaded module itself, so there is nothing to free.
  const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
  const DWORD size = SizeofResource(module, found);
  constexpr DWORD kHeader = 6;
  constexpr DWORD kEntry = 14;  // width, height, colours, reserved, planes, bits, bytes, id
  if (bytes == nullptr || size < kHeader) return sizes;
  // A 16-bit count, low byte first: 5 and 0 give five entries.
  const int count = bytes[4] | bytes[5] << 8;
  // An entry is read only if it ends within the resource: five entries need 6 + 5 * 14 = 76 bytes.
  for (int i = 0; i < count && kHeader + (i + 1) * kEntry <= size; ++i) {
    const int width = bytes[kHeader + i * kEntry];
    // The width is a single byte, which cannot hold 256; the icon format writes 0 for it.
    sizes.push_back(width == 0 ? 256 : width);
  }
  return sizes;
}

// GetIconInfo makes new bitmaps that the caller must delete. An icon without a colour bitmap is
// measured by its mask, which has the same width. The result is 0 where the handle is no icon.
int IconWidth(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

TEST_F(Win32FormTest, TitleAndTaskBarShowTheProgramsIcon) {
  EXPECT_EQ(IconResourceSizes(), (std::vector<int>{16, 24, 32, 48, 256}));
  auto big = reinterpret_cast<HICON>(GetClassLongPtrW(form_window_, GCLP_HICON));
  auto small = reinterpret_cast<HICON>(GetClassLongPtrW(form_window_, GCLP_HICONSM));
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  // The class must hold an icon of each size the system uses here, rather than one that has to be
  // stretched.
  EXPECT_EQ(IconWidth(big), GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(IconWidth(small), GetSystemMetrics(SM_CXSMICON));
}

// A value of a program's version resource, U.S. English and Unicode; nullopt where it has none.
std::optional<std::wstring> VersionValue(const std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  // On success the value points into the block and is not a copy, so the text is copied out before
  // returning.
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) {
    return std::nullopt;
  }
  return std::wstring(static_cast<const wchar_t*>(value));
}

// What the file's properties show, for the program and for capture.exe.
TEST(Win32Resources, BothProgramsCarryTheVersion) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::string capture = test::NativePath(KC_CAPTURE_PATH);
  const std::wstring version = std::wstring(KC_PROJECT_VERSION_W);
  for (const std::wstring& file :
       {std::wstring(own), std::wstring(capture.begin(), capture.end())}) {
    SCOPED_TRACE(std::string(file.begin(), file.end()));
    // A size of 0 means the file has no version resource that can be read.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    ASSERT_NE(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    EXPECT_EQ(VersionValue(block, L"ProductName"), L"karvelconsole");
    EXPECT_EQ(VersionValue(block, L"FileVersion"), version);
    EXPECT_EQ(VersionValue(block, L"ProductVersion"), version);
    EXPECT_TRUE(VersionValue(block, L"FileDescription").has_value());
    EXPECT_EQ(VersionValue(block, L"CompanyName"), std::nullopt);
    // The numbers are stored a second time in binary, apart from the texts, and both must agree.
    // Each half of a 32-bit field is one part: for 1.2.3, the first field is 0x00010002 and the
    // high half of the second is 3. The fourth part is not compared.
    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    const std::wstring numbers = std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
                                 std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
                                 std::to_wstring(HIWORD(info->dwFileVersionLS));
    EXPECT_EQ(numbers, version);
  }
}

TEST(Win32MainForm, ClosingRunsTheHooksWhileTheWindowExistsAndEndsRun) {
  TForm1& form = App().CreateForm<TForm1>();
  bool windowAtHook = false;
  // Records whether the native window still exists when the hook runs; after Run it is too late to
  // ask.
  form.CloseHooks.push_back([&] { windowAtHook = IsWindow(NativeWindow(form)) != FALSE; });
  bool shown = false;
  // Queued before Run, so it is carried out once the loop has started. The state is noted inside
  // the item because the window is gone when Run returns.
  App().Queue([&] {
    shown = form.Visible() && form.ActiveControl() == form.Memo1;
    form.Close();
  });
  App().Run();  // returns once the main form is gone
  EXPECT_TRUE(shown) << "Run shows the main form with the focus on the view";
  EXPECT_TRUE(windowAtHook);
  EXPECT_FALSE(form.Visible());
  // The form object outlives its native window, so its members can still be called and have to
  // report that no window is left.
  EXPECT_EQ(NativeWindow(form), nullptr);
  EXPECT_EQ(NativeWindow(*form.Memo1), nullptr);
  // The end of that loop is no end of a later one.
  bool ran = false;
  App().Queue([&] { ran = true; });
  EXPECT_TRUE(App().ProcessMessagesUntil([&] { return ran; }, 5s));
  form.Memo1->Append(TStringList());  // on a destroyed window: nothing, no crash
  EXPECT_EQ(form.Memo1->Text(), "");
}

}  // namespace
}  // namespace kc
