#pragma once

// What assistive technology reads of the Qt console view: the whole text, in offsets of lines
// joined by LF (console/access/accessible_text.h), and the events that tell it what changed.

#include <cstddef>

namespace kc {

class ConsoleView;
struct AccessibleNews;

// Makes QAccessible describe each console view by our interface; once for the process.
void InstallConsoleViewAccessible();

// The separator between lines in the interface's offsets.
std::size_t AccessibleSeparatorUnits();

// Tells assistive technology what changed: the text, then the caret, then the selection.
void TellAccessible(ConsoleView& view, const AccessibleNews& news);

}  // namespace kc
