// The UTF-8 decoder against a reference that decodes by arithmetic on code points rather than by
// byte ranges: each byte that does not start a well-formed sequence becomes exactly one U+FFFD,
// valid text round-trips, and UTF-16 from any units encodes to valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_decode.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "text decode: %s\n", what);
  std::abort();
}

constexpr char16_t kReplacement = 0xFFFD;

struct Decoded {
  std::u16string text;
  std::size_t invalidBytes = 0;
  std::size_t firstLength = 0;  // of a well-formed sequence at the start; 0 if none
};

// Reads the sequence the lead byte announces and then rejects overlong forms, surrogates and
// values above U+10FFFF by their code point.
Decoded ReferenceDecode(std::string_view bytes) {
  Decoded out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
      length = 1, code = lead;
    } else if ((lead >> 5) == 0x6) {
      length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead >> 4) == 0xE) {
      length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead >> 3) == 0x1E) {
      length = 4, code = lead & 0x07, smallest = 0x10000;
    }
    bool ok = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      ok = (next >> 6) == 0x2;
      code = (code << 6) | (next & 0x3F);
    }
    ok = ok && code >= smallest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!ok) {
      out.text += kReplacement;
      ++out.invalidBytes;
      ++i;
      continue;
    }
    if (i == 0) out.firstLength = length;
    if (code >= 0x10000) {
      out.text += static_cast<char16_t>(0xD800 | ((code - 0x10000) >> 10));
      out.text += static_cast<char16_t>(0xDC00 | ((code - 0x10000) & 0x3FF));
    } else {
      out.text += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

// The units with each unpaired surrogate replaced, as the encoder must treat them.
std::u16string WithoutLoneSurrogates(std::u16string_view units) {
  std::u16string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out += u;
      out += units[++i];
    } else {
      out += (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Decoded expected = ReferenceDecode(bytes);
  const std::u16string decoded = kc::Utf8ToUtf16Lossy(bytes);

  if (decoded != expected.text) Fail("Utf8ToUtf16Lossy differs from the reference");
  if (kc::Utf8SequenceLength(bytes) != expected.firstLength) Fail("Utf8SequenceLength is wrong");
  if (kc::IsValidUtf8(bytes) != (expected.invalidBytes == 0)) Fail("IsValidUtf8 is wrong");
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (kc::IsAscii(bytes) != ascii) Fail("IsAscii is wrong");

  const std::string encoded = kc::Utf16ToUtf8(decoded);
  if (expected.invalidBytes == 0 && encoded != bytes) Fail("valid UTF-8 did not round-trip");
  if (!kc::IsValidUtf8(encoded)) Fail("Utf16ToUtf8 gave invalid UTF-8");
  if (kc::Utf8ToUtf16Lossy(encoded) != decoded) Fail("decoded text did not round-trip");

  // The same bytes read as UTF-16 units: any of them, lone surrogates included.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string fromUnits = kc::Utf16ToUtf8(units);
  if (!kc::IsValidUtf8(fromUnits)) Fail("Utf16ToUtf8 of arbitrary units gave invalid UTF-8");
  if (kc::Utf8ToUtf16Lossy(fromUnits) != WithoutLoneSurrogates(units)) {
    Fail("arbitrary units did not come back with lone surrogates replaced");
  }
  return 0;
}
