#include "console/qt/run_strip_qt.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "console/view/key_map.h"
#include "console/view/view_controller.h"
#include "console/view/view_services.h"

namespace kc {
namespace {

struct StripButton {
  const char* name;
  const char* text;  // its accessible name too
  const char* tip;
  Command command;
};

constexpr StripButton kButtons[] = {
    {"stripOldest", "Oldest run", "Oldest run (Alt+Home)", Command::HistoryOldest},
    {"stripBack", "Run before", "Run before (Alt+Left)", Command::HistoryBack},
    {"stripForward", "Run after", "Run after (Alt+Right)", Command::HistoryForward},
    {"stripLive", "Live run", "Live run (Alt+End)", Command::HistoryLive},
};

}  // namespace

RunStrip::RunStrip(ViewController& controller, ViewServices& services,
                   std::function<bool(const QKeyEvent&)> key, QWidget* view)
    : ViewBar(services, std::move(key), view),
      controller_(controller),
      text_(new QLabel(this)),
      buttons_{} {
  setObjectName(QStringLiteral("runStrip"));
  setAccessibleName(QStringLiteral("Run shown"));
  text_->setObjectName(QStringLiteral("stripText"));
  text_->setTextFormat(Qt::PlainText);
  // The text has a row of its own, the bar's width: at the window's first size, beside the
  // buttons, it was cut before the run's ending. Longer still, it is cut at the bar's edge.
  text_->setMinimumWidth(0);
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(4, 2, 4, 2);
  rows->setSpacing(2);
  rows->addWidget(text_);
  auto* layout = new QHBoxLayout();
  layout->setSpacing(4);
  rows->addLayout(layout);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const StripButton& item = kButtons[i];
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(item.name));
    button->setText(QString::fromLatin1(item.text));
    button->setAccessibleName(QString::fromLatin1(item.text));
    button->setToolTip(QString::fromLatin1(item.tip));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    Watch(*button);
    const Command command = item.command;
    connect(button, &QToolButton::clicked, this,
            [this, command] { services_.Guarded([&] { controller_.Run(command); }); });
    layout->addWidget(button);
    buttons_[i] = button;
  }
  layout->addStretch(1);
  for (std::size_t i = 1; i < buttons_.size(); ++i) setTabOrder(buttons_[i - 1], buttons_[i]);
}

void RunStrip::SetState(const StripState& state) {
  text_->setText(QString::fromUtf8(state.text));
  text_->setAccessibleName(QString::fromUtf8(state.text));
  const bool enabled[] = {state.oldest, state.back, state.forward, state.live};
  // The window's focus widget, which is the button's while the window is not active too.
  QWidget* focus = window()->focusWidget();
  QToolButton* focused = nullptr;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i] == focus && !enabled[i]) focused = buttons_[i];
  }
  // A button pressed to its end (Oldest, Live) is disabled: the focus stays in the strip, on a
  // button that can still be pressed, rather than leaving for the form.
  if (focused != nullptr) {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      if (enabled[i]) {
        buttons_[i]->setEnabled(true);
        buttons_[i]->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setEnabled(enabled[i]);
}

bool RunStrip::focusNextPrevChild(bool next) {
  // Round the buttons that can be pressed, as the find bar goes round its controls.
  const std::size_t count = buttons_.size();
  QWidget* focus = window()->focusWidget();
  std::size_t at = 0;
  while (at < count && buttons_[at] != focus) ++at;
  if (at == count) at = next ? count - 1 : 0;
  for (std::size_t step = 1; step <= count; ++step) {
    QToolButton* button = buttons_[(next ? at + step : at + count * 2 - step) % count];
    if (button->isEnabled()) {
      button->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return true;
}

}  // namespace kc
