// The edit control's messages, sent to the console view and to a real multi-line EDIT control
// beside it with the same text, font, size and margins: the same answers, the same state after
// and the same notifications to the parent. Where Wine's EDIT answers otherwise than Windows
// documents, the case says how and holds the view to what Windows documents instead. Last, a
// program of its own reads the view from another process, as other programs do.
//
// Where the view differs from Wine's EDIT by design (each a case below, or told here):
// - EM_GETSEL's return value is -1 once a position passes 16 bits, as Windows documents; Wine's
//   EDIT cuts each to its low 16 bits.
// - EM_GETLINE writes no terminating NUL, as Windows documents; Wine's EDIT adds one where the
//   buffer has room.
// - EM_SCROLL that scrolls no line (at the top or the end) answers TRUE with 0 lines, as Windows
//   documents a valid request's answer; Wine's EDIT answers FALSE.
// - Undo has many steps, as Ctrl+Z: a second EM_UNDO goes one step further back, where an EDIT
//   undoes its one undo (redoes); EM_CANUNDO tells whether a step is left.
// - EN_VSCROLL and EN_HSCROLL come when the lines or columns in sight have changed, once each;
//   Wine's EDIT sends them also when nothing moved (WM_SETTEXT, EM_SCROLL) and twice for one
//   scroll, and EN_CHANGE twice for one undo: repeats in a row count as one here.
// - Line breaks: LF and CR alone break lines too, and the text given back has CR LF between
//   all lines (an EDIT keeps a lone CR as a character).
// - EM_GETLIMITTEXT: no limit, what an EDIT answers once EM_SETLIMITTEXT(0) lifted its own.
// - A position between a line's CR and LF, or between a surrogate pair's halves, is taken to
//   the line's end, or before the pair.
// - A disabled view ignores keys, characters and mouse messages sent to it (real input never
//   reaches a disabled window); a disabled EDIT acts on a WM_CHAR sent to it.
// - An undo with nothing to undo tells the parent nothing; Wine's EDIT sends EN_CHANGE.
// - When the caret leaves the view sideways, the view scrolls just as far as it needs; an EDIT
//   scrolls a third of its width at once. An EDIT also scrolls sideways until its widest line's
//   end reaches its left edge, the view until that end reaches the right edge.
// - Tabs: the view's tab stops are every 8 cells, an EDIT's every 32 dialog units, so positions
//   (EM_POSFROMCHAR, EM_CHARFROMPOS) after a tab differ.
// - Read-only, the view still asks its parent's colours with WM_CTLCOLOREDIT (an EDIT asks with
//   WM_CTLCOLORSTATIC); disabled, it asks with WM_CTLCOLORSTATIC and draws COLOR_GRAYTEXT as an
//   EDIT does.
// - What WM_CHAR, WM_VSCROLL, WM_HSCROLL and WM_MOUSEWHEEL return is not compared: they are no
//   edit control messages; what they do, and what the parent hears, is.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/text_decode.h"
#include "forms/forms_win32.h"
#include "tests/ui/window_fixture.h"
// After the window layer's headers: windows.h's character set macros share their names.
#include "base/unique_handle_win32.h"

// After our headers, as windows.h.
#include <commctrl.h>

namespace kc {
namespace {

constexpr int kEditId = 4242;

std::u16string Numbered(int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += u"\r\n";
    // Every seventh line empty, every eleventh long, for horizontal scrolling and lengths.
    if (i % 7 == 3) continue;
    text +=
        i % 11 == 5 ? std::u16string(150, u'w') : u"line " + Utf8ToUtf16Lossy(std::to_string(i));
  }
  return text;
}

const std::u16string kText = Numbered(120);

// What a message answered, and what it wrote (into a buffer, or onto the clipboard).
struct Answer {
  LRESULT result = 0;
  std::u16string out;
  bool operator==(const Answer&) const = default;
};

// What the control shows afterwards, and what its parent was told meanwhile.
struct After {
  std::u16string text;
  DWORD start = 0;
  DWORD end = 0;
  LRESULT first = 0;
  LRESULT lines = 0;
  LRESULT modified = 0;
  LRESULT canUndo = 0;
  std::vector<WORD> notes;
  bool operator==(const After&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  std::string text = Utf16ToUtf8(answer.out);
  if (text.size() > 60) text = text.substr(0, 60) + "...";
  return out << "{result " << answer.result << " (0x" << std::hex
             << static_cast<unsigned long long>(answer.result) << std::dec << "), out \"" << text
             << "\"}";
}

std::ostream& operator<<(std::ostream& out, const After& after) {
  out << "{" << after.text.size() << " units, selection " << after.start << "-" << after.end
      << ", first line " << after.first << ", " << after.lines << " lines, modified "
      << after.modified << ", can undo " << after.canUndo << ", notes";
  for (WORD note : after.notes) out << " 0x" << std::hex << note << std::dec;
  return out << "}";
}

LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageW(window, message, wParam, lParam);
}

// Literals only: the pointer outlives the case.
LPARAM Text(const char16_t* text) { return reinterpret_cast<LPARAM>(text); }

std::u16string TextOf(HWND window) {
  std::u16string text(static_cast<std::size_t>(Send(window, WM_GETTEXTLENGTH)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(
      Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

std::optional<std::u16string> ClipboardText() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::u16string> text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const char16_t*>(GlobalLock(data))) {
      text = units;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(const std::u16string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  ASSERT_NE(memory, nullptr);
  auto* out = static_cast<char16_t*>(GlobalLock(memory));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  GlobalUnlock(memory);
  EXPECT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
  CloseClipboard();
}

using Step = std::function<void(HWND)>;
using Probe = std::function<Answer(HWND)>;

struct EditCase {
  const char* name;
  Step before;  // sent to both the same way, after the text; nothing the parent hears counts
  Probe send;
  // Where the view answers otherwise than Wine's EDIT: its answer checked against what Windows
  // documents, or against the EDIT's but for the difference; given the view's answer and state,
  // then the EDIT's.
  std::function<void(const Answer&, const After&, const Answer&, const After&)> documented =
      nullptr;
  std::u16string text = kText;
};

// An undo that leaves the view as the EDIT but for EM_CANUNDO: an EDIT can undo its undo, the
// view has no step left before the one undone.
void OnlyNothingLeftToUndo(const Answer& answer, const After& after, const Answer& editAnswer,
                           const After& editAfter) {
  EXPECT_EQ(answer, editAnswer);
  EXPECT_EQ(editAfter.canUndo, TRUE);
  EXPECT_EQ(after.canUndo, FALSE);
  After same = after;
  same.canUndo = editAfter.canUndo;
  EXPECT_EQ(same, editAfter);
}

// A message not of the edit control's own, sent for what it does: its result is not compared.
Probe Sent(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return [=](HWND window) {
    Send(window, message, wParam, lParam);
    return Answer{};
  };
}

// A message whose answer is its result.
Probe Message(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return [=](HWND window) { return Answer{Send(window, message, wParam, lParam), {}}; };
}

// Messages in order before the one probed.
Step Steps(std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> messages) {
  return [messages = std::move(messages)](HWND window) {
    for (const auto& [message, args] : messages) Send(window, message, args.first, args.second);
  };
}
Step Select(DWORD anchor, DWORD caret) { return Steps({{EM_SETSEL, {anchor, caret}}}); }
Step Nothing() {
  return [](HWND) {};
}
Step Both(Step first, Step second) {
  return [=](HWND window) {
    first(window);
    second(window);
  };
}
Step ReadOnly() { return Steps({{EM_SETREADONLY, {TRUE, 0}}}); }
Step Scrolled(int lines) { return Steps({{EM_LINESCROLL, {0, lines}}}); }

// A message that writes into a buffer of `size` units (EM_GETLINE's first word is the size),
// the buffer filled with '#' first: what it wrote and what it left.
Probe Buffered(UINT message, WPARAM wParam, std::size_t size, bool sizeFirst) {
  return [=](HWND window) {
    std::u16string buffer(size + 4, u'#');
    if (sizeFirst) buffer[0] = static_cast<char16_t>(size);
    const LRESULT result =
        Send(window, message, message == EM_GETLINE ? wParam : static_cast<WPARAM>(size),
             reinterpret_cast<LPARAM>(buffer.data()));
    return Answer{result, buffer};
  };
}

// A message, then the clipboard's text.
Probe WithClipboard(UINT message) {
  return [=](HWND window) {
    const LRESULT result = Send(window, message);
    return Answer{result, ClipboardText().value_or(u"(none)")};
  };
}

Probe GetSelection() {
  return [](HWND window) {
    DWORD start = 7;
    DWORD end = 7;
    const LRESULT result =
        Send(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    Answer answer{result, {}};
    answer.out = Utf8ToUtf16Lossy(std::to_string(start) + "-" + std::to_string(end));
    return answer;
  };
}

// The view, and an EDIT control in its place.
class SideBySide : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    view_ = NativeWindow(*form_->Memo1);
    ASSERT_NE(view_, nullptr);
    HWND parent = GetParent(view_);
    RECT place{};
    GetWindowRect(view_, &place);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    // No border: an EDIT's text then starts at its client area's corner, as the view's does.
    InflateRect(&place, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
    edit_ = CreateWindowExW(
        0, L"EDIT", L"",
        WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
            WS_HSCROLL,
        place.left, place.top, place.right - place.left, place.bottom - place.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(Send(view_, WM_GETFONT));
    if (font == nullptr) font = GetStockObject(SYSTEM_FIXED_FONT);
    Send(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The view draws from the client area's corner.
    Send(edit_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    Send(edit_, EM_SETLIMITTEXT, 0);
    ASSERT_TRUE(SetWindowSubclass(parent, Record, 1, reinterpret_cast<DWORD_PTR>(this)));
    parent_ = parent;
  }

  void TearDown() override {
    if (parent_ != nullptr) RemoveWindowSubclass(parent_, Record, 1);
    if (edit_ != nullptr) DestroyWindow(edit_);
    WindowTest::TearDown();
  }

  // The control with `text`, the focus and nothing else done, then `before`.
  void Prepare(HWND window, const std::u16string& text, const Step& before) {
    SetFocus(window);
    Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    before(window);
    App().ProcessMessages();
    notes_.clear();
  }

  After StateOf(HWND window) {
    After after;
    after.notes = Collapsed(window);
    after.text = TextOf(window);
    Send(window, EM_GETSEL, reinterpret_cast<WPARAM>(&after.start),
         reinterpret_cast<LPARAM>(&after.end));
    after.first = Send(window, EM_GETFIRSTVISIBLELINE);
    after.lines = Send(window, EM_GETLINECOUNT);
    after.modified = Send(window, EM_GETMODIFY);
    after.canUndo = Send(window, EM_CANUNDO);
    return after;
  }

  // The notes from `window`, repeats in a row as one.
  std::vector<WORD> Collapsed(HWND window) {
    std::vector<WORD> notes;
    for (const auto& [from, code] : notes_) {
      if (from == window && (notes.empty() || notes.back() != code)) notes.push_back(code);
    }
    notes_.clear();
    return notes;
  }

  static LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR self) {
    auto* test = reinterpret_cast<SideBySide*>(self);
    const auto from = reinterpret_cast<HWND>(lParam);
    if (message == WM_COMMAND && (from == test->view_ || from == test->edit_)) {
      test->notes_.emplace_back(from, HIWORD(wParam));
      if (from == test->edit_) return 0;
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }

  HWND view_ = nullptr;
  HWND edit_ = nullptr;
  HWND parent_ = nullptr;
  std::vector<std::pair<HWND, WORD>> notes_;
};

class EditMessages : public SideBySide, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditMessages, AnswersAsAnEditControl) {
  const EditCase& c = GetParam();
  // Both lay out the same lines in the same place.
  RECT viewClient{};
  RECT editClient{};
  GetClientRect(view_, &viewClient);
  GetClientRect(edit_, &editClient);
  ASSERT_EQ(viewClient.right, editClient.right);
  ASSERT_EQ(viewClient.bottom, editClient.bottom);

  Prepare(edit_, c.text, c.before);
  const Answer editAnswer = c.send(edit_);
  App().ProcessMessages();
  const After editAfter = StateOf(edit_);

  Prepare(view_, c.text, c.before);
  const Answer viewAnswer = c.send(view_);
  App().ProcessMessages();
  const After viewAfter = StateOf(view_);

  if (c.documented) {
    c.documented(viewAnswer, viewAfter, editAnswer, editAfter);
    EXPECT_FALSE(viewAnswer == editAnswer && viewAfter == editAfter)
        << "the view and Wine's EDIT now answer alike: compare the view to it";
  } else {
    EXPECT_EQ(viewAnswer, editAnswer);
    EXPECT_EQ(viewAfter, editAfter);
  }
  EXPECT_TRUE(messages_.empty());
}

// Offsets into kText: line 0 "line 0" (0-6, its break 6-8), line 1 at 8, line 2 at 16, line 3
// empty at 24, line 4 at 26, line 5 150 w at 34.
constexpr DWORD kLine2 = 16;
constexpr DWORD kLine3 = 24;
constexpr DWORD kLine4 = 26;
constexpr DWORD kLine5 = 34;
const DWORD kLength = static_cast<DWORD>(kText.size());

const EditCase kCases[] = {
    // --- The text ---
    {"GetTextLength", Nothing(), Message(WM_GETTEXTLENGTH)},
    {"GetTextWhole", Nothing(), Buffered(WM_GETTEXT, 0, kText.size() + 1, false)},
    {"GetTextIntoASmallBuffer", Nothing(), Buffered(WM_GETTEXT, 0, 10, false)},
    {"GetTextIntoOneUnit", Nothing(), Buffered(WM_GETTEXT, 0, 1, false)},
    {"GetTextIntoNone", Nothing(), Buffered(WM_GETTEXT, 0, 0, false)},
    {"SetTextScrolledAndModified", Both(Scrolled(30), Steps({{EM_SETMODIFY, {TRUE, 0}}})),
     Message(WM_SETTEXT, 0, Text(u"new\r\ntext"))},
    {"SetTextNone", Select(3, 9), Message(WM_SETTEXT, 0, 0)},
    {"SetTextKeepsNoUndo", Steps({{EM_REPLACESEL, {TRUE, Text(u"typed")}}}),
     Message(WM_SETTEXT, 0, Text(u"other")), nullptr, u"some text"},
    // A multi-line edit control tells no change for WM_SETTEXT.
    {"SetTextTellsNoChange", Nothing(), Message(WM_SETTEXT, 0, Text(u"one\r\ntwo"))},

    // --- The clipboard ---
    {"Cut", Select(kLine2 + 2, kLine4 + 3), WithClipboard(WM_CUT)},
    {"CutReadOnlyCopies", Both(ReadOnly(), Select(2, 12)), WithClipboard(WM_CUT)},
    {"CutNothing",
     [](HWND window) {
       SetClipboardText(u"before");
       Send(window, EM_SETSEL, 4, 4);
     },
     WithClipboard(WM_CUT)},
    {"Copy", Select(kLine4 + 5, 3), WithClipboard(WM_COPY)},
    {"CopyReadOnly", Both(ReadOnly(), Select(0, 5)), WithClipboard(WM_COPY)},
    {"Paste",
     [](HWND window) {
       SetClipboardText(u"pasted\r\nlines ");
       Send(window, EM_SETSEL, kLine2 + 1, kLine2 + 3);
     },
     WithClipboard(WM_PASTE)},
    {"PasteReadOnly",
     [](HWND window) {
       SetClipboardText(u"pasted");
       Send(window, EM_SETREADONLY, TRUE, 0);
       Send(window, EM_SETSEL, 2, 2);
     },
     WithClipboard(WM_PASTE)},
    {"Clear", Select(kLine4, 2), Message(WM_CLEAR)},
    {"ClearNothingSelected", Select(kLine4, kLine4), Message(WM_CLEAR)},
    {"ClearReadOnly", Both(ReadOnly(), Select(0, 9)), Message(WM_CLEAR)},

    // --- Undo ---
    {"UndoAReplacement",
     Both(Select(kLine2, kLine2 + 4), Steps({{EM_REPLACESEL, {TRUE, Text(u"LINE\r\nnew ")}}})),
     Message(EM_UNDO), OnlyNothingLeftToUndo},
    {"WmUndo", Both(Select(3, 3), Steps({{WM_CHAR, {'x', 1}}, {WM_CHAR, {'y', 1}}})),
     Message(WM_UNDO), OnlyNothingLeftToUndo},
    {"UndoAClear", Both(Select(5, kLine2), Steps({{WM_CLEAR, {0, 0}}})), Message(EM_UNDO),
     OnlyNothingLeftToUndo},
    {"UndoWithNothingToUndo", Nothing(), Message(EM_UNDO),
     [](const Answer& answer, const After& after, const Answer& edit, const After&) {
       // Wine's EDIT sends EN_CHANGE though nothing changed.
       EXPECT_EQ(answer, edit);
       EXPECT_EQ(after.text, kText);
       EXPECT_TRUE(after.notes.empty());
     }},
    {"UndoReadOnly",
     Both(Steps({{EM_REPLACESEL, {TRUE, Text(u"x")}}}), ReadOnly()), Message(EM_UNDO)},
    {"CanUndoAfterAnEdit", Steps({{WM_CHAR, {'x', 1}}}), Message(EM_CANUNDO)},
    {"CanUndoAfterAReplacementNotToBeUndone",
     Steps({{WM_CHAR, {'x', 1}}, {EM_REPLACESEL, {FALSE, Text(u"y")}}}), Message(EM_CANUNDO)},
    {"EmptyUndoBuffer", Steps({{WM_CHAR, {'x', 1}}}), Message(EM_EMPTYUNDOBUFFER)},
    {"TheSecondUndo",
     Both(Select(0, 0), Steps({{EM_REPLACESEL, {TRUE, Text(u"ab")}}, {EM_UNDO, {0, 0}}})),
     Message(EM_UNDO),
     [](const Answer& answer, const After& after, const Answer&, const After&) {
       // An EDIT's second undo redoes what its first undid; the view's steps further back,
       // and there is nothing further back.
       EXPECT_EQ(answer.result, TRUE);
       EXPECT_EQ(after.text, kText);
       EXPECT_EQ(after.canUndo, FALSE);
     }},

    // --- The selection ---
    {"GetSelection", Select(kLine4 + 3, kLine2 + 1), GetSelection()},
    {"GetSelectionReturnOnly", Select(kLine2 + 1, kLine4 + 3), Message(EM_GETSEL)},
    {"GetSelectionStartOnly", Select(kLine4 + 3, 4),
     [](HWND window) {
       DWORD start = 7;
       const LRESULT result = Send(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
       return Answer{result, Utf8ToUtf16Lossy(std::to_string(start))};
     }},
    {"GetSelectionPastSixteenBits", Select(65530, 70003), GetSelection(),
     [](const Answer& answer, const After&, const Answer&, const After&) {
       // Windows: -1 where a position does not fit a word; Wine's EDIT cuts them.
       EXPECT_EQ(answer.result, -1);
       EXPECT_EQ(answer.out, u"65530-70003") << "the pointers get them whole";
     },
     std::u16string(70000, u'x') + u"\r\nabc"},
    {"SetSelection", Nothing(), Message(EM_SETSEL, kLine2 + 1, kLine4 + 2)},
    {"SetSelectionBackwards", Nothing(), Message(EM_SETSEL, kLine4 + 2, kLine2 + 1)},
    {"SetSelectionAll", Nothing(), Message(EM_SETSEL, 0, -1)},
    {"SetSelectionNoneKeepsTheCaret", Select(kLine4 + 4, 5), Message(EM_SETSEL, -1, 0)},
    {"SetSelectionOtherNegativeStart", Select(kLine4 + 4, 5), Message(EM_SETSEL, -2, 5)},
    {"SetSelectionPastTheEnd", Nothing(), Message(EM_SETSEL, 3, 999999)},
    {"SetSelectionFarDownScrolls", Nothing(), Message(EM_SETSEL, kLength - 3, kLength - 3)},
    {"SetSelectionWithoutScrolling", Nothing(), Message(EM_SETSEL, 2, kLine2)},
    {"ReplaceSelection", Select(kLine2 + 1, kLine4 + 2),
     Message(EM_REPLACESEL, TRUE, Text(u"one\r\ntwo"))},
    {"ReplaceSelectionNotToBeUndone", Select(2, 2), Message(EM_REPLACESEL, FALSE, Text(u"xy"))},
    {"ReplaceSelectionReadOnly", Both(ReadOnly(), Select(0, 4)),
     Message(EM_REPLACESEL, TRUE, Text(u"RO"))},
    {"ReplaceSelectionByNothing", Select(0, kLine2), Message(EM_REPLACESEL, TRUE, Text(u""))},
    {"ReplaceSelectionAtTheEnd", Select(kLength, kLength),
     Message(EM_REPLACESEL, TRUE, Text(u"\r\nappended"))},

    // --- Lines ---
    {"LineCount", Nothing(), Message(EM_GETLINECOUNT)},
    {"LineCountOfNothing", Nothing(), Message(EM_GETLINECOUNT), nullptr, u""},
    {"LineFromCharStart", Nothing(), Message(EM_LINEFROMCHAR, 0)},
    {"LineFromCharWithin", Nothing(), Message(EM_LINEFROMCHAR, kLine4 + 2)},
    {"LineFromCharInALineBreak", Nothing(), Message(EM_LINEFROMCHAR, kLine3 + 1)},
    {"LineFromCharAtTheEnd", Nothing(), Message(EM_LINEFROMCHAR, kLength)},
    {"LineFromCharPastTheEnd", Nothing(), Message(EM_LINEFROMCHAR, kLength + 50)},
    {"LineFromCharOfTheSelection", Select(kLine5 + 9, kLine2 + 1), Message(EM_LINEFROMCHAR, -1)},
    {"LineFromCharOfTheCaret", Select(kLine4 + 1, kLine4 + 1), Message(EM_LINEFROMCHAR, -1)},
    {"LineFromCharOtherNegative", Select(kLine4, kLine4), Message(EM_LINEFROMCHAR, -2)},
    {"LineIndex", Nothing(), Message(EM_LINEINDEX, 5)},
    {"LineIndexLast", Nothing(), Message(EM_LINEINDEX, 119)},
    {"LineIndexPastTheLast", Nothing(), Message(EM_LINEINDEX, 120)},
    {"LineIndexOfTheCaret", Select(kLine2, kLine5 + 3), Message(EM_LINEINDEX, -1)},
    {"LineIndexOtherNegative", Select(kLine5, kLine5), Message(EM_LINEINDEX, -3)},
    {"LineLength", Nothing(), Message(EM_LINELENGTH, kLine5 + 40)},
    {"LineLengthOfAnEmptyLine", Nothing(), Message(EM_LINELENGTH, kLine3)},
    {"LineLengthInALineBreak", Nothing(), Message(EM_LINELENGTH, kLine2 + 7)},
    {"LineLengthPastTheEnd", Nothing(), Message(EM_LINELENGTH, kLength + 9)},
    {"LineLengthUnselected", Select(kLine2 + 2, kLine5 + 100), Message(EM_LINELENGTH, -1)},
    {"LineLengthUnselectedOnOneLine", Select(kLine5 + 2, kLine5 + 3),
     Message(EM_LINELENGTH, -1)},
    {"LineLengthOfTheCaretsLine", Select(kLine4 + 1, kLine4 + 1), Message(EM_LINELENGTH, -1)},
    {"GetLineShortBuffer", Nothing(), Buffered(EM_GETLINE, 5, 3, true)},
    {"GetLineExactBuffer", Nothing(), Buffered(EM_GETLINE, 2, 6, true)},
    {"GetLinePastTheLast", Nothing(), Buffered(EM_GETLINE, 120, 20, true)},
    {"GetLineEmpty", Nothing(), Buffered(EM_GETLINE, 3, 20, true),
     [](const Answer& answer, const After&, const Answer&, const After&) {
       EXPECT_EQ(answer.result, 0);
       EXPECT_EQ(answer.out, u'\x14' + std::u16string(23, u'#')) << "untouched, no NUL";
     }},
    {"GetLineWithRoomToSpare", Nothing(), Buffered(EM_GETLINE, 4, 20, true),
     [](const Answer& answer, const After&, const Answer&, const After&) {
       // Windows writes no terminating NUL; Wine's EDIT does where there is room.
       EXPECT_EQ(answer.result, 6);
       EXPECT_EQ(answer.out, u"line 4" + std::u16string(18, u'#'));
     }},
    {"GetLineOfTheCaret", Select(kLine4 + 1, kLine4 + 1), Buffered(EM_GETLINE, -1, 4, true)},

    // --- Scrolling ---
    {"FirstVisibleLine", Scrolled(17), Message(EM_GETFIRSTVISIBLELINE)},
    {"LineScrollDown", Nothing(), Message(EM_LINESCROLL, 0, 12)},
    {"LineScrollUp", Scrolled(20), Message(EM_LINESCROLL, 0, -5)},
    {"LineScrollPastTheEnd", Nothing(), Message(EM_LINESCROLL, 0, 5000)},
    {"LineScrollPastTheStart", Scrolled(3), Message(EM_LINESCROLL, 0, -50)},
    {"LineScrollSideways", Nothing(), Message(EM_LINESCROLL, 4, 0)},
    {"LineScrollSidewaysPastTheWidest", Nothing(),
     [](HWND window) {
       Send(window, EM_LINESCROLL, 1000, 0);
       // Whole cells from the widest line's last character to the right edge.
       const int last = static_cast<short>(LOWORD(Send(window, EM_POSFROMCHAR, kLine5 + 149)));
       const int before = static_cast<short>(LOWORD(Send(window, EM_POSFROMCHAR, kLine5 + 148)));
       RECT client{};
       GetClientRect(window, &client);
       return Answer{(client.right - last) / std::max(1, last - before), {}};
     },
     [](const Answer& answer, const After& after, const Answer& edit, const After&) {
       // An EDIT scrolls on until that line's end is at its left edge; the view stops with it
       // and the caret's cell after it in the last columns, as far as its scroll bar goes.
       EXPECT_EQ(answer.result, 2);
       EXPECT_GT(edit.result, 2);
       EXPECT_EQ(after.notes, (std::vector<WORD>{EN_HSCROLL}));
     }},
    {"ScrollLineDown", Nothing(), Message(EM_SCROLL, SB_LINEDOWN)},
    {"ScrollLineUp", Scrolled(9), Message(EM_SCROLL, SB_LINEUP)},
    {"ScrollPageDown", Scrolled(2), Message(EM_SCROLL, SB_PAGEDOWN)},
    {"ScrollPageUp", Scrolled(60), Message(EM_SCROLL, SB_PAGEUP)},
    {"ScrollAnythingElse", Nothing(), Message(EM_SCROLL, SB_TOP)},
    {"ScrollUpAtTheTop", Nothing(), Message(EM_SCROLL, SB_LINEUP),
     [](const Answer& answer, const After& after, const Answer&, const After&) {
       // A valid request: TRUE and the lines it scrolled, none; Wine's EDIT answers FALSE.
       EXPECT_EQ(answer.result, MAKELONG(0, TRUE));
       EXPECT_EQ(after.first, 0);
       EXPECT_TRUE(after.notes.empty());
     }},
    {"ScrollCaret", Both(Select(kLine4, kLine4), Scrolled(40)), Message(EM_SCROLLCARET)},
    {"ScrollCaretAtTheEnd", Both(Select(kLength, kLength), Scrolled(-200)),
     Message(EM_SCROLLCARET)},

    // --- Coordinates ---
    {"PosFromCharStart", Nothing(), Message(EM_POSFROMCHAR, 0)},
    {"PosFromCharWithin", Nothing(), Message(EM_POSFROMCHAR, kLine4 + 3)},
    {"PosFromCharOfALineBreak", Nothing(), Message(EM_POSFROMCHAR, kLine2 + 6)},
    {"PosFromCharOfTheLast", Nothing(), Message(EM_POSFROMCHAR, kLength - 1)},
    {"PosFromCharAtTheEnd", Nothing(), Message(EM_POSFROMCHAR, kLength)},
    {"PosFromCharScrolledOut", Scrolled(10), Message(EM_POSFROMCHAR, kLine4 + 1)},
    {"PosFromCharScrolledSideways", Steps({{EM_LINESCROLL, {3, 0}}}),
     Message(EM_POSFROMCHAR, kLine5 + 10)},
    {"CharFromPos",
     [](HWND) {},
     [](HWND window) {
       const auto x = LOWORD(Send(window, EM_POSFROMCHAR, kLine4 + 4));
       const auto y = HIWORD(Send(window, EM_POSFROMCHAR, kLine4 + 4));
       return Answer{Send(window, EM_CHARFROMPOS, 0, MAKELPARAM(x + 1, y + 1)), {}};
     }},
    {"CharFromPosPastALinesEnd", Nothing(), Message(EM_CHARFROMPOS, 0, MAKELPARAM(300, 30))},
    {"CharFromPosBelowTheLastLine", Nothing(), Message(EM_CHARFROMPOS, 0, MAKELPARAM(20, 30)),
     nullptr, u"ab\r\ncd"},
    {"CharFromPosOutside", Nothing(), Message(EM_CHARFROMPOS, 0, MAKELPARAM(-5, 10))},
    {"CharFromPosScrolled", Scrolled(20), Message(EM_CHARFROMPOS, 0, MAKELPARAM(17, 40))},

    // --- Flags ---
    {"ModifiedByTyping", Steps({{WM_CHAR, {'q', 1}}}), Message(EM_GETMODIFY)},
    {"ModifiedByReplacing", Steps({{EM_REPLACESEL, {TRUE, Text(u"q")}}}),
     Message(EM_GETMODIFY)},
    {"NotModifiedAfterSetModify", Steps({{WM_CHAR, {'q', 1}}}), Message(EM_SETMODIFY, FALSE)},
    {"ModifiedAfterSetModify", Nothing(), Message(EM_SETMODIFY, TRUE)},
    {"SetReadOnlyRefusesTyping", Nothing(),
     [](HWND window) {
       const LRESULT result = Send(window, EM_SETREADONLY, TRUE);
       Send(window, WM_CHAR, 'z', 1);
       const bool style = (GetWindowLongW(window, GWL_STYLE) & ES_READONLY) != 0;
       return Answer{result, style ? u"read-only style" : u"no style"};
     }},
    {"SetReadOnlyOff", ReadOnly(),
     [](HWND window) {
       const LRESULT result = Send(window, EM_SETREADONLY, FALSE);
       Send(window, WM_CHAR, 'z', 1);
       const bool style = (GetWindowLongW(window, GWL_STYLE) & ES_READONLY) != 0;
       return Answer{result, style ? u"read-only style" : u"no style"};
     }},
    {"LimitText", Nothing(), Message(EM_GETLIMITTEXT)},

    // --- What the parent hears ---
    {"TypingTellsAChange", Select(kLine2, kLine2), Sent(WM_CHAR, 'k', 1)},
    {"TypingPastTheRightEdgeScrollsSideways",
     [](HWND window) {
       Send(window, EM_SETSEL, kLine5 + 150, kLine5 + 150);
       Send(window, EM_LINESCROLL, static_cast<WPARAM>(-500), 0);
     },
     [](HWND window) {
       Send(window, WM_CHAR, 'k', 1);
       // Whole cells from the caret to the right edge.
       const int caret = static_cast<short>(LOWORD(Send(window, EM_POSFROMCHAR, kLine5 + 151)));
       const int before = static_cast<short>(LOWORD(Send(window, EM_POSFROMCHAR, kLine5 + 150)));
       RECT client{};
       GetClientRect(window, &client);
       return Answer{(client.right - caret) / std::max(1, caret - before), {}};
     },
     [](const Answer& answer, const After& after, const Answer&, const After& edit) {
       // Wine's EDIT scrolls a third of its width at once; the view just as far as the caret
       // needs, and tells the same.
       EXPECT_EQ(answer.result, 1) << "the caret in the last column";
       EXPECT_EQ(after.notes, (std::vector<WORD>{EN_UPDATE, EN_HSCROLL, EN_CHANGE}));
       EXPECT_EQ(after.notes, edit.notes);
     }},
    {"TheScrollBarsLineDown", Nothing(), Sent(WM_VSCROLL, SB_LINEDOWN)},
    {"TheScrollBarsPageUp", Scrolled(50), Sent(WM_VSCROLL, SB_PAGEUP)},
    {"TheScrollBarsLineRight", Nothing(), Sent(WM_HSCROLL, SB_LINERIGHT)},
    {"TheWheel", Nothing(), Sent(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)))},
    {"TakingTheFocus", [](HWND) { SetFocus(nullptr); },
     [](HWND window) { return Answer{reinterpret_cast<LRESULT>(SetFocus(window)), {}}; }},
    {"LosingTheFocus", Nothing(),
     [](HWND window) {
       SetFocus(FindWindowExW(GetParent(window), nullptr, L"BUTTON", nullptr));
       return Answer{};
     }},
    {"SelectingTellsNothing", Nothing(), Message(EM_SETSEL, 4, 9)},
};

INSTANTIATE_TEST_SUITE_P(Table, EditMessages, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What edit_probe prints of `window`, run as a process of its own while this one answers.
std::string Probed(HWND window, const std::string& output) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle file(CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, 0, nullptr));
  if (!file) return "cannot make " + output;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file.get();
  startup.hStdError = file.get();
  char handle[32];
  std::snprintf(handle, sizeof handle, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  std::string line = test::Quote(test::NativePath(KC_EDIT_PROBE)) + " " + handle;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return "cannot start the probe";
  }
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  file.reset();
  // Its messages are answered here, by this thread's loop.
  const auto until = Clock::now() + 60s;
  while (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT && Clock::now() < until) {
    MsgWaitForMultipleObjects(1, &started.hProcess, FALSE, 100, QS_ALLINPUT);
    App().ProcessMessages();
  }
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  std::ifstream in(output, std::ios::binary);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return "exit " + std::to_string(code) + "\n" + printed;
}

TEST_F(SideBySide, StyledAndAskedAsAMultiLineEdit) {
  // Tools that read the style take the view for what the EDIT beside it is; the memo wants
  // returns, which the EDIT was made without.
  constexpr LONG kEditStyles = ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN;
  EXPECT_EQ(GetWindowLongW(edit_, GWL_STYLE) & kEditStyles, kEditStyles & ~ES_WANTRETURN);
  EXPECT_EQ(GetWindowLongW(view_, GWL_STYLE) & kEditStyles, kEditStyles);
  EXPECT_EQ(GetWindowLongW(view_, GWL_STYLE) & ES_READONLY, 0);
  // Asked without a key, both answer the same.
  const LRESULT edit = Send(edit_, WM_GETDLGCODE);
  EXPECT_EQ(edit, DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | DLGC_WANTALLKEYS);
  EXPECT_EQ(Send(view_, WM_GETDLGCODE), edit);
  // Asked for a key: Enter breaks the line; Tab stays the dialog's, which moves the focus on,
  // or here, and finds no selection to set: tabbed into, the view keeps its caret.
  struct KeyAsked {
    WPARAM key;
    LRESULT answer;
  };
  const KeyAsked keys[] = {
      {VK_RETURN, DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | DLGC_WANTALLKEYS},
      {VK_TAB, DLGC_WANTCHARS | DLGC_WANTARROWS},
      {VK_ESCAPE, DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS},
  };
  for (const KeyAsked& asked : keys) {
    MSG message{view_, WM_KEYDOWN, asked.key, 0, 0, {}};
    EXPECT_EQ(Send(view_, WM_GETDLGCODE, asked.key, reinterpret_cast<LPARAM>(&message)),
              asked.answer)
        << asked.key;
  }
}

TEST_F(SideBySide, AnotherProcessReadsAndEditsTheViewAsAnEditControl) {
  const std::u16string text = u"first line\r\nsecond \u00E4\r\n\r\nlast";
  for (HWND window : {edit_, view_}) {
    Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    Send(window, EM_SETSEL, 3, 15);
  }
  const std::string fromEdit = Probed(edit_, File("edit.txt"));
  const std::string fromView = Probed(view_, File("view.txt"));
  EXPECT_EQ(fromView, fromEdit);
  EXPECT_NE(fromView.find("text first line\\r\\nsecond \xC3\xA4"), std::string::npos) << fromView;
  EXPECT_EQ(form_->Memo1->Text(), "set\nfrom afar") << "and the memo shows what it was given";
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
