/*
 * Lets UI Automation clients such as screen readers read, search, select and edit the console
 * view's text. The window's WM_GETOBJECT reaches ViewAutomation, which on the first request loads
 * the system DLL and makes one ViewProvider; that object answers for the element, its value and
 * its text, and hands out ViewRange objects for stretches of text. Neither object keeps text: they
 * hold the window handle, and a range adds a pair of offsets, so calls that need the view look its
 * controller up anew through WithView. Clients may hold these COM objects after the window has
 * gone, so each keeps its own reference to the loaded functions, and a range also keeps its
 * provider alive.
 */
#include "console/win32/uia_provider_win32.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/text_decode.h"
#include "console/access/text_offsets.h"
#include "console/win32/bstr_win32.h"
#include "console/win32/view_window_win32.h"

namespace kc {

namespace uia {

// Searches System32 alone, so a file of the same name beside the program or on the path is not
// picked up.
Core::Core()
    : module_(LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
  // Leaves the function pointers at the null they were initialised with, which Load takes as
  // failure.
  if (module_ == nullptr) return;
  // Through a function type of no arguments, as GetProcAddress's result is meant to be cast.
  auto load = [this](auto& function, const char* name) {
    using Function = std::remove_reference_t<decltype(function)>;
    // GetProcAddress gives null for an export the DLL lacks, so a function missing on this system
    // ends up as a null pointer that the callers test before the call.
    function =
        reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  };
  load(returnRawElementProvider, "UiaReturnRawElementProvider");
  load(hostProviderFromHwnd, "UiaHostProviderFromHwnd");
  load(raiseAutomationEvent, "UiaRaiseAutomationEvent");
  load(clientsAreListening, "UiaClientsAreListening");
  load(getReservedNotSupportedValue, "UiaGetReservedNotSupportedValue");
}

// The function pointers are dead once the module is unloaded, which is why providers and ranges
// share ownership of the Core instead of copying pointers out of it.
Core::~Core() {
  if (module_ != nullptr) FreeLibrary(module_);
}

// Each call makes a separate Core; Windows counts the module's loads, so one Core going away does
// not unload the DLL under another. A DLL without UiaReturnRawElementProvider counts as no DLL,
// since no client could be answered without it. The other functions may be null in the Core
// returned.
std::shared_ptr<const Core> Core::Load() {
  auto core = std::make_shared<Core>();
  if (core->returnRawElementProvider == nullptr) return nullptr;
  return core;
}

}  // namespace uia

namespace {

using uia::Core;

// Tells our ranges from others: a range of ours answers this with itself.
constexpr IID kIidViewRange = {
    0x2b32afe2, 0xe36c, 0x47f8, {0x93, 0x59, 0x8a, 0x8c, 0xc9, 0x78, 0x25, 0x3c}};

// The unit comes from a client and may be any integer, so a value outside the enumeration falls
// out of the switch as nullopt, which the callers turn into E_INVALIDARG.
std::optional<kc::RangeUnit> UnitOf(::TextUnit unit) {
  switch (unit) {
    case TextUnit_Character:
      return kc::RangeUnit::Character;
    case TextUnit_Word:
      return kc::RangeUnit::Word;
    case TextUnit_Line:
    case TextUnit_Paragraph:  // a line is a paragraph: nothing wraps
      return kc::RangeUnit::Line;
    case TextUnit_Page:
      return kc::RangeUnit::Page;
    case TextUnit_Format:  // the whole text is of one format
    case TextUnit_Document:
      return kc::RangeUnit::Document;
  }
  return std::nullopt;
}

// The view of `window` for a call of a provider: null, and why, where it has gone or the call
// is not on its thread.
ViewController* ViewFor(HWND window, HRESULT& error) {
  // The lookup comes before the thread test, so a window that has gone is reported as not
  // available whichever thread asks.
  ViewController* view = ControllerOf(window);
  if (view == nullptr) {
    error = uia::kElementNotAvailable;
  } else if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
    // The controller and its text are used here without a lock, so a call on another thread must
    // be turned away before it touches them.
    error = RPC_E_WRONG_THREAD;
    return nullptr;
  }
  return view;
}

// Runs a provider's call on the view: nothing escapes as an exception.
template <class Call>
HRESULT WithView(HWND window, Call call) {
  HRESULT error = S_OK;
  ViewController* view = ViewFor(window, error);
  if (view == nullptr) return error;
  try {
    // The call runs inside the try because a C++ exception must not cross a COM boundary; the
    // client gets a result code instead.
    return call(*view);
  } catch (const std::bad_alloc&) {
    // Kept apart from other failures so that a failed `new` of a range reaches the client as lack
    // of memory.
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// A COM object's reference count.
class Counted {
 protected:
  ULONG Add() { return ++references_; }
  // Release must decide by the value returned here: reading the counter again could see another
  // thread's change.
  ULONG Drop() { return --references_; }

 private:
  // Starts at one, the creator's reference, so a fresh object stored in an out parameter needs no
  // AddRef. Atomic because AddRef and Release do not pass through WithView's thread test.
  std::atomic<ULONG> references_ = 1;
};

class ViewProvider;

// A stretch of the view's text as a client holds it. The offsets are not updated when the text
// changes, so they may be older than the text, and methods that work on them directly pass them
// through TextRanges::Clamped first.
class ViewRange final : public ITextRangeProvider, private Counted {
 public:
  // Takes a reference on the provider, given back in the destructor, so GetEnclosingElement still
  // has an object to return after the client has let its own go.
  ViewRange(HWND window, std::shared_ptr<const Core> core, IRawElementProviderSimple* element,
            OffsetRange range)
      : window_(window), core_(std::move(core)), element_(element), range_(range) {
    element_->AddRef();
  }
  // A copy would carry `element_` without a reference of its own, and the destructor would release
  // it once too often; Clone goes through the constructor instead.
  ViewRange(const ViewRange&) = delete;
  ViewRange& operator=(const ViewRange&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    // The private identifier gets the same ITextRangeProvider pointer as the public ones; the
    // casts in Ours depend on that.
    if (id == __uuidof(IUnknown) || id == uia::kIidTextRangeProvider || id == kIidViewRange) {
      *out = static_cast<ITextRangeProvider*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the members are gone after `delete this`.
    const ULONG left = Drop();
    if (left == 0) delete this;
    return left;
  }

  // ITextRangeProvider
  HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The clone has its own offsets, so moving one of the two leaves the other where it was. The
    // view itself is not needed, but going through WithView makes the call fail once the window
    // has gone.
    return WithView(window_, [&](ViewController&) {
      *out = new ViewRange(window_, core_, element_, range_);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* other, BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = FALSE;
    const ViewRange* range = Ours(other);
    if (range == nullptr) return E_INVALIDARG;
    // Both ranges are clamped first, so what is compared is what they cover in the present text
    // and not the offsets they were stored with.
    return WithView(window_, [&](ViewController& view) {
      const TextRanges ranges(view);
      *out = ranges.Clamped(range_) == ranges.Clamped(range->range_);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint endpoint,
                                             ITextRangeProvider* target,
                                             TextPatternRangeEndpoint targetEndpoint,
                                             int* out) override {
    if (out == nullptr) return E_POINTER;
    *out = 0;
    const ViewRange* range = Ours(target);
    if (range == nullptr) return E_INVALIDARG;
    return WithView(window_, [&](ViewController& view) {
      const TextRanges ranges(view);
      // Signed, so that an earlier endpoint gives a negative result: the start of 5..9 against the
      // end of 2..8 is 5 - 8 = -3, where unsigned offsets would wrap. The difference is then
      // limited to what an int holds, as offsets have 64 bits.
      const long long a = static_cast<long long>(EndOf(ranges.Clamped(range_), endpoint));
      const long long b =
          static_cast<long long>(EndOf(ranges.Clamped(range->range_), targetEndpoint));
      *out = static_cast<int>(std::clamp<long long>(a - b, INT_MIN, INT_MAX));
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(::TextUnit unit) override {
    const std::optional<kc::RangeUnit> ours = UnitOf(unit);
    if (!ours) return E_INVALIDARG;
    return WithView(window_, [&](ViewController& view) {
      const TextRanges ranges(view);
      // Only the start decides which unit is taken; the old end is dropped, so a range over
      // several lines shrinks to the line its start is on when asked for a line.
      range_ = ranges.Enclosing(ranges.Clamped(range_).start, *ours);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID, VARIANT, BOOL,
                                          ITextRangeProvider** out) override {
    // No attribute is told apart: none is found.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The empty call still reports a missing window or a wrong thread; otherwise success with a
    // null range means no match.
    return WithView(window_, [](ViewController&) { return S_OK; });
  }
  HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignoreCase,
                                     ITextRangeProvider** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // A null BSTR is by convention an empty string, so both are refused alike.
    if (text == nullptr || SysStringLen(text) == 0) return E_INVALIDARG;
    return WithView(window_, [&](ViewController& view) {
      // The length comes from the BSTR itself, so a null character inside the text does not cut it
      // short. The cast holds because wchar_t has 16 bits on Windows.
      const std::u16string_view wanted(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
      const std::optional<OffsetRange> found =
          TextRanges(view).Find(range_, wanted, backward != FALSE, ignoreCase != FALSE);
      // No match is no error: `*out` stays null and the call succeeds.
      if (found) *out = new ViewRange(window_, core_, element_, *found);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    // Makes the variant VT_EMPTY, which is what the client gets if the DLL's reserved value cannot
    // be had below.
    VariantInit(out);
    return WithView(window_, [&](ViewController&) {
      IUnknown* notSupported = nullptr;
      if (core_->getReservedNotSupportedValue != nullptr &&
          SUCCEEDED(core_->getReservedNotSupportedValue(&notSupported))) {
        out->vt = VT_UNKNOWN;
        // The reference obtained with the reserved object passes to the client in the variant, so
        // it is not released here.
        out->punkVal = notSupported;
      }
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [&](ViewController& view) {
      // The lines in sight only, in screen coordinates: left, top, width, height each.
      const std::vector<RowPart> parts = TextRanges(view).PartsInSight(range_);
      // Made after the parts are collected, so an exception from collecting them leaves no array
      // behind. Four numbers go in for each part: two parts make eight elements, the second part
      // starting at index 4. No part in sight gives an empty array, not null.
      SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(4 * parts.size()));
      if (array == nullptr) return E_OUTOFMEMORY;
      LONG index = 0;
      for (const RowPart& part : parts) {
        // The parts count their y from the top of the text area; TextTopOf moves it to client
        // coordinates, which ClientToScreen needs. RangeFromPoint takes the same steps backwards.
        POINT corner{part.x, part.y + TextTopOf(window_)};
        ClientToScreen(window_, &corner);
        for (double value : {static_cast<double>(corner.x), static_cast<double>(corner.y),
                             static_cast<double>(part.width), static_cast<double>(part.height)}) {
          SafeArrayPutElement(array, &index, &value);
          ++index;
        }
      }
      *out = array;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [&](ViewController&) {
      // The client receives a reference of its own; the range keeps the one it took when made.
      element_->AddRef();
      *out = element_;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // -1 asks for the whole range and 0 gives an empty string; anything lower has no meaning.
    if (maxLength < -1) return E_INVALIDARG;
    return WithView(window_, [&](ViewController& view) {
      // Made once, in place, of what the range covers and no more than asked for.
      const OffsetRange range = TextRanges(view).Clamped(range_);
      // For a range 100..150, a maxLength of 20 ends at min(150, 120) = 120, and -1 ends at 150.
      // The sum is made in 64 bits so that a large maxLength does not wrap.
      const std::uint64_t end =
          maxLength < 0
              ? range.end
              : std::min<std::uint64_t>(range.end, range.start + std::uint64_t(maxLength));
      // SysAllocStringLen takes a 32-bit count of characters, two bytes each. The limit keeps both
      // the count cast below and the size in bytes within 32 bits.
      if (end - range.start > UINT_MAX / 4) return E_OUTOFMEMORY;
      // A null source allocates the string without filling it, so the visit below has to write
      // each of its units.
      BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(end - range.start));
      if (text == nullptr) return E_OUTOFMEMORY;
      std::size_t at = 0;
      // The text comes in pieces, each copied behind the one before; `at` counts UTF-16 units, as
      // the offsets do.
      VisitText(view.Model(), range.start, end, [&](std::u16string_view part) {
        std::copy(part.begin(), part.end(), reinterpret_cast<char16_t*>(text) + at);
        at += part.size();
        return true;
      });
      *out = text;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Move(::TextUnit unit, int count, int* out) override {
    if (out == nullptr) return E_POINTER;
    *out = 0;
    // Tested before the view is looked up, so an unknown unit gives E_INVALIDARG even when the
    // window has gone.
    const std::optional<kc::RangeUnit> ours = UnitOf(unit);
    if (!ours) return E_INVALIDARG;
    return WithView(window_, [&](ViewController& view) {
      *out = TextRanges(view).Move(range_, *ours, count);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint, ::TextUnit unit,
                                               int count, int* out) override {
    if (out == nullptr) return E_POINTER;
    *out = 0;
    const std::optional<kc::RangeUnit> ours = UnitOf(unit);
    if (!ours) return E_INVALIDARG;
    // The endpoint is passed on as a flag for the end; any value but End moves the start.
    return WithView(window_, [&](ViewController& view) {
      *out = TextRanges(view).MoveEndpoint(range_, endpoint == TextPatternRangeEndpoint_End, *ours,
                                           count);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByRange(TextPatternRangeEndpoint endpoint,
                                                ITextRangeProvider* target,
                                                TextPatternRangeEndpoint targetEndpoint) override {
    const ViewRange* range = Ours(target);
    if (range == nullptr) return E_INVALIDARG;
    return WithView(window_, [&](ViewController& view) {
      const TextRanges ranges(view);
      const std::uint64_t at = EndOf(ranges.Clamped(range->range_), targetEndpoint);
      // Clamped before one end is replaced, so the end that stays also lies within the present
      // text.
      range_ = ranges.Clamped(range_);
      // The other end follows where this one passes it.
      if (endpoint == TextPatternRangeEndpoint_Start) {
        // For a range 10..20, a start moved to 15 gives 15..20, and one moved to 25 gives the
        // empty range 25..25.
        range_ = {at, std::max(range_.end, at)};
      } else {
        // For a range 10..20, an end moved to 15 gives 10..15, and one moved to 5 gives 5..5.
        range_ = {std::min(range_.start, at), at};
      }
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Select() override {
    return WithView(window_, [&](ViewController& view) {
      // The text may have changed since the range was made, so the offsets are fitted to it before
      // they become the view's selection.
      const OffsetRange range = TextRanges(view).Clamped(range_);
      SelectOffsets(view, range.start, range.end);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE AddToSelection() override {
    // One selection only.
    return WithView(window_, [](ViewController&) { return uia::kInvalidOperation; });
  }
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override {
    // Refused like AddToSelection, in keeping with the single selection that
    // get_SupportedTextSelection announces.
    return WithView(window_, [](ViewController&) { return uia::kInvalidOperation; });
  }
  HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL alignToTop) override {
    return WithView(window_, [&](ViewController& view) {
      // The qualifier is needed: inside the class the plain name finds this method, which hides
      // the free function.
      kc::ScrollIntoView(view, TextRanges(view).Clamped(range_), alignToTop != FALSE);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** out) override {
    // The text has no embedded objects.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [&](ViewController&) {
      *out = SafeArrayCreateVector(VT_UNKNOWN, 0, 0);
      // No children is told by an empty array; null is left for failure.
      return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    });
  }

 private:
  // Private, so that the object ends through Release and cannot be made on the stack. The
  // reference given back here may be the provider's last one, which then deletes it as well.
  ~ViewRange() { element_->Release(); }

  static std::uint64_t EndOf(OffsetRange range, TextPatternRangeEndpoint endpoint) {
    return endpoint == TextPatternRangeEndpoint_Start ? range.start : range.end;
  }

  // `other` as a range of ours, or null; the reference taken to tell is given back at once,
  // `other` holds its own.
  static const ViewRange* Ours(ITextRangeProvider* other) {
    if (other == nullptr) return nullptr;
    void* ours = nullptr;
    // A range of another implementation does not know the private identifier and fails here;
    // callers answer E_INVALIDARG.
    if (FAILED(other->QueryInterface(kIidViewRange, &ours)) || ours == nullptr) return nullptr;
    // Goes back by the steps QueryInterface took, from void to ITextRangeProvider and then down to
    // the class; casting void straight to ViewRange would skip any adjustment between base and
    // object.
    auto* range = static_cast<ViewRange*>(static_cast<ITextRangeProvider*>(ours));
    range->Release();
    return range;
  }

  // Not owned; it serves to find the controller again at each call and to convert coordinates.
  HWND window_;
  std::shared_ptr<const Core> core_;
  IRawElementProviderSimple* element_;  // one reference
  // From `start` up to but not including `end`, in UTF-16 units; equal offsets make an empty
  // range, such as the caret.
  OffsetRange range_;
};

// One object with one reference count behind three interfaces, so a client holding just the text
// or value interface keeps the whole provider alive.
class ViewProvider final : public IRawElementProviderSimple,
                           public IValueProvider,
                           public ITextProvider,
                           private Counted {
 public:
  ViewProvider(HWND window, std::shared_ptr<const Core> core)
      : window_(window), core_(std::move(core)) {}
  ViewProvider(const ViewProvider&) = delete;
  ViewProvider& operator=(const ViewProvider&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    // COM tells objects apart by their IUnknown pointer, so this request has to get the same base
    // each time. The class has three IUnknown bases, one for each interface, and a direct cast
    // would be ambiguous.
    if (id == __uuidof(IUnknown) || id == uia::kIidRawElementProviderSimple) {
      *out = static_cast<IRawElementProviderSimple*>(this);
    } else if (id == uia::kIidValueProvider) {
      *out = static_cast<IValueProvider*>(this);
    } else if (id == uia::kIidTextProvider) {
      *out = static_cast<ITextProvider*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = Drop();
    if (left == 0) delete this;
    return left;
  }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
    // Needs nothing of the view, so it is answered without WithView, even after the window has
    // gone.
    if (out == nullptr) return E_POINTER;
    // Without COM threading: UI Automation calls on the window's thread.
    *out = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [&](ViewController&) {
      if (pattern == uia::kValuePattern) {
        *out = static_cast<IValueProvider*>(this);
      } else if (pattern == uia::kTextPattern) {
        *out = static_cast<ITextProvider*>(this);
      } else {
        // A pattern the view lacks is no error: the client gets success and a null pointer.
        return S_OK;
      }
      // Reached for the two supported patterns only; the reference belongs to the client.
      AddRef();
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    // VT_EMPTY from the start, so a property not handled below goes back as having no value here.
    VariantInit(out);
    return WithView(window_, [&](ViewController& view) -> HRESULT {
      auto boolean = [&](bool value) {
        out->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so a bool cannot be stored as it is.
        out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      };
      switch (property) {
        case uia::kControlTypeProperty:
          out->vt = VT_I4;
          out->lVal = uia::kEditControlType;
          return S_OK;
        case uia::kNameProperty:
          // The memo's name: the window's text is the whole text, no name.
          out->vt = VT_BSTR;
          return BstrOf(Utf8ToUtf16Lossy(view.Options().accessibleName), &out->bstrVal);
        case uia::kIsKeyboardFocusableProperty:
          return boolean(IsWindowEnabled(window_) != FALSE);
        case uia::kHasKeyboardFocusProperty:
          // GetFocus knows only the calling thread's focus; the answer holds because WithView has
          // made sure this is the window's thread.
          return boolean(GetFocus() == window_);
        case uia::kIsPasswordProperty:
          return boolean(false);
        // To be kept in step with GetPatternProvider, which answers for these two patterns.
        case uia::kIsValuePatternAvailableProperty:
        case uia::kIsTextPatternAvailableProperty:
          return boolean(true);
        default:
          return S_OK;  // the host's, or none
      }
    });
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [&](ViewController&) {
      // The host provider supplies what Windows knows of any window, filling in properties that
      // GetPropertyValue leaves empty. Without the function the client gets null and success.
      return core_->hostProviderFromHwnd != nullptr ? core_->hostProviderFromHwnd(window_, out)
                                                    : S_OK;
    });
  }

  // IValueProvider
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
    return WithView(window_, [&](ViewController& view) {
      // A disabled view is reported as such before the read-only test, so the client can tell the
      // two apart. Past both, the message is sent and not posted: it has been handled when the
      // client gets its answer, and a null value sets an empty text.
      if (!IsWindowEnabled(window_)) return uia::kElementNotEnabled;
      if (!view.CanEdit()) return uia::kInvalidOperation;
      // As WM_SETTEXT, which tells what it tells.
      SendMessageW(window_, WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(value != nullptr ? value : L""));
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_,
                    [&](ViewController& view) { return BstrOf(AccessibleValue(view), out); });
  }
  // Says read-only until the view has answered, so a failed call does not suggest that the text
  // can be edited.
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = TRUE;
    return WithView(window_, [&](ViewController& view) {
      *out = !view.CanEdit();
      return S_OK;
    });
  }

  // ITextProvider
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [&](ViewController& view) {
      // The selection, or the caret as a degenerate range.
      const OffsetSelection selection = SelectionOffsets(view.Model());
      return Ranges({{selection.Start(), selection.End()}}, out);
    });
  }
  HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_,
                    [&](ViewController& view) { return Ranges(TextRanges(view).Visible(), out); });
  }
  HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple*,
                                           ITextRangeProvider** out) override {
    // The view has no children.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [](ViewController&) { return E_INVALIDARG; });
  }
  HRESULT STDMETHODCALLTYPE RangeFromPoint(UiaPoint point, ITextRangeProvider** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [&](ViewController& view) {
      // Limited to 1e9 either way before rounding, which fits a 32-bit LONG (at most 2147483647);
      // a far larger coordinate would overflow in the conversion.
      POINT at{static_cast<LONG>(std::lround(std::clamp(point.x, -1e9, 1e9))),
               static_cast<LONG>(std::lround(std::clamp(point.y, -1e9, 1e9)))};
      // Screen to client first, then down to the text area: a client y of 40 with the text
      // starting at 24 is y 16 in the text.
      ScreenToClient(window_, &at);
      *out = MakeRange(TextRanges(view).AtPoint({at.x, at.y - TextTopOf(window_)}));
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return WithView(window_, [&](ViewController& view) {
      *out = MakeRange(TextRanges(view).Document());
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(SupportedTextSelection* out) override {
    if (out == nullptr) return E_POINTER;
    *out = SupportedTextSelection_Single;
    return S_OK;
  }

 private:
  ~ViewProvider() = default;

  // The caller owns the one reference the new range starts with. `new` may throw, so this is to be
  // called from within WithView.
  ITextRangeProvider* MakeRange(OffsetRange range) {
    return new ViewRange(window_, core_, static_cast<IRawElementProviderSimple*>(this), range);
  }

  HRESULT Ranges(const std::vector<OffsetRange>& ranges, SAFEARRAY** out) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(ranges.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
    LONG index = 0;
    for (const OffsetRange& range : ranges) {
      ITextRangeProvider* made = MakeRange(range);
      const HRESULT put = SafeArrayPutElement(array, &index, made);  // takes a reference
      // The range's count goes from 1 to 2 when the array takes it and back to 1 here, leaving the
      // array as its owner. If the array did not take it, this release deletes it.
      made->Release();
      if (FAILED(put)) {
        // Destroying the array also releases the ranges already put in it.
        SafeArrayDestroy(array);
        return put;
      }
      ++index;
    }
    *out = array;
    return S_OK;
  }

  HWND window_;
  std::shared_ptr<const Core> core_;
};

}  // namespace

// The provider is released before COM is left, and COM is left only if Ready entered it.
// CoUninitialize counts by thread, so this has to run on the thread that called Ready. A client's
// own references may keep the provider alive beyond this.
ViewAutomation::~ViewAutomation() {
  if (provider_ != nullptr) provider_->Release();
  if (entered_) CoUninitialize();
}

// Sets everything up on the first call and remembers the outcome: after a failure, later calls
// return false without trying again.
bool ViewAutomation::Ready() {
  if (tried_) return provider_ != nullptr;
  tried_ = true;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread that had already entered COM this way, also counts as success and
  // likewise needs its CoUninitialize.
  entered_ = SUCCEEDED(com);
  // Or a multithreaded apartment the thread entered before: COM is there all the same.
  if (!entered_ && com != RPC_E_CHANGED_MODE) return false;
  core_ = Core::Load();
  if (core_ == nullptr) return false;
  // The provider's first reference stays with `provider_` until the destructor. It is set last, so
  // a non-null `provider_` means `core_` is there too.
  provider_ = new ViewProvider(window_, core_);
  return true;
}

// Zero leaves the request unanswered. The function pointer needs no test, since Load returns no
// Core without it.
LRESULT ViewAutomation::Answer(WPARAM wParam, LPARAM lParam) {
  if (!Ready()) return 0;
  return core_->returnRawElementProvider(window_, wParam, lParam, provider_);
}

// The order of the tests matters: `core_` may be null until a provider exists, so `provider_` is
// looked at first.
void ViewAutomation::Changed(bool text, bool selection) {
  // Only once a client has asked for the view (before that, none follows it), and only while
  // any listens.
  if (provider_ == nullptr || core_->raiseAutomationEvent == nullptr ||
      core_->clientsAreListening == nullptr || !core_->clientsAreListening()) {
    return;
  }
  if (text) core_->raiseAutomationEvent(provider_, uia::kTextChangedEvent);
  if (selection) core_->raiseAutomationEvent(provider_, uia::kTextSelectionChangedEvent);
}

// This call with zeros and a null provider tells UI Automation to drop what it holds for the
// window. Without a `core_` no provider was ever returned, and there is nothing to drop.
void ViewAutomation::Destroyed() {
  if (core_ != nullptr) core_->returnRawElementProvider(window_, 0, 0, nullptr);
}

// Makes a provider apart from the one ViewAutomation keeps, with a Core of its own, and gives the
// caller its only reference. COM is not entered here, and the window is first looked up when a
// method is called.
HRESULT CreateViewProvider(HWND window, IRawElementProviderSimple** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<const Core> core = Core::Load();
  if (core == nullptr) return E_FAIL;
  try {
    *out = new ViewProvider(window, std::move(core));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace kc
