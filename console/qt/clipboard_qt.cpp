#include "console/qt/clipboard_qt.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/text_decode.h"
#include "console/qt/text_qt.h"

namespace kc {

namespace {

const QString kPlainText = QStringLiteral("text/plain");

class Utf8Payload final : public ClipboardPayload {
 public:
  Utf8Payload(QByteArray bytes, QByteArray html) : bytes(std::move(bytes)), html(std::move(html)) {}
  QByteArray bytes;
  QByteArray html;  // UTF-8; empty: none
};

// The view's selection as the primary selection: its text is made once, when first asked for.
class SelectionData final : public QMimeData {
 public:
  explicit SelectionData(std::shared_ptr<const TextModel::Snapshot> snapshot)
      : snapshot_(std::move(snapshot)) {}

  QStringList formats() const override { return {kPlainText}; }
  bool hasFormat(const QString& type) const override { return type == kPlainText; }

 protected:
  QVariant retrieveData(const QString& type, QMetaType /*wanted*/) const override {
    if (type != kPlainText) return {};
    if (!text_) {
      text_ = QStringOf(TextModel::TextOf(*snapshot_));
      snapshot_.reset();
    }
    return *text_;
  }

 private:
  mutable std::shared_ptr<const TextModel::Snapshot> snapshot_;
  mutable std::optional<QString> text_;
};

// Hands `data` to the clipboard's `mode`; false when it was not taken.
bool Put(QClipboard& clipboard, QClipboard::Mode mode, std::unique_ptr<QMimeData> data) {
  const QMimeData* offered = data.get();
  clipboard.setMimeData(data.release(), mode);
  // The clipboard hands back what it holds, which is ours only if it took it.
  return clipboard.mimeData(mode) == offered;
}

}  // namespace

std::unique_ptr<ClipboardPayload> MakeUtf8Payload(std::u16string_view text, std::string_view html) {
  // Held as UTF-8, which for output is about half of what UTF-16 takes.
  std::string utf8 = Utf16ToUtf8(text);
  QByteArray bytes(utf8.data(), static_cast<qsizetype>(utf8.size()));
  utf8 = {};
  return std::make_unique<Utf8Payload>(
      std::move(bytes), QByteArray(html.data(), static_cast<qsizetype>(html.size())));
}

void PutUtf8OnClipboard(std::unique_ptr<ClipboardPayload> payload) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) throw std::runtime_error("There is no clipboard to copy the text to.");
  QByteArray bytes = std::move(static_cast<Utf8Payload&>(*payload).bytes);
  QByteArray html = std::move(static_cast<Utf8Payload&>(*payload).html);
  payload.reset();
  const qsizetype size = bytes.size();
  auto data = std::make_unique<QMimeData>();
  data->setData(kPlainText, bytes);
  bytes = {};
  if (!html.isEmpty()) data->setData(QStringLiteral("text/html"), html);
  html = {};
  if (!Put(*clipboard, QClipboard::Clipboard, std::move(data))) {
    throw std::runtime_error("The clipboard did not take the copied text (" + std::to_string(size) +
                             " bytes). Another program may be holding it; try again.");
  }
}

std::u16string ClipboardText(QClipboard::Mode mode) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) throw std::runtime_error("There is no clipboard to paste from.");
  const QString text = clipboard->text(mode);
  return std::u16string(U16Of(text));
}

bool ClipboardHasText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data =
      clipboard != nullptr ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  return data != nullptr && data->hasText();
}

bool HasPrimarySelection() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard != nullptr && clipboard->supportsSelection();
}

void PrimarySelection::Offer(const TextModel& model, bool large) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr || !clipboard->supportsSelection() || !model.HasSelection()) return;
  auto data = std::make_unique<SelectionData>(model.SelectionSnapshot());
  if (!large) data->text();
  QMimeData* offered = data.get();
  // Nothing to tell about: a selection another program does not take is only not offered.
  offered_ = Put(*clipboard, QClipboard::Selection, std::move(data)) ? offered : nullptr;
}

void PrimarySelection::Withdraw() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Only asked of the clipboard while we own the selection: asking another owner waits on it.
  if (clipboard != nullptr && offered_ != nullptr && clipboard->ownsSelection() &&
      clipboard->mimeData(QClipboard::Selection) == offered_) {
    clipboard->clear(QClipboard::Selection);
  }
  offered_ = nullptr;
}

}  // namespace kc
