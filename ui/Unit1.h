#pragma once

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "capture/capture.h"
#include "console/text/text_model.h"
#include "console/view/history_controller.h"
#include "forms/background.h"
#include "forms/forms.h"

namespace kc {

// The public SNTP server the time service is pointed at.
inline constexpr std::string_view TimeServerHost = "pool.ntp.org";

// The time-synchronisation sequence, run in this order, exactly as written.
inline const std::array<std::string, 7> TimeSyncCommands = {
    "@echo on",
    "Net Stop W32Time",
    "net time /setsntp:" + std::string(TimeServerHost),
    "Net Start W32Time",
    "echo ready. (1)",
    "w32tm /tz",
    "net time /querysntp",
};

// The form description of TForm1, embedded at build time.
extern const std::string_view kUnit1Form;

class TForm1 : public TForm, private RunOwner, private RunWatcher {
 public:
  explicit TForm1(TApplication& application);
  ~TForm1() override;

  TMemo* Memo1 = nullptr;
  TPanel* Panel1 = nullptr;
  TButton* Button1 = nullptr;
  TEdit* Edit1 = nullptr;
  TLabel* Label1 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TTimer* Timer1 = nullptr;
  TButton* Button2 = nullptr;

  void Button1Click(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void Button2Click(TObject* Sender);
  // One run of the command field's command into the view.
  void RefreshOutput();

  // Whether a run is under way; for tests.
  bool Running() const { return runs_.Busy(); }
  // Stop Run, as the view's Ctrl+Break and context menu give it: ends the command under way
  // and everything it started; its output until then is shown (a time sequence stops at the
  // step under way), and a click that waited for it is dropped.
  void StopRun() override;
  // The most bytes one run collects. Tests lower it where moving 512 MiB takes minutes.
  std::size_t OutputBound = kMaxCapturedBytes;

 private:
  bool RunUnderWay() const override { return runs_.Busy(); }
  // A run's stops: per Timer cleared, and the window asks for attention.
  void StopTimedRuns() override;
  void AskForAttention() override { Alert(); }
  enum class Request { None, Refresh, TimeSync };
  // Runs the request now, or once the run under way has ended.
  void Perform(Request request);
  void StartRun(TBackgroundTask::Work work);
  // The runner's options for a run of the view's: the task's abort, the bound, and how the
  // view reads it (`styles` takes its colours).
  static CaptureOptions RunOptions(TBackgroundTask& task, std::size_t bound, RunReading reading,
                                   TerminalStyles& styles);
  void RunEnded(std::exception_ptr error);

  // Runs happen off the window's thread so that it stays alive; one at a time, at most one
  // click waiting for its turn.
  Request waiting_ = Request::None;
  TBackgroundTask runs_;
};

}  // namespace kc
