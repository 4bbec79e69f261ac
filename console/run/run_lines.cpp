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

std::shared_ptr<const LineSource> ShareLines(ViewLines& lines,
                                             const CodePageDecoder* consoleCodePage) {
  if (lines.lines.Empty()) return nullptr;
  lines.source = std::make_shared<const LineSource>(
      std::move(lines.lines), lines.encoding, std::move(lines.blocks),
      consoleCodePage != nullptr ? *consoleCodePage : Utf8Decoder(), std::move(lines.styles));
  lines.lines.Clear();
  return lines.source;
}

// --- KeptSources -----------------------------------------------------------------------------

const std::shared_ptr<const LineSource>& KeptSources::SourceOf(
    const std::shared_ptr<const LineBlock>& block, std::size_t lines, LineEncoding encoding,
    const CodePageDecoder& decoder) {
  auto found = std::find_if(sources_.begin(), sources_.end(), [&](const Kept& kept) {
    return kept.block == block && kept.encoding == encoding;
  });
  if (found != sources_.end() && found->source->Count() >= lines) return found->source;
  // A run's own source, read as it is shown: itself, with its colours.
  if (block->Source() && block->Source()->Encoding() == encoding) return block->Source();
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
      const std::shared_ptr<const LineSource>& own = blocks[b].block->Source();
      ascii[b] = (own && own->StoredLines().PrintableAscii()) ||
                 std::any_of(sources_.begin(), sources_.end(), [&](const Kept& k) {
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
  return shown;
}

PieceTree KeptSources::TakeTree(const HistoryEntry& entry, bool errorOutput,
                                const CodePageDecoder* consoleCodePage) {
  auto found = std::find_if(trees_.begin(), trees_.end(), [&](const Tree& t) {
    return t.serial == entry.Serial() && t.errorOutput == errorOutput &&
           t.consoleCodePage == consoleCodePage;
  });
  if (found == trees_.end()) return PieceTree();
  PieceTree tree = std::move(found->tree);
  trees_.erase(found);
  return tree;
}

void KeptSources::KeepTree(std::uint64_t serial, bool errorOutput,
                           const CodePageDecoder* consoleCodePage, PieceTree&& tree, bool live) {
  // A kept run of one piece costs nothing to make again.
  if ((!live && tree.Pieces() < 2) || tree.Empty() || tree.Pieces() > kTreePieces) return;
  std::erase_if(trees_, [&](const Tree& t) {
    return t.serial == serial && t.errorOutput == errorOutput &&
           t.consoleCodePage == consoleCodePage;
  });
  std::size_t pieces = tree.Pieces();
  for (const Tree& t : trees_) pieces += t.tree.Pieces();
  auto first = trees_.begin();
  while (first != trees_.end() &&
         (trees_.end() - first >= std::ptrdiff_t{kTreeRuns} || pieces > kTreePieces)) {
    pieces -= first->tree.Pieces();
    ++first;
  }
  trees_.erase(trees_.begin(), first);
  trees_.push_back({serial, errorOutput, consoleCodePage, std::move(tree), live});
}

void KeptSources::DropLive() {
  std::erase_if(trees_, [](const Tree& t) { return t.live; });
}

void KeptSources::Prune(std::uint64_t oldestKept) {
  // Their pieces hold the sources of their blocks.
  std::erase_if(trees_, [&](const Tree& t) { return t.serial < oldestKept; });
  // A block only its source here holds has left the history and every entry a reader has.
  std::erase_if(sources_, [](const Kept& kept) { return kept.block.use_count() <= 2; });
}

PieceTree PrepareKeptText(const HistoryEntry& entry, const CodePageDecoder* consoleCodePage) {
  if (entry.OutputStretches() < kPreparedStretches) return PieceTree();
  // Its sources live in the pieces: the window's own, made again when it needs them, are the
  // same lines read in place.
  KeptSources sources;
  ViewLines shown = sources.Prepare(entry, false, consoleCodePage);
  return PieceTree(std::move(shown.pieces));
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
