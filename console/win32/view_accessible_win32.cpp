#include "console/win32/view_accessible_win32.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string>

#include "base/text_decode.h"
#include "console/access/text_offsets.h"
#include "console/win32/bstr_win32.h"
#include "console/win32/view_window_win32.h"

// After our headers, as windows.h.
#include <oleacc.h>

namespace kc {
namespace {

// From the interface's declaration: MinGW's oleacc import library has IID_IAccessible as a code
// thunk, not as the GUID.
const IID kIidAccessible = __uuidof(IAccessible);

// Location, parent, navigation and the rest are the system's standard object's for the window.
// A client may keep the object after the window has gone: it finds the view through the window
// each time.
class ViewAccessible final : public IAccessible {
 public:
  ViewAccessible(HWND window, IAccessible* standard) : window_(window), standard_(standard) {}
  ViewAccessible(const ViewAccessible&) = delete;
  ViewAccessible& operator=(const ViewAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == kIidAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: no type information; clients call IAccessible directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible: ours.
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override {
    if (child == nullptr) return E_POINTER;
    *child = nullptr;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    if (!IsSelf(child)) return E_INVALIDARG;
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_TEXT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override;
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (focus == nullptr) return E_POINTER;
    if (GetFocus() != window_) {
      focus->vt = VT_EMPTY;
      return S_FALSE;
    }
    focus->vt = VT_I4;
    focus->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  // IAccessible: the standard object's.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent != nullptr) *parent = nullptr;
    return standard_ ? standard_->get_accParent(parent) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    if (text != nullptr) *text = nullptr;
    return standard_ ? standard_->get_accDescription(child, text) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    if (help != nullptr) *help = nullptr;
    return standard_ ? standard_->get_accHelp(child, help) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return standard_ ? standard_->get_accHelpTopic(file, child, topic) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    if (shortcut != nullptr) *shortcut = nullptr;
    return standard_ ? standard_->get_accKeyboardShortcut(child, shortcut) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return standard_ ? standard_->get_accSelection(children) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (action != nullptr) *action = nullptr;
    return standard_ ? standard_->get_accDefaultAction(child, action) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    return standard_ ? standard_->accSelect(flags, child) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    return standard_ ? standard_->accLocation(left, top, width, height, child) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return standard_ ? standard_->accNavigate(direction, start, end) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return standard_ ? standard_->accHitTest(x, y, child) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return standard_ ? standard_->accDoDefaultAction(child) : E_FAIL;
  }

 private:
  struct Releaser {
    void operator()(IAccessible* object) const { object->Release(); }
  };
  ~ViewAccessible() = default;
  static bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
  }

  HWND window_;
  std::unique_ptr<IAccessible, Releaser> standard_;
  std::atomic<ULONG> references_ = 1;
};

HRESULT ViewAccessible::get_accState(VARIANT child, VARIANT* state) {
  if (state == nullptr) return E_POINTER;
  if (!IsSelf(child)) return E_INVALIDARG;
  const ViewController* view = ControllerOf(window_);
  if (view == nullptr) return RPC_E_DISCONNECTED;
  VARIANT standard{};
  long flags = 0;
  if (standard_ && SUCCEEDED(standard_->get_accState(child, &standard)) && standard.vt == VT_I4) {
    flags = standard.lVal;
  }
  flags &= ~(STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSED);
  flags |= STATE_SYSTEM_FOCUSABLE;
  if (GetFocus() == window_) flags |= STATE_SYSTEM_FOCUSED;
  if (!view->CanEdit()) flags |= STATE_SYSTEM_READONLY;
  state->vt = VT_I4;
  state->lVal = flags;
  return S_OK;
}

HRESULT ViewAccessible::get_accName(VARIANT child, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (!IsSelf(child)) return E_INVALIDARG;
  const ViewController* view = ControllerOf(window_);
  if (view == nullptr) return RPC_E_DISCONNECTED;
  // The view's own, not the standard object's: that would be the window's text, all of it.
  try {
    return BstrOf(Utf8ToUtf16Lossy(view->Options().accessibleName), name);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ViewAccessible::get_accValue(VARIANT child, BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  if (!IsSelf(child)) return E_INVALIDARG;
  const ViewController* view = ControllerOf(window_);
  if (view == nullptr) return RPC_E_DISCONNECTED;
  // A COM method lets nothing escape; the value is the whole text only where it is small.
  try {
    return BstrOf(AccessibleValue(*view), value);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

ViewAccessibility::~ViewAccessibility() {
  if (entered_) CoUninitialize();
}

bool ViewAccessibility::EnterCom() {
  if (entered_) return true;
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  entered_ = SUCCEEDED(result);
  // Or a multithreaded apartment the thread entered before: COM is there all the same.
  return entered_ || result == RPC_E_CHANGED_MODE;
}

LRESULT ViewAccessibility::Answer(WPARAM wParam) {
  if (!EnterCom()) return 0;
  IAccessible* standard = nullptr;
  if (FAILED(CreateStdAccessibleObject(window_, OBJID_CLIENT, kIidAccessible,
                                       reinterpret_cast<void**>(&standard)))) {
    standard = nullptr;
  }
  auto* object = new ViewAccessible(window_, standard);
  const LRESULT result = LresultFromObject(kIidAccessible, wParam, object);
  object->Release();
  return result > 0 ? result : 0;
}

}  // namespace kc
