// The Win32 backend of the window layer: window classes of our own for forms, panels and the
// console view (console_view_win32.cpp), the system's EDIT, BUTTON and STATIC controls for the
// rest, all Unicode. State hangs off the windows (GWLP_USERDATA points at the control's
// Native); no C++ exception leaves a window procedure.

#include "forms/forms_win32.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/gdi_win32.h"
#include "console/win32/console_view_win32.h"
#include "forms/memo_backend.h"

namespace kc {
namespace {

constexpr wchar_t kFormClass[] = L"KarvelConsoleForm";
constexpr wchar_t kPanelClass[] = L"KarvelConsolePanel";
constexpr wchar_t kQueueClass[] = L"KarvelConsoleQueue";
constexpr wchar_t kMessageBoxTitle[] = L"karvelconsole";
constexpr UINT kQueueMessage = WM_APP;
// Clear of IDOK and IDCANCEL, which dialog navigation sends for Enter and Esc.
constexpr int kFirstControlId = 100;
constexpr int kDesignDpi = 96;
constexpr int kIconResource = 1;  // app/karvelconsole.rc
constexpr std::chrono::milliseconds kRecheckInterval{10};

struct WindowDeleter {
  void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// --- Text --------------------------------------------------------------------------------

int CheckedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("The text is too long for the window.");
  }
  return static_cast<int>(size);
}

std::wstring Widen(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  int size = CheckedLength(bytes.size());
  int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string Narrow(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  int size = CheckedLength(text.size());
  int length = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::wstring WindowText(HWND window) {
  if (window == nullptr) return {};
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

std::wstring SelectedText(HWND window) {
  if (window == nullptr) return {};
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  std::wstring text = WindowText(window);
  std::size_t from = std::min<std::size_t>(start, text.size());
  std::size_t to = std::clamp<std::size_t>(end, from, text.size());
  return text.substr(from, to - from);
}

bool IsEditControl(HWND window) {
  wchar_t name[8] = {};
  return GetClassNameW(window, name, 8) > 0 && lstrcmpiW(name, L"Edit") == 0;
}

// --- Colours, sizes, fonts ---------------------------------------------------------------

bool IsSystemColor(TColor color) { return (color & 0x80000000u) != 0; }

COLORREF ToColorRef(TColor color) {
  if (IsSystemColor(color)) return GetSysColor(static_cast<int>(color & 0xFF));
  return static_cast<COLORREF>(color & 0xFFFFFF);
}

int Scale(int designPixels, int dpi) { return MulDiv(designPixels, dpi, kDesignDpi); }

UniqueFont MakeFont(const TFont& font, int dpi) {
  LOGFONTW description{};
  description.lfHeight = Scale(font.Height, dpi);
  description.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  description.lfCharSet = static_cast<BYTE>(font.Charset);
  description.lfOutPrecision = OUT_DEFAULT_PRECIS;
  description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  description.lfQuality = DEFAULT_QUALITY;
  BYTE pitch = DEFAULT_PITCH;
  if (font.Pitch == TFontPitch::fpFixed) pitch = FIXED_PITCH;
  if (font.Pitch == TFontPitch::fpVariable) pitch = VARIABLE_PITCH;
  description.lfPitchAndFamily = static_cast<BYTE>(pitch | FF_DONTCARE);
  std::wstring name = Widen(font.Name, CP_UTF8);
  name.copy(description.lfFaceName, LF_FACESIZE - 1);
  UniqueFont result(CreateFontIndirectW(&description));
  if (!result) throw std::runtime_error("Cannot create the font '" + font.Name + "'.");
  return result;
}

// The control whose font `control` uses: itself, or the nearest parent with a font of its own.
const TControl& FontOwner(const TControl& control) {
  const TControl* owner = &control;
  while (owner->ParentFont && owner->Parent != nullptr) owner = owner->Parent;
  return *owner;
}

bool HasOwnFont(const TControl& control) { return &FontOwner(control) == &control; }

std::vector<TControl*> InTabOrder(const TWinControl& container) {
  std::vector<TControl*> controls = container.Controls;
  auto key = [](const TControl* c) { return c->TabOrder < 0 ? INT_MAX : c->TabOrder; };
  std::stable_sort(controls.begin(), controls.end(),
                   [&](const TControl* a, const TControl* b) { return key(a) < key(b); });
  return controls;
}

std::vector<TControl*> ControlsOf(const TForm& form) {
  std::vector<TControl*> controls;
  for (TComponent* component : form.Components()) {
    if (auto* control = dynamic_cast<TControl*>(component)) controls.push_back(control);
  }
  return controls;
}

}  // namespace

// --- Native state ------------------------------------------------------------------------

struct TControl::Native {
  TForm* form = nullptr;
  TControl* control = nullptr;
  UniqueFont font;      // when the control has a font of its own
  UniqueBrush brush;    // when its colour is not a system colour
  UniqueWindow window;  // after the font and brush: destroyed before them
  // Forms only.
  int dpi = kDesignDpi;
  HWND lastFocus = nullptr;  // the child that had the focus when the form was deactivated
  int nextControlId = kFirstControlId;

  ~Native() {
    // The window's last messages go to the default procedure, not to this.
    if (window) SetWindowLongPtrW(window.get(), GWLP_USERDATA, 0);
  }
};

struct TTimer::Native {
  TForm* form = nullptr;
  UINT_PTR id = 0;
};

struct TApplication::Native {
  explicit Native(TApplication& owner);
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  void RunQueued();
  // Keyboard handling of our own, dialog navigation, then the usual dispatch.
  void Deliver(MSG& message);

  TApplication& application;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ATOM formClass = 0;
  ATOM panelClass = 0;
  ATOM queueClass = 0;
  ATOM viewClass = 0;
  UniqueWindow queueWindow;
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
};

namespace {

HWND WindowOf(const TControl& control) {
  return control.native() != nullptr ? control.native()->window.get() : nullptr;
}

// Our state for a child window, or null for a window that is not (or no longer) ours.
TControl::Native* NativeOf(HWND window) {
  auto* native = reinterpret_cast<TControl::Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (native == nullptr || native->window.get() != window) return nullptr;
  return native;
}

int DpiOf(const TControl& control) {
  const TControl::Native* native = control.native();
  if (native == nullptr || native->form == nullptr || native->form->native() == nullptr) {
    return kDesignDpi;
  }
  return native->form->native()->dpi;
}

HBRUSH BackgroundBrush(const TControl::Native& native) {
  if (native.brush) return native.brush.get();
  return GetSysColorBrush(static_cast<int>(native.control->Color & 0xFF));
}

// A label grows to show its whole caption where the font is wider than the designer's.
SIZE LabelSize(const TControl& label, SIZE design) {
  HWND window = WindowOf(label);
  if (window == nullptr || label.Caption.empty()) return design;
  std::wstring caption = Widen(label.Caption, CP_UTF8);
  RECT needed{};
  WindowDc dc(window);
  Selection font(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  DrawTextW(dc.get(), caption.c_str(), static_cast<int>(caption.size()), &needed,
            DT_CALCRECT | DT_SINGLELINE);
  return {std::max(design.cx, needed.right), std::max(design.cy, needed.bottom)};
}

// Aligned children first (top, bottom, left, right, then client in what is left), the others
// at their design place; everything scaled from the design values, so rescaling never drifts.
void Layout(const TWinControl& container, HWND window, int dpi) {
  RECT area{};
  GetClientRect(window, &area);
  auto place = [](const TControl& control, int x, int y, int width, int height) {
    if (HWND child = WindowOf(control)) {
      SetWindowPos(child, nullptr, x, y, std::max(width, 0), std::max(height, 0),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
  };
  for (TAlign align : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight}) {
    for (const TControl* c : container.Controls) {
      if (c->Align != align) continue;
      int width = std::max(0, static_cast<int>(area.right - area.left));
      int height = std::max(0, static_cast<int>(area.bottom - area.top));
      int h = std::min(Scale(c->Height, dpi), height);
      int w = std::min(Scale(c->Width, dpi), width);
      switch (align) {
        case TAlign::alTop:
          place(*c, area.left, area.top, width, h);
          area.top += h;
          break;
        case TAlign::alBottom:
          area.bottom -= h;
          place(*c, area.left, area.bottom, width, h);
          break;
        case TAlign::alLeft:
          place(*c, area.left, area.top, w, height);
          area.left += w;
          break;
        default:
          area.right -= w;
          place(*c, area.right, area.top, w, height);
          break;
      }
    }
  }
  for (const TControl* c : container.Controls) {
    if (c->Align == TAlign::alClient) {
      place(*c, area.left, area.top, area.right - area.left, area.bottom - area.top);
    } else if (c->Align == TAlign::alNone) {
      SIZE size{Scale(c->Width, dpi), Scale(c->Height, dpi)};
      if (dynamic_cast<const TLabel*>(c) != nullptr) size = LabelSize(*c, size);
      place(*c, Scale(c->Left, dpi), Scale(c->Top, dpi), size.cx, size.cy);
    }
  }
}

void LayoutAll(TForm& form) {
  int dpi = DpiOf(form);
  if (HWND window = WindowOf(form)) Layout(form, window, dpi);
  for (TControl* control : ControlsOf(form)) {
    auto* container = dynamic_cast<TWinControl*>(control);
    HWND window = WindowOf(*control);
    if (container != nullptr && !container->Controls.empty() && window != nullptr) {
      Layout(*container, window, dpi);
    }
  }
}

// (Re)creates the fonts for the form's DPI and hands them to the controls; the old fonts go
// only once no control uses them.
void ApplyFonts(TForm& form) {
  int dpi = DpiOf(form);
  std::vector<TControl*> controls = ControlsOf(form);
  controls.insert(controls.begin(), &form);
  std::vector<UniqueFont> retired;
  for (TControl* control : controls) {
    if (control->native() == nullptr || !HasOwnFont(*control)) continue;
    retired.push_back(std::move(control->native()->font));
    control->native()->font = MakeFont(control->Font, dpi);
  }
  for (TControl* control : controls) {
    HWND window = WindowOf(*control);
    const TControl::Native* owner = FontOwner(*control).native();
    if (window == nullptr || control == &form || owner == nullptr) continue;
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(owner->font.get()), TRUE);
  }
}

const TControl* FirstTabStop(const TWinControl& container) {
  for (const TControl* control : InTabOrder(container)) {
    HWND window = WindowOf(*control);
    if (window == nullptr || !IsWindowEnabled(window)) continue;
    if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_TABSTOP) != 0) return control;
    if (auto* inner = dynamic_cast<const TWinControl*>(control)) {
      if (const TControl* found = FirstTabStop(*inner)) return found;
    }
  }
  return nullptr;
}

void RestoreFocus(TControl::Native& form, HWND window) {
  HWND target = form.lastFocus;
  if (target == nullptr || !IsChild(window, target)) {
    const TControl* first = FirstTabStop(*form.form);
    target = first != nullptr ? WindowOf(*first) : nullptr;
  }
  if (target != nullptr) SetFocus(target);
}

TButton* DefaultButton(const TForm& form) {
  for (TComponent* component : form.Components()) {
    auto* button = dynamic_cast<TButton*>(component);
    if (button != nullptr && button->Default) return button;
  }
  return nullptr;
}

void OnCommand(TForm& form, WPARAM wParam, LPARAM lParam) {
  HWND from = reinterpret_cast<HWND>(lParam);
  if (from == nullptr) {
    // Enter and Esc from dialog navigation: Enter clicks the default button, if there is one.
    if (LOWORD(wParam) == IDOK) {
      if (TButton* button = DefaultButton(form)) button->Click();
    }
    return;
  }
  if (HIWORD(wParam) != BN_CLICKED) return;
  TControl::Native* native = NativeOf(from);
  if (native == nullptr) return;
  if (auto* button = dynamic_cast<TButton*>(native->control)) {
    form.Application().Dispatch(button->OnClick, button);
  }
}

HBRUSH OnControlColor(HDC dc, HWND child) {
  TControl::Native* native = NativeOf(child);
  if (native == nullptr) return nullptr;
  const TControl& control = *native->control;
  bool editor = dynamic_cast<const TEdit*>(&control) != nullptr ||
                dynamic_cast<const TMemo*>(&control) != nullptr;
  // Edit fields, and the console view that asks as they do, keep the system's colours unless
  // the description gives one of its own.
  if (editor && IsSystemColor(control.Color)) return nullptr;
  SetTextColor(dc, ToColorRef(FontOwner(control).Font.Color));
  SetBkColor(dc, ToColorRef(control.Color));
  return BackgroundBrush(*native);
}

void PaintPanel(const TPanel& panel, HWND window) {
  PaintDc dc(window);
  RECT area{};
  GetClientRect(window, &area);
  if (panel.BevelOuter != TBevelCut::bvNone) {
    UINT edge = panel.BevelOuter == TBevelCut::bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER;
    DrawEdge(dc.get(), &area, edge, BF_RECT);
  }
  if (panel.ShowCaption && !panel.Caption.empty()) {
    const TControl::Native* owner = FontOwner(panel).native();
    Selection font(dc.get(), owner != nullptr ? owner->font.get() : nullptr);
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), ToColorRef(FontOwner(panel).Font.Color));
    std::wstring caption = Widen(panel.Caption, CP_UTF8);
    DrawTextW(dc.get(), caption.c_str(), static_cast<int>(caption.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

bool IsSizingBorder(LPARAM lParam) {
  auto hit = static_cast<short>(LOWORD(lParam));
  return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}

// Messages for forms only. Returns whether handled; `result` then holds the answer.
bool OnFormMessage(TControl::Native& native, HWND window, UINT message, WPARAM wParam,
                   LPARAM lParam, LRESULT& result) {
  TForm& form = *native.form;
  TApplication& application = form.Application();
  switch (message) {
    case WM_CLOSE:
      for (std::size_t i = 0; i < form.CloseHooks.size(); ++i) {
        application.Guarded([&] { form.CloseHooks[i](); });
      }
      DestroyWindow(window);
      return true;
    case WM_DESTROY:
      // The system destroys the children with the form.
      for (TControl* control : ControlsOf(form)) {
        if (control->native() != nullptr) static_cast<void>(control->native()->window.release());
      }
      if (application.MainForm() == &form) PostQuitMessage(0);
      return true;
    case WM_TIMER:
      for (TTimer* timer : form.Timers()) {
        if (timer->native() != nullptr && timer->native()->id == wParam) {
          // A tick generated before the timer was switched off is not one.
          if (timer->Enabled()) application.Dispatch(timer->OnTimer, timer);
          break;
        }
      }
      return true;
    case WM_DPICHANGED: {
      native.dpi = LOWORD(wParam);
      ApplyFonts(form);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      LayoutAll(form);
      return true;
    }
    case WM_ACTIVATE:
      // As a dialog does: the focused child is kept while another window is active.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window, focus)) native.lastFocus = focus;
      } else if (HIWORD(wParam) == 0) {
        RestoreFocus(native, window);
      }
      return true;
    case WM_SETFOCUS:
      RestoreFocus(native, window);
      return true;
    case WM_GETFONT:
      // As a dialog answers: the console view's find bar is in the form's font.
      result = reinterpret_cast<LRESULT>(native.font.get());
      return true;
    case WM_NEXTDLGCTL: {
      // Sent by a multi-line edit control for Tab when it is in a dialog.
      HWND next = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                      : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
      if (next != nullptr) SetFocus(next);
      return true;
    }
    default:
      break;
  }
  static_cast<void>(result);
  return false;
}

// Messages for forms and panels.
bool OnContainerMessage(TControl::Native& native, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam, LRESULT& result) {
  TForm& form = *native.form;
  switch (message) {
    case WM_COMMAND:
      OnCommand(form, wParam, lParam);
      return true;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      HBRUSH brush = OnControlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
      if (brush == nullptr) return false;
      result = reinterpret_cast<LRESULT>(brush);
      return true;
    }
    case WM_ERASEBKGND: {
      RECT area{};
      GetClientRect(window, &area);
      FillRect(reinterpret_cast<HDC>(wParam), &area, BackgroundBrush(native));
      result = 1;
      return true;
    }
    case WM_PAINT:
      if (auto* panel = dynamic_cast<const TPanel*>(native.control)) {
        PaintPanel(*panel, window);
        return true;
      }
      return false;
    case WM_SETCURSOR:
      // Children ask their parent first, so this covers the whole window.
      if (form.Cursor() == TCursor::crAppStart && !IsSizingBorder(lParam)) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
        result = TRUE;
        return true;
      }
      return false;
    case WM_SIZE:
      if (auto* container = dynamic_cast<const TWinControl*>(native.control)) {
        Layout(*container, window, DpiOf(form));
      }
      return true;
    case WM_NCDESTROY:
      static_cast<void>(native.window.release());
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return false;
    default:
      break;
  }
  if (native.control != &form) return false;
  return OnFormMessage(native, window, message, wParam, lParam, result);
}

LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* native = reinterpret_cast<TControl::Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (native == nullptr || native->form == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  LRESULT result = 0;
  bool handled = false;
  native->form->Application().Guarded(
      [&] { handled = OnContainerMessage(*native, window, message, wParam, lParam, result); });
  return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK QueueProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kQueueMessage) {
    auto* native =
        reinterpret_cast<TApplication::Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (native != nullptr) native->RunQueued();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The program's icon at one size, from its resource (app/karvelconsole.rc); none in a program
// without it. Shared: the system keeps it for the process's lifetime, nothing to release.
HICON ProgramIcon(HINSTANCE instance, int sizeMetric) {
  int size = GetSystemMetrics(sizeMetric);
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size,
                                       size, LR_DEFAULTCOLOR | LR_SHARED));
}

ATOM RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, UINT style,
                         bool withIcon = false) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = style;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  if (withIcon) {
    // The title bar and the task bar show these.
    windowClass.hIcon = ProgramIcon(instance, SM_CXICON);
    windowClass.hIconSm = ProgramIcon(instance, SM_CXSMICON);
  }
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  ATOM atom = RegisterClassExW(&windowClass);
  if (atom == 0) throw std::runtime_error("Cannot register the window class.");
  return atom;
}

struct ChildStyle {
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
  std::string text;  // UTF-8
};

ViewScrollBars ScrollBarsOf(const TMemo& memo) {
  const TScrollStyle style = memo.ScrollBars;
  return {style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth,
          style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth};
}

ChildStyle StyleOf(const TControl& control) {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  if (auto* memo = dynamic_cast<const TMemo*>(&control)) {
    // The console view: no wrapping, one line is one row. Styled as the multi-line edit it
    // acts as, for the tools that read the style: lines past the right edge scroll where the
    // memo does not wrap or has a horizontal bar, Enter breaks the line where it wants returns.
    DWORD style = child | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
    const ViewScrollBars bars = ScrollBarsOf(*memo);
    if (bars.vertical) style |= WS_VSCROLL;
    if (bars.horizontal) style |= WS_HSCROLL;
    if (!memo->WordWrap || bars.horizontal) style |= ES_AUTOHSCROLL;
    if (memo->WantReturns) style |= ES_WANTRETURN;
    return {kConsoleViewClass, style, WS_EX_CLIENTEDGE, {}};
  }
  if (auto* edit = dynamic_cast<const TEdit*>(&control)) {
    return {L"EDIT", child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, edit->InitialText};
  }
  if (auto* button = dynamic_cast<const TButton*>(&control)) {
    DWORD kind = button->Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    return {L"BUTTON", child | WS_TABSTOP | kind, 0, control.Caption};
  }
  if (auto* check = dynamic_cast<const TCheckBox*>(&control)) {
    DWORD kind = check->AllowGrayed ? BS_AUTO3STATE : BS_AUTOCHECKBOX;
    return {L"BUTTON", child | WS_TABSTOP | kind, 0, control.Caption};
  }
  if (dynamic_cast<const TLabel*>(&control) != nullptr) {
    return {L"STATIC", child | SS_LEFT, 0, control.Caption};
  }
  if (dynamic_cast<const TPanel*>(&control) != nullptr) {
    // A container: dialog navigation walks into it; it is no tab stop itself.
    return {kPanelClass, child | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, {}};
  }
  throw std::logic_error("No native control for '" + control.Name + "'.");
}

// Creates the children of `container` in tab order, so that the z-order dialog navigation
// follows is the tab order; then their own children.
void CreateChildren(TForm& form, const TWinControl& container, HWND parent,
                    TApplication::Native& app) {
  TControl::Native& formNative = *form.native();
  for (TControl* control : InTabOrder(container)) {
    ChildStyle style = StyleOf(*control);
    auto native = std::make_unique<TControl::Native>();
    native->form = &form;
    native->control = control;
    if (!IsSystemColor(control->Color)) {
      native->brush.reset(CreateSolidBrush(ToColorRef(control->Color)));
    }
    int id = formNative.nextControlId++;
    TControl::Native* raw = native.get();
    control->set_native(native.release());
    std::wstring text = Widen(style.text, CP_UTF8);
    HWND window = CreateWindowExW(style.exStyle, style.className, text.c_str(), style.style, 0, 0,
                                  0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  app.instance, raw);
    if (window == nullptr) throw std::runtime_error("Cannot create '" + control->Name + "'.");
    raw->window.reset(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(raw));

    if (auto* memo = dynamic_cast<TMemo*>(control)) {
      AttachConsoleView(window,
                        ViewOptions{.readOnly = memo->ReadOnly,
                                    .wantReturns = memo->WantReturns,
                                    .accessibleName = memo->Name,
                                    .consoleCodePage = ConsoleCodePage()},
                        ScrollBarsOf(*memo), form.Application());
    } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
      SendMessageW(window, EM_SETLIMITTEXT, static_cast<WPARAM>(edit->MaxLength), 0);
    } else if (auto* check = dynamic_cast<TCheckBox*>(control)) {
      SendMessageW(window, BM_SETCHECK, check->InitiallyChecked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    if (auto* inner = dynamic_cast<TWinControl*>(control)) {
      CreateChildren(form, *inner, window, app);
    }
  }
}

}  // namespace

HWND NativeWindow(const TControl& control) { return WindowOf(control); }

int NativeDpi(const TForm& form) { return DpiOf(form); }

// --- Deleters ----------------------------------------------------------------------------

void TControl::NativeDeleter::operator()(Native* state) const {
  // Controls go only with their form, children before parents: from the first one on, the
  // containers above stop calling into objects that are being destroyed.
  if (state->control != nullptr) {
    for (TControl* parent = state->control->Parent; parent != nullptr; parent = parent->Parent) {
      if (HWND window = WindowOf(*parent)) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
  }
  delete state;
}

void TTimer::NativeDeleter::operator()(Native* state) const {
  if (HWND window = WindowOf(*state->form)) KillTimer(window, state->id);
  delete state;
}

void TApplication::NativeDeleter::operator()(Native* state) const { delete state; }

// --- Controls ----------------------------------------------------------------------------

TRect TControl::BoundsRect() const {
  HWND window = WindowOf(*this);
  if (window == nullptr) return {};
  RECT r{};
  GetWindowRect(window, &r);
  if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0) {
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  }
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string Utf8Of(const SystemText& text) { return Narrow(Widen(text.bytes, CP_ACP), CP_UTF8); }

SystemText TEdit::Text() const { return {Narrow(WindowText(WindowOf(*this)), CP_ACP)}; }

void TEdit::SetText(const SystemText& text) {
  if (HWND window = WindowOf(*this)) SetWindowTextW(window, Widen(text.bytes, CP_ACP).c_str());
}

void TEdit::SelectAll() {
  if (HWND window = WindowOf(*this)) SendMessageW(window, EM_SETSEL, 0, -1);
}

SystemText TEdit::SelText() const { return {Narrow(SelectedText(WindowOf(*this)), CP_ACP)}; }

void TButton::Click() {
  // What the button tells its parent on a click. BM_CLICK would fake the mouse, which misses
  // a button of no size or on a window not shown.
  HWND window = WindowOf(*this);
  if (window == nullptr || !IsWindowEnabled(window)) return;
  SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED),
               reinterpret_cast<LPARAM>(window));
}

bool TCheckBox::Checked() const {
  HWND window = WindowOf(*this);
  return window != nullptr && SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
  if (HWND window = WindowOf(*this)) {
    SendMessageW(window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (native_ == nullptr) return;
  HWND window = WindowOf(*native_->form);
  if (window == nullptr) return;
  // Setting an existing timer again starts its interval anew.
  if (enabled) {
    SetTimer(window, native_->id, Interval, nullptr);
  } else {
    KillTimer(window, native_->id);
  }
}

// --- Forms -------------------------------------------------------------------------------

namespace {

// Moves the window, and makes it smaller only where it is larger, so that it lies wholly
// within the work area of the monitor it is on (the one it overlaps most, else the nearest).
void FitIntoWorkArea(HWND window) {
  RECT outer{};
  if (!GetWindowRect(window, &outer)) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  auto rect = [](const RECT& r) {
    return TRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  const TRect designed = rect(outer);
  const TRect fitted = FitWithin(designed, rect(monitor.rcWork));
  if (fitted == designed) return;
  SetWindowPos(window, nullptr, fitted.Left, fitted.Top, fitted.Width, fitted.Height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void TForm::CreateWindowHandle() {
  TApplication::Native& app = *application_.native();
  auto owned = std::make_unique<Native>();
  owned->form = this;
  owned->control = this;
  if (!IsSystemColor(Color)) owned->brush.reset(CreateSolidBrush(ToColorRef(Color)));
  Native* state = owned.get();
  // Set before the window exists: its first messages already lay out and look up the DPI.
  set_native(owned.release());

  std::wstring caption = Widen(Caption, CP_UTF8);
  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, caption.c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, Left, Top, Width, Height,
                                nullptr, nullptr, app.instance, state);
  if (window == nullptr) throw std::runtime_error("Cannot create the window of '" + Name + "'.");
  state->window.reset(window);

  // The design is at 96 dpi; the window knows its monitor's DPI only once it exists.
  UINT dpi = GetDpiForWindow(window);
  state->dpi = dpi != 0 ? static_cast<int>(dpi) : kDesignDpi;
  if (state->dpi != kDesignDpi) {
    SetWindowPos(window, nullptr, Scale(Left, state->dpi), Scale(Top, state->dpi),
                 Scale(Width, state->dpi), Scale(Height, state->dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  FitIntoWorkArea(window);
  CreateChildren(*this, *this, window, app);
  ApplyFonts(*this);
  LayoutAll(*this);

  UINT_PTR timerId = 1;
  for (TTimer* timer : Timers()) {
    auto timerNative = std::make_unique<TTimer::Native>();
    timerNative->form = this;
    timerNative->id = timerId++;
    timer->set_native(timerNative.release());
    timer->SetEnabled(timer->Enabled());
  }
}

void TForm::Show() {
  HWND window = WindowOf(*this);
  if (window == nullptr) return;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  if (const TControl* first = FirstTabStop(*this)) {
    native()->lastFocus = WindowOf(*first);
    SetFocus(native()->lastFocus);
  }
}

bool TForm::Visible() const {
  HWND window = WindowOf(*this);
  return window != nullptr && IsWindowVisible(window);
}

void TForm::Close() {
  if (HWND window = WindowOf(*this)) SendMessageW(window, WM_CLOSE, 0, 0);
}

TRect TForm::ClientRect() const {
  HWND window = WindowOf(*this);
  if (window == nullptr) return {};
  RECT r{};
  GetClientRect(window, &r);
  return {0, 0, r.right, r.bottom};
}

void TForm::SetBounds(int left, int top, int width, int height) {
  if (HWND window = WindowOf(*this)) {
    SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

TRect TForm::OuterRect() const {
  HWND window = WindowOf(*this);
  if (window == nullptr) return {};
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void TForm::Alert() {
  ++alerts_;
  HWND window = WindowOf(*this);
  if (window == nullptr) return;
  FLASHWINFO flash{sizeof flash, window, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
  FlashWindowEx(&flash);
  MessageBeep(MB_ICONEXCLAMATION);
}

void TForm::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  HWND window = WindowOf(*this);
  POINT point{};
  if (window == nullptr || !GetCursorPos(&point)) return;
  // Show the change now, not at the next mouse move.
  HWND under = WindowFromPoint(point);
  if (under == nullptr || (under != window && !IsChild(window, under))) return;
  LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
  SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
               MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

TControl* TForm::ActiveControl() const {
  HWND window = WindowOf(*this);
  if (window == nullptr) return nullptr;
  HWND focus = GetFocus();
  if (focus == nullptr || !IsChild(window, focus)) focus = native()->lastFocus;
  if (focus == nullptr) return nullptr;
  for (TControl* control : ControlsOf(*this)) {
    if (WindowOf(*control) == focus) return control;
  }
  return nullptr;
}

// --- Application -------------------------------------------------------------------------

TApplication::Native::Native(TApplication& owner) : application(owner) {
  formClass = RegisterWindowClass(instance, kFormClass, ContainerProc, 0, true);
  panelClass = RegisterWindowClass(instance, kPanelClass, ContainerProc, CS_HREDRAW | CS_VREDRAW);
  queueClass = RegisterWindowClass(instance, kQueueClass, QueueProc, 0);
  viewClass = RegisterConsoleViewClass(instance);
  queueWindow.reset(CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    instance, nullptr));
  if (!queueWindow) throw std::runtime_error("Cannot create the message window.");
  SetWindowLongPtrW(queueWindow.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TApplication::Native::~Native() {
  queueWindow.reset();
  UnregisterClassW(kConsoleViewClass, instance);
  UnregisterClassW(kQueueClass, instance);
  UnregisterClassW(kPanelClass, instance);
  UnregisterClassW(kFormClass, instance);
}

void TApplication::Native::RunQueued() {
  // One at a time, so that work queued while one runs a modal loop is run by that loop.
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) return;
      fn = std::move(queue.front());
      queue.pop_front();
    }
    application.Guarded(fn);
  }
}

void TApplication::Native::Deliver(MSG& message) {
  // The edit control does not select all on Ctrl+A by itself.
  if (message.message == WM_KEYDOWN && message.wParam == 'A' && GetKeyState(VK_CONTROL) < 0 &&
      GetKeyState(VK_MENU) >= 0 && IsEditControl(message.hwnd)) {
    SendMessageW(message.hwnd, EM_SETSEL, 0, -1);
    return;
  }
  if (message.hwnd != nullptr) {
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (root != nullptr && GetClassLongPtrW(root, GCW_ATOM) == formClass &&
        IsDialogMessageW(root, &message)) {
      return;
    }
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

TApplication::TApplication() : native_(new Native(*this)) {}

TApplication::~TApplication() {
  // Forms first: their runs may still queue work until they are stopped.
  forms_.clear();
  // The main form's quit message would end the next application's loop on this thread.
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  native_.reset();
}

void TApplication::Run() {
  TForm* form = MainForm();
  if (form == nullptr || WindowOf(*form) == nullptr) return;
  form->Show();
  MSG message;
  while (WindowOf(*form) != nullptr) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    native_->Deliver(message);
  }
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Only the main form's end posts it, and Run checks for that itself.
    if (message.message == WM_QUIT) break;
    native_->Deliver(message);
  }
}

bool TApplication::ProcessMessagesUntil(const std::function<bool()>& done,
                                        std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ProcessMessages();
    if (done()) return true;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // `done` may watch what no message announces (a file, another process): look again now
    // and then while waiting.
    auto slice = std::min(left, kRecheckInterval);
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(slice.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

void TApplication::Queue(std::function<void()> fn) {
  Native& n = *native_;
  bool wake = false;
  {
    std::lock_guard lock(n.mutex);
    wake = n.queue.empty();
    n.queue.push_back(std::move(fn));
  }
  // A non-empty queue already has its wake-up message on the way.
  if (wake) PostMessageW(n.queueWindow.get(), kQueueMessage, 0, 0);
}

void TApplication::ShowMessageBox(const std::string& text) {
  // Owned by the form in use, so that it comes back with its focus when the box closes.
  HWND owner = GetActiveWindow();
  if (owner == nullptr || GetClassLongPtrW(owner, GCW_ATOM) != native_->formClass) {
    TForm* form = MainForm();
    owner = form != nullptr ? WindowOf(*form) : nullptr;
  }
  std::wstring message = Widen(text, CP_UTF8);
  MessageBoxW(owner, message.c_str(), kMessageBoxTitle, MB_OK | MB_ICONERROR);
}

}  // namespace kc
