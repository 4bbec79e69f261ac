/*
 * Converts text between the program's LF form and movable global memory, and moves it to and from
 * the system clipboard. The two memory makers need no open clipboard, so a copy can be built first
 * and handed over later in one short opening. Small scope guards pair each open with a close and
 * each lock with an unlock, also when an exception leaves the function.
 */
#include "console/win32/clipboard_win32.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace kc {
namespace {

constexpr char kRefused[] = "The text could not be put on the clipboard.";

class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

// GlobalLock .. GlobalUnlock.
class Locked {
 public:
  explicit Locked(HGLOBAL memory) : memory_(memory), data_(GlobalLock(memory)) {}
  ~Locked() {
    if (data_ != nullptr) GlobalUnlock(memory_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  void* data() const { return data_; }

 private:
  HGLOBAL memory_;
  void* data_;
};

}  // namespace

UniqueGlobal ClipboardMemory(std::u16string_view text) {
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n'));
  // Each LF grows by a CR, and one unit is for the NUL: "a\nb" is 3 + 1 + 1 = 5 units.
  const std::size_t units = text.size() + breaks + 1;
  UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, units * sizeof(wchar_t)));
  if (!memory) throw std::runtime_error("The text is too large for the clipboard.");
  {
    Locked locked(memory.get());
    auto* out = static_cast<wchar_t*>(locked.data());
    if (out == nullptr) throw std::runtime_error(kRefused);
    for (char16_t unit : text) {
      if (unit == u'\n') *out++ = L'\r';
      *out++ = static_cast<wchar_t>(unit);
    }
    *out = L'\0';
  }
  return memory;
}

UniqueGlobal ClipboardBytes(std::string_view bytes) {
  UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1));
  if (!memory) throw std::runtime_error("The text is too large for the clipboard.");
  Locked locked(memory.get());
  auto* out = static_cast<char*>(locked.data());
  if (out == nullptr) throw std::runtime_error(kRefused);
  std::copy(bytes.begin(), bytes.end(), out);
  out[bytes.size()] = '\0';
  return memory;
}

void PutClipboardMemory(HWND owner, ClipboardForms forms) {
  OpenedClipboard clipboard(owner);
  // Order matters: emptying needs the clipboard open and makes the owner window its owner, and
  // only then is data set. On a throw the text's memory is still ours and is freed with the forms.
  if (!clipboard.open() || !EmptyClipboard() ||
      SetClipboardData(CF_UNICODETEXT, forms.text.get()) == nullptr) {
    throw std::runtime_error(kRefused);
  }
  static_cast<void>(forms.text.release());  // the system's now
  // The rich forms are extras: the text is there whatever becomes of them.
  auto offer = [](const wchar_t* name, UniqueGlobal& memory) {
    if (!memory) return;
    const UINT format = RegisterClipboardFormatW(name);
    // A form that is refused stays with its pointer, which frees it.
    if (format != 0 && SetClipboardData(format, memory.get()) != nullptr) {
      static_cast<void>(memory.release());
    }
  };
  offer(L"HTML Format", forms.html);
  offer(L"Rich Text Format", forms.rtf);
}

bool ClipboardHasUnicodeText() { return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE; }

std::u16string ClipboardUnicodeText(HWND owner) {
  if (!ClipboardHasUnicodeText()) return {};
  OpenedClipboard clipboard(owner);
  if (!clipboard.open()) throw std::runtime_error("The clipboard could not be read.");
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  // The text can go between the check above and the opening.
  if (data == nullptr) return {};
  // The handle stays the clipboard's, so it is locked but never freed here; the text is copied out
  // before the unlock and the close.
  Locked locked(data);
  const auto* units = static_cast<const char16_t*>(locked.data());
  if (units == nullptr) return {};
  // The block can be larger than its text, so the text ends at the first NUL, or at the block's
  // end if there is none.
  const std::u16string_view held(units, GlobalSize(data) / sizeof(char16_t));
  return std::u16string(held.substr(0, held.find(u'\0')));
}

}  // namespace kc
