/*
 * Shows rows in a modal dialog and returns the index of the chosen one. ShowHistoryDialog builds
 * the frame in memory and passes a DialogState from its own stack to DialogProc, which keeps the
 * pointer and has Init create the controls. The list stores no text: it knows only the row count
 * and asks for each cell through LVN_GETDISPINFOW. A choice is written to the state before
 * EndDialog, and counts only when the result is IDOK.
 */
#include "console/win32/history_dialog_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/view/history_rows.h"

namespace kc {
namespace {

// A column's place here is its subitem number in the list. Init and the cell lookup index it up to
// kHistoryColumns, so the two must agree.
constexpr HistoryColumn kColumns[] = {HistoryColumn::Time,    HistoryColumn::Duration,
                                      HistoryColumn::Ending,  HistoryColumn::Added,
                                      HistoryColumn::Removed, HistoryColumn::Repeats};

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16Lossy(utf8);
  return std::wstring(text.begin(), text.end());
}

// Holds the caller's rows by reference, which lasts because the dialog is modal and ends before
// ShowHistoryDialog returns.
struct DialogState {
  const HistoryRows& rows;
  std::optional<std::size_t> chosen;
  std::wstring cell;  // the text last handed to the list
};

// The dialog's frame alone, in dialog units; its controls are made when it starts.
std::vector<WORD> Template(const wchar_t* title) {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE frame{};
  // DS_SHELLFONT includes DS_SETFONT, which makes the system read a font size and name after the
  // title; without it those words must not be there.
  frame.style = DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  frame.cdit = 0;
  frame.cx = 420;  // the list's columns, each as wide as its texts
  frame.cy = 230;
  std::memcpy(words.data(), &frame, sizeof frame);
  words.push_back(0);  // no menu
  words.push_back(0);  // the dialog class
  // The system reads menu, class, title, font size and font name in that order, directly after the
  // fixed part, so the pushes cannot be reordered.
  for (const wchar_t* c = title; *c != 0; ++c) words.push_back(static_cast<WORD>(*c));
  words.push_back(0);
  words.push_back(8);  // the font's size in points, then its name
  for (const wchar_t* c = L"MS Shell Dlg"; *c != 0; ++c) words.push_back(static_cast<WORD>(*c));
  words.push_back(0);
  return words;
}

// The scale comes from the dialog's font, so the dialog must exist already. The corners are
// mapped, not the size, and Child takes the differences.
RECT Units(HWND dialog, int x, int y, int cx, int cy) {
  RECT rect{x, y, x + cx, y + cy};
  MapDialogRect(dialog, &rect);
  return rect;
}

HWND Child(HWND dialog, const wchar_t* type, const wchar_t* text, DWORD style, int id, RECT at,
           DWORD exStyle = 0) {
  HWND child = CreateWindowExW(exStyle, type, text, WS_CHILD | WS_VISIBLE | style, at.left, at.top,
                               at.right - at.left, at.bottom - at.top, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
  // A control made by CreateWindowExW starts with the system font, so it is given the dialog's.
  SendMessageW(child, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  return child;
}

void Init(HWND dialog, DialogState& state) {
  const HistoryRows& rows = state.rows;
  Child(dialog, L"STATIC", Wide(rows.Summary()).c_str(), SS_LEFT | SS_NOPREFIX, kHistorySummaryId,
        Units(dialog, 7, 7, 406, 10));
  // LVS_OWNERDATA makes the list virtual, and LVS_SHOWSELALWAYS keeps the selected row visible
  // while a button has the focus. Tab follows the order of creation: list, Show, Cancel.
  HWND list = Child(dialog, WC_LISTVIEWW, L"",
                    WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                    kHistoryListId, Units(dialog, 7, 20, 406, 184), WS_EX_CLIENTEDGE);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  const RECT character = Units(dialog, 0, 0, 4, 8);  // 4 units across: one average character
  for (int c = 0; c < static_cast<int>(kHistoryColumns); ++c) {
    std::wstring heading = Wide(HistoryRows::Heading(kColumns[c]));
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = HistoryRows::Numeric(kColumns[c]) ? LVCFMT_RIGHT : LVCFMT_LEFT;
    // In digits, which times and counts are made of and which are wider than the average.
    const std::wstring digits(static_cast<std::size_t>(HistoryRows::Width(kColumns[c])), L'0');
    const auto measured = static_cast<int>(
        SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(digits.c_str())));
    // The measured width has no padding, hence the 12 pixels. For a width of 8 characters, with
    // digits 7 pixels wide and an average of 6, it is max(56, 48) + 12 = 68.
    column.cx = std::max<int>(measured, character.right * HistoryRows::Width(kColumns[c])) + 12;
    // pszText is not const, so the heading is a local, writable string that lives until the
    // message returns.
    column.pszText = heading.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c),
                 reinterpret_cast<LPARAM>(&column));
  }
  // Must come before the selection below: a virtual list has no row to select until it has its
  // count.
  SendMessageW(list, LVM_SETITEMCOUNT, rows.Count(), 0);
  Child(dialog, L"BUTTON", L"&Show", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
        Units(dialog, 309, 209, 50, 14));
  Child(dialog, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
        Units(dialog, 363, 209, 50, 14));
  // With no rows there is nothing to choose, and only Cancel or closing is left.
  EnableWindow(GetDlgItem(dialog, IDOK), rows.Count() > 0);
  if (rows.Count() > 0) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, rows.InitialRow(), reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_ENSUREVISIBLE, rows.InitialRow(), FALSE);
  }
  SetFocus(list);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Kept for later messages, since only WM_INITDIALOG carries the pointer.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    Init(dialog, *reinterpret_cast<DialogState*>(lParam));
    return FALSE;  // the focus is set
  }
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the slot is still 0.
  if (state == nullptr) return FALSE;
  HWND list = GetDlgItem(dialog, kHistoryListId);
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom != static_cast<UINT_PTR>(kHistoryListId)) return FALSE;
      if (header->code == LVN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
        const auto row = static_cast<std::size_t>(info->item.iItem);
        // The list may ask for something other than text, and the row and column are checked
        // before they are used as indexes.
        if ((info->item.mask & LVIF_TEXT) != 0 && row < state->rows.Count() &&
            info->item.iSubItem >= 0 && info->item.iSubItem < static_cast<int>(kHistoryColumns)) {
          state->cell = Wide(state->rows.Cell(row, kColumns[info->item.iSubItem]));
          // Copies into the list's own buffer, cutting a text that does not fit: with cchTextMax
          // at 260, 259 units and the null.
          lstrcpynW(info->item.pszText, state->cell.c_str(), info->item.cchTextMax);
        }
        return TRUE;
      }
      if (header->code == NM_DBLCLK) {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        // A double click below the last row gives -1 and leaves the dialog open.
        if (activate->iItem >= 0) {
          state->chosen = static_cast<std::size_t>(activate->iItem);
          EndDialog(dialog, IDOK);
        }
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The search from -1 starts before the first row; as the list allows one selection, the
        // first found is the one.
        const LRESULT selected =
            SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
        // Without a selection the dialog stays open.
        if (selected < 0) return TRUE;
        state->chosen = static_cast<std::size_t>(selected);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      // Esc and the caption's close button arrive as IDCANCEL too.
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

std::optional<std::size_t> ShowHistoryDialog(HWND owner, const HistoryRows& rows) {
  // Registers the list view's class, without which Init could not create the list.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  const std::wstring title = Wide(rows.Title());
  std::vector<WORD> frame = Template(title.c_str());
  DialogState state{rows, std::nullopt, {}};
  // The owner is disabled while the dialog runs, so it is the whole top-level window rather than
  // the view inside it.
  HWND top = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<const DLGTEMPLATE*>(frame.data()),
                                                 top, DialogProc, reinterpret_cast<LPARAM>(&state));
  if (result == -1) throw std::runtime_error("The history list could not be shown.");
  return result == IDOK ? state.chosen : std::nullopt;
}

}  // namespace kc
