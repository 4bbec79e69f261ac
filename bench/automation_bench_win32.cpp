// What other programs pay to read a large Win32 console view: the edit control's line messages
// and UI Automation's Text pattern near the end of a view of MIB MiB of short lines (those of
// `seq 1 N`), made in this process and handed over as a run is.
//   bench_automation MIB
//       µs of EM_LINEINDEX and of EM_LINEFROMCHAR near the view's end (the worst of 200 each),
//       and of one line's text near the end through the Text pattern (a range moved there by
//       lines, expanded to its line, its text taken; the worst of 200); each answer checked
// Each figure is printed as "sample FIGURE CANDIDATE VALUE".

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/run_lines.h"
#include "bench/window_driver.h"
#include "forms/forms_win32.h"
#include "ui/Unit1.h"
// After the window layer's headers: windows.h's character set macros share their names.
#include "console/win32/uia_provider_win32.h"

namespace kc {
namespace {

using bench::Clock;
using bench::Sample;

double Microseconds(Clock::duration span) {
  return std::chrono::duration<double, std::micro>(span).count();
}

void Expect(bool holds, const std::string& what) {
  if (!holds) throw std::runtime_error(what);
}

// Owns one COM reference.
template <class T>
struct Ref {
  T* object = nullptr;
  ~Ref() {
    if (object != nullptr) object->Release();
  }
  T* operator->() const { return object; }
};

void Automation(TApplication& application, TForm1& form, std::uint64_t mebibytes) {
  const std::uint64_t lines = bench::SeqLinesWithin(mebibytes << 20);
  bench::Drive(application, form, [&](bench::Window& window) {
    Sample("automation-lines", "count", static_cast<double>(lines));
    ViewLines prepared = TMemo::Prepare(bench::SeqList(lines));
    window.Call([&] { bench::ShowRun(*form.Memo1, std::move(prepared)); });
    window.Call([&] {
      HWND view = NativeWindow(*form.Memo1);
      Expect(SendMessageW(view, EM_GETLINECOUNT, 0, 0) == static_cast<LRESULT>(lines),
             "the view does not hold every line");
      const auto length = static_cast<std::uint64_t>(SendMessageW(view, WM_GETTEXTLENGTH, 0, 0));
      // Every line but the last has its number, then CR LF.
      Expect(length == bench::SeqBytes(lines) + lines - 2, "the text's length is not the lines'");

      double indexWorst = 0;
      double lineWorst = 0;
      for (std::uint64_t k = 0; k < 200; ++k) {
        const auto line = static_cast<WPARAM>(lines - 1 - k * 4099);
        auto start = Clock::now();
        const LRESULT offset = SendMessageW(view, EM_LINEINDEX, line, 0);
        indexWorst = std::max(indexWorst, Microseconds(Clock::now() - start));
        start = Clock::now();
        const LRESULT found =
            SendMessageW(view, EM_LINEFROMCHAR, static_cast<WPARAM>(offset + 3), 0);
        lineWorst = std::max(lineWorst, Microseconds(Clock::now() - start));
        Expect(found == static_cast<LRESULT>(line), "the line of a line's start is not that line");
      }
      Sample("automation-lines-us", "lineindex", indexWorst);
      Sample("automation-lines-us", "linefromchar", lineWorst);

      Ref<IRawElementProviderSimple> provider;
      Expect(SUCCEEDED(CreateViewProvider(view, &provider.object)), "no UI Automation provider");
      Ref<ITextProvider> text;
      provider->QueryInterface(uia::kIidTextProvider, reinterpret_cast<void**>(&text.object));
      Expect(text.object != nullptr, "no Text pattern");
      double textWorst = 0;
      for (int k = 0; k < 200; ++k) {
        Ref<ITextRangeProvider> range;
        const auto start = Clock::now();
        text->get_DocumentRange(&range.object);
        range->MoveEndpointByRange(TextPatternRangeEndpoint_Start, range.object,
                                   TextPatternRangeEndpoint_End);
        int moved = 0;
        range->Move(TextUnit_Line, -(k * 4099 + 1), &moved);
        range->ExpandToEnclosingUnit(TextUnit_Line);
        BSTR got = nullptr;
        range->GetText(-1, &got);
        textWorst = std::max(textWorst, Microseconds(Clock::now() - start));
        const std::wstring shown(got, SysStringLen(got));
        SysFreeString(got);
        // Line L (from 0) shows L + 1; all but the last with their line break.
        const std::uint64_t line = lines - 1 - static_cast<std::uint64_t>(k) * 4099;
        Expect(moved == -(k * 4099 + 1) &&
                   shown == std::to_wstring(line + 1) + (line + 1 < lines ? L"\r\n" : L""),
               "the Text pattern's line near the end is not the line");
      }
      Sample("automation-text-us", "line", textWorst);
    });
  });
}

}  // namespace
}  // namespace kc

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() != 1) {
      std::fputs("usage: bench_automation MIB\n", stderr);
      return 2;
    }
    kc::TApplication application;
    kc::TForm1& form = application.CreateForm<kc::TForm1>();
    kc::Automation(application, form, std::stoull(args[0]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_automation: %s\n", e.what());
    return 1;
  }
  return 0;
}
