// Reading a run as a terminal shows it (console/terminal/terminal_text.h), beside the plain split
// of the same bytes in the same round. The bytes are made here, the same every time, and
// written into a fresh stream before each reading, as the runner collects them (not timed).
//   bench_terminal listing MIB ROUNDS
//       MIB MiB like `ls -lR --color=always` prints (long listings with coloured names, links,
//       folders' headers, names in columns): MB/s read on one core, on every core and by the
//       plain split; then the style table that the reading made
//   bench_terminal plain MIB ROUNDS
//       MIB MiB of listing lines without any escape: ms of the reading and of the plain split
// Each figure is printed as "sample FIGURE CANDIDATE VALUE".

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "base/memory_stream.h"
#include "bench/listing_lines.h"
#include "capture/line_split.h"
#include "console/terminal/terminal_text.h"

namespace kc {
namespace {

using Clock = std::chrono::steady_clock;

void Sample(const char* figure, const char* candidate, double value) {
  std::printf("sample %s %s %.6g\n", figure, candidate, value);
  std::fflush(stdout);
}

// The names of a listing, coloured as ls colours them by kind.
std::string Name(std::uint64_t r, std::uint64_t index, bool colour) {
  static const char* const kKinds[][2] = {
      {"\x1b[01;34m", ""},     {"\x1b[01;32m", ".sh"}, {"\x1b[01;31m", ".tar.gz"},
      {"\x1b[01;35m", ".png"}, {"", ".txt"},           {"", ".c"},
      {"\x1b[40;33;01m", ""},  {"\x1b[30;42m", ""},
  };
  const auto& kind = kKinds[r % 8];
  std::string name = "name_" + std::to_string(index) + kind[1];
  if (!colour || kind[0][0] == '\0') return name;
  return kind[0] + name + "\x1b[0m";
}

// About MIB MiB of what `ls -lR --color=always` prints over a tree; `colour` false: the same
// without escapes.
std::string Listing(std::size_t mib, bool colour) {
  std::string out;
  const std::size_t size = mib << 20;
  out.reserve(size + 4096);
  std::uint64_t index = 0;
  while (out.size() < size) {
    const std::uint64_t r = bench::SplitMix(index);
    out += "./tree/folder_" + std::to_string(index) + ":\ntotal " + std::to_string(r % 9999) + "\n";
    for (int i = 0; i < 8; ++i, ++index) {
      std::string line = bench::ListingLine(index);
      line.resize(line.rfind(' ') + 1);
      const std::uint64_t k = bench::SplitMix(index ^ 0xC0105);
      if (k % 5 == 0) {
        // A link and where it leads.
        line += (colour ? "\x1b[01;36m" : "") + ("link_" + std::to_string(index)) +
                (colour ? "\x1b[0m" : "") + " -> " + Name(k >> 8, index + 1, colour);
      } else {
        line += Name(k >> 8, index, colour);
      }
      out += line + "\n";
    }
    // A folder's names in columns, as ls -R prints them without -l.
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col, ++index) {
        out += Name(bench::SplitMix(index) >> 4, index, colour) + "  ";
      }
      out += "\n";
    }
    out += "\n";
  }
  out.resize(size);
  return out;
}

TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream stream(bytes.size());
  stream.Write(bytes.data(), bytes.size());
  stream.Rewind();
  return stream;
}

// Seconds the reading of `bytes` takes, its lines and styles left in the arguments.
template <class Read>
double Time(const std::string& bytes, const Read& read) {
  TMemoryStream stream = StreamOf(bytes);
  const auto start = Clock::now();
  read(std::move(stream));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void ListingFigures(std::size_t mib, int rounds) {
  const std::string bytes = Listing(mib, true);
  std::size_t escapes = 0;
  for (char c : bytes) escapes += c == '\x1b';
  const double megabytes = static_cast<double>(bytes.size()) / 1e6;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  TStringList lines;
  TerminalStyles styles;
  for (int round = 0; round < rounds; ++round) {
    // The order turns from round to round.
    for (int i = 0; i < 3; ++i) {
      // What the round before left is freed here, untimed.
      lines = TStringList();
      styles = TerminalStyles();
      switch ((round + i) % 3) {
        case 0:
          Sample("C2", "one", megabytes / Time(bytes, [&](TMemoryStream&& s) {
                                ReadAsTerminal(std::move(s), lines, styles, 1);
                              }));
          break;
        case 1:
          Sample("C2", "all", megabytes / Time(bytes, [&](TMemoryStream&& s) {
                                ReadAsTerminal(std::move(s), lines, styles, cores);
                              }));
          break;
        default:
          Sample("C2", "split", megabytes / Time(bytes, [&](TMemoryStream&& s) {
                                  SplitLines(std::move(s), lines);
                                }));
          break;
      }
    }
  }
  ReadAsTerminal(StreamOf(bytes), lines, styles, cores);
  Sample("C2-bytes", "ours", static_cast<double>(bytes.size()));
  Sample("C2-bytes-per-sgr", "ours", static_cast<double>(bytes.size()) / escapes);
  Sample("C2-cores", "ours", cores);

  // The style table: what it holds, and what a line with none costs in it.
  std::size_t withRuns = 0;
  for (std::size_t i = 0; i < lines.Count(); ++i) withRuns += !styles.Runs(i).empty();
  const std::size_t without = lines.Count() - withRuns;
  const std::size_t entriesForNone = styles.StyledLineCount() - withRuns;
  Sample("C3-lines", "ours", static_cast<double>(lines.Count()));
  Sample("C3-styled", "ours", static_cast<double>(withRuns));
  Sample("C3-runs", "ours", static_cast<double>(styles.RunCount()));
  Sample("C3-styles", "ours", static_cast<double>(styles.StyleCount()));
  Sample("C3-record", "ours", sizeof(StyleRun));
  Sample("C3-table", "ours", static_cast<double>(styles.TableBytes()));
  Sample("C3-none", "ours",
         without == 0 ? 0.0 : static_cast<double>(entriesForNone * 16) / without);
}

void PlainFigures(std::size_t mib, int rounds) {
  const std::string bytes = Listing(mib, false);
  TStringList lines;
  TerminalStyles styles;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < 2; ++i) {
      lines = TStringList();
      styles = TerminalStyles();
      if ((round + i) % 2 == 0) {
        Sample("C1-read", "ours", 1e3 * Time(bytes, [&](TMemoryStream&& s) {
                                    ReadAsTerminal(std::move(s), lines, styles);
                                  }));
      } else {
        Sample("C1-read", "split",
               1e3 * Time(bytes, [&](TMemoryStream&& s) { SplitLines(std::move(s), lines); }));
      }
    }
  }
  Sample("C1-read-bytes", "ours", static_cast<double>(bytes.size()));
}

}  // namespace
}  // namespace kc

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 4 && (mode == "listing" || mode == "plain")) {
    const std::size_t mib = std::strtoull(argv[2], nullptr, 10);
    const int rounds = std::atoi(argv[3]);
    if (mode == "listing") {
      kc::ListingFigures(mib, rounds);
    } else {
      kc::PlainFigures(mib, rounds);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: bench_terminal listing|plain MIB ROUNDS\n");
  return 2;
}
