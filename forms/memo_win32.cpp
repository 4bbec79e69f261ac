// TMemo on Win32: the memo's window is a console view (console/console_view_win32.cpp), and
// what the memo is asked goes to the view's controller.

#include <algorithm>
#include <climits>
#include <string>

#include "forms/forms_win32.h"

// After the window layer's header: its character set constants share their names with the
// SDK's macros.
#include "base/text_decode.h"
#include "console/console_view_win32.h"
#include "console/oem_decoder_win32.h"
#include "console/run_changes.h"

namespace kc {
namespace {

ViewController* ViewOf(const TMemo& memo) {
  HWND window = NativeWindow(memo);
  return window != nullptr ? ControllerOf(window) : nullptr;
}

}  // namespace

std::size_t NativeFirstLineInSight(const TMemo& memo) {
  const ViewController* view = ViewOf(memo);
  return view != nullptr ? view->Top() : 0;
}

SIZE NativeCellSize(const TMemo& memo) {
  const ViewController* view = ViewOf(memo);
  return view != nullptr ? SIZE{view->CellWidth(), view->CellHeight()} : SIZE{};
}

ViewLines TMemo::Prepare(TStringList&& lines, const TStringList* before) {
  // As a console shows them: in its code page, unless the output is UTF-8 beyond ASCII.
  ViewLines prepared = PrepareRun(std::move(lines), &OemDecoder());
  if (before != nullptr) MarkChanges(prepared, *before);
  return prepared;
}

void TMemo::BeginUpdate() {
  if (updateDepth_++ > 0) return;
  // The default processing: drawing is off while the window's visible bit is clear.
  if (HWND window = NativeWindow(*this)) SendMessageW(window, WM_SETREDRAW, FALSE, 0);
  if (ViewController* view = ViewOf(*this)) view->BeginUpdate();
}

void TMemo::EndUpdate() {
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  if (ViewController* view = ViewOf(*this)) view->EndUpdate();
  if (HWND window = NativeWindow(*this)) {
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

void TMemo::Clear() {
  if (ViewController* view = ViewOf(*this)) view->Clear();
}

void TMemo::Append(ViewLines&& lines) {
  ViewController* view = ViewOf(*this);
  if (view == nullptr) return;
  TMemoUpdate bracket(*this);
  view->Append(std::move(lines));
}

std::string TMemo::Text() const {
  const ViewController* view = ViewOf(*this);
  return view != nullptr ? Utf16ToUtf8(view->Model().Text()) : std::string();
}

void TMemo::SetText(std::string_view utf8) {
  if (ViewController* view = ViewOf(*this)) view->SetText(Utf8ToUtf16Lossy(utf8));
}

void TMemo::SelectAll() {
  if (ViewController* view = ViewOf(*this)) view->SelectAll();
}

std::string TMemo::SelText() const {
  const ViewController* view = ViewOf(*this);
  return view != nullptr ? Utf16ToUtf8(view->Model().SelectedText()) : std::string();
}

bool TMemo::EndInSight() const {
  const ViewController* view = ViewOf(*this);
  return view != nullptr && view->EndInSight();
}

std::shared_ptr<const TStringList> TMemo::ChangeBase(std::string_view command) const {
  const ViewController* view = ViewOf(*this);
  return view != nullptr ? view->ChangeBase(command) : nullptr;
}

}  // namespace kc
