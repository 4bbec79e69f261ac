#pragma once

// The console view in the real window, driven as a user drives it, one implementation per
// backend (view_driver_qt.cpp, view_driver_win32.cpp): the shared cases (view_cases_test.cpp,
// keep_place_save_cases_test.cpp) are written once against this and run on both builds. Input
// goes through the platform's own events to the real widgets and windows; the reads are the
// view's own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/text/text_model.h"
#include "console/view/key_map.h"
#include "console/view/view_controller.h"
#include "tests/ui/window_fixture.h"

namespace kc::test {

// A key with exactly `modifiers` (kShift, kCtrl, kAlt): one of the view's keys, or, with
// Key::Other, the letter `letter` ('A' to 'Z'); `keypad` for the keypad's Enter, plus, minus
// and 0. Key::Plus is the key of plus and equals: with kShift it is plus as typed.
struct Chord {
  Key key = Key::Other;
  std::uint8_t modifiers = 0;
  char letter = 0;
  bool keypad = false;
};

// A context menu's item as the menu shows it when it opens.
struct MenuItemSeen {
  std::string text;  // with its mnemonic's '&', without a shortcut
  bool enabled = false;
  int check = -1;        // 1 or 0 for a check item; -1 where the platform has none (or cannot say)
  std::string shortcut;  // as the menu shows it: "Ctrl+Z"
};

// How the user opens the context menu; Default is the backend's usual way.
enum class MenuBy { Default, RightClick, ShiftF10, MenuKey };

// What the save dialogs and message boxes showed while an answerer was alive.
struct DialogsSeen {
  struct Dialog {
    std::string name;  // the file name it proposed
    std::filesystem::path folder;
    std::vector<std::string> types;  // the file types it offered, in order
  };
  int chooseType = 0;  // set by the test: the type the answers choose (1-based); 0: as offered
  std::vector<Dialog> dialogs;
  std::vector<std::string> boxes;  // every message box's text, in order
};

// A save that is to fail, made the platform's way in a folder.
struct UnwritableTarget {
  std::filesystem::path path;     // where to save
  std::string reason;             // the system's text for the failure
  bool asksToReplace = false;     // an old file is there: the dialog asks first
  std::function<void()> restore;  // undoes what stands in the way, so the folder can be read
};

class ViewDriver {
 public:
  virtual ~ViewDriver() = default;

  // --- Keys, to what has the focus in the window: the view, or the find bar's field.
  virtual void Press(Chord chord) = 0;
  void Press(Key key, std::uint8_t modifiers = 0) { Press(Chord{key, modifiers}); }
  // Held down: pressed, repeated `repeats` times by the keyboard, then released.
  virtual void Hold(Key key, int repeats) = 0;
  // UTF-8 text as the keyboard types it.
  virtual void Type(const std::string& text) = 0;
  // Gives the view the focus, as the program does; or the command field.
  virtual void Focus() = 0;
  virtual void FocusField() = 0;

  // --- The mouse's left button at the left part of a cell in sight (`line` of the text,
  // `column` of its cells), with `modifiers` held.
  virtual void MouseDown(TextPos cell, std::uint8_t modifiers = 0) = 0;
  virtual void MouseMove(TextPos cell) = 0;
  virtual void MouseUp() = 0;  // where the pointer is
  // The pointer `rows` rows below the view's bottom edge (negative: above its top), half a
  // row in, at the left edge of the second column in sight.
  virtual void MouseMoveOutside(int rows) = 0;
  void Click(TextPos cell, std::uint8_t modifiers = 0) {
    MouseDown(cell, modifiers);
    MouseUp();
  }
  // `count` presses at `cell` as the platform sends them: the second a double click; the
  // button is left down after the last.
  virtual void Presses(int count, TextPos cell) = 0;
  // A wheel turned by `delta` (120 a notch; positive: away from the user), or tilted sideways
  // (positive: to the right).
  virtual void Wheel(int delta, std::uint8_t modifiers = 0) = 0;
  virtual void Tilt(int delta) = 0;
  // The platform's time within which a second press is a double click.
  virtual std::chrono::milliseconds DoubleClickTime() const = 0;
  // Rows and columns one notch scrolls.
  virtual int WheelRows() const = 0;
  virtual int WheelColumns() const = 0;

  // --- The context menu, opened `by` the user (a right click at the first line in sight);
  // chooses the item `text` as the backend's user does (or with "" closes the menu) and
  // returns the items as they were.
  virtual std::vector<MenuItemSeen> ChooseInMenu(const std::string& text,
                                                 MenuBy by = MenuBy::Default) = 0;
  virtual bool MenuOpen() const = 0;

  // --- The clipboard's text, its line ends as "\n".
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual std::string ClipboardText() const = 0;
  virtual void ClearClipboard() = 0;
  // The clipboard's HTML fragment (Win32: found by its "HTML Format" header's offsets, which
  // are checked); empty when it holds none.
  virtual std::string ClipboardHtml() const = 0;
  // Its RTF; nullopt where the platform's clipboard has no such form.
  virtual std::optional<std::string> ClipboardRtf() const = 0;

  // --- Reads.
  virtual const ViewController& Controller() const = 0;
  // The selection set as a program sets it (not input), for a case's start.
  virtual void Select(TextPos anchor, TextPos caret) = 0;
  const TextModel& Model() const { return Controller().Model(); }
  std::size_t TopLine() const { return Controller().Top(); }
  std::size_t LeftColumn() const { return Controller().Left(); }
  virtual int RowsInSight() const = 0;  // whole rows
  // The find bar's count of matches as it shows it: "2 of 3".
  virtual std::string FindCount() const = 0;
  // --- The strip over the view, as its native controls show it.
  enum class StripButton { Oldest, Back, Forward, Live };
  // A click on the button, as the platform's mouse gives it.
  virtual void ClickStripButton(StripButton button) = 0;
  // The focus to the button, as Tab would put it there.
  virtual void FocusStripButton(StripButton button) = 0;
  // The accessible name of the strip's button that has the focus; "" for none.
  virtual std::string FocusedStripButton() const = 0;
  virtual bool StripShown() const = 0;
  virtual std::string StripLabel() const = 0;  // what its text control says
  virtual bool StripButtonEnabled(StripButton button) const = 0;
  // Where the bars and the text are, in pixels from the top of the view's window: each bar's
  // top and bottom edge (both 0 while it is hidden), and the first text row's top.
  struct Bars {
    int findTop = 0, findBottom = 0;
    int stripTop = 0, stripBottom = 0;
    int textTop = 0;
  };
  virtual Bars BarsInSight() const = 0;

  // Pixels of the text's colour where the Keep Place badge goes: the top right, eleven cells
  // wide and a row high, as the view paints them.
  virtual int InkInTheCorner() = 0;

  // --- Saving.
  // Answers each save dialog that opens while the result lives: records what it showed, then
  // names the next of `paths` and saves, or with none left cancels; answers a question to
  // replace a file with Yes and any other message box with OK, recording each box's text.
  class Answering {
   public:
    virtual ~Answering() = default;
  };
  virtual std::unique_ptr<Answering> AnswerDialogs(std::vector<std::filesystem::path> paths,
                                                   DialogsSeen& seen) = 0;
  // Where the first save dialog may open.
  virtual std::vector<std::filesystem::path> DefaultSaveFolders() const = 0;
  // The line end a saved file has.
  virtual std::string LineEnd() const = 0;
  // Sets up a save into `folder` that the system refuses, with an old file where possible.
  virtual UnwritableTarget MakeUnwritable(const std::filesystem::path& folder) = 0;
};

// Whatever the platform must set up before the test program's one application is made.
void PrepareViewDriving();
std::unique_ptr<ViewDriver> MakeViewDriver(TForm1& form);

}  // namespace kc::test

namespace kc {

// The main window with its view given the focus, and the backend's driver for it.
class ViewCaseTest : public WindowTest {
 protected:
  void SetUp() override {
    test::PrepareViewDriving();
    WindowTest::SetUp();
    driver_ = test::MakeViewDriver(*form_);
    ASSERT_NE(driver_, nullptr);
    driver_->Focus();
    ASSERT_EQ(form_->ActiveControl(), form_->Memo1);
  }
  void TearDown() override {
    driver_.reset();
    WindowTest::TearDown();
  }

  // `lines`, or "line 1" to "line <count>", shown as a run shows them.
  void Show(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    form_->Memo1->Append(TMemo::Prepare(std::move(list)));
  }
  void ShowNumbered(std::size_t count) {
    TStringList list;
    for (std::size_t i = 1; i <= count; ++i) list.Add("line " + std::to_string(i));
    form_->Memo1->Append(TMemo::Prepare(std::move(list)));
  }

  test::ViewDriver& View() { return *driver_; }
  TextPos Caret() const { return driver_->Model().Caret(); }

  std::unique_ptr<test::ViewDriver> driver_;
};

}  // namespace kc
