#pragma once

// What assistive technology reads of the Qt console view: the whole text, in offsets of lines
// joined by LF (console/access/accessible_text.h), and the events that tell it what changed.

#include <QPoint>
#include <cstddef>

#include "console/view/view_controller.h"

class QObject;
class QWidget;

namespace kc {

struct AccessibleNews;

// What the accessible object reads of the view it describes; the console view gives it.
class AccessibleConsoleQt {
 public:
  virtual ~AccessibleConsoleQt() = default;
  virtual ViewController& Controller() = 0;
  virtual const ViewController& Controller() const = 0;
  // The widget the text is drawn in, and where in it the first cell in sight starts.
  virtual QWidget* TextArea() const = 0;
  virtual QPoint TextOrigin() const = 0;
  // The text position nearest to a point of the text area; `under`: the character under it.
  virtual TextPos PosAtPoint(QPoint point, bool under) const = 0;
};

// Makes QAccessible describe each widget that is an AccessibleConsoleQt by our interface; once
// for the process.
void InstallConsoleViewAccessible();

// The separator between lines in the interface's offsets.
std::size_t AccessibleSeparatorUnits();

// Tells assistive technology what changed: the text, then the caret, then the selection.
void TellAccessible(QObject& view, const AccessibleNews& news);

}  // namespace kc
