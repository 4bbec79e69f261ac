#include "console/run/run_lines.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/text_decode.h"

namespace kc {

ViewLines PrepareViewLines(TStringList&& lines, LineEncoding encoding,
                           const CodePageDecoder& decoder) {
  ViewLines prepared{std::move(lines), encoding, 0, nullptr, nullptr, {}};
  if (!prepared.lines.Empty()) {
    prepared.blocks = MeasureBlocks(prepared.lines, encoding, decoder, prepared.widest);
  }
  return prepared;
}

ViewLines PrepareRun(TStringList&& lines, const CodePageDecoder* consoleCodePage) {
  if (consoleCodePage == nullptr) {
    static const struct : CodePageDecoder {
      void Decode(std::string_view bytes, std::u16string& out) const override {
        out = Utf8ToUtf16Lossy(bytes);
      }
    } kNone;
    return PrepareViewLines(std::move(lines), LineEncoding::Utf8, kNone);
  }
  bool utf8 = true;
  bool ascii = true;
  // Printable ASCII the split has seen already; only other output is read again.
  if (!lines.PrintableAscii()) {
    for (std::string_view line : lines) {
      if (ascii && !IsAscii(line)) ascii = false;
      if (utf8 && !ascii && !IsValidUtf8(line)) utf8 = false;
    }
  }
  LineEncoding encoding = utf8 && !ascii ? LineEncoding::Utf8 : LineEncoding::CodePage;
  return PrepareViewLines(std::move(lines), encoding, *consoleCodePage);
}

void RunReading::Apply(CaptureOptions& options, TerminalStyles& styles) const {
  if (terminal) {
    options.outputLines = [&styles](TMemoryStream&& stream, TStringList& lines) {
      ReadAsTerminal(std::move(stream), lines, styles);
    };
  }
  if (askForColours) {
    options.environment.emplace_back("FORCE_COLOR", "1");
    options.environment.emplace_back("CLICOLOR_FORCE", "1");
  }
}

std::shared_ptr<const TerminalStyles> KeptStyles(TerminalStyles&& styles) {
  if (styles.Empty()) return nullptr;
  return std::make_shared<const TerminalStyles>(std::move(styles));
}

}  // namespace kc
