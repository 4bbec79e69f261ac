#pragma once

// The console view's clipboards on Qt: the clipboard proper, and X11's primary selection, which
// a middle click pastes.

#include <QClipboard>
#include <memory>
#include <string>
#include <string_view>

#include "console/text/text_model.h"
#include "console/view/view_controller.h"

class QMimeData;

namespace kc {

// Any thread: `text` as the UTF-8 bytes the clipboard is handed.
std::unique_ptr<ClipboardPayload> MakeUtf8Payload(std::u16string_view text, std::string_view html);
// Hands a payload made above to the clipboard; throws when there is none or it does not take it.
void PutUtf8OnClipboard(std::unique_ptr<ClipboardPayload> payload);
// Throws when there is no clipboard.
std::u16string ClipboardText(QClipboard::Mode mode);
bool ClipboardHasText();
bool HasPrimarySelection();

// What the view offers as the primary selection.
class PrimarySelection {
 public:
  // Offers the model's selection; `large`: its text is made only if a program asks for it (on
  // X11, when someone pastes it), not for each selection the user makes on the way.
  void Offer(const TextModel& model, bool large);
  // Takes back what was offered, if the primary selection still holds it.
  void Withdraw();

 private:
  const QMimeData* offered_ = nullptr;  // only compared, never read
};

}  // namespace kc
