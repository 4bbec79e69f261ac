#pragma once

// The system clipboard's Unicode text, as the console view gives and takes it.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <windows.h>

namespace kc {

struct GlobalDeleter {
  void operator()(HGLOBAL memory) const { GlobalFree(memory); }
};
using UniqueGlobal = std::unique_ptr<std::remove_pointer_t<HGLOBAL>, GlobalDeleter>;

// `text` (lines joined by LF) with CR LF line ends, NUL-terminated, in movable memory as the
// clipboard takes it. Any thread; throws when the memory cannot be had.
UniqueGlobal ClipboardMemory(std::u16string_view text);

// `bytes` NUL-terminated in movable memory (the rich forms). Any thread.
UniqueGlobal ClipboardBytes(std::string_view bytes);

// A copy in the clipboard's forms: the text, and where it has colours "HTML Format" and
// "Rich Text Format".
struct ClipboardForms {
  UniqueGlobal text;
  UniqueGlobal html;  // null: none
  UniqueGlobal rtf;   // null: none
};

// Makes `forms` the clipboard's only content; throws when the clipboard refuses the text.
void PutClipboardMemory(HWND owner, ClipboardForms forms);

bool ClipboardHasUnicodeText();

// The clipboard's Unicode text as it holds it, CR LF and all; empty when it has none. Throws
// when the clipboard cannot be opened.
std::u16string ClipboardUnicodeText(HWND owner);

}  // namespace kc
