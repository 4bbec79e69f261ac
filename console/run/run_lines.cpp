#include "console/run/run_lines.h"

#include <algorithm>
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

namespace {

// Where the system has no console code page: output is UTF-8.
const CodePageDecoder& Utf8Decoder() {
  static const struct : CodePageDecoder {
    void Decode(std::string_view bytes, std::u16string& out) const override {
      out = Utf8ToUtf16Lossy(bytes);
    }
  } kNone;
  return kNone;
}

// What a run's lines are, for choosing how to read them: ASCII all, or UTF-8 beyond ASCII.
struct LinesSeen {
  bool utf8 = true;
  bool ascii = true;
  void See(std::string_view line) {
    if (ascii && !IsAscii(line)) ascii = false;
    if (utf8 && !ascii && !IsValidUtf8(line)) utf8 = false;
  }
  LineEncoding Encoding() const {
    return utf8 && !ascii ? LineEncoding::Utf8 : LineEncoding::CodePage;
  }
};

}  // namespace

ViewLines PrepareRun(TStringList&& lines, const CodePageDecoder* consoleCodePage) {
  if (consoleCodePage == nullptr) {
    return PrepareViewLines(std::move(lines), LineEncoding::Utf8, Utf8Decoder());
  }
  LinesSeen seen;
  // Printable ASCII the split has seen already; only other output is read again.
  if (!lines.PrintableAscii()) {
    for (std::string_view line : lines) seen.See(line);
  }
  return PrepareViewLines(std::move(lines), seen.Encoding(), *consoleCodePage);
}

// --- KeptSources -----------------------------------------------------------------------------

const std::shared_ptr<const LineSource>& KeptSources::SourceOf(
    const std::shared_ptr<const LineBlock>& block, std::size_t lines, LineEncoding encoding,
    const CodePageDecoder& decoder) {
  auto found = std::find_if(sources_.begin(), sources_.end(), [&](const Kept& kept) {
    return kept.block == block && kept.encoding == encoding;
  });
  if (found != sources_.end() && found->source->Count() >= lines) return found->source;
  // A block grows as the history appends to it: its lines below those an entry was given never
  // change, so a source of more of them serves every entry that showed fewer.
  LineIndex index;
  index.Reserve(lines);
  const char* data = lines == 0 ? nullptr : block->Line(0).data();
  bool printable = true;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string_view line = block->Line(i);
    index.Push(static_cast<std::uint64_t>(line.data() - data), line.size());
    printable = printable && TStringList::IsPrintableAscii(line);
  }
  auto source = std::make_shared<const LineSource>(
      TStringList::Borrow(block, data, std::move(index), printable), encoding, nullptr, decoder);
  if (found != sources_.end()) {
    found->source = std::move(source);
    return found->source;
  }
  sources_.push_back({block, encoding, std::move(source)});
  return sources_.back().source;
}

ViewLines KeptSources::Prepare(const HistoryEntry& entry, bool errorOutput,
                               const CodePageDecoder* consoleCodePage) {
  auto cached = std::find_if(prepared_.begin(), prepared_.end(), [&](const Prepared& p) {
    return p.serial == entry.Serial() && p.errorOutput == errorOutput &&
           p.consoleCodePage == consoleCodePage;
  });
  if (cached != prepared_.end()) {
    std::rotate(cached, cached + 1, prepared_.end());
    const Prepared& p = prepared_.back();
    ViewLines shown;
    shown.encoding = p.encoding;
    shown.widest = p.widest;
    shown.pieces = p.pieces;
    return shown;
  }
  // The entry's few blocks, each with the furthest line a stretch of it asks for; the stretches
  // by their block's place there. A run has as many stretches as it has changes.
  struct Block {
    std::shared_ptr<const LineBlock> block;
    std::size_t lines = 0;
  };
  struct Wanted {
    std::size_t block;
    std::size_t first;
    std::size_t count;
  };
  std::vector<Block> blocks;
  std::vector<Wanted> stretches;
  stretches.reserve(errorOutput ? entry.ErrorStretches() : entry.OutputStretches());
  auto keep = [&](const LineStretch& stretch) {
    if (stretch.count == 0) return;
    std::size_t at = blocks.size();
    while (at > 0 && blocks[at - 1].block != stretch.block) --at;
    if (at == 0) {
      blocks.push_back({stretch.block});
      at = blocks.size();
    }
    blocks[at - 1].lines = std::max(blocks[at - 1].lines, stretch.first + stretch.count);
    stretches.push_back({at - 1, stretch.first, stretch.count});
  };
  if (errorOutput) {
    entry.VisitError(keep);
  } else {
    entry.VisitOutput(keep);
  }
  const CodePageDecoder& decoder = consoleCodePage ? *consoleCodePage : Utf8Decoder();
  LineEncoding encoding = LineEncoding::Utf8;
  if (consoleCodePage != nullptr) {
    // As PrepareRun chooses for a live run, from all the run's lines; a block's lines known to be
    // printable ASCII are not read again.
    std::vector<bool> ascii(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      ascii[b] = std::any_of(sources_.begin(), sources_.end(), [&](const Kept& k) {
        return k.block == blocks[b].block && k.source->Count() >= blocks[b].lines &&
               k.source->StoredLines().PrintableAscii();
      });
    }
    LinesSeen seen;
    for (const Wanted& stretch : stretches) {
      if (ascii[stretch.block]) continue;
      for (std::size_t i = 0; i < stretch.count; ++i) {
        seen.See(blocks[stretch.block].block->Line(stretch.first + i));
      }
    }
    encoding = seen.Encoding();
  }
  std::vector<std::shared_ptr<const LineSource>> sources;
  for (Block& block : blocks) {
    sources.push_back(SourceOf(block.block, block.lines, encoding, decoder));
  }
  ViewLines shown;
  shown.encoding = encoding;
  shown.pieces.reserve(stretches.size());
  for (const Wanted& stretch : stretches) {
    shown.pieces.push_back(
        MakePiece(sources[stretch.block], stretch.first, stretch.count, decoder));
    shown.widest = std::max(shown.widest, shown.pieces.back().widest);
  }
  // A run of a single piece costs nothing to make again.
  if (shown.pieces.size() > 1 && shown.pieces.size() <= kPreparedPieces) {
    std::size_t pieces = shown.pieces.size();
    for (const Prepared& p : prepared_) pieces += p.pieces.size();
    auto first = prepared_.begin();
    while (first != prepared_.end() &&
           (prepared_.end() - first >= static_cast<std::ptrdiff_t>(kPreparedRuns) ||
            pieces > kPreparedPieces)) {
      pieces -= first->pieces.size();
      ++first;
    }
    prepared_.erase(prepared_.begin(), first);
    prepared_.push_back(
        {entry.Serial(), errorOutput, consoleCodePage, encoding, shown.widest, shown.pieces});
  }
  return shown;
}

void KeptSources::Prune(std::uint64_t oldestKept) {
  // Their pieces hold the sources of their blocks.
  std::erase_if(prepared_, [&](const Prepared& p) { return p.serial < oldestKept; });
  // A block only its source here holds has left the history and every entry a reader has.
  std::erase_if(sources_, [](const Kept& kept) { return kept.block.use_count() <= 2; });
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
