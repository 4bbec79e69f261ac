#pragma once

// What the Qt backend's files share: the native side of a control and the string conversions.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "forms/forms.h"

namespace kc {

struct TControl::Native {
  explicit Native(QWidget* widget) : widget(widget) {}
  // A child is deleted with its parent widget too; the pointer tells whether it still exists.
  ~Native() { delete widget.data(); }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  QPointer<QWidget> widget;
};

template <class W>
W* WidgetOf(const TControl& control) {
  TControl::Native* native = control.native();
  return native ? dynamic_cast<W*>(native->widget.data()) : nullptr;
}

QString ToQString(std::string_view utf8);
std::string ToUtf8(const QString& text);

}  // namespace kc
