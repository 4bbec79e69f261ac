// Keep Place, Save As and Stop Run on the Qt console view in the real window: Scroll Lock with a
// timer run between, the context menu's items, Ctrl+S through Qt's own file dialog, a save that
// fails showing the application's message box, and Ctrl+Break or the menu ending a command that
// does not end by itself.

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest/QTest>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "console/console_view_qt.h"
#include "console/text_save.h"
#include "forms/forms_qt.h"
#include "tests/save_support.h"
#include "tests/ui/window_fixture.h"

namespace kc {
namespace {

using Files = std::map<std::string, std::string>;

// Gives each modal window that opens, a file dialog or a message box, to `answer` once, from
// inside the window's own loop.
class ModalAnswers {
 public:
  explicit ModalAnswers(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start(10);
  }
  int seen() const { return static_cast<int>(seen_.size()); }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    for (const QPointer<QWidget>& seen : seen_) {
      if (seen == modal) return;
    }
    seen_.emplace_back(modal);
    // After this tick: an answer that opens another modal window (a dialog's question) waits in
    // its loop, where the timer, no longer in its own tick, goes on looking.
    QTimer::singleShot(0, modal, [this, modal] { answer_(modal); });
  }

  std::function<void(QWidget*)> answer_;
  std::vector<QPointer<QWidget>> seen_;
  QTimer timer_;
};

// What a file dialog showed when it opened.
struct Shown {
  QString name;    // the file name proposed
  QString folder;  // where it opened
};

class KeepPlaceSaveTest : public WindowTest {
 protected:
  void SetUp() override {
    // As in the view's own suite: QTest's input devices before the one application.
    (void)QInputDevice::devices();
    WindowTest::SetUp();
    view_ = WidgetOf<ConsoleView>(*form_->Memo1);
    ASSERT_NE(view_, nullptr);
    view_->setFocus(Qt::OtherFocusReason);
    App().ProcessMessages();
  }

  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(view_, key, modifiers);
  }
  // A key QTest has no character for (Pause, Cancel), pressed and released.
  void TextlessKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::sendKeyEvent(QTest::Press, view_, key, QString(), modifiers);
    QTest::sendKeyEvent(QTest::Release, view_, key, QString(), modifiers);
  }

  // The middle of the cell at `column` of `line`, as the view shows them now.
  QPoint Cell(std::size_t line, std::size_t column) const {
    const int x = ConsoleView::kMargin +
                  static_cast<int>(column - view_->LeftColumn()) * view_->CellWidth() +
                  view_->CellWidth() / 4;
    const int y = ConsoleView::kMargin +
                  static_cast<int>(line - view_->TopLine()) * view_->RowHeight() +
                  view_->RowHeight() / 2;
    return {x, y};
  }

  // Opens the context menu as a right click does, records each item's text and check state
  // (-1: no check item), and clicks `text` (none: closes the menu).
  std::vector<std::pair<QString, int>> ClickInContextMenu(const QString& text) {
    std::vector<std::pair<QString, int>> items;
    bool clicked = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        items.emplace_back(action->text(), action->isCheckable() ? action->isChecked() : -1);
        if (action->text() == text) chosen = action;
      }
      if (chosen == nullptr) {
        menu->close();
        return;
      }
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                        menu->actionGeometry(chosen).center());
      clicked = true;
    });
    const QPoint at = Cell(view_->TopLine(), 1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view_->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view_->viewport(), &event);
    EXPECT_TRUE(clicked || text.isEmpty())
        << "no item " << text.toStdString() << " in an open menu";
    return items;
  }

  // Pixels of the text's colour in the badge's corner: the top right, a row high.
  int InkInTheCorner() {
    const int width = 11 * view_->CellWidth();
    const QRect corner(view_->viewport()->width() - width, ConsoleView::kMargin, width,
                       view_->RowHeight());
    const QImage image =
        view_->viewport()->grab(corner).toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) ink += (image.pixel(x, y) & 0xFFFFFF) == 0xC0C0C0;
    }
    return ink;
  }

  // Answers a file dialog: records what it showed, then types `path` into its name and presses
  // Enter there; with no path, cancels it. Answers a message box that asks whether to replace a
  // file with Yes, and records the text of any.
  std::function<void(QWidget*)> Answer(std::vector<Shown>& dialogs, std::vector<QString>& boxes,
                                       std::function<QString()> path) {
    return [&dialogs, &boxes, path](QWidget* modal) {
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        dialogs.push_back({name->text(), QDir(dialog->directory()).absolutePath()});
        const QString typed = path();
        if (typed.isEmpty()) {
          dialog->reject();
          return;
        }
        name->setText(typed);
        QTest::keyClick(name, Qt::Key_Return);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes.push_back(box->text());
        QAbstractButton* button = box->button(QMessageBox::Yes);
        if (button == nullptr) button = box->button(QMessageBox::Ok);
        ASSERT_NE(button, nullptr);
        button->click();
      }
    };
  }

  ConsoleView* view_ = nullptr;
};

TEST_F(KeepPlaceSaveTest, ScrollLockKeepsTheFirstLineAndTheCaretAcrossATimerRun) {
  const std::string log = File("runs.log");
  Get(Child() + Quoted("log:" + log) + " lines:300");
  ASSERT_TRUE(form_->Memo1->EndInSight());
  Key(Qt::Key_ScrollLock);
  ASSERT_TRUE(view_->Controller().KeepPlace());
  // Held down, the key repeats: that switches nothing.
  QKeyEvent repeated(QEvent::KeyPress, Qt::Key_ScrollLock, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(view_, &repeated);
  ASSERT_TRUE(view_->Controller().KeepPlace());
  // Scrolled up by the bar, the caret put by a click, and a character typed, which the next
  // run wipes out.
  view_->verticalScrollBar()->setValue(100);
  ASSERT_EQ(view_->TopLine(), 100u);
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(104, 4));
  QTest::keyClicks(view_, "X");
  ASSERT_EQ(view_->Model().Caret(), (TextPos{104, 5}));
  ASSERT_EQ(view_->Model().Line(104), u"lineX 105");

  form_->CheckBox1->SetChecked(true);
  ASSERT_TRUE(WaitFor([&] { return view_->Model().Line(104) == u"line 105"; }, 30s))
      << "no run replaced the text";
  form_->CheckBox1->SetChecked(false);
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  EXPECT_GE(ReadRuns(log).size(), 2u);
  EXPECT_EQ(view_->TopLine(), 100u);
  EXPECT_EQ(view_->Model().Caret(), (TextPos{104, 5}));
  EXPECT_FALSE(form_->Memo1->EndInSight());

  // Off again: the next run shows the end, as at first.
  Key(Qt::Key_ScrollLock);
  EXPECT_FALSE(view_->Controller().KeepPlace());
  Get(Child() + " lines:300");
  EXPECT_TRUE(form_->Memo1->EndInSight());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveTest, ContextMenuSwitchesKeepPlaceShowingItsCheckAndTheBadge) {
  Get(Child() + Quoted("out:some output"));
  EXPECT_EQ(InkInTheCorner(), 0) << "no badge while off";
  const QString keepPlace = QStringLiteral("&Keep Place");
  const QString saveAs = QString::fromUtf8("&Save As\xE2\x80\xA6");
  std::vector<std::pair<QString, int>> items = ClickInContextMenu(keepPlace);
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[8], std::make_pair(saveAs, -1));
  EXPECT_EQ(items[9], std::make_pair(keepPlace, 0));
  EXPECT_EQ(items[10], std::make_pair(QStringLiteral("&Highlight Changes"), 0));
  EXPECT_TRUE(view_->Controller().KeepPlace());
  App().ProcessMessages();
  // "KEEP PLACE" in the text's colours inverted: mostly silver, with black letters in it.
  const int cellArea = view_->CellWidth() * view_->RowHeight();
  EXPECT_GT(InkInTheCorner(), 11 * cellArea / 2);
  EXPECT_LT(InkInTheCorner(), 11 * cellArea);

  items = ClickInContextMenu(keepPlace);
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[9], std::make_pair(keepPlace, 1));
  EXPECT_FALSE(view_->Controller().KeepPlace());
  App().ProcessMessages();
  EXPECT_EQ(InkInTheCorner(), 0);
  EXPECT_EQ(form_->Memo1->Text(), "some output");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveTest, CtrlSSavesWhatTheViewShowsThroughTheDialog) {
  const std::string command = Child() + Quoted("out:first\nsecond\n");
  Get(command);
  QTest::keyClicks(view_, "!");
  const std::filesystem::path target = std::filesystem::path(dir_) / "out.txt";
  std::vector<Shown> dialogs;
  std::vector<QString> boxes;
  QString next = QString::fromStdString(target.string());
  {
    ModalAnswers answers(Answer(dialogs, boxes, [&] { return std::exchange(next, QString()); }));
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return !view_->Controller().Saving() && dialogs.size() == 1; }));
  }
  ASSERT_EQ(dialogs.size(), 1u);
  // The name of the command's output, at a time now: only the time is not known here.
  const std::string proposed = dialogs[0].name.toStdString();
  const std::string stem = DefaultSaveName(command, std::tm{});
  const std::size_t time = std::strlen("YYYY-MM-DD HH-MM-SS.txt");
  EXPECT_EQ(proposed.substr(0, proposed.size() - time), stem.substr(0, stem.size() - time));
  EXPECT_TRUE(proposed.ends_with(".txt")) << proposed;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_TRUE(dialogs[0].folder == QDir(documents).absolutePath() ||
              dialogs[0].folder == QDir::homePath())
      << dialogs[0].folder.toStdString();
  EXPECT_EQ(test::Contents(dir_), (Files{{"out.txt", "first\nsecond!\n"}}));

  // The next opens where the last was saved; cancelled, it writes nothing.
  {
    ModalAnswers answers(Answer(dialogs, boxes, [] { return QString(); }));
    Key(Qt::Key_S, Qt::ControlModifier);
  }
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1].folder, QDir(QString::fromStdString(dir_)).absolutePath());
  EXPECT_EQ(test::Contents(dir_), (Files{{"out.txt", "first\nsecond!\n"}}));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveTest, ASaveThatFailsShowsTheSystemsReasonInTheMessageBox) {
  // Permissions bind all but root: as root, a folder that is not there.
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  const fs::path folder = fs::path(dir_) / (root ? "gone" : "locked");
  if (!root) {
    fs::create_directory(folder);
    test::WriteBytes(folder / "out.txt", "old");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  test::WriteBytes(fs::path(dir_) / "beside.txt", "beside");
  const Files before = test::Contents(dir_);
  Get(Child() + Quoted("out:new text"));

  App().OnException = nullptr;  // the application's own message box
  std::vector<Shown> dialogs;
  std::vector<QString> boxes;
  QString next = QString::fromStdString((folder / "out.txt").string());
  {
    ModalAnswers answers(Answer(dialogs, boxes, [&] { return std::exchange(next, QString()); }));
    Key(Qt::Key_S, Qt::ControlModifier);
    const std::size_t expected = root ? 1 : 2;  // the second: to replace the old file
    ASSERT_TRUE(WaitFor([&] { return boxes.size() == expected && !view_->Controller().Saving(); }));
  }
  const QString reason =
      QString::fromStdString(std::generic_category().message(root ? ENOENT : EACCES));
  const QString& shown = boxes.back();
  EXPECT_TRUE(shown.startsWith("Cannot save \"")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("out.txt")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("): " + reason)) << shown.toStdString();

  if (!root) {
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(test::Contents(folder), (Files{{"out.txt", "old"}})) << "as it was, no temporary";
  }
  EXPECT_EQ(test::Contents(dir_), before);
  EXPECT_EQ(form_->Memo1->Text(), "new text");
}

TEST_F(KeepPlaceSaveTest, ClosingTheWindowDuringASaveLeavesTheOldFileOrTheNewAndNoTemporary) {
  TStringList lines;
  for (int i = 0; i < 400'000; ++i) lines.Add("a line of the output, number " + std::to_string(i));
  form_->Memo1->Append(TMemo::Prepare(std::move(lines)));
  const std::filesystem::path target = std::filesystem::path(dir_) / "out.txt";
  test::WriteBytes(target, "old");
  std::vector<Shown> dialogs;
  std::vector<QString> boxes;
  QString next = QString::fromStdString(target.string());
  {
    ModalAnswers answers(Answer(dialogs, boxes, [&] { return std::exchange(next, QString()); }));
    Key(Qt::Key_S, Qt::ControlModifier);  // returns once the dialog has closed
  }
  ASSERT_EQ(dialogs.size(), 1u);
  ASSERT_EQ(boxes.size(), 1u) << "asked to replace the file";
  form_->Close();
  form_.reset();
  const Files files = test::Contents(dir_);
  ASSERT_EQ(files.size(), 1u) << "a temporary was left";
  const std::string& saved = files.begin()->second;
  EXPECT_TRUE(saved == "old" || saved.ends_with("number 399999\n")) << saved.substr(0, 40);
  EXPECT_TRUE(messages_.empty());
}

using StopRunTest = KeepPlaceSaveTest;

// Each of the ways the user stops a run: the keys as QTest sends them, Ctrl+Pause as X11 delivers
// it (no Qt key, the keysym Break as the native key, as xcb gives it), and the menu item.
TEST_F(StopRunTest, CtrlBreakAndTheMenuEndTheCommandAndWhatItStartedShowingWhatItPrinted) {
  const QString stopRun = QString::fromUtf8("St&op Run\tCtrl+Break");
  StopEachWay(
      {
          {"Ctrl+Pause", [&] { TextlessKey(Qt::Key_Pause, Qt::ControlModifier); }},
          {"Ctrl+Cancel", [&] { TextlessKey(Qt::Key_Cancel, Qt::ControlModifier); }},
          {"Ctrl+Pause on X11",
           [&] {
             QKeyEvent press(QEvent::KeyPress, 0, Qt::ControlModifier, 127, 0xFF6B, 0x4);
             QApplication::sendEvent(view_, &press);
           }},
          {"the menu",
           [&] {
             // Last, and there while the run is under way only.
             const std::vector<std::pair<QString, int>> items = ClickInContextMenu(stopRun);
             EXPECT_EQ(items.size(), 12u);
             if (!items.empty()) {
               EXPECT_EQ(items.back(), std::make_pair(stopRun, -1));
             }
           }},
      },
      // No run: no item, and the key does nothing.
      [&] {
        for (const auto& item : ClickInContextMenu(QString())) EXPECT_NE(item.first, stopRun);
        TextlessKey(Qt::Key_Pause, Qt::ControlModifier);
      });
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
