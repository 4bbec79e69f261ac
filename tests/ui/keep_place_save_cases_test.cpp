// Keep Place and Save As in the real window, on either backend through its driver: Scroll Lock
// with a timer run between, the context menu's items and the badge, Ctrl+S through the
// system's save dialog, and a save that fails showing the application's message box.

#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/save/text_save.h"
#include "tests/helper/hex.h"
#include "tests/save_support.h"
#include "tests/ui/view_driver.h"

namespace kc {
namespace {

using Files = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// Each case runs a child command into Memo1 with Get(), or appends lines itself, then sends keys,
// clicks and menu choices through View() and compares the controller's state, the text and the
// files in dir_ with what is due. A save case sets up its dialog answers before pressing Ctrl+S
// and keeps them in a scope; what the dialogs showed stays in the DialogsSeen declared outside it.
// Errors the application reports gather in messages_, which a case expects to find empty at its
// end unless it tests the message box itself.
class KeepPlaceSaveCase : public ViewCaseTest {};

TEST_F(KeepPlaceSaveCase, ScrollLockKeepsTheFirstLineAndTheCaretAcrossATimerRun) {
  const std::string log = File("runs.log");
  // Far more lines than the window shows, so that a kept first line and the end in sight cannot
  // both hold.
  Get(Child() + Quoted("log:" + log) + " lines:300");
  ASSERT_TRUE(form_->Memo1->EndInSight());
  View().Press(Key::ScrollLock);
  ASSERT_TRUE(View().Controller().KeepPlace());
  // Held down, the key repeats: only its first press switches.
  View().Hold(Key::ScrollLock, 2);
  // The mode was on before, so a single switch leaves it off; no switch, or an even number of
  // them, would leave it on.
  ASSERT_FALSE(View().Controller().KeepPlace()) << "the first press switched it off";
  View().Press(Key::ScrollLock);
  ASSERT_TRUE(View().Controller().KeepPlace());
  // Up to the start and down by the wheel, the caret put by a click, a character typed, which
  // the next run wipes out.
  View().Press(Key::Home, kCtrl);
  // A wheel notch counts 120, and negative turns towards the user: ten notches down. How many
  // lines that scrolls is up to the system, so the first line is read back below instead of
  // assumed.
  View().Wheel(-10 * 120);
  const std::size_t top = View().TopLine();
  ASSERT_GT(top, 0u);
  // Three rows below the first, so the click lands on a row in view.
  const std::size_t line = top + 3;
  View().Click({line, 4});
  View().Type("X");
  ASSERT_EQ(Caret(), (TextPos{line, 5}));
  const std::u16string printed = View().Model().Line(line);
  ASSERT_EQ(printed.substr(0, 5), u"lineX");

  form_->CheckBox1->SetChecked(true);
  ASSERT_TRUE(WaitFor([&] { return View().Model().Line(line) != printed; }, 60s))
      << "no run replaced the text";
  // The timer goes off first, so that no further run starts while the last one is waited for and
  // the log is read.
  form_->CheckBox1->SetChecked(false);
  ASSERT_TRUE(WaitFor([&] { return !form_->Running(); }));
  // The run by Get() and at least one by the timer; a slow machine may fit in more.
  EXPECT_GE(ReadRuns(log).size(), 2u);
  EXPECT_EQ(View().Model().Line(line), Utf8ToUtf16Lossy("line " + std::to_string(line + 1)));
  EXPECT_EQ(View().TopLine(), top);
  // Column 5 was behind the typed X; the caret keeps it though the X is gone.
  EXPECT_EQ(Caret(), (TextPos{line, 5}));
  EXPECT_FALSE(form_->Memo1->EndInSight());

  // Off again: the next run shows the end, as at first.
  View().Press(Key::ScrollLock);
  EXPECT_FALSE(View().Controller().KeepPlace());
  Get(Child() + " lines:300");
  EXPECT_TRUE(form_->Memo1->EndInSight());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveCase, ScrollLockStaysOnThroughTheKeysAfterIt) {
  Get(Child() + " lines:50");
  const std::pair<const char*, Key> keys[] = {
      {"Right", Key::Right}, {"a letter", Key::A}, {"Esc", Key::Escape}};
  // Each pass switches the mode on and off again, so a key is tried from the same state whatever
  // came before it.
  for (const auto& [name, key] : keys) {
    SCOPED_TRACE(name);
    View().Press(Key::ScrollLock);
    ASSERT_TRUE(View().Controller().KeepPlace());
    View().Press(key);
    EXPECT_TRUE(View().Controller().KeepPlace());
    View().Press(Key::ScrollLock);
    EXPECT_FALSE(View().Controller().KeepPlace());
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveCase, ContextMenuSwitchesKeepPlaceShowingItsCheckAndTheBadge) {
  Get(Child() + Quoted("out:some output"));
  EXPECT_EQ(View().InkInTheCorner(), 0) << "no badge while off";
  // The items come back as the menu showed them when it opened, before the choice took effect: the
  // check reads 0 here although the mode is on afterwards.
  std::vector<test::MenuItemSeen> items = View().ChooseInMenu("&Keep Place");
  ASSERT_EQ(items.size(), 19u);
  EXPECT_EQ(items[9].text, "&Save As\u2026");
  // Rules out a tick and nothing more, so a driver may report the item as unchecked or as having
  // no check at all.
  EXPECT_NE(items[9].check, 1);
  EXPECT_EQ(items[11].text, "&Keep Place");
  EXPECT_EQ(items[11].check, 0);
  EXPECT_EQ(items[12].text, "&Highlight Changes");
  EXPECT_EQ(items[12].check, 0);
  EXPECT_TRUE(View().Controller().KeepPlace());
  // Lets the view repaint before its pixels are counted.
  App().ProcessMessages();
  // "KEEP PLACE" in the text's colours inverted: mostly silver, with black letters in it.
  const int area = 11 * View().Controller().CellWidth() * View().Controller().CellHeight();
  EXPECT_GT(View().InkInTheCorner(), area / 2);
  EXPECT_LT(View().InkInTheCorner(), area);

  items = View().ChooseInMenu("&Keep Place");
  ASSERT_EQ(items.size(), 19u);
  EXPECT_EQ(items[11].text, "&Keep Place");
  EXPECT_EQ(items[11].check, 1);
  EXPECT_FALSE(View().Controller().KeepPlace());
  App().ProcessMessages();
  EXPECT_EQ(View().InkInTheCorner(), 0);
  EXPECT_EQ(form_->Memo1->Text(), "some output");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveCase, CtrlSSavesWhatTheViewShowsThroughTheSystemsDialog) {
  const std::string command = Child() + Quoted("out:first\nsecond\n");
  Get(command);
  // The output's last line end starts no new line in the view, so the "!" joins "second".
  View().Press(Key::End, kCtrl);
  View().Type("!");
  const fs::path target = fs::path(dir_) / "out.txt";
  test::DialogsSeen seen;
  {
    // Has to exist before the key opens the dialog, and lasts until the wait has seen the save
    // finish.
    auto answering = View().AnswerDialogs({target}, seen);
    View().Press(Key::S, kCtrl);
    // Saving() is false before the save begins too, so the wait also asks for a dialog seen.
    ASSERT_TRUE(
        WaitFor([&] { return seen.dialogs.size() == 1 && !View().Controller().Saving(); }, 60s));
  }
  // The name of the command's output, at a time now: only the time is not known here.
  const std::string& proposed = seen.dialogs[0].name;
  const std::string stem = DefaultSaveName(command, std::tm{});
  // 23 characters, cut from both names: what is left is the part made from the command. The zeroed
  // time in the stem goes with them.
  const std::size_t time = std::strlen("YYYY-MM-DD HH-MM-SS.txt");
  // The sizes are unsigned: with a shorter name the subtraction below would wrap round.
  ASSERT_GT(proposed.size(), time);
  EXPECT_EQ(proposed.substr(0, proposed.size() - time), stem.substr(0, stem.size() - time));
  EXPECT_TRUE(proposed.ends_with(".txt")) << proposed;
  const std::vector<fs::path> folders = View().DefaultSaveFolders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), seen.dialogs[0].folder), folders.end())
      << seen.dialogs[0].folder;
  const Files saved{{"out.txt", "first" + View().LineEnd() + "second!" + View().LineEnd()}};
  // Compares the whole folder, so a temporary left beside out.txt fails here as well.
  EXPECT_EQ(test::Contents(dir_), saved) << "the user's edit too, with the system's line ends";

  // The next opens where the last was saved; cancelled, it writes nothing.
  {
    auto answering = View().AnswerDialogs({}, seen);
    View().Press(Key::S, kCtrl);
    // The same record goes on counting, so the second dialog makes it two.
    ASSERT_TRUE(WaitFor([&] { return seen.dialogs.size() == 2; }, 60s));
  }
  EXPECT_EQ(seen.dialogs[1].folder, fs::path(dir_));
  EXPECT_FALSE(View().Controller().Saving());
  EXPECT_EQ(test::Contents(dir_), saved);
  EXPECT_TRUE(seen.boxes.empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveCase, ASaveThatFailsShowsTheSystemsReasonInTheMessageBox) {
  const test::UnwritableTarget target = View().MakeUnwritable(fs::path(dir_));
  test::WriteBytes(fs::path(dir_) / "beside.txt", "beside");
  // Taken after the target and the neighbour are set up, so it holds whatever MakeUnwritable() put
  // into the folder.
  const Files before = test::Contents(dir_);
  Get(Child() + Quoted("out:new text"));
  // With no handler the error goes to a box on screen and not to messages_, so this case reads
  // seen.boxes instead.
  App().OnException = nullptr;  // the application's own message box
  test::DialogsSeen seen;
  {
    auto answering = View().AnswerDialogs({target.path}, seen);
    View().Press(Key::S, kCtrl);
    // Where an old file is in the way, the question whether to replace it comes first and the
    // error second; the error is the last box either way.
    const std::size_t expected = target.asksToReplace ? 2 : 1;
    ASSERT_TRUE(WaitFor(
        [&] { return seen.boxes.size() == expected && !View().Controller().Saving(); }, 60s));
  }
  // Before the folder is read again below.
  target.restore();
  const std::string& shown = seen.boxes.back();
  EXPECT_TRUE(shown.starts_with("Cannot save \"")) << shown;
  EXPECT_NE(shown.find("out.txt"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("): " + target.reason)) << shown;
  if (target.asksToReplace) {
    EXPECT_EQ(test::Contents(target.path.parent_path()).at("out.txt"), "old")
        << "as it was, no temporary";
    // The target may lie in dir_ itself, beside the files counted before, or in a folder of its
    // own that holds out.txt alone.
    EXPECT_EQ(test::Contents(target.path.parent_path()).size(),
              target.path.parent_path() == fs::path(dir_) ? before.size() : 1u);
  }
  EXPECT_EQ(test::Contents(dir_), before);
  EXPECT_EQ(form_->Memo1->Text(), "new text");
}

TEST_F(KeepPlaceSaveCase, ClosingTheWindowDuringASaveLeavesTheOldFileOrTheNewAndNoTemporary) {
  TStringList lines;
  // Enough text for the write to take a while, so the window can close with the save still under
  // way. The last line is number 399999, which marks a complete file below.
  for (int i = 0; i < 400'000; ++i) lines.Add("a line of the output, number " + std::to_string(i));
  form_->Memo1->Append(TMemo::Prepare(std::move(lines)));
  const fs::path target = fs::path(dir_) / "out.txt";
  test::WriteBytes(target, "old");
  test::DialogsSeen seen;
  {
    auto answering = View().AnswerDialogs({target}, seen);
    View().Press(Key::S, kCtrl);
    // Waits for the save to start, not to end.
    ASSERT_TRUE(
        WaitFor([&] { return View().Controller().Saving() || seen.dialogs.size() == 1; }, 60s));
  }
  ASSERT_EQ(seen.dialogs.size(), 1u);
  ASSERT_EQ(seen.boxes.size(), 1u) << "asked to replace the file";
  // Read now, as the driver is gone after the next line.
  const std::string lineEnd = View().LineEnd();
  // The driver works on the form's view, so it goes before the form does.
  driver_.reset();
  form_->Close();
  form_.reset();
  const Files files = test::Contents(dir_);
  ASSERT_EQ(files.size(), 1u) << "a temporary was left";
  const std::string& saved = files.begin()->second;
  // Either side may win the race. A file cut short would match neither: it is not "old" and lacks
  // the last line.
  EXPECT_TRUE(saved == "old" || saved.ends_with("number 399999" + lineEnd)) << saved.substr(0, 40);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveCase, TerminalColoursAndAskForColoursFromTheMenuChangeTheNextRun) {
  const std::string command = Child() + " outhex:" + test::ToHex("\x1b[1;31mred\x1b[0m\r\r\n") +
                              " env:FORCE_COLOR env:CLICOLOR_FORCE";
  Get(command);
  // The first CR ends one line and CR LF the next, empty one; with Terminal Colours on, the same
  // bytes give a single line end.
  EXPECT_EQ(form_->Memo1->Text(), "\x1b[1;31mred\x1b[0m\n\nFORCE_COLOR unset\nCLICOLOR_FORCE unset")
      << "off: the bytes as they came, CR CR LF two lines as the runner splits it";

  std::vector<test::MenuItemSeen> items = View().ChooseInMenu("Ter&minal Colours");
  ASSERT_EQ(items.size(), 19u);
  EXPECT_EQ(items[13].text, "Ter&minal Colours");
  EXPECT_EQ(items[13].check, 0);
  EXPECT_EQ(items[13].shortcut, "");
  EXPECT_EQ(form_->Memo1->Text().substr(0, 5), "\x1b[1;3") << "the mode is for the next run";
  Get(command);
  EXPECT_EQ(form_->Memo1->Text(), "red\nFORCE_COLOR unset\nCLICOLOR_FORCE unset");
  EXPECT_FALSE(View().Controller().Model().StylesOf(0).runs.empty()) << "its colours kept";

  items = View().ChooseInMenu("Ask for Co&lours");
  // The menu opened after the first choice and before the second took effect, hence 1 for one item
  // and 0 for the other.
  EXPECT_EQ(items[13].check, 1);
  EXPECT_EQ(items[14].text, "Ask for Co&lours");
  EXPECT_EQ(items[14].check, 0);
  Get(command);
  EXPECT_EQ(form_->Memo1->Text(), "red\nFORCE_COLOR=1\nCLICOLOR_FORCE=1");

  // Both off again: the run as before.
  View().ChooseInMenu("Ter&minal Colours");
  // Opened once Terminal Colours was off again, while Ask for Colours was still on: 0 and 1.
  items = View().ChooseInMenu("Ask for Co&lours");
  EXPECT_EQ(items[13].check, 0);
  EXPECT_EQ(items[14].check, 1);
  Get(command);
  EXPECT_EQ(form_->Memo1->Text(),
            "\x1b[1;31mred\x1b[0m\n\nFORCE_COLOR unset\nCLICOLOR_FORCE unset");
  EXPECT_TRUE(View().Controller().Model().StylesOf(0).runs.empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveCase, CopyPutsTheRunsColoursOnTheClipboardBesideThePlainText) {
  // The literal is split after \xa9 because a hex escape takes in every hex digit that follows,
  // and the "d" is one.
  const std::string command = Child() + " outhex:" +
                              test::ToHex(
                                  "plain <b>\n\x1b[1;34mdir\x1b[0m & \x1b[4;31mr\xc3\xa9"
                                  "d\x1b[m\n");
  View().ChooseInMenu("Ter&minal Colours");
  Get(command);
  ASSERT_EQ(form_->Memo1->Text(),
            "plain <b>\ndir & r\xc3\xa9"
            "d");
  View().Focus();
  // So that nothing left from before can pass for what the copy put there.
  View().ClearClipboard();
  View().Press(Key::A, kCtrl);
  View().Press(Key::C, kCtrl);
  EXPECT_EQ(View().ClipboardText(),
            "plain <b>\ndir & r\xc3\xa9"
            "d")
      << "the plain text as before";
  // Bold also picks the bright colour: 1;34 gives #0000ff, while 4;31, without bold, gives the
  // dark #800000. Markup characters in the text itself are escaped.
  const std::string html = View().ClipboardHtml();
  EXPECT_NE(html.find("plain &lt;b&gt;\n<span style=\"color:#0000ff;font-weight:bold\">dir</span> "
                      "&amp; <span style=\"color:#800000;text-decoration:underline\">r\xc3\xa9"
                      "d</span>"),
            std::string::npos)
      << html;
  // Empty where the driver has no RTF to offer; the checks are then skipped.
  if (const std::optional<std::string> rtf = View().ClipboardRtf()) {
    EXPECT_NE(rtf->find("{\\cf3\\highlight2\\cb2\\b dir}"), std::string::npos) << *rtf;
    // RTF writes the é as its code, 233, with "?" for readers that cannot show it.
    EXPECT_NE(rtf->find("\\ul r\\u233?d}"), std::string::npos) << *rtf;
  }

  // A selection of plain lines only: the text alone, no rich form.
  View().Select({0, 0}, {0, 5});
  View().Press(Key::C, kCtrl);
  EXPECT_EQ(View().ClipboardText(), "plain");
  EXPECT_EQ(View().ClipboardHtml(), "");
  if (const std::optional<std::string> rtf = View().ClipboardRtf()) {
    EXPECT_EQ(*rtf, "");
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveCase, SaveAsHtmlWritesTheWholeTextWithItsColoursThroughTheSystemsDialog) {
  View().ChooseInMenu("Ter&minal Colours");
  Get(Child() + " outhex:" + test::ToHex("a<b\n\x1b[32mgreen\x1b[0m tail\n"));
  ASSERT_EQ(form_->Memo1->Text(), "a<b\ngreen tail");
  // An old file whose extension is in capitals and short: it still has to be saved as a page, not
  // as plain text.
  test::WriteBytes(fs::path(dir_) / "out.HTM", "old");
  test::DialogsSeen seen;
  {
    auto answering = View().AnswerDialogs({fs::path(dir_) / "out.HTM"}, seen);
    View().Press(Key::S, kCtrl);
    ASSERT_TRUE(
        WaitFor([&] { return seen.dialogs.size() == 1 && !View().Controller().Saving(); }, 60s));
  }
  const Files files = test::Contents(dir_);
  ASSERT_EQ(files.size(), 1u) << "replaced in place, no temporary left";
  const std::string& saved = files.begin()->second;
  EXPECT_TRUE(saved.starts_with("<!DOCTYPE html>")) << saved;
  // The text starts right behind the opening tag and stops right before </pre>, so no line is
  // added at either end.
  EXPECT_NE(saved.find(">a&lt;b\n<span style=\"color:#008000\">green</span> tail</pre>"),
            std::string::npos)
      << saved;
  EXPECT_TRUE(messages_.empty());
}

TEST_F(KeepPlaceSaveCase, TheSaveDialogsHtmlTypeSavesAPageUnderANameWithoutAnExtension) {
  View().ChooseInMenu("Ter&minal Colours");
  Get(Child() + " outhex:" + test::ToHex("\x1b[7minverse\x1b[0m\n"));
  test::DialogsSeen seen;
  // Counted from 1: the second type, found at types[1] below.
  seen.chooseType = 2;
  {
    auto answering = View().AnswerDialogs({fs::path(dir_) / "colours"}, seen);
    View().Press(Key::S, kCtrl);
    ASSERT_TRUE(
        WaitFor([&] { return seen.dialogs.size() == 1 && !View().Controller().Saving(); }, 60s));
  }
  ASSERT_GE(seen.dialogs[0].types.size(), 2u);
  EXPECT_TRUE(seen.dialogs[0].types[0].starts_with("Text files (*.txt)"))
      << seen.dialogs[0].types[0];
  EXPECT_TRUE(seen.dialogs[0].types[1].starts_with("HTML with colours (*.html"))
      << seen.dialogs[0].types[1];
  const Files files = test::Contents(dir_);
  ASSERT_EQ(files.size(), 1u);
  // The typed name was "colours"; the extension comes from the chosen type.
  EXPECT_EQ(files.begin()->first, "colours.html");
  // Inverse without a colour set swaps the view's own two: black on silver in place of silver on
  // black.
  EXPECT_NE(files.begin()->second.find(
                "<span style=\"color:#000000;background-color:#c0c0c0\">inverse</span>"),
            std::string::npos)
      << files.begin()->second;
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kc
