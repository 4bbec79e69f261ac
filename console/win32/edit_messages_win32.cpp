#include "console/win32/edit_messages_win32.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/access/text_offsets.h"
#include "console/win32/view_window_win32.h"

// After our headers, as windows.h.
#include <windowsx.h>

namespace kc {
namespace {

// Two values as an edit control packs them, each cut to 16 bits.
LRESULT Pair(long long low, long long high) {
  return static_cast<LRESULT>(
      static_cast<LONG>(MAKELONG(static_cast<WORD>(static_cast<std::uint64_t>(low) & 0xFFFF),
                                 static_cast<WORD>(static_cast<std::uint64_t>(high) & 0xFFFF))));
}

LRESULT Units(std::uint64_t value) {
  return static_cast<LRESULT>(std::min<std::uint64_t>(value, LONG_MAX));
}

// Line and character arguments, read as the edit control reads them: signed, -1 meaning "the
// caret's" or "the selection's".
int Signed(WPARAM value) { return static_cast<int>(static_cast<INT>(value)); }

std::u16string_view TextOf(LPARAM lParam) {
  const auto* text = reinterpret_cast<const char16_t*>(lParam);
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// The line of a character argument of EM_LINEFROMCHAR and EM_LINELENGTH: other negatives than
// -1 count as 0, past the end the last line.
std::size_t LineOfCharacter(const TextModel& model, int index) {
  return model.LineAtOffset(static_cast<std::uint64_t>(std::max(index, 0)), kCrLf);
}

// The line of a line argument of EM_LINEINDEX and EM_GETLINE: -1 the caret's, other negatives 0;
// nullopt past the last.
std::optional<std::size_t> LineArgument(const TextModel& model, int line) {
  if (line == -1) return model.Caret().line;
  if (line < 0) return 0;
  if (static_cast<std::size_t>(line) >= model.LineCount()) return std::nullopt;
  return static_cast<std::size_t>(line);
}

}  // namespace

void NotifyParent(HWND window, WORD code) {
  HWND parent = GetParent(window);
  if (parent == nullptr) return;
  SendMessageW(parent, WM_COMMAND,
               MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(window) & 0xFFFF), code),
               reinterpret_cast<LPARAM>(window));
}

bool AnswerEditMessage(ViewController& view, HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam, LRESULT& result) {
  const TextModel& model = view.Model();
  result = 0;
  switch (message) {
    // --- The text ---
    case WM_GETTEXTLENGTH:
      result = Units(TextUnits(model));
      return true;
    case WM_GETTEXT: {
      // As much as the buffer holds, a terminating NUL included; only the lines it takes are
      // read.
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (out == nullptr || wParam == 0) return true;
      std::size_t copied = 0;
      VisitText(model, 0, wParam - 1, [&](std::u16string_view part) {
        std::copy(part.begin(), part.end(), out + copied);
        copied += part.size();
        return true;
      });
      out[copied] = u'\0';
      result = static_cast<LRESULT>(copied);
      return true;
    }
    case WM_SETTEXT:
      // The caret at the start, as an edit control leaves it.
      view.SetText(TextOf(lParam), true);
      result = TRUE;
      return true;

    // --- The clipboard and undo ---
    case WM_CUT:
      // Read-only, a cut is a copy.
      if (view.CanEdit()) {
        view.Cut();
      } else {
        view.Copy();
      }
      return true;
    case WM_COPY:
      view.Copy();
      return true;
    case WM_PASTE:
      view.Paste();
      return true;
    case WM_CLEAR:
      if (view.CanEdit() && model.HasSelection()) view.ReplaceSelection({}, true);
      return true;
    case WM_UNDO:
    case EM_UNDO:
      // Done where nothing is to be undone; refused read-only.
      if (view.CanEdit()) {
        view.Undo();
        result = TRUE;
      }
      return true;
    case EM_CANUNDO:
      result = model.CanUndo();
      return true;
    case EM_EMPTYUNDOBUFFER:
      view.ClearUndo();
      return true;

    // --- The selection ---
    case EM_GETSEL: {
      const OffsetSelection selection = SelectionOffsets(model);
      const std::uint64_t start = selection.Start();
      const std::uint64_t end = selection.End();
      if (auto* out = reinterpret_cast<DWORD*>(wParam)) {
        *out = static_cast<DWORD>(std::min<std::uint64_t>(start, MAXDWORD));
      }
      if (auto* out = reinterpret_cast<DWORD*>(lParam)) {
        *out = static_cast<DWORD>(std::min<std::uint64_t>(end, MAXDWORD));
      }
      // Positions past 16 bits do not fit the return value's words.
      result = start > 0xFFFF || end > 0xFFFF
                   ? -1
                   : Pair(static_cast<long long>(start), static_cast<long long>(end));
      return true;
    }
    case EM_SETSEL: {
      const std::uint64_t length = TextUnits(model);
      if (Signed(wParam) == -1) {
        // No selection; the caret stays.
        const std::uint64_t caret = SelectionOffsets(model).caret;
        SelectOffsets(view, caret, caret);
      } else {
        // Unsigned: -1 and anything past the text is its end.
        SelectOffsets(view, std::min<std::uint64_t>(static_cast<UINT>(wParam), length),
                      std::min<std::uint64_t>(static_cast<UINT>(lParam), length));
      }
      result = TRUE;  // documented as none; an edit control answers so
      return true;
    }
    case EM_REPLACESEL:
      view.ReplaceSelection(TextOf(lParam), wParam != 0);
      result = TRUE;  // as EM_SETSEL
      return true;

    // --- Lines ---
    case EM_GETLINECOUNT:
      result = Units(model.LineCount());
      return true;
    case EM_LINEFROMCHAR: {
      const int index = Signed(wParam);
      result = Units(index == -1 ? model.Selection().first.line : LineOfCharacter(model, index));
      return true;
    }
    case EM_LINEINDEX: {
      const std::optional<std::size_t> line = LineArgument(model, Signed(wParam));
      result = line ? Units(model.OffsetOfLine(*line, kCrLf)) : -1;
      return true;
    }
    case EM_LINELENGTH: {
      const int index = Signed(wParam);
      if (index != -1) {
        result = Units(model.LineLength(LineOfCharacter(model, index)));
        return true;
      }
      // The characters of the selection's lines that are not selected.
      const auto [start, end] = model.Selection();
      result = Units(start.offset + (model.LineLength(end.line) - end.offset));
      return true;
    }
    case EM_GETLINE: {
      // The buffer's first word is its size; the line is copied without a terminating NUL.
      auto* out = reinterpret_cast<char16_t*>(lParam);
      const std::optional<std::size_t> line = LineArgument(model, Signed(wParam));
      if (out == nullptr || !line) return true;
      const std::size_t room = *reinterpret_cast<const WORD*>(out);
      const std::u16string text = model.Line(*line);
      const std::size_t copied = std::min(room, text.size());
      std::copy_n(text.begin(), copied, out);
      result = static_cast<LRESULT>(copied);
      return true;
    }

    // --- Scrolling and coordinates ---
    case EM_GETFIRSTVISIBLELINE:
      result = Units(view.Top());
      return true;
    case EM_LINESCROLL:
      view.ScrollBy(static_cast<INT>(lParam), Signed(wParam));
      result = TRUE;
      return true;
    case EM_SCROLL: {
      const long long page = static_cast<long long>(view.Rows());
      long long by = 0;
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          by = -1;
          break;
        case SB_LINEDOWN:
          by = 1;
          break;
        case SB_PAGEUP:
          by = -page;
          break;
        case SB_PAGEDOWN:
          by = page;
          break;
        default:
          return true;  // FALSE
      }
      const long long before = static_cast<long long>(view.Top());
      view.ScrollBy(by, 0);
      result = Pair(static_cast<long long>(view.Top()) - before, TRUE);
      return true;
    }
    case EM_SCROLLCARET:
      view.ScrollCaretIntoView();
      result = TRUE;
      return true;
    case EM_POSFROMCHAR: {
      const std::uint64_t index = static_cast<UINT>(wParam);
      if (index >= TextUnits(model)) {
        result = -1;
        return true;
      }
      const ViewPoint at = view.PointOf(PosOf(model, index));
      result = Pair(at.x, at.y + TextTopOf(window));
      return true;
    }
    case EM_CHARFROMPOS: {
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT client{};
      GetClientRect(window, &client);
      if (!PtInRect(&client, at)) {
        result = -1;
        return true;
      }
      const TextPos pos = view.PosAt({at.x, at.y - TextTopOf(window)});
      result = Pair(static_cast<long long>(OffsetOf(model, pos)), static_cast<long long>(pos.line));
      return true;
    }

    // --- Flags ---
    case EM_GETMODIFY:
      result = view.Modified();
      return true;
    case EM_SETMODIFY:
      view.SetModified(wParam != 0);
      return true;
    case EM_SETREADONLY: {
      view.SetReadOnly(wParam != 0);
      // The style says so too, as an edit control's does.
      const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
      SetWindowLongPtrW(window, GWL_STYLE,
                        wParam != 0 ? style | ES_READONLY : style & ~LONG_PTR{ES_READONLY});
      result = TRUE;
      return true;
    }
    case EM_GETLIMITTEXT:
      // No limit: what an edit control answers once its limit is lifted.
      result = static_cast<LRESULT>(MAXDWORD);
      return true;
    default:
      return false;
  }
}

}  // namespace kc
