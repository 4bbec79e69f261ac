#include "ui/Unit1.h"

#include "forms/form_builder.h"

namespace kc {

TForm1::TForm1(TApplication& application) : TForm(application), runs_(*this) {
  TFormBindings bindings;
  bindings.className = "TForm1";
  bindings.Field("Memo1", Memo1);
  bindings.Field("Panel1", Panel1);
  bindings.Field("Button1", Button1);
  bindings.Field("Edit1", Edit1);
  bindings.Field("Label1", Label1);
  bindings.Field("CheckBox1", CheckBox1);
  bindings.Field("Timer1", Timer1);
  bindings.Field("Button2", Button2);
  bindings.Handler("Button1Click", [this](TObject* sender) { Button1Click(sender); });
  bindings.Handler("Timer1Timer", [this](TObject* sender) { Timer1Timer(sender); });
  bindings.Handler("Button2Click", [this](TObject* sender) { Button2Click(sender); });
  LoadForm(*this, kUnit1Form, std::move(bindings));
  Memo1->SetRunOwner(this);
  Memo1->SetRunWatcher(this);
}

TForm1::~TForm1() {
  Memo1->SetRunWatcher(nullptr);
  Memo1->SetRunOwner(nullptr);
}

void TForm1::StopRun() {
  // What the user stops includes what waited for it.
  waiting_ = Request::None;
  runs_.StopCommand();
}

void TForm1::StopTimedRuns() {
  CheckBox1->SetChecked(false);
  Memo1->SetNextRun(std::nullopt);
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  // A run asked for is one to see: a kept run in sight gives way to it. The timer's runs leave
  // the view where the user stepped to.
  Memo1->ShowLiveRun();
  Perform(Request::Refresh);
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  Timer1->SetEnabled(false);
  // A run under way switches the timer on when it ends.
  if (runs_.Busy()) return;
  if (!CheckBox1->Checked()) {
    Timer1->SetEnabled(true);
    return;
  }
  try {
    RefreshOutput();
  } catch (...) {
    Timer1->SetEnabled(true);
    throw;
  }
}

void TForm1::Button2Click(TObject* /*Sender*/) { Perform(Request::TimeSync); }

void TForm1::RefreshOutput() {
  const SystemText command = Edit1->Text();
  // The run before of the same command line, while Highlight Changes is on: the new run is
  // compared with it on the worker.
  std::shared_ptr<const TStringList> before = Memo1->ChangeBase(Utf8Of(command));
  std::shared_ptr<RunRecorder> recorder = Memo1->Recorder();
  StartRun([this, command, before, recorder, bound = OutputBound,
            reading = Memo1->Reading()](TBackgroundTask& task) mutable {
    TStringList output;
    TStringList errors;
    bool started = false;
    std::exception_ptr error;
    ViewLines shown;
    RunEnding ending;
    std::optional<HistoryUpdate> update;
    TerminalStyles styles;
    try {
      started = CaptureCommandOutput(command.bytes, output, errors,
                                     RunOptions(task, bound, reading, styles), ending);
    } catch (...) {
      error = std::current_exception();
    }
    try {
      // Every finished run is kept, one not started or too large too; here, on the worker, so
      // that the hand-over costs the window nothing more.
      const bool finished =
          started ? ending.end != RunEnd::Abandoned
                  : ending.end == RunEnd::NotStarted || ending.end == RunEnd::TooLarge;
      if (started && !error) {
        shown = TMemo::Prepare(std::move(output), command, before.get());
        shown.styles = KeptStyles(std::move(styles));
        // The history keeps the lines the view shows, not a copy of them.
        std::shared_ptr<const LineSource> source = TMemo::Share(shown);
        if (recorder != nullptr && finished) {
          const TStringList none;
          update = recorder->Record(ending, source ? source->StoredLines() : none, errors, source);
          TMemo::PrepareKept(*update);
        }
      } else if (recorder != nullptr && finished) {
        update = recorder->Record(ending, output, errors);
      }
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    // Let go before the hand-over: the view's is then the last reference, and the view gives a
    // large run's memory back on a thread of its own; the end of this thread, which the window
    // joins, must not.
    before.reset();
    recorder.reset();
    // The old output stays in sight until the new one replaces it in one redraw.
    task.Synchronize([&] {
      TMemoUpdate bracket(*Memo1);
      if (update) Memo1->RunArrived(std::move(*update));
      Memo1->Clear();
      if (started && !error) Memo1->Append(std::move(shown));
      Memo1->SetRunEnding(ending);
    });
    if (error) std::rethrow_exception(error);
  });
}

void TForm1::Perform(Request request) {
  if (runs_.Busy()) {
    if (waiting_ == Request::None) waiting_ = request;
    return;
  }
  if (request == Request::Refresh) {
    RefreshOutput();
    return;
  }
  StartRun([this, bound = OutputBound, reading = Memo1->Reading()](TBackgroundTask& task) {
    TStringList output;
    TStringList errors;
    for (const std::string& command : TimeSyncCommands) {
      if (task.Abort().Aborted()) return;
      TerminalStyles styles;
      RunEnding ending;
      if (CaptureCommandOutput(command, output, errors, RunOptions(task, bound, reading, styles),
                               ending)) {
        ViewLines shown = TMemo::Prepare(std::move(output));
        shown.styles = KeptStyles(std::move(styles));
        // Each step shows as soon as it has ended.
        if (!task.Synchronize([&] { Memo1->Append(std::move(shown)); })) return;
      }
    }
  });
}

CaptureOptions TForm1::RunOptions(TBackgroundTask& task, std::size_t bound, RunReading reading,
                                  TerminalStyles& styles) {
  CaptureOptions options;
  options.abort = &task.Abort();
  options.maxBytes = bound;
  reading.Apply(options, styles);
  return options;
}

void TForm1::StartRun(TBackgroundTask::Work work) {
  Timer1->SetEnabled(false);
  SetCursor(TCursor::crAppStart);
  runs_.Start(std::move(work), [this](std::exception_ptr error) { RunEnded(error); });
}

void TForm1::RunEnded(std::exception_ptr error) {
  SetCursor(TCursor::crDefault);
  // A full interval from the end of the run.
  Timer1->SetEnabled(true);
  Memo1->SetNextRun(CheckBox1->Checked()
                        ? std::optional(std::chrono::system_clock::now() +
                                        std::chrono::milliseconds(Timer1->Interval))
                        : std::nullopt);
  if (error) Application().HandleException(error);
  Request next = std::exchange(waiting_, Request::None);
  if (next != Request::None) Perform(next);
}

}  // namespace kc
