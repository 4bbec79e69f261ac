// The parts of the window layer that are the same on every backend.

#include "forms/forms.h"

#include <algorithm>
#include <stdexcept>

#include "base/text_decode.h"
#include "console/run/run_changes.h"
#include "console/run/run_lines.h"
#include "forms/memo_backend.h"

namespace kc {

TForm::TForm(TApplication& application) : application_(application) {}

TForm::~TForm() {
  // Children before their parents, all before the form's own window.
  while (!components_.empty()) components_.pop_back();
}

TComponent* TForm::FindComponent(std::string_view name) const {
  for (const auto& component : components_) {
    if (component->Name == name) return component.get();
  }
  return nullptr;
}

std::vector<TComponent*> TForm::Components() const {
  std::vector<TComponent*> result;
  for (const auto& component : components_) result.push_back(component.get());
  return result;
}

std::vector<TTimer*> TForm::Timers() const {
  std::vector<TTimer*> result;
  for (const auto& component : components_) {
    if (auto* timer = dynamic_cast<TTimer*>(component.get())) result.push_back(timer);
  }
  return result;
}

TRect FitWithin(const TRect& window, const TRect& area) {
  TRect fitted = window;
  fitted.Width = std::min(window.Width, area.Width);
  fitted.Height = std::min(window.Height, area.Height);
  fitted.Left = std::clamp(window.Left, area.Left, area.Left + area.Width - fitted.Width);
  fitted.Top = std::clamp(window.Top, area.Top, area.Top + area.Height - fitted.Height);
  return fitted;
}

void TMemo::Clear() {
  if (ViewController* view = MemoController(*this)) view->Clear();
}

ViewLines TMemo::Prepare(TStringList&& lines, const TStringList* before) {
  // As a console shows them: in its code page, unless the output is UTF-8 beyond ASCII.
  ViewLines prepared = PrepareRun(std::move(lines), ConsoleCodePage());
  if (before != nullptr) MarkChanges(prepared, *before);
  return prepared;
}

std::shared_ptr<const LineSource> TMemo::Share(ViewLines& lines) {
  return ShareLines(lines, ConsoleCodePage());
}

void TMemo::PrepareKept(HistoryUpdate& update) {
  // A repeat's entry was made when it was new.
  if (update.newest.Repeats() == 1) update.text = PrepareKeptText(update.newest, ConsoleCodePage());
}

void TMemo::Append(ViewLines&& lines) {
  ViewController* view = MemoController(*this);
  if (view == nullptr) return;
  TMemoUpdate bracket(*this);
  view->Append(std::move(lines));
}

std::string TMemo::Text() const {
  const ViewController* view = MemoController(*this);
  return view != nullptr ? Utf16ToUtf8(view->Model().Text()) : std::string();
}

void TMemo::SetText(std::string_view utf8) {
  if (ViewController* view = MemoController(*this)) view->SetText(Utf8ToUtf16Lossy(utf8));
}

void TMemo::SelectAll() {
  if (ViewController* view = MemoController(*this)) view->SelectAll();
}

std::string TMemo::SelText() const {
  const ViewController* view = MemoController(*this);
  return view != nullptr ? Utf16ToUtf8(view->Model().SelectedText()) : std::string();
}

bool TMemo::EndInSight() const {
  const ViewController* view = MemoController(*this);
  return view != nullptr && view->EndInSight();
}

std::shared_ptr<const TStringList> TMemo::ChangeBase(std::string_view command) const {
  const ViewController* view = MemoController(*this);
  return view != nullptr ? view->ChangeBase(command) : nullptr;
}

std::shared_ptr<RunRecorder> TMemo::Recorder() const {
  const ViewController* view = MemoController(*this);
  return view != nullptr ? view->Recorder() : nullptr;
}

void TMemo::RunArrived(HistoryUpdate&& update) {
  if (ViewController* view = MemoController(*this)) view->RunArrived(std::move(update));
}

void TMemo::SetRunWatcher(RunWatcher* watcher) {
  if (ViewController* view = MemoController(*this)) view->SetRunWatcher(watcher);
}

void TMemo::SetNextRun(std::optional<std::chrono::system_clock::time_point> at) {
  if (ViewController* view = MemoController(*this)) view->SetNextRun(at);
}

void TMemo::ShowLiveRun() {
  if (ViewController* view = MemoController(*this)) view->Run(Command::HistoryLive);
}

void TMemo::SetRunOwner(RunOwner* owner) {
  if (ViewController* view = MemoController(*this)) view->SetRunOwner(owner);
}

RunReading TMemo::Reading() const {
  const ViewController* view = MemoController(*this);
  return view != nullptr ? view->Reading() : RunReading{};
}

void TMemo::Append(const TStringList& lines) {
  TStringList copy;
  std::size_t bytes = 0;
  for (std::string_view line : lines) bytes += line.size();
  copy.Reserve(lines.Count(), bytes);
  for (std::string_view line : lines) copy.Add(line);
  Append(Prepare(std::move(copy)));
}

ViewLines TMemo::Prepare(TStringList&& lines, const SystemText& command,
                         const TStringList* before) {
  ViewLines shown = Prepare(std::move(lines), before);
  shown.command = Utf8Of(command);
  return shown;
}

TForm* TApplication::MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

void TApplication::AdoptForm(std::unique_ptr<TForm> form) { forms_.push_back(std::move(form)); }

void TApplication::HandleException(std::exception_ptr error) {
  if (OnException) {
    OnException(error);
  } else {
    ShowMessageBox(ExceptionMessage(error));
  }
}

void TApplication::Guarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    try {
      HandleException(std::current_exception());
    } catch (...) {
      // Nothing is left to report it with; the message loop goes on.
    }
  }
}

void TApplication::Dispatch(const TNotifyEvent& handler, TObject* sender) noexcept {
  if (handler) Guarded([&] { handler(sender); });
}

std::string ExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error.";
  }
}

}  // namespace kc
