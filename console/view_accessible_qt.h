#pragma once

// What assistive technology reads of the Qt console view: the caret's line, or the window of it
// around the caret that the controller gives (ViewController::AccessibleWindow).

namespace kc {

class ConsoleView;

// Makes QAccessible describe each console view by our interface; once for the process.
void InstallConsoleViewAccessible();

// Tells assistive technology where the caret is now and what its line holds.
void NotifyAccessibleChange(ConsoleView& view);

}  // namespace kc
