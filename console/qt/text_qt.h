#pragma once

// UTF-16 text between the model and Qt, without conversion: both hold UTF-16 units.

#include <QString>
#include <string_view>

namespace kc {

inline QString QStringOf(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Valid as long as `text` is, and unchanged.
inline std::u16string_view U16Of(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace kc
