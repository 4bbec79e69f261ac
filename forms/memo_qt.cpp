// TMemo on Qt: the memo's widget is a console view (console/qt/console_view_qt.cpp); its update
// bracket is the widget's.

#include "console/qt/console_view_qt.h"
#include "forms/forms_qt.h"
#include "forms/memo_backend.h"

namespace kc {

ViewController* MemoController(const TMemo& memo) {
  auto* view = WidgetOf<ConsoleView>(memo);
  return view != nullptr ? &view->Controller() : nullptr;
}

const CodePageDecoder* ConsoleCodePage() { return nullptr; }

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

}  // namespace kc
