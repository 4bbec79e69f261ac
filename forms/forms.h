#pragma once

// Our window layer: the application object, forms and the few controls the window uses.
// Properties are plain data, set by the form-description loader before the native window
// exists; the runtime operations below are implemented once per backend (forms_win32.cpp,
// forms_qt.cpp) on the native controls.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/string_list.h"
#include "base/system_text.h"
#include "capture/capture.h"
#include "console/run/run_lines.h"
#include "console/view/view_services.h"

namespace kc {

class TApplication;
class TForm;
class TStringList;
struct ViewLines;  // console/text/text_model.h
// console/view/history_controller.h
struct HistoryUpdate;
class RunRecorder;
class RunWatcher;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// 0x00BBGGRR like a Windows colour reference; system colours have the top bit set.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clWindow = 0x80000005;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TBevelCut { bvNone, bvLowered, bvRaised };
enum class TCursor { crDefault, crAppStart };

inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int OEM_CHARSET = 255;

enum class TFontPitch { fpDefault, fpVariable, fpFixed };

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels at 96 dpi
  int Charset = DEFAULT_CHARSET;
  TFontPitch Pitch = TFontPitch::fpDefault;
  bool Bold = false;
  TColor Color = clWindowText;
};

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TRect&) const = default;
};

// `window` moved, and made smaller only where it is larger, so that it lies wholly within
// `area`: where a window opens, its scaled design must not leave a part of it off the screen.
TRect FitWithin(const TRect& window, const TRect& area);

class TComponent : public TObject {
 public:
  std::string Name;
};

class TWinControl;

class TControl : public TComponent {
 public:
  // Design-time geometry, in pixels at 96 dpi, relative to the parent's client area.
  int Left = 0, Top = 0, Width = 0, Height = 0;
  TAlign Align = TAlign::alNone;
  std::string Caption;
  TColor Color = clBtnFace;
  TFont Font;
  bool ParentFont = true;
  int TabOrder = -1;
  TWinControl* Parent = nullptr;

  // Where the native control is now, in device pixels, relative to the parent's client area.
  TRect BoundsRect() const;

  struct Native;
  struct NativeDeleter {
    void operator()(Native* native) const;  // backend
  };
  Native* native() const { return native_.get(); }
  void set_native(Native* native) { native_.reset(native); }

 private:
  std::unique_ptr<Native, NativeDeleter> native_;
};

class TWinControl : public TControl {
 public:
  std::vector<TControl*> Controls;  // children, in description order
};

class TPanel : public TWinControl {
 public:
  TBevelCut BevelOuter = TBevelCut::bvRaised;
  bool ShowCaption = true;
};

class TLabel : public TControl {};

// The text as UTF-8.
std::string Utf8Of(const SystemText& text);  // backend

class TEdit : public TWinControl {
 public:
  SystemText Text() const;
  void SetText(const SystemText& text);
  void SelectAll();
  SystemText SelText() const;
  int MaxLength = 0;        // 0: no limit
  std::string InitialText;  // from the description
};

class TButton : public TWinControl {
 public:
  void Click();  // as a user's click: the OnClick handler runs
  TNotifyEvent OnClick;
  bool Default = false;
};

class TCheckBox : public TWinControl {
 public:
  bool Checked() const;
  void SetChecked(bool checked);
  bool AllowGrayed = false;
  bool InitiallyChecked = false;
};

class TMemo : public TWinControl {
 public:
  TScrollStyle ScrollBars = TScrollStyle::ssNone;
  bool WordWrap = true;
  bool WantReturns = true;
  bool ReadOnly = false;

  // While open (nested), the view is not redrawn; closing the outermost redraws it at once. A
  // Clear and the Append after it within one bracket are a refresh, which keeps the user's place
  // where Keep Place is on (console/view/view_controller.h).
  void BeginUpdate();
  void EndUpdate();
  void Clear();
  // Makes a run's lines ready to be shown; any thread. The passes over the whole output happen
  // here, on a run's worker, so that handing them to the view costs the window nothing. With
  // `before` (ChangeBase), what is new or changed since those lines is marked too.
  static ViewLines Prepare(TStringList&& lines,
                           const TStringList* before = nullptr);  // backend: how to decode
  // The same for the output of `command`, which the view then names it by (Highlight Changes
  // compares runs of one command line, a save is named after it).
  static ViewLines Prepare(TStringList&& lines, const SystemText& command,
                           const TStringList* before = nullptr);
  // Puts prepared lines in the source the view will show (ShareLines), for the history of runs
  // to keep the same one; any thread. Null for no lines.
  static std::shared_ptr<const LineSource> Share(ViewLines& lines);
  // The text of the newest entry `update` names, made here for the view to show it later
  // (PrepareKeptText); any thread.
  static void PrepareKept(HistoryUpdate& update);
  // Appends each line as a line of its own; leaves the caret at the end, in sight.
  void Append(ViewLines&& lines);
  void Append(const TStringList& lines);  // copies the lines, then as above

  // What the view shows, as UTF-8, lines separated by LF.
  std::string Text() const;
  void SetText(std::string_view utf8);  // as if typed by the user
  void SelectAll();
  std::string SelText() const;
  bool Updating() const { return updateDepth_ > 0; }
  // Whether the last line and the caret are in sight.
  bool EndInSight() const;
  // What a refresh that runs `command` (UTF-8) is compared with, asked on the window's thread
  // before the run: the last refresh's lines while Highlight Changes is on and that refresh ran
  // the same command line; else null. A refresh's lines say their command (ViewLines::command).
  std::shared_ptr<const TStringList> ChangeBase(std::string_view command) const;
  // How the refresh whose output the view shows ended, handed over with its lines (none before
  // the first refresh): the run's start, duration and ending, a stop or not started included.
  void SetRunEnding(const RunEnding& ending) { runEnding_ = ending; }
  const std::optional<RunEnding>& LastRunEnding() const { return runEnding_; }
  // Whom the view asks whether a run is under way, and tells to stop it (null: none). The
  // owner outlives the view, or sets null first.
  void SetRunOwner(RunOwner* owner);
  // Shows the live run again, as Alt+End does, where a kept one is shown.
  void ShowLiveRun();
  // How a run for the view is read, as its Terminal Colours and Ask for Colours say; asked on
  // the window's thread when the run starts.
  RunReading Reading() const;

  // The kept runs (console/view/history_controller.h). What a refresh's worker records its run
  // in, asked on the window's thread before the run (null while the memo has no window); the
  // record made, handed over in the refresh's update bracket before its Clear and Append.
  std::shared_ptr<RunRecorder> Recorder() const;
  void RunArrived(HistoryUpdate&& update);
  // Whom a run's stops ask; the watcher outlives the memo or sets null first.
  void SetRunWatcher(RunWatcher* watcher);
  // With per Timer on, when the next run starts (none: off).
  void SetNextRun(std::optional<std::chrono::system_clock::time_point> at);

 private:
  int updateDepth_ = 0;
  std::optional<RunEnding> runEnding_;
};

// Keeps a memo's update bracket open for a scope.
class TMemoUpdate {
 public:
  explicit TMemoUpdate(TMemo& memo) : memo_(memo) { memo_.BeginUpdate(); }
  ~TMemoUpdate() { memo_.EndUpdate(); }
  TMemoUpdate(const TMemoUpdate&) = delete;
  TMemoUpdate& operator=(const TMemoUpdate&) = delete;

 private:
  TMemo& memo_;
};

class TTimer : public TComponent {
 public:
  unsigned Interval = 1000;
  TNotifyEvent OnTimer;
  bool Enabled() const { return enabled_; }
  // Off cancels the pending tick; on starts a full interval from now.
  // Before the native timer exists this only records the state it starts in.
  void SetEnabled(bool enabled);

  struct Native;
  struct NativeDeleter {
    void operator()(Native* native) const;  // backend
  };
  Native* native() const { return native_.get(); }
  void set_native(Native* native) { native_.reset(native); }

 private:
  bool enabled_ = true;
  std::unique_ptr<Native, NativeDeleter> native_;
};

// Member fields and handlers of a form class, by the names its description uses.
struct TFormBindings {
  std::string className;
  // Each takes the component of that name; false when it is of the wrong class.
  std::vector<std::pair<std::string, std::function<bool(TComponent*)>>> fields;
  std::vector<std::pair<std::string, TNotifyEvent>> handlers;

  template <class T>
  void Field(std::string name, T*& field) {
    fields.emplace_back(std::move(name), [&field](TComponent* component) {
      field = dynamic_cast<T*>(component);
      return field != nullptr;
    });
  }
  void Handler(std::string name, TNotifyEvent handler) {
    handlers.emplace_back(std::move(name), std::move(handler));
  }
};

class TForm : public TWinControl {
 public:
  explicit TForm(TApplication& application);
  ~TForm() override;

  void Show();  // shows the window and focuses the first control in tab order
  bool Visible() const;
  void Close();
  // Client area size in device pixels.
  TRect ClientRect() const;
  void SetBounds(int left, int top, int width, int height);  // outer, device pixels
  TRect OuterRect() const;
  // The cursor over the whole window; crAppStart is the working-in-background arrow.
  void SetCursor(TCursor cursor);
  TCursor Cursor() const { return cursor_; }
  // Asks for the user's attention the platform's way (the taskbar's flash and a beep), where
  // the window is not the active one as where it is; counted, for tests.
  void Alert();  // backend
  int AlertsAsked() const { return alerts_; }
  std::vector<TComponent*> Components() const;  // in description order
  std::vector<TTimer*> Timers() const;
  TControl* ActiveControl() const;  // the control with keyboard focus
  TComponent* FindComponent(std::string_view name) const;
  TApplication& Application() const { return application_; }

  // Called on the window's thread when the window is closing, before it is destroyed.
  std::vector<std::function<void()>> CloseHooks;

 private:
  friend class TApplication;
  // Fills the form from its description (forms/form_builder.h).
  friend void LoadForm(TForm& form, std::string_view description, TFormBindings bindings);
  // Backend: creates the native window and all controls from the components' properties
  // (children in tab order), binds their events, and starts enabled timers.
  void CreateWindowHandle();
  TApplication& application_;
  std::vector<std::unique_ptr<TComponent>> components_;
  TCursor cursor_ = TCursor::crDefault;
  int alerts_ = 0;
};

class TApplication : public ViewServices {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Creates the form; the first created is the main form, whose closing ends Run.
  template <class F>
  F& CreateForm() {
    auto form = std::make_unique<F>(*this);
    F& ref = *form;
    AdoptForm(std::move(form));
    return ref;
  }
  TForm* MainForm() const;
  void Run();  // shows the main form and runs the message loop until it closes

  // Handles pending messages; for tests.
  void ProcessMessages();
  // Handles messages, waiting for them, until `done` holds or `timeout` passes; for tests.
  bool ProcessMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Any thread: runs `fn` on the window's thread soon (also during modal loops).
  void Queue(std::function<void()> fn) override;

  // The default handling of an exception that escaped a handler: OnException if set, else
  // the exception's message in a message box. The program goes on.
  std::function<void(std::exception_ptr)> OnException;
  void HandleException(std::exception_ptr error);
  // Runs `fn`, routing what escapes it to HandleException. Never throws, so native callbacks
  // (window procedures, Qt slots) can call it.
  void Guarded(const std::function<void()>& fn) noexcept override;
  // Calls a handler the same way.
  void Dispatch(const TNotifyEvent& handler, TObject* sender) noexcept;

  struct Native;
  struct NativeDeleter {
    void operator()(Native* native) const;  // backend
  };
  Native* native() const { return native_.get(); }

 private:
  void ShowMessageBox(const std::string& text);  // backend: modal, on the window's thread
  void AdoptForm(std::unique_ptr<TForm> form);
  std::vector<std::unique_ptr<TForm>> forms_;
  std::unique_ptr<Native, NativeDeleter> native_;
};

// The message of an exception, for showing.
std::string ExceptionMessage(std::exception_ptr error);

}  // namespace kc
