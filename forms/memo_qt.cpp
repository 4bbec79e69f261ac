// TMemo on Qt: the memo's operations on its console view.

#include "base/text_decode.h"
#include "console/console_view_qt.h"
#include "console/run_changes.h"
#include "forms/forms.h"
#include "forms/forms_qt.h"

namespace kc {

namespace {

ViewController* ControllerOf(const TMemo& memo) {
  auto* view = WidgetOf<ConsoleView>(memo);
  return view != nullptr ? &view->Controller() : nullptr;
}

}  // namespace

void TMemo::BeginUpdate() {
  if (updateDepth_++ > 0) return;
  if (auto* view = WidgetOf<ConsoleView>(*this)) {
    view->setUpdatesEnabled(false);
    view->Controller().BeginUpdate();
  }
}

void TMemo::EndUpdate() {
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  if (auto* view = WidgetOf<ConsoleView>(*this)) {
    view->Controller().EndUpdate();
    view->setUpdatesEnabled(true);
    view->repaint();
  }
}

void TMemo::Clear() {
  if (auto* controller = ControllerOf(*this)) controller->Clear();
}

ViewLines TMemo::Prepare(TStringList&& lines, const TStringList* before) {
  ViewLines prepared = PrepareRun(std::move(lines), nullptr);
  if (before != nullptr) MarkChanges(prepared, *before);
  return prepared;
}

void TMemo::Append(ViewLines&& lines) {
  auto* controller = ControllerOf(*this);
  if (controller == nullptr) return;
  TMemoUpdate bracket(*this);
  controller->Append(std::move(lines));
}

std::string TMemo::Text() const {
  auto* controller = ControllerOf(*this);
  return controller ? Utf16ToUtf8(controller->Model().Text()) : std::string();
}

void TMemo::SetText(std::string_view utf8) {
  if (auto* controller = ControllerOf(*this)) controller->SetText(Utf8ToUtf16Lossy(utf8));
}

void TMemo::SelectAll() {
  if (auto* controller = ControllerOf(*this)) controller->SelectAll();
}

std::string TMemo::SelText() const {
  auto* controller = ControllerOf(*this);
  return controller ? Utf16ToUtf8(controller->Model().SelectedText()) : std::string();
}

bool TMemo::EndInSight() const {
  auto* controller = ControllerOf(*this);
  return controller != nullptr && controller->EndInSight();
}

std::shared_ptr<const TStringList> TMemo::ChangeBase(std::string_view command) const {
  auto* controller = ControllerOf(*this);
  return controller != nullptr ? controller->ChangeBase(command) : nullptr;
}

}  // namespace kc
