#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kc {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 if there is none.
std::size_t Utf8SequenceLength(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);
bool IsAscii(std::string_view bytes);

// Decodes UTF-8, showing each byte that is not part of a well-formed sequence as U+FFFD.
std::u16string Utf8ToUtf16Lossy(std::string_view bytes);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same, appended to `out`: a loop over many lines reuses one string's memory.
void AppendUtf16AsUtf8(std::u16string_view text, std::string& out);

}  // namespace kc
