/*
 * Builds the bar of search controls for a console view and links it with the view's controller; no
 * searching is done here. What the user does goes out through Qt signals: text and check boxes
 * become settings on `controller_.Find()`, while the buttons run commands, each call wrapped in
 * `services_.Guarded`. State comes back through SetCount and SetOptions, which only change what
 * the widgets show. The keyboard focus goes round inside the bar, in one order written out in both
 * the constructor and focusNextPrevChild.
 */
#include "console/qt/find_bar_qt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "console/qt/text_qt.h"
#include "console/view/find_controller.h"
#include "console/view/view_controller.h"
#include "console/view/view_services.h"

namespace kc {

// Each control is made with the bar as its parent, so Qt deletes it with the bar. The signals are
// connected last, so nothing done while setting up reaches the controller.
FindBar::FindBar(ViewController& controller, ViewServices& services,
                 std::function<bool(const QKeyEvent&)> key, QWidget* view)
    : ViewBar(services, std::move(key), view),
      controller_(controller),
      field_(new QLineEdit(this)),
      matchCase_(new QCheckBox(QStringLiteral("Match case"), this)),
      wholeWord_(new QCheckBox(QStringLiteral("Whole word"), this)),
      matchingLines_(new QCheckBox(QStringLiteral("Only Matching Lines"), this)),
      previous_(new QToolButton(this)),
      next_(new QToolButton(this)),
      count_(new QLabel(this)),
      close_(new QToolButton(this)) {
  setObjectName(QStringLiteral("findBar"));

  field_->setObjectName(QStringLiteral("findField"));
  field_->setAccessibleName(QStringLiteral("Find"));
  // The count has the room its longest text needs; the field what is left, down to a few
  // characters' worth in a narrow window.
  field_->setMinimumWidth(fontMetrics().averageCharWidth() * 8);
  matchCase_->setObjectName(QStringLiteral("findMatchCase"));
  wholeWord_->setObjectName(QStringLiteral("findWholeWord"));
  wholeWord_->setToolTip(QStringLiteral("Whole word (Alt+W)"));
  matchingLines_->setObjectName(QStringLiteral("findMatchingLines"));
  matchingLines_->setToolTip(QStringLiteral("Only Matching Lines (Alt+L)"));
  previous_->setObjectName(QStringLiteral("findPrevious"));
  previous_->setArrowType(Qt::UpArrow);
  previous_->setToolTip(QStringLiteral("Previous match (Shift+F3)"));
  previous_->setAccessibleName(QStringLiteral("Previous match"));
  next_->setObjectName(QStringLiteral("findNext"));
  next_->setArrowType(Qt::DownArrow);
  next_->setToolTip(QStringLiteral("Next match (F3)"));
  next_->setAccessibleName(QStringLiteral("Next match"));
  count_->setObjectName(QStringLiteral("findCount"));
  // Left to itself, a QLabel guesses whether its text is rich text; this shows the count as it is.
  count_->setTextFormat(Qt::PlainText);
  count_->setMinimumWidth(
      fontMetrics().horizontalAdvance(QString::fromStdU16String(LongestFindCount())));
  close_->setObjectName(QStringLiteral("findClose"));
  close_->setText(QString(QChar(0x00D7)));  // a multiplication sign: every face has it
  close_->setToolTip(QStringLiteral("Close (Esc)"));
  close_->setAccessibleName(QStringLiteral("Close"));
  for (QToolButton* button : {previous_, next_, close_}) {
    button->setAutoRaise(true);
    // Tab reaches these buttons but a click doesn't focus them, so the user can press Next and go
    // on typing in the field.
    button->setFocusPolicy(Qt::TabFocus);
  }

  // Two rows: the field, the moves, the count and Close; under them the options.
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(4, 2, 4, 2);
  rows->setSpacing(2);
  auto* layout = new QHBoxLayout;
  layout->setSpacing(4);
  auto* options = new QHBoxLayout;
  options->setSpacing(8);
  rows->addLayout(layout);
  rows->addLayout(options);
  options->addWidget(matchCase_);
  options->addWidget(wholeWord_);
  options->addWidget(matchingLines_);
  options->addStretch(1);
  // The only stretch in this row, so the field takes the spare width and the others keep their
  // own.
  layout->addWidget(field_, 1);
  layout->addWidget(previous_);
  layout->addWidget(next_);
  layout->addWidget(count_);
  layout->addWidget(close_);

  // Tab goes round the bar's controls in this order.
  const std::vector<QWidget*> order = {field_,    matchCase_, wholeWord_, matchingLines_,
                                       previous_, next_,      close_};
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  for (QWidget* widget : order) Watch(*widget);

  // Holds `fn` by value, because the connected slot runs long after the constructor has returned.
  // The slots that take a signal's argument can't use it and call Guarded themselves.
  auto guarded = [this](auto fn) { return [this, fn] { services_.Guarded(fn); }; };
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    services_.Guarded([&] { controller_.Find().SetQuery(U16Of(text)); });
  });
  connect(matchCase_, &QCheckBox::toggled, this,
          [this](bool on) { services_.Guarded([&] { controller_.Find().SetMatchCase(on); }); });
  connect(wholeWord_, &QCheckBox::toggled, this,
          [this](bool on) { services_.Guarded([&] { controller_.Find().SetWholeWord(on); }); });
  connect(matchingLines_, &QCheckBox::toggled, this,
          [this](bool on) { services_.Guarded([&] { controller_.Find().SetMatchingLines(on); }); });
  connect(previous_, &QToolButton::clicked, this,
          guarded([this] { controller_.Run(Command::FindPrevious); }));
  connect(next_, &QToolButton::clicked, this,
          guarded([this] { controller_.Run(Command::FindNext); }));
  connect(close_, &QToolButton::clicked, this,
          guarded([this] { controller_.Run(Command::CloseFind); }));
}

void FindBar::SetCount(const QString& text) { count_->setText(text); }

// Shows options the controller already has. setChecked emits toggled when a box changes, so
// without the blockers each change would go back to the controller as if the user had made it.
// They end with the function, and user clicks are heard again.
void FindBar::SetOptions(bool matchCase, bool wholeWord, bool matchingLines) {
  const QSignalBlocker caseBlocker(matchCase_);
  const QSignalBlocker wordBlocker(wholeWord_);
  const QSignalBlocker linesBlocker(matchingLines_);
  matchCase_->setChecked(matchCase);
  wholeWord_->setChecked(wholeWord);
  matchingLines_->setChecked(matchingLines);
}

void FindBar::FocusField() {
  field_->setFocus(Qt::ShortcutFocusReason);
  // With the old query selected, typing replaces it.
  field_->selectAll();
}

// True for the previous, next and close buttons, false for the three check boxes, which are told
// apart by address.
bool FindBar::EnterPresses(const QAbstractButton& button) const {
  return &button != matchCase_ && &button != wholeWord_ && &button != matchingLines_;
}

// Returning true tells Qt the move is done, so Tab doesn't leave the bar. Keep this list the same
// as the constructor's.
bool FindBar::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> order = {field_,    matchCase_, wholeWord_, matchingLines_,
                                       previous_, next_,      close_};
  std::size_t at = 0;
  while (at < order.size() && !order[at]->hasFocus()) ++at;
  const std::size_t count = order.size();
  // With seven controls, Tab from the last gives (6 + 1) % 7 = 0, and Backtab from the first gives
  // (0 + 7 - 1) % 7 = 6; adding `count` first keeps the unsigned index from going below zero. If
  // none has the focus, `at` is 7 and either direction starts at the field.
  at = at == count ? 0 : (next ? at + 1 : at + count - 1) % count;
  order[at]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace kc
