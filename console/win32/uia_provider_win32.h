#pragma once

// UI Automation's view of a console view: an Edit element named as the memo is, with the Value
// pattern (the whole text where small, else the caret's line) and the Text pattern, whose ranges
// are two offsets into the text as console/access/text_offsets.h counts it, so that a range of a
// 512 MiB view costs what it covers. The providers find the view through its window at every call
// and answer UIA_E_ELEMENTNOTAVAILABLE once it is gone, so clients may keep them as long as they
// like. Calls come on the window's thread, as UI Automation makes them for a provider returned
// through WM_GETOBJECT; one on another thread is refused.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "console/win32/uia_core_win32.h"

namespace kc {

// For one view window, on its thread.
class ViewAutomation {
 public:
  explicit ViewAutomation(HWND window) : window_(window) {}
  ~ViewAutomation();
  ViewAutomation(const ViewAutomation&) = delete;
  ViewAutomation& operator=(const ViewAutomation&) = delete;

  // The answer to WM_GETOBJECT for UiaRootObjectId; 0 where UI Automation is not to be had.
  LRESULT Answer(WPARAM wParam, LPARAM lParam);
  // Tells listening clients that the text changed, or the selection (the caret among it).
  void Changed(bool text, bool selection);
  // The window is being destroyed: UI Automation lets go of what it holds for it.
  void Destroyed();

 private:
  bool Ready();  // COM entered, the core loaded, the provider made

  HWND window_;
  bool tried_ = false;
  bool entered_ = false;  // COM, entered by this object
  std::shared_ptr<const uia::Core> core_;
  IRawElementProviderSimple* provider_ = nullptr;  // owned: one reference
};

// A provider for the view `window`, as WM_GETOBJECT hands it to UI Automation (for tests and
// benchmarks, which drive it through its interfaces); null, and E_FAIL, where the core is not to
// be had.
HRESULT CreateViewProvider(HWND window, IRawElementProviderSimple** out);

}  // namespace kc
