// The console view's UI Automation provider, in the real window under Wine's null driver: the
// element's properties as a client gets them through WM_GETOBJECT and Wine's core (UiaNodeFrom
// Handle, UiaGetPropertyValue), and the Value and Text patterns through the provider's own
// interfaces (Wine 8's core has no UiaGetPatternProvider, and no UiaAddEvent to listen with).

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "forms/forms_win32.h"
#include "tests/ui/input_win32.h"
#include "tests/ui/window_fixture.h"
// After the window layer's headers: windows.h's character set macros share their names.
#include "console/win32/uia_provider_win32.h"

namespace kc {
namespace {

using test::Press;

// Owns one COM reference.
template <class T>
class Com {
 public:
  Com() = default;
  explicit Com(T* object) : object_(object) {}
  ~Com() { reset(); }
  Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T** receive() {
    reset();
    return &object_;
  }
  void reset() {
    if (object_ != nullptr) object_->Release();
    object_ = nullptr;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

template <class T>
Com<T> Query(IUnknown* object, const IID& id) {
  Com<T> result;
  if (object != nullptr) object->QueryInterface(id, reinterpret_cast<void**>(result.receive()));
  return result;
}

std::wstring Text(ITextRangeProvider* range, int maxLength = -1) {
  BSTR text = nullptr;
  if (FAILED(range->GetText(maxLength, &text))) return L"(failed)";
  std::wstring result(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

std::vector<Com<ITextRangeProvider>> RangesOf(SAFEARRAY* array) {
  std::vector<Com<ITextRangeProvider>> ranges;
  if (array == nullptr) return ranges;
  LONG low = 0;
  LONG high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  for (LONG i = low; i <= high; ++i) {
    IUnknown* element = nullptr;
    SafeArrayGetElement(array, &i, &element);
    ranges.push_back(Query<ITextRangeProvider>(element, uia::kIidTextRangeProvider));
    if (element != nullptr) element->Release();
  }
  SafeArrayDestroy(array);
  return ranges;
}

std::vector<double> DoublesOf(SAFEARRAY* array) {
  std::vector<double> values;
  if (array == nullptr) return values;
  LONG low = 0;
  LONG high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  for (LONG i = low; i <= high; ++i) {
    double value = 0;
    SafeArrayGetElement(array, &i, &value);
    values.push_back(value);
  }
  SafeArrayDestroy(array);
  return values;
}

// FindText with a text of its own.
Com<ITextRangeProvider> Find(ITextRangeProvider* range, const wchar_t* text, bool ignoreCase) {
  BSTR wanted = SysAllocString(text);
  Com<ITextRangeProvider> found;
  EXPECT_EQ(range->FindText(wanted, FALSE, ignoreCase, found.receive()), S_OK);
  SysFreeString(wanted);
  return found;
}

// The functions of Wine's core a client calls, loaded as the view loads its own.
class Client {
 public:
  using Node = HANDLE;
  Client() : module_(LoadLibraryW(L"uiautomationcore.dll")) {
    auto load = [this](auto& function, const char* name) {
      using Function = std::remove_reference_t<decltype(function)>;
      function =
          reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    };
    load(nodeFromHandle, "UiaNodeFromHandle");
    load(getPropertyValue, "UiaGetPropertyValue");
    load(nodeRelease, "UiaNodeRelease");
    load(raiseAutomationEvent, "UiaRaiseAutomationEvent");
    load(getReservedNotSupportedValue, "UiaGetReservedNotSupportedValue");
  }
  ~Client() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  HRESULT(WINAPI* nodeFromHandle)(HWND, Node*) = nullptr;
  HRESULT(WINAPI* getPropertyValue)(Node, PROPERTYID, VARIANT*) = nullptr;
  BOOL(WINAPI* nodeRelease)(Node) = nullptr;
  HRESULT(WINAPI* raiseAutomationEvent)(IRawElementProviderSimple*, EVENTID) = nullptr;
  HRESULT(WINAPI* getReservedNotSupportedValue)(IUnknown**) = nullptr;

 private:
  HMODULE module_;
};

class AutomationTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    view_ = NativeWindow(*form_->Memo1);
    ASSERT_NE(view_, nullptr);
    SetFocus(view_);
    ASSERT_EQ(CreateViewProvider(view_, provider_.receive()), S_OK);
    text_ = Query<ITextProvider>(provider_.get(), uia::kIidTextProvider);
    value_ = Query<IValueProvider>(provider_.get(), uia::kIidValueProvider);
    ASSERT_TRUE(text_);
    ASSERT_TRUE(value_);
  }

  Com<ITextRangeProvider> Document() {
    Com<ITextRangeProvider> range;
    EXPECT_EQ(text_->get_DocumentRange(range.receive()), S_OK);
    return range;
  }
  // A degenerate range at the document's start.
  Com<ITextRangeProvider> Start() {
    Com<ITextRangeProvider> range = Document();
    range->MoveEndpointByRange(TextPatternRangeEndpoint_End, range.get(),
                               TextPatternRangeEndpoint_Start);
    return range;
  }
  void ShowNumbered(int count) {
    TStringList lines;
    for (int i = 0; i < count; ++i) lines.Add("line " + std::to_string(i));
    form_->Memo1->Append(lines);
  }

  HWND view_ = nullptr;
  Com<IRawElementProviderSimple> provider_;
  Com<ITextProvider> text_;
  Com<IValueProvider> value_;
};

TEST_F(AutomationTest, ClientsGetANamedFocusableEditThroughWmGetObject) {
  ASSERT_NE(SendMessageW(view_, WM_GETOBJECT, 0, uia::kRootObjectId), 0);
  Client client;
  ASSERT_NE(client.nodeFromHandle, nullptr);
  Client::Node node = nullptr;
  ASSERT_EQ(client.nodeFromHandle(view_, &node), S_OK);
  ASSERT_NE(node, nullptr);
  auto property = [&](PROPERTYID id) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(client.getPropertyValue(node, id, &value), S_OK) << id;
    return value;
  };
  VARIANT name = property(uia::kNameProperty);
  ASSERT_EQ(name.vt, VT_BSTR);
  EXPECT_STREQ(name.bstrVal, L"Memo1") << "the memo's name, not the text";
  VariantClear(&name);
  VARIANT type = property(uia::kControlTypeProperty);
  EXPECT_EQ(type.vt, VT_I4);
  EXPECT_EQ(type.lVal, uia::kEditControlType);
  VARIANT focusable = property(uia::kIsKeyboardFocusableProperty);
  EXPECT_EQ(focusable.vt, VT_BOOL);
  EXPECT_EQ(focusable.boolVal, VARIANT_TRUE);
  VARIANT focused = property(uia::kHasKeyboardFocusProperty);
  EXPECT_EQ(focused.boolVal, VARIANT_TRUE);
  SetFocus(NativeWindow(*form_->Edit1));
  focused = property(uia::kHasKeyboardFocusProperty);
  EXPECT_EQ(focused.boolVal, VARIANT_FALSE);
  client.nodeRelease(node);

  ProviderOptions options{};
  EXPECT_EQ(provider_->get_ProviderOptions(&options), S_OK);
  EXPECT_EQ(options, ProviderOptions_ServerSideProvider);
  Com<IRawElementProviderSimple> host;
  EXPECT_EQ(provider_->get_HostRawElementProvider(host.receive()), S_OK);
  EXPECT_TRUE(host) << "the window's own provider, for what only it knows";
  Com<IUnknown> none;
  EXPECT_EQ(provider_->GetPatternProvider(10000 /* Invoke */, none.receive()), S_OK);
  EXPECT_FALSE(none);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(AutomationTest, TheDocumentRangeHoldsTheTextWithCrLfAndGivesAsMuchAsAsked) {
  form_->Memo1->SetText("first\nsecond\n\nlast");
  Com<ITextRangeProvider> document = Document();
  EXPECT_EQ(Text(document.get()), L"first\r\nsecond\r\n\r\nlast");
  EXPECT_EQ(Text(document.get(), 8), L"first\r\ns");
  EXPECT_EQ(Text(document.get(), 0), L"");
  BSTR text = nullptr;
  EXPECT_EQ(document->GetText(-2, &text), E_INVALIDARG);
  SupportedTextSelection selection{};
  EXPECT_EQ(text_->get_SupportedTextSelection(&selection), S_OK);
  EXPECT_EQ(selection, SupportedTextSelection_Single);
}

TEST_F(AutomationTest, LinesFarFromTheCaretByLineMoves) {
  ShowNumbered(200'000);
  Com<ITextRangeProvider> range = Start();
  int moved = 0;
  ASSERT_EQ(range->Move(TextUnit_Line, 100'000, &moved), S_OK);
  EXPECT_EQ(moved, 100'000);
  ASSERT_EQ(range->ExpandToEnclosingUnit(TextUnit_Line), S_OK);
  EXPECT_EQ(Text(range.get()), L"line 100000\r\n");
  EXPECT_EQ(range->Move(TextUnit_Line, -1, &moved), S_OK);
  EXPECT_EQ(moved, -1);
  EXPECT_EQ(Text(range.get()), L"line 99999\r\n");
  EXPECT_EQ(range->Move(TextUnit_Paragraph, 2, &moved), S_OK) << "a paragraph is a line";
  EXPECT_EQ(Text(range.get()), L"line 100001\r\n");
  EXPECT_EQ(range->MoveEndpointByUnit(TextPatternRangeEndpoint_End, TextUnit_Line, 1, &moved),
            S_OK);
  EXPECT_EQ(Text(range.get()), L"line 100001\r\nline 100002\r\n");

  Com<ITextRangeProvider> clone;
  ASSERT_EQ(range->Clone(clone.receive()), S_OK);
  BOOL same = FALSE;
  EXPECT_EQ(range->Compare(clone.get(), &same), S_OK);
  EXPECT_TRUE(same);
  clone->Move(TextUnit_Line, 1, &moved);
  EXPECT_EQ(range->Compare(clone.get(), &same), S_OK);
  EXPECT_FALSE(same);
  int order = 0;
  EXPECT_EQ(range->CompareEndpoints(TextPatternRangeEndpoint_Start, clone.get(),
                                    TextPatternRangeEndpoint_Start, &order),
            S_OK);
  EXPECT_EQ(order, -13) << "the clone starts a line, 13 units, on";
  // A page is the rows in sight.
  RECT client{};
  GetClientRect(view_, &client);
  const int rows = client.bottom / NativeCellSize(*form_->Memo1).cy;
  Com<ITextRangeProvider> page = Start();
  EXPECT_EQ(page->Move(TextUnit_Page, 3, &moved), S_OK);
  page->ExpandToEnclosingUnit(TextUnit_Page);
  const std::wstring pageText = Text(page.get());
  EXPECT_TRUE(pageText.starts_with(L"line " + std::to_wstring(3 * rows) + L"\r\n")) << pageText;
  EXPECT_EQ(std::count(pageText.begin(), pageText.end(), L'\n'), rows);
  EXPECT_EQ(form_->Memo1->SelText(), "") << "nothing the ranges do moves the view's selection";
  EXPECT_TRUE(form_->Memo1->EndInSight());
}

TEST_F(AutomationTest, WordsCharactersAndTheDocumentUnit) {
  form_->Memo1->SetText("one two  three\nlast");
  Com<ITextRangeProvider> range = Start();
  int moved = 0;
  EXPECT_EQ(range->Move(TextUnit_Word, 2, &moved), S_OK);
  EXPECT_EQ(moved, 2);
  range->ExpandToEnclosingUnit(TextUnit_Word);
  EXPECT_EQ(Text(range.get()), L"three");
  range->MoveEndpointByUnit(TextPatternRangeEndpoint_Start, TextUnit_Character, -3, &moved);
  EXPECT_EQ(moved, -3);
  EXPECT_EQ(Text(range.get()), L"o  three");
  range->Move(TextUnit_Character, 1, &moved);
  EXPECT_EQ(Text(range.get()), L" ") << "moved as one character";
  range->Move(TextUnit_Word, 1, &moved);
  EXPECT_EQ(Text(range.get()), L"three");
  range->Move(TextUnit_Word, 1, &moved);
  EXPECT_EQ(Text(range.get()), L"\r\n") << "a line break is a word of its own";
  range->ExpandToEnclosingUnit(TextUnit_Format);
  EXPECT_EQ(Text(range.get()), L"one two  three\r\nlast") << "one format all through";
  EXPECT_EQ(range->ExpandToEnclosingUnit(static_cast<TextUnit>(42)), E_INVALIDARG);
}

TEST_F(AutomationTest, BoundingRectanglesAreThoseOfTheLinesInSight) {
  ShowNumbered(300);
  const SIZE cell = NativeCellSize(*form_->Memo1);
  RECT client{};
  GetClientRect(view_, &client);
  const int rows = client.bottom / cell.cy;
  POINT origin{0, 0};
  ClientToScreen(view_, &origin);
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(Document()->GetBoundingRectangles(&array), S_OK);
  const std::vector<double> rectangles = DoublesOf(array);
  ASSERT_EQ(rectangles.size(), 4u * static_cast<std::size_t>(rows))
      << "a rectangle a line in sight, not 300";
  for (std::size_t i = 0; i < rectangles.size(); i += 4) {
    EXPECT_EQ(rectangles[i], origin.x);
    EXPECT_EQ(rectangles[i + 1], origin.y + static_cast<double>(i / 4) * cell.cy);
    EXPECT_GT(rectangles[i + 2], 0);
    EXPECT_LE(rectangles[i + 2], client.right);
    EXPECT_EQ(rectangles[i + 3], cell.cy);
  }
  // "line 299" at the bottom: eight cells.
  EXPECT_EQ(rectangles[rectangles.size() - 2], 8.0 * cell.cx);

  Com<ITextRangeProvider> top = Start();
  top->ExpandToEnclosingUnit(TextUnit_Line);
  ASSERT_EQ(top->GetBoundingRectangles(&array), S_OK);
  EXPECT_TRUE(DoublesOf(array).empty()) << "line 0 is out of sight";
  // The caret, at the end: a rectangle of no width where it is.
  SAFEARRAY* selection = nullptr;
  ASSERT_EQ(text_->GetSelection(&selection), S_OK);
  std::vector<Com<ITextRangeProvider>> ranges = RangesOf(selection);
  ASSERT_EQ(ranges.size(), 1u);
  ASSERT_EQ(ranges[0]->GetBoundingRectangles(&array), S_OK);
  const std::vector<double> caret = DoublesOf(array);
  ASSERT_EQ(caret.size(), 4u);
  EXPECT_EQ(caret[0], origin.x + 8.0 * cell.cx);
  EXPECT_EQ(caret[2], 0);
}

TEST_F(AutomationTest, SelectMovesTheViewsSelectionAndTheViewIsFoundAtPoints) {
  form_->Memo1->SetText("first\nsecond line\nthird");
  Com<ITextRangeProvider> found = Find(Document().get(), L"SECOND", true);
  ASSERT_TRUE(found);
  EXPECT_EQ(Text(found.get()), L"second");
  ASSERT_EQ(found->Select(), S_OK);
  EXPECT_EQ(form_->Memo1->SelText(), "second");
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(text_->GetSelection(&array), S_OK);
  std::vector<Com<ITextRangeProvider>> selection = RangesOf(array);
  ASSERT_EQ(selection.size(), 1u);
  EXPECT_EQ(Text(selection[0].get()), L"second");
  Press({VK_SHIFT, VK_RIGHT});
  ASSERT_EQ(text_->GetSelection(&array), S_OK);
  EXPECT_EQ(Text(RangesOf(array)[0].get()), L"second ") << "as the user extended it";

  EXPECT_FALSE(Find(Document().get(), L"fourth", false));
  EXPECT_FALSE(Find(Document().get(), L"Second", false)) << "case matters unless told";

  // The cell at column 3 of the second row.
  const SIZE cell = NativeCellSize(*form_->Memo1);
  POINT at{3 * cell.cx + 1, cell.cy + cell.cy / 2};
  ClientToScreen(view_, &at);
  Com<ITextRangeProvider> point;
  ASSERT_EQ(text_->RangeFromPoint({static_cast<double>(at.x), static_cast<double>(at.y)},
                                  point.receive()),
            S_OK);
  int moved = 0;
  point->MoveEndpointByUnit(TextPatternRangeEndpoint_End, TextUnit_Character, 4, &moved);
  EXPECT_EQ(Text(point.get()), L"ond ");
  Com<ITextRangeProvider> child;
  EXPECT_EQ(text_->RangeFromChild(provider_.get(), child.receive()), E_INVALIDARG)
      << "the view has no children";
  EXPECT_EQ(point->AddToSelection(), static_cast<HRESULT>(0x80131509)) << "one selection only";
  EXPECT_TRUE(messages_.empty());
}

TEST_F(AutomationTest, ScrollIntoViewAndTheVisibleRanges) {
  ShowNumbered(1000);
  Com<ITextRangeProvider> range = Start();
  int moved = 0;
  range->Move(TextUnit_Line, 400, &moved);
  range->ExpandToEnclosingUnit(TextUnit_Line);
  ASSERT_EQ(range->ScrollIntoView(TRUE), S_OK);
  EXPECT_EQ(NativeFirstLineInSight(*form_->Memo1), 400u);
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(text_->GetVisibleRanges(&array), S_OK);
  std::vector<Com<ITextRangeProvider>> visible = RangesOf(array);
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(Text(visible[0].get()), L"line 400");
  EXPECT_EQ(Text(visible[1].get()), L"line 401");
  ASSERT_EQ(range->ScrollIntoView(FALSE), S_OK);
  RECT client{};
  GetClientRect(view_, &client);
  const auto rows = static_cast<std::size_t>(client.bottom / NativeCellSize(*form_->Memo1).cy);
  EXPECT_EQ(NativeFirstLineInSight(*form_->Memo1), 401 - rows)
      << "the range's line, whose break it ends with, on the last row";
}

TEST_F(AutomationTest, TheValueIsTheTextWhereSmallAndSetAsWmSetText) {
  form_->Memo1->SetText("one\ntwo");
  BSTR value = nullptr;
  ASSERT_EQ(value_->get_Value(&value), S_OK);
  EXPECT_STREQ(value, L"one\r\ntwo");
  SysFreeString(value);
  BOOL readOnly = TRUE;
  EXPECT_EQ(value_->get_IsReadOnly(&readOnly), S_OK);
  EXPECT_FALSE(readOnly);
  ASSERT_EQ(value_->SetValue(L"set\r\nby value"), S_OK);
  EXPECT_EQ(form_->Memo1->Text(), "set\nby value");
  EXPECT_EQ(SendMessageW(view_, EM_GETMODIFY, 0, 0), FALSE) << "as WM_SETTEXT leaves it";

  form_->Memo1->SetText(std::string(70'000, 'x') + "\ncaret's line");
  ASSERT_EQ(value_->get_Value(&value), S_OK);
  EXPECT_STREQ(value, L"caret's line") << "large: the caret's line";
  SysFreeString(value);

  SendMessageW(view_, EM_SETREADONLY, TRUE, 0);
  EXPECT_EQ(value_->get_IsReadOnly(&readOnly), S_OK);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(value_->SetValue(L"refused"), static_cast<HRESULT>(0x80131509));
  SendMessageW(view_, EM_SETREADONLY, FALSE, 0);
  EnableWindow(view_, FALSE);
  EXPECT_EQ(value_->SetValue(L"refused"), uia::kElementNotEnabled);
  EnableWindow(view_, TRUE);
  EXPECT_TRUE(form_->Memo1->Text().ends_with("\ncaret's line"));
}

TEST_F(AutomationTest, AttributesAreNotToldApartAndTheRangesElementIsTheView) {
  form_->Memo1->SetText("text");
  Com<ITextRangeProvider> document = Document();
  Client client;
  Com<IUnknown> notSupported;
  ASSERT_EQ(client.getReservedNotSupportedValue(notSupported.receive()), S_OK);
  VARIANT attribute;
  VariantInit(&attribute);
  ASSERT_EQ(document->GetAttributeValue(40005 /* the font's name */, &attribute), S_OK);
  EXPECT_EQ(attribute.vt, VT_UNKNOWN);
  EXPECT_EQ(attribute.punkVal, notSupported.get());
  VariantClear(&attribute);
  VARIANT any;
  VariantInit(&any);
  Com<ITextRangeProvider> found;
  EXPECT_EQ(document->FindAttribute(40005, any, FALSE, found.receive()), S_OK);
  EXPECT_FALSE(found);
  Com<IRawElementProviderSimple> element;
  ASSERT_EQ(document->GetEnclosingElement(element.receive()), S_OK);
  EXPECT_EQ(Query<IUnknown>(element.get(), __uuidof(IUnknown)).get(),
            Query<IUnknown>(provider_.get(), __uuidof(IUnknown)).get());
  SAFEARRAY* children = nullptr;
  ASSERT_EQ(document->GetChildren(&children), S_OK);
  EXPECT_TRUE(RangesOf(children).empty());
}

TEST_F(AutomationTest, CallsOffTheWindowsThreadAreRefused) {
  Com<ITextRangeProvider> document = Document();
  HRESULT fromThread = S_OK;
  BSTR text = nullptr;
  std::thread([&] { fromThread = document->GetText(-1, &text); }).join();
  EXPECT_EQ(fromThread, RPC_E_WRONG_THREAD);
  EXPECT_EQ(text, nullptr);
}

TEST_F(AutomationTest, ProvidersOutliveTheWindowAndSayItIsGone) {
  form_->Memo1->SetText("soon gone");
  Com<ITextRangeProvider> document = Document();
  form_.reset();
  App().ProcessMessages();
  BSTR text = nullptr;
  EXPECT_EQ(document->GetText(-1, &text), uia::kElementNotAvailable);
  EXPECT_EQ(value_->get_Value(&text), uia::kElementNotAvailable);
  VARIANT name;
  VariantInit(&name);
  EXPECT_EQ(provider_->GetPropertyValue(uia::kNameProperty, &name), uia::kElementNotAvailable);
  Com<ITextRangeProvider> range;
  EXPECT_EQ(text_->get_DocumentRange(range.receive()), uia::kElementNotAvailable);
  int moved = 0;
  EXPECT_EQ(document->Move(TextUnit_Line, 1, &moved), uia::kElementNotAvailable);
  EXPECT_EQ(document->Select(), uia::kElementNotAvailable);
}

TEST_F(AutomationTest, ChangesGoToTheCoresRaiseWithTheViewsProvider) {
  // Wine's core lets no client listen (no UiaAddEvent): what is checked is that the core takes
  // the provider's events, and that edits, moves and selections after a client asked for the
  // view, when the view raises them where clients listen, go through without fault.
  ASSERT_NE(SendMessageW(view_, WM_GETOBJECT, 0, uia::kRootObjectId), 0);
  Client client;
  ASSERT_NE(client.raiseAutomationEvent, nullptr);
  EXPECT_EQ(client.raiseAutomationEvent(provider_.get(), uia::kTextChangedEvent), S_OK);
  EXPECT_EQ(client.raiseAutomationEvent(provider_.get(), uia::kTextSelectionChangedEvent), S_OK);
  form_->Memo1->SetText("abc");
  Press({'X'});
  Press({VK_SHIFT, VK_LEFT});
  SendMessageW(view_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"y"));
  EXPECT_EQ(form_->Memo1->Text(), "abcy");
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
