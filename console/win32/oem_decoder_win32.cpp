/*
 * Turns bytes into UTF-16 with the system's OEM code page, through one decoder that callers share.
 */
#include "console/win32/oem_decoder_win32.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <windows.h>

namespace kc {
namespace {

class Oem final : public CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out.clear();
    if (bytes.empty()) return;
    // MultiByteToWideChar takes its length as an int.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
      throw std::length_error("The line is too long for the window.");
    }
    const int size = static_cast<int>(bytes.size());
    // The first call only measures, the second fills; if measuring fails, the length is 0 and
    // `out` stays empty.
    const int length = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
    out.resize(static_cast<std::size_t>(std::max(length, 0)));
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(out.data()),
                        length);
  }
};

}  // namespace

const CodePageDecoder& OemDecoder() {
  static const Oem decoder;
  return decoder;
}

}  // namespace kc
