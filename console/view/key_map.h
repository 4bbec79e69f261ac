#pragma once

// What each key does in the console view: one table for both backends, which only say which key
// was pressed with which modifiers.

#include <cstdint>
#include <optional>

namespace kc {

// The keys the view acts on, as a backend names them; every other key is Key::Other.
enum class Key : std::uint8_t {
  Other,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Backspace,
  Delete,
  Insert,
  Enter,
  Escape,
  Tab,
  Menu,  // the context-menu key
  F3,
  F10,
  ScrollLock,
  Break,  // Ctrl+Pause: each platform names it its own way
  A,
  C,
  D,
  E,
  F,
  L,
  H,
  S,
  V,
  W,
  X,
  Y,
  Z,
  Plus,   // either plus key, the keypad's too
  Minus,  // either minus key
  Zero,   // 0 above the letters or on the keypad
};

// Modifier bits.
enum : std::uint8_t { kShift = 1, kCtrl = 2, kAlt = 4 };

enum class Command : std::uint8_t {
  // Caret moves; a binding's `extend` makes each select.
  Left,
  Right,
  WordLeft,
  WordRight,
  Home,
  End,
  DocStart,
  DocEnd,
  Up,
  Down,
  PageUp,
  PageDown,
  // Edits and the clipboard.
  Backspace,
  Delete,
  DeleteWordLeft,
  DeleteWordRight,
  NewLine,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Undo,
  Redo,
  // The context menu at the caret.
  ContextMenu,
  // The cells' size, for the session.
  ZoomIn,
  ZoomOut,
  ZoomReset,
  // What changed since the run before: marked or not, and the caret to the next or previous
  // change.
  ToggleChanges,
  NextChange,
  PreviousChange,
  // Whether a run keeps the place in sight, the caret and the selection (view_controller.h).
  ToggleKeepPlace,
  // How a run is read (view_controller.h): as a terminal shows it, and asking it for colours.
  ToggleTerminalColours,
  ToggleAskForColours,
  // The text to a file the user names (console/view/view_save.h).
  SaveAs,
  // Find (console/view/find_controller.h): open the bar or go to its field, the next or the
  // previous match, close the bar (taken only while it is open).
  Find,
  FindNext,
  FindPrevious,
  CloseFind,
  // The kept runs (console/view/history_controller.h): the one before the shown one, the next,
  // the oldest, the live one again; what is shown of a run and the stops a run asks for.
  HistoryBack,
  HistoryForward,
  HistoryOldest,
  HistoryLive,
  ToggleErrorOutput,
  ToggleRunStatus,
  ToggleStopWhenChanged,
  ToggleStopOnFailure,
  // Ends the run under way and everything it started (taken only while there is one: the
  // view asks its owner, view_services.h).
  StopRun,
  // The find bar's "Whole word" (taken only in the bar).
  ToggleWholeWord,
  // The runs kept (console/view/history_list.h): the list of them, all saved to a file, and from
  // the find bar the list of those that hold its query.
  ShowHistory,
  SaveHistory,
  FindInHistory,
};

struct KeyBinding {
  Key key;
  std::uint8_t modifiers;  // exactly these
  Command command;
  bool extend = false;  // for moves: the selection runs from the anchor to the new caret
};

// The binding of `key` with exactly `modifiers`, if there is one.
std::optional<KeyBinding> FindKeyBinding(Key key, std::uint8_t modifiers);

// What a key does in the find bar's field and buttons, if it is one of the bar's: Enter and F3
// go to the next match, with Shift to the previous, Esc closes the bar, Ctrl+F selects the
// field's text, Ctrl+Break stops the run as in the view, Alt+Enter lists the kept runs that
// hold the query.
std::optional<Command> FindBarCommand(Key key, std::uint8_t modifiers);

}  // namespace kc
