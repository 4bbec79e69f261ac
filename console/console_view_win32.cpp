// The console view on Win32: a window class of ours over a TextModel, drawn with GDI on the
// grid of the font's cells. Only the rows in sight are decoded and drawn, into a back buffer,
// so a paint costs the same for ten lines and ten million. Scroll positions are 32-bit
// (SIF_TRACKPOS), so more than 65,535 rows scroll. The view's state hangs off the window's
// extra bytes and goes with the window; no C++ exception leaves the window procedure.

#include "console/console_view_win32.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/gdi_win32.h"
#include "base/text_decode.h"
#include "forms/forms_win32.h"

// After our headers, as windows.h.
#include <imm.h>
#include <oleacc.h>

namespace kc {
namespace {

constexpr UINT_PTR kDragTimer = 1;
constexpr UINT kDragInterval = 50;  // ms between the steps of scrolling while dragging outside
// Selections over this many lines or bytes are turned into text off the window's thread.
constexpr std::size_t kLargeSelectionLines = 20'000;
constexpr std::size_t kLargeSelectionBytes = std::size_t{1} << 20;
constexpr char kClipboardRefused[] = "The text could not be put on the clipboard.";

enum Command : UINT { kCut = 1, kCopy, kPaste, kDelete, kSelectAll };

struct MenuDeleter {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

struct GlobalDeleter {
  void operator()(HGLOBAL memory) const { GlobalFree(memory); }
};
using UniqueGlobal = std::unique_ptr<std::remove_pointer_t<HGLOBAL>, GlobalDeleter>;

class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

class OemDecoder final : public CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out.clear();
    if (bytes.empty()) return;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
      throw std::length_error("The line is too long for the window.");
    }
    int size = static_cast<int>(bytes.size());
    int length = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
    out.resize(static_cast<std::size_t>(std::max(length, 0)));
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(out.data()),
                        length);
  }
};

const OemDecoder kOemDecoder;

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int ToInt(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT_MAX)); }

// The text with CR LF line ends in movable memory, as the clipboard takes it.
UniqueGlobal ClipboardText(std::u16string_view text) {
  auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n'));
  std::size_t units = text.size() + breaks + 1;
  UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, units * sizeof(wchar_t)));
  if (!memory) throw std::runtime_error("The text is too large for the clipboard.");
  auto* out = static_cast<wchar_t*>(GlobalLock(memory.get()));
  if (out == nullptr) throw std::runtime_error(kClipboardRefused);
  for (char16_t unit : text) {
    if (unit == u'\n') *out++ = L'\r';
    *out++ = static_cast<wchar_t>(unit);
  }
  *out = L'\0';
  GlobalUnlock(memory.get());
  return memory;
}

void PutOnClipboard(HWND owner, UniqueGlobal text) {
  OpenedClipboard clipboard(owner);
  if (!clipboard.open() || !EmptyClipboard() ||
      SetClipboardData(CF_UNICODETEXT, text.get()) == nullptr) {
    throw std::runtime_error(kClipboardRefused);
  }
  static_cast<void>(text.release());  // the system's now
}

std::u16string ClipboardContent(HWND owner) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return {};
  OpenedClipboard clipboard(owner);
  if (!clipboard.open()) throw std::runtime_error("The clipboard could not be read.");
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return {};
  const auto* units = static_cast<const char16_t*>(GlobalLock(data));
  if (units == nullptr) return {};
  std::u16string_view text(units, GlobalSize(data) / sizeof(char16_t));
  std::u16string result(text.substr(0, text.find(u'\0')));
  GlobalUnlock(data);
  return result;
}

// From the interface's declaration: MinGW's oleacc import library has IID_IAccessible as a code
// thunk, not as the GUID.
const IID kIidAccessible = __uuidof(IAccessible);

// What a screen reader asks the view: editable text whose value is the caret's line. Location,
// parent, navigation and the rest are the system's standard object's for the window. A client
// may keep the object after the window has gone: it finds the view through the window each time.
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
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name != nullptr) *name = nullptr;
    return standard_ ? standard_->get_accName(child, name) : E_FAIL;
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

// COM on the window's thread for the length of the view, once a screen reader asks for it.
class ComApartment {
 public:
  ComApartment() = default;
  ~ComApartment() {
    if (entered_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // Whether COM is there: ours, or a multithreaded one the thread entered before.
  bool Enter() {
    if (entered_) return true;
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    entered_ = SUCCEEDED(result);
    return entered_ || result == RPC_E_CHANGED_MODE;
  }

 private:
  bool entered_ = false;
};

class ConsoleView {
 public:
  ConsoleView(HWND window, const TMemo& memo, TApplication& application)
      : application_(application),
        window_(window),
        readOnly_(memo.ReadOnly),
        wantReturns_(memo.WantReturns),
        model_(kOemDecoder) {
    SetFont(nullptr);
    Refresh();
  }

  ~ConsoleView() {
    if (copier_.joinable()) copier_.join();
  }
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  TApplication& application() const { return application_; }
  TextModel& model() { return model_; }
  const TextModel& model() const { return model_; }
  std::size_t top() const { return top_; }
  SIZE cell() const { return {cellWidth_, cellHeight_}; }

  // After the text changed from outside: the caret in sight.
  void Edited() {
    KeepCaretInSight();
    Refresh();
  }

  // After a run's lines came: the last lines in sight, the last at the bottom.
  void ShowEnd() {
    top_ = MaxTop();
    KeepCaretInSight();
    Refresh();
  }

  bool EndInSight() const {
    TextPos caret = model_.Caret();
    std::size_t last = model_.LineCount() - 1;
    if (caret.line != last || caret.offset != model_.LineLength(last)) return false;
    return last >= top_ && last < top_ + Rows();
  }

  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool readOnly() const { return readOnly_; }

 private:
  LRESULT AccessibleObject(WPARAM wParam);

  // --- Geometry ---
  SIZE Client() const {
    RECT area{};
    GetClientRect(window_, &area);
    return {std::max(0L, static_cast<LONG>(area.right)),
            std::max(0L, static_cast<LONG>(area.bottom))};
  }
  // Whole rows and columns in sight; at least one.
  std::size_t Rows() const {
    return static_cast<std::size_t>(std::max(1L, Client().cy / cellHeight_));
  }
  std::size_t Columns() const {
    return static_cast<std::size_t>(std::max(1L, Client().cx / cellWidth_));
  }
  std::size_t MaxTop() const {
    std::size_t lines = model_.LineCount();
    return lines > Rows() ? lines - Rows() : 0;
  }
  // The columns to scroll over: the widest line and a cell for the caret after it.
  std::size_t Width() const { return std::max(model_.Widest(), model_.CaretColumn()) + 1; }
  std::size_t MaxLeft() const {
    std::size_t width = Width();
    return width > Columns() ? width - Columns() : 0;
  }
  long long X(std::size_t column) const {
    return (static_cast<long long>(column) - static_cast<long long>(left_)) * cellWidth_;
  }
  long long Y(std::size_t line) const {
    return (static_cast<long long>(line) - static_cast<long long>(top_)) * cellHeight_;
  }

  // The text position nearest to a point of the client area, which may lie outside it.
  TextPos PosAt(int x, int y) const {
    long long row =
        y >= 0 ? y / cellHeight_ : -((-static_cast<long long>(y) - 1) / cellHeight_) - 1;
    long long line = std::max(0LL, static_cast<long long>(top_) + row);
    long long cells = (static_cast<long long>(x) + cellWidth_ / 2) / cellWidth_;
    if (x < 0) cells = -((-static_cast<long long>(x) + cellWidth_ / 2) / cellWidth_);
    long long column = std::max(0LL, static_cast<long long>(left_) + cells);
    return model_.PosAt(static_cast<std::size_t>(line), static_cast<std::size_t>(column));
  }

  // --- State to the window ---
  void SetFont(HFONT font) {
    font_ = font;
    WindowDc dc(window_);
    Selection selected(
        dc.get(), font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    cellHeight_ = std::max(1L, static_cast<LONG>(metrics.tmHeight));
    cellWidth_ = std::max(1L, static_cast<LONG>(metrics.tmAveCharWidth));
    if (focused_) MakeCaret();
  }

  // Whether the last line was in sight with the rows of the last layout.
  bool EndWasInSight() const { return top_ + rowsShown_ >= model_.LineCount(); }
  // After the size or the cells changed: a view that showed the end goes on showing it.
  void Relaid(bool pinned) {
    if (pinned) top_ = MaxTop();
    ScrollBy(0, 0);
  }

  void UpdateScrollBars() {
    rowsShown_ = Rows();
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    if ((style & WS_VSCROLL) != 0) {
      info.nMax = ToInt(model_.LineCount() - 1);
      info.nPage = static_cast<UINT>(ToInt(Rows()));
      info.nPos = ToInt(top_);
      SetScrollInfo(window_, SB_VERT, &info, TRUE);
    }
    if ((style & WS_HSCROLL) != 0) {
      info.nMax = ToInt(Width() - 1);
      info.nPage = static_cast<UINT>(ToInt(Columns()));
      info.nPos = ToInt(left_);
      SetScrollInfo(window_, SB_HORZ, &info, TRUE);
    }
  }

  void MakeCaret() {
    CreateCaret(window_, nullptr, std::max(2L, cellWidth_ / 4), cellHeight_);
    PlaceCaret();
    ShowCaret(window_);
  }

  void PlaceCaret() {
    if (!focused_) return;
    TextPos caret = model_.Caret();
    long long x = X(model_.CaretColumn());
    long long y = Y(caret.line);
    // Out of sight: out of the client area, where nothing of it is drawn.
    if (x < 0 || y < 0 || x > Client().cx || y > Client().cy) x = y = -4LL * cellHeight_;
    SetCaretPos(static_cast<int>(x), static_cast<int>(y));
  }

  void PlaceComposition() const {
    HIMC context = ImmGetContext(window_);
    if (context == nullptr) return;
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = {static_cast<LONG>(std::max(0LL, X(model_.CaretColumn()))),
                         static_cast<LONG>(std::max(0LL, Y(model_.Caret().line)))};
    ImmSetCompositionWindow(context, &form);
    ImmReleaseContext(window_, context);
  }

  // Scrolls, clamped; the caret may go out of sight.
  void ScrollTo(long long top, long long left) {
    top_ = static_cast<std::size_t>(std::clamp(top, 0LL, static_cast<long long>(MaxTop())));
    left_ = static_cast<std::size_t>(std::clamp(left, 0LL, static_cast<long long>(MaxLeft())));
    Refresh();
  }
  void ScrollBy(long long rows, long long columns) {
    ScrollTo(static_cast<long long>(top_) + rows, static_cast<long long>(left_) + columns);
  }

  // Scrolls just enough for the caret to be in sight.
  void KeepCaretInSight() {
    TextPos caret = model_.Caret();
    std::size_t rows = Rows();
    if (caret.line < top_) {
      top_ = caret.line;
    } else if (caret.line >= top_ + rows) {
      top_ = caret.line - rows + 1;
    }
    std::size_t column = model_.CaretColumn();
    std::size_t columns = Columns();
    if (column < left_) {
      left_ = column;
    } else if (column >= left_ + columns) {
      left_ = column - columns + 1;
    }
    top_ = std::min(top_, std::max(MaxTop(), caret.line));
    left_ = std::min(left_, std::max(MaxLeft(), column));
  }

  void Refresh() {
    UpdateScrollBars();
    InvalidateRect(window_, nullptr, FALSE);
    PlaceCaret();
    if (announced_ != model_.Revision()) {
      announced_ = model_.Revision();
      NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
    }
  }

  // --- Painting ---
  void Paint(HDC target) const;

  // --- Input ---
  void Move(TextModel::Move move, bool extend, std::size_t rows = 1) {
    model_.MoveCaret(move, extend, rows);
    Edited();
  }
  bool OnKey(WPARAM key);
  void OnChar(wchar_t unit);
  void Insert(std::u16string_view text) {
    if (readOnly_) return;
    model_.Insert(text);
    Edited();
  }
  void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
  void OnWheel(int delta, bool sideways);
  void OnScroll(int bar, WORD request);
  void ShowMenu(LPARAM lParam);
  void Run(UINT command);

  // --- Clipboard ---
  void Copy();
  void Cut();
  void Paste();
  // Builds a large selection's text on a thread and puts it on the clipboard. With `cutAt`, the
  // selection is then taken out, if the text is still as it was at that revision.
  void CopyLater(std::shared_ptr<const TextModel::Snapshot> snapshot,
                 std::optional<std::uint64_t> cutAt = std::nullopt);
  bool LargeSelection() const;

  TApplication& application_;
  HWND window_;
  const bool readOnly_;
  const bool wantReturns_;
  TextModel model_;
  HFONT font_ = nullptr;  // the form's; not ours to delete
  LONG cellWidth_ = 8;
  LONG cellHeight_ = 12;
  std::size_t top_ = 0;        // the first line in sight
  std::size_t left_ = 0;       // the first column in sight
  std::size_t rowsShown_ = 1;  // the whole rows in sight at the last layout
  bool focused_ = false;
  bool dragging_ = false;
  POINT lastMouse_{};
  int wheel_ = 0;
  int sideWheel_ = 0;
  wchar_t pendingHigh_ = 0;  // the first half of a surrogate pair typed
  std::shared_ptr<int> alive_ = std::make_shared<int>();
  std::thread copier_;
  ComApartment com_;
  std::uint64_t announced_ = 0;  // the model's revision screen readers were told of
  mutable std::vector<RowGlyph> glyphs_;
  mutable std::vector<wchar_t> runText_;
  mutable std::vector<INT> runAdvances_;
};

void ConsoleView::Paint(HDC target) const {
  SIZE size = Client();
  if (size.cx <= 0 || size.cy <= 0) return;
  UniqueDc memory(CreateCompatibleDC(target));
  UniqueBitmap bitmap(CreateCompatibleBitmap(target, size.cx, size.cy));
  if (!memory || !bitmap) return;
  HDC dc = memory.get();
  Selection keepBitmap(dc, bitmap.get());
  Selection keepFont(
      dc, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FIXED_FONT));

  // The colours the parent gives, as an edit control asks for them.
  COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  COLORREF paper = GetSysColor(COLOR_WINDOW);
  if (HWND parent = GetParent(window_)) {
    if (SendMessageW(parent, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(window_)) != 0) {
      ink = GetTextColor(dc);
      paper = GetBkColor(dc);
    }
  }
  auto fill = [dc](const RECT& area, COLORREF color) {
    SetBkColor(dc, color);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
  };
  RECT all{0, 0, size.cx, size.cy};
  fill(all, paper);
  SetBkMode(dc, TRANSPARENT);

  std::size_t rows = static_cast<std::size_t>((size.cy + cellHeight_ - 1) / cellHeight_);
  std::size_t columns = static_cast<std::size_t>((size.cx + cellWidth_ - 1) / cellWidth_) + 1;
  std::size_t lines = model_.LineCount();
  for (std::size_t row = 0; row < rows && top_ + row < lines; ++row) {
    std::size_t line = top_ + row;
    int y = static_cast<int>(row) * cellHeight_;
    std::optional<std::pair<std::size_t, std::size_t>> selected = model_.SelectedColumns(line);
    if (selected && selected->second > left_) {
      long long from = std::max(0LL, X(selected->first));
      long long to = std::min<long long>(size.cx, X(selected->second));
      if (to > from) {
        fill(RECT{static_cast<LONG>(from), y, static_cast<LONG>(to), y + cellHeight_}, ink);
      }
    }
    auto inSelection = [&](const RowGlyph& glyph) {
      return selected && glyph.column >= selected->first && glyph.column < selected->second;
    };
    model_.RowGlyphs(line, left_, columns, glyphs_);
    // Runs of glyphs of one colour; each advance is to the next glyph's cell, so the grid holds
    // whatever the font's own advances are, and a tab is the gap before the next glyph.
    for (std::size_t first = 0; first < glyphs_.size();) {
      bool marked = inSelection(glyphs_[first]);
      std::size_t end = first;
      runText_.clear();
      runAdvances_.clear();
      for (; end < glyphs_.size() && inSelection(glyphs_[end]) == marked; ++end) {
        const RowGlyph& glyph = glyphs_[end];
        std::size_t next = glyph.column + glyph.cells;
        if (end + 1 < glyphs_.size()) next = glyphs_[end + 1].column;
        runText_.push_back(static_cast<wchar_t>(glyph.text[0]));
        runAdvances_.push_back(static_cast<INT>(next - glyph.column) * cellWidth_);
        if (glyph.units == 2) {
          runText_.push_back(static_cast<wchar_t>(glyph.text[1]));
          runAdvances_.push_back(0);
        }
      }
      SetTextColor(dc, marked ? paper : ink);
      ExtTextOutW(dc, static_cast<int>(X(glyphs_[first].column)), y, 0, nullptr, runText_.data(),
                  static_cast<UINT>(runText_.size()), runAdvances_.data());
      first = end;
    }
  }
  BitBlt(target, 0, 0, size.cx, size.cy, dc, 0, 0, SRCCOPY);
}

bool ConsoleView::OnKey(WPARAM key) {
  using M = TextModel::Move;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  if (alt) return false;
  switch (key) {
    case VK_LEFT:
      Move(ctrl ? M::WordLeft : M::Left, shift);
      return true;
    case VK_RIGHT:
      Move(ctrl ? M::WordRight : M::Right, shift);
      return true;
    case VK_UP:
      Move(M::Up, shift);
      return true;
    case VK_DOWN:
      Move(M::Down, shift);
      return true;
    case VK_HOME:
      Move(ctrl ? M::DocStart : M::Home, shift);
      return true;
    case VK_END:
      Move(ctrl ? M::DocEnd : M::End, shift);
      return true;
    case VK_PRIOR:
    case VK_NEXT: {
      // The page scrolls with the caret, as in an edit control.
      std::size_t rows = Rows();
      bool down = key == VK_NEXT;
      long long by = static_cast<long long>(rows) * (down ? 1 : -1);
      top_ = static_cast<std::size_t>(
          std::clamp(static_cast<long long>(top_) + by, 0LL, static_cast<long long>(MaxTop())));
      Move(down ? M::Down : M::Up, shift, rows);
      return true;
    }
    case VK_DELETE:
      if (shift && !ctrl) {
        Cut();
      } else if (!readOnly_) {
        model_.DeleteForward();
        Edited();
      }
      return true;
    case VK_BACK:
      if (!readOnly_) {
        model_.Backspace();
        Edited();
      }
      return true;
    case VK_INSERT:
      if (ctrl && !shift) Copy();
      if (shift && !ctrl) Paste();
      return true;
    case VK_APPS:
      ShowMenu(-1);
      return true;
    default:
      break;
  }
  if (!ctrl || shift) return false;
  switch (key) {
    case 'A':
      model_.SelectAll();
      Edited();
      return true;
    case 'C':
      Copy();
      return true;
    case 'X':
      Cut();
      return true;
    case 'V':
      Paste();
      return true;
    default:
      return false;
  }
}

void ConsoleView::OnChar(wchar_t unit) {
  if (IsHighSurrogate(unit)) {
    pendingHigh_ = unit;
    return;
  }
  wchar_t high = std::exchange(pendingHigh_, L'\0');
  if (IsLowSurrogate(unit)) {
    if (high != L'\0') {
      const char16_t pair[] = {static_cast<char16_t>(high), static_cast<char16_t>(unit)};
      Insert(std::u16string_view(pair, 2));
    }
    return;
  }
  if (unit == L'\r') {
    if (wantReturns_) Insert(u"\n");
    return;
  }
  // Control characters are the keys' (Backspace, Ctrl+letters), handled as keys.
  if (unit < 0x20 || unit == 0x7F) return;
  const char16_t one = static_cast<char16_t>(unit);
  Insert(std::u16string_view(&one, 1));
}

void ConsoleView::OnMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (message) {
    case WM_LBUTTONDOWN:
      if (GetFocus() != window_) SetFocus(window_);
      model_.MoveTo(PosAt(point.x, point.y), (wParam & MK_SHIFT) != 0);
      dragging_ = true;
      lastMouse_ = point;
      SetCapture(window_);
      Edited();
      break;
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != window_) SetFocus(window_);
      model_.SelectWordAt(PosAt(point.x - cellWidth_ / 2, point.y));
      Edited();
      break;
    case WM_MOUSEMOVE: {
      if (!dragging_ || GetCapture() != window_) break;
      lastMouse_ = point;
      model_.MoveTo(PosAt(point.x, point.y), true);
      Edited();
      SIZE size = Client();
      bool outside = point.x < 0 || point.y < 0 || point.x >= size.cx || point.y >= size.cy;
      if (outside) {
        SetTimer(window_, kDragTimer, kDragInterval, nullptr);
      } else {
        KillTimer(window_, kDragTimer);
      }
      break;
    }
    case WM_LBUTTONUP:
      if (dragging_) ReleaseCapture();
      break;
    default:
      break;
  }
}

void ConsoleView::OnWheel(int delta, bool sideways) {
  int& accumulated = sideways ? sideWheel_ : wheel_;
  accumulated += delta;
  UINT lines = 3;
  SystemParametersInfoW(sideways ? SPI_GETWHEELSCROLLCHARS : SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  int steps = accumulated / WHEEL_DELTA;
  if (steps == 0) return;
  accumulated -= steps * WHEEL_DELTA;
  long long by = static_cast<long long>(steps) *
                 (lines == WHEEL_PAGESCROLL ? static_cast<long long>(sideways ? Columns() : Rows())
                                            : static_cast<long long>(lines));
  // Away from the user, or to the left, shows what is above: a positive delta scrolls back;
  // tilting right (a positive sideways delta) scrolls right.
  if (sideways) {
    ScrollBy(0, by);
  } else {
    ScrollBy(-by, 0);
  }
}

void ConsoleView::OnScroll(int bar, WORD request) {
  bool vertical = bar == SB_VERT;
  long long now = static_cast<long long>(vertical ? top_ : left_);
  long long page = static_cast<long long>(vertical ? Rows() : Columns());
  long long to = now;
  switch (request) {
    case SB_LINEUP:
      to = now - 1;
      break;
    case SB_LINEDOWN:
      to = now + 1;
      break;
    case SB_PAGEUP:
      to = now - page;
      break;
    case SB_PAGEDOWN:
      to = now + page;
      break;
    case SB_TOP:
      to = 0;
      break;
    case SB_BOTTOM:
      to = LLONG_MAX / 2;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The message carries 16 bits of the position; the scroll bar holds all 32.
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      if (GetScrollInfo(window_, bar, &info)) to = info.nTrackPos;
      break;
    }
    default:
      return;
  }
  if (vertical) {
    ScrollTo(to, static_cast<long long>(left_));
  } else {
    ScrollTo(static_cast<long long>(top_), to);
  }
}

void ConsoleView::ShowMenu(LPARAM lParam) {
  if (GetFocus() != window_) SetFocus(window_);
  POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (lParam == -1) {
    // From the keyboard: at the caret.
    at = {static_cast<LONG>(std::max(0LL, X(model_.CaretColumn()))),
          static_cast<LONG>(std::max(0LL, Y(model_.Caret().line)) + cellHeight_)};
    SIZE size = Client();
    at.x = std::min(at.x, size.cx);
    at.y = std::min(at.y, size.cy);
    ClientToScreen(window_, &at);
  }
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  bool selection = model_.HasSelection();
  auto item = [&](UINT id, const wchar_t* text, bool enabled) {
    AppendMenuW(menu.get(), MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, text);
  };
  item(kCut, L"Cu&t", selection && !readOnly_);
  item(kCopy, L"&Copy", selection);
  item(kPaste, L"&Paste", !readOnly_ && IsClipboardFormatAvailable(CF_UNICODETEXT));
  item(kDelete, L"&Delete", selection && !readOnly_);
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  item(kSelectAll, L"Select &All", !model_.Empty());
  UINT command = static_cast<UINT>(TrackPopupMenu(
      menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr));
  Run(command);
}

void ConsoleView::Run(UINT command) {
  switch (command) {
    case kCut:
      Cut();
      break;
    case kCopy:
      Copy();
      break;
    case kPaste:
      Paste();
      break;
    case kDelete:
      if (!readOnly_) {
        model_.DeleteSelection();
        Edited();
      }
      break;
    case kSelectAll:
      model_.SelectAll();
      Edited();
      break;
    default:
      break;
  }
}

bool ConsoleView::LargeSelection() const {
  return model_.SelectionAtLeast(kLargeSelectionLines, kLargeSelectionBytes);
}

void ConsoleView::Copy() {
  if (!model_.HasSelection()) return;
  if (LargeSelection()) {
    CopyLater(model_.SelectionSnapshot());
    return;
  }
  PutOnClipboard(window_, ClipboardText(model_.SelectedText()));
}

void ConsoleView::Cut() {
  if (readOnly_ || !model_.HasSelection()) return;
  // Only what reached the clipboard is taken out, so a refusal loses nothing.
  if (LargeSelection()) {
    CopyLater(model_.SelectionSnapshot(), model_.Revision());
    return;
  }
  PutOnClipboard(window_, ClipboardText(model_.SelectedText()));
  model_.DeleteSelection();
  Edited();
}

void ConsoleView::Paste() {
  if (readOnly_) return;
  std::u16string text = ClipboardContent(window_);
  if (!text.empty()) Insert(text);
}

void ConsoleView::CopyLater(std::shared_ptr<const TextModel::Snapshot> snapshot,
                            std::optional<std::uint64_t> cutAt) {
  if (copier_.joinable()) copier_.join();
  std::weak_ptr<int> alive = alive_;
  HWND window = window_;
  TApplication* application = &application_;
  copier_ = std::thread([snapshot = std::move(snapshot), alive, window, application, cutAt] {
    auto text = std::make_shared<UniqueGlobal>();
    std::exception_ptr error;
    try {
      *text = ClipboardText(TextModel::TextOf(*snapshot));
    } catch (...) {
      error = std::current_exception();
    }
    // On the window's thread, through the default handling of what it throws.
    application->Queue([text, error, alive, window, cutAt] {
      if (error) std::rethrow_exception(error);
      if (alive.expired()) return;
      PutOnClipboard(window, std::move(*text));
      // A cut whose text the user changed meanwhile stays a copy: nothing is taken out blind.
      auto* view = reinterpret_cast<ConsoleView*>(GetWindowLongPtrW(window, 0));
      if (cutAt && view != nullptr && view->model_.Revision() == *cutAt) {
        view->model_.DeleteSelection();
        view->Edited();
      }
    });
  });
}

bool ConsoleView::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window_, &paint);
      if (dc != nullptr) Paint(dc);
      EndPaint(window_, &paint);
      return true;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wParam));
      return true;
    case WM_ERASEBKGND:
      result = 1;  // the paint covers everything
      return true;
    case WM_SETFONT: {
      bool pinned = EndWasInSight();
      SetFont(reinterpret_cast<HFONT>(wParam));
      Relaid(pinned);
      if (LOWORD(lParam) != 0) InvalidateRect(window_, nullptr, FALSE);
      return true;
    }
    case WM_GETFONT:
      result = reinterpret_cast<LRESULT>(font_);
      return true;
    case WM_SIZE:
      Relaid(EndWasInSight());
      return true;
    case WM_SETFOCUS:
      focused_ = true;
      MakeCaret();
      return true;
    case WM_KILLFOCUS:
      focused_ = false;
      pendingHigh_ = 0;
      DestroyCaret();
      return true;
    case WM_GETDLGCODE: {
      // Tab and Esc stay the dialog's; Enter is a line break here.
      result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      if (key != nullptr && wantReturns_ && key->message == WM_KEYDOWN &&
          key->wParam == VK_RETURN) {
        result |= DLGC_WANTALLKEYS;
      }
      return true;
    }
    case WM_KEYDOWN:
      return OnKey(wParam);
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_KEYUP:
      // Shift+F10 and the menu key open the menu once, here, on the key's press.
      if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0) {
        if (message == WM_SYSKEYDOWN) ShowMenu(-1);
        return true;
      }
      return message == WM_KEYUP && wParam == VK_APPS;
    case WM_CHAR:
      OnChar(static_cast<wchar_t>(wParam));
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
      OnMouse(message, wParam, lParam);
      return true;
    case WM_RBUTTONDOWN:
      if (GetFocus() != window_) SetFocus(window_);
      return true;
    case WM_CAPTURECHANGED:
      dragging_ = false;
      KillTimer(window_, kDragTimer);
      return true;
    case WM_TIMER:
      if (wParam != kDragTimer) return false;
      if (dragging_) {
        // Dragging past the edge goes on scrolling while the mouse stays there.
        model_.MoveTo(PosAt(lastMouse_.x, lastMouse_.y), true);
        Edited();
      } else {
        KillTimer(window_, kDragTimer);
      }
      return true;
    case WM_MOUSEWHEEL:
      // With Shift sideways: turning towards the user goes on to the right.
      if ((GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0) {
        OnWheel(-GET_WHEEL_DELTA_WPARAM(wParam), true);
      } else {
        OnWheel(GET_WHEEL_DELTA_WPARAM(wParam), false);
      }
      return true;
    case WM_MOUSEHWHEEL:
      OnWheel(GET_WHEEL_DELTA_WPARAM(wParam), true);
      return true;
    case WM_VSCROLL:
      OnScroll(SB_VERT, LOWORD(wParam));
      return true;
    case WM_HSCROLL:
      OnScroll(SB_HORZ, LOWORD(wParam));
      return true;
    case WM_CONTEXTMENU:
      ShowMenu(lParam);
      return true;
    case WM_IME_STARTCOMPOSITION:
      // The input method composes at the caret; the default processing goes on to show it.
      PlaceComposition();
      return false;
    case WM_GETOBJECT:
      // Other objects (the window, its scroll bars) are the system's.
      if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT) return false;
      result = AccessibleObject(wParam);
      return true;
    default:
      return false;
  }
}

LRESULT ConsoleView::AccessibleObject(WPARAM wParam) {
  if (!com_.Enter()) return 0;
  IAccessible* standard = nullptr;
  if (FAILED(CreateStdAccessibleObject(window_, OBJID_CLIENT, kIidAccessible,
                                       reinterpret_cast<void**>(&standard)))) {
    standard = nullptr;
  }
  auto* object = new ViewAccessible(window_, standard);
  LRESULT result = LresultFromObject(kIidAccessible, wParam, object);
  object->Release();
  return result > 0 ? result : 0;
}

const ConsoleView* LiveView(HWND window) {
  if (!IsWindow(window)) return nullptr;
  wchar_t name[32] = {};
  if (GetClassNameW(window, name, 32) == 0 || lstrcmpW(name, kConsoleViewClass) != 0) {
    return nullptr;
  }
  return reinterpret_cast<const ConsoleView*>(GetWindowLongPtrW(window, 0));
}

HRESULT ViewAccessible::get_accState(VARIANT child, VARIANT* state) {
  if (state == nullptr) return E_POINTER;
  if (!IsSelf(child)) return E_INVALIDARG;
  const ConsoleView* view = LiveView(window_);
  if (view == nullptr) return RPC_E_DISCONNECTED;
  VARIANT standard{};
  long flags = 0;
  if (standard_ && SUCCEEDED(standard_->get_accState(child, &standard)) && standard.vt == VT_I4) {
    flags = standard.lVal;
  }
  flags &= ~(STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSED);
  flags |= STATE_SYSTEM_FOCUSABLE;
  if (GetFocus() == window_) flags |= STATE_SYSTEM_FOCUSED;
  if (view->readOnly()) flags |= STATE_SYSTEM_READONLY;
  state->vt = VT_I4;
  state->lVal = flags;
  return S_OK;
}

HRESULT ViewAccessible::get_accValue(VARIANT child, BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  if (!IsSelf(child)) return E_INVALIDARG;
  const ConsoleView* view = LiveView(window_);
  if (view == nullptr) return RPC_E_DISCONNECTED;
  const TextModel& model = view->model();
  std::u16string line = model.Line(model.Caret().line);
  *value = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(line.data()),
                             static_cast<UINT>(std::min<std::size_t>(line.size(), UINT_MAX / 2)));
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<ConsoleView*>(GetWindowLongPtrW(window, 0));
  if (view == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, 0, 0);
    std::unique_ptr<ConsoleView> owned(view);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  LRESULT result = 0;
  bool handled = false;
  view->application().Guarded([&] { handled = view->Handle(message, wParam, lParam, result); });
  return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

ConsoleView* ViewOf(const TMemo& memo) {
  HWND window = NativeWindow(memo);
  if (window == nullptr) return nullptr;
  return reinterpret_cast<ConsoleView*>(GetWindowLongPtrW(window, 0));
}

}  // namespace

ATOM RegisterConsoleViewClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = ViewProc;
  windowClass.cbWndExtra = sizeof(LONG_PTR);
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
  windowClass.lpszClassName = kConsoleViewClass;
  ATOM atom = RegisterClassExW(&windowClass);
  if (atom == 0) throw std::runtime_error("Cannot register the window class.");
  return atom;
}

void AttachConsoleView(HWND window, const TMemo& memo, TApplication& application) {
  auto view = std::make_unique<ConsoleView>(window, memo, application);
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(view.release()));
}

std::size_t NativeFirstLineInSight(const TMemo& memo) {
  const ConsoleView* view = ViewOf(memo);
  return view != nullptr ? view->top() : 0;
}

SIZE NativeCellSize(const TMemo& memo) {
  const ConsoleView* view = ViewOf(memo);
  return view != nullptr ? view->cell() : SIZE{};
}

// --- TMemo ---------------------------------------------------------------------------------

ViewLines TMemo::Prepare(TStringList&& lines) {
  // As a console shows them: OEM bytes, unless the whole output is UTF-8 beyond ASCII.
  bool utf8 = true;
  bool ascii = true;
  // Printable ASCII the split has seen already; only other output is read again.
  if (!lines.PrintableAscii()) {
    for (std::string_view line : lines) {
      if (ascii && !IsAscii(line)) ascii = false;
      if (utf8 && !ascii && !IsValidUtf8(line)) utf8 = false;
    }
  }
  LineEncoding encoding = utf8 && !ascii ? LineEncoding::Utf8 : LineEncoding::CodePage;
  return PrepareViewLines(std::move(lines), encoding, kOemDecoder);
}

void TMemo::BeginUpdate() {
  if (updateDepth_++ > 0) return;
  // The default processing: drawing is off while the window's visible bit is clear.
  if (HWND window = NativeWindow(*this)) SendMessageW(window, WM_SETREDRAW, FALSE, 0);
}

void TMemo::EndUpdate() {
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  if (HWND window = NativeWindow(*this)) {
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

void TMemo::Clear() {
  if (ConsoleView* view = ViewOf(*this)) {
    view->model().Clear();
    view->ShowEnd();
  }
}

void TMemo::Append(ViewLines&& lines) {
  ConsoleView* view = ViewOf(*this);
  if (view == nullptr) return;
  TMemoUpdate bracket(*this);
  view->model().Append(std::move(lines));
  view->ShowEnd();
}

std::string TMemo::Text() const {
  const ConsoleView* view = ViewOf(*this);
  return view != nullptr ? Utf16ToUtf8(view->model().Text()) : std::string();
}

void TMemo::SetText(std::string_view utf8) {
  if (ConsoleView* view = ViewOf(*this)) {
    view->model().SetText(Utf8ToUtf16Lossy(utf8));
    view->Edited();
  }
}

void TMemo::SelectAll() {
  if (ConsoleView* view = ViewOf(*this)) {
    view->model().SelectAll();
    view->Edited();
  }
}

std::string TMemo::SelText() const {
  const ConsoleView* view = ViewOf(*this);
  return view != nullptr ? Utf16ToUtf8(view->model().SelectedText()) : std::string();
}

bool TMemo::EndInSight() const {
  const ConsoleView* view = ViewOf(*this);
  return view != nullptr && view->EndInSight();
}

}  // namespace kc
