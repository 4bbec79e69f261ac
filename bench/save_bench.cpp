// Saving the view's text beside cp of the same bytes, in the same folder, the same run.
//   bench_save FIGURE DIR MIB ROUNDS
// The text is MIB MiB of `seq 1 N`'s lines, split as the runner splits a command's output and
// held by the view's text model, unedited; it is saved to DIR/ours.txt by SaveText, which ends
// with the file flushed to the disk (fsync) and renamed into place, its folder flushed too. The
// baseline is `cp DIR/source.txt DIR/cp.txt && sync DIR/cp.txt`, source.txt holding the same
// bytes, in the page cache. Each round times both, in an order that turns; before each, the old
// copies are removed and everything is synced, so that neither pays for the other's writes.
// Prints "sample FIGURE ours MS" and "sample FIGURE cp MS" a round, and the bytes written.
// Linux only: the baseline is the shell's cp.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "base/file_replace.h"
#include "base/memory_stream.h"
#include "base/unique_fd_posix.h"
#include "bench/seq_lines.h"
#include "capture/line_split.h"
#include "console/run/run_lines.h"
#include "console/save/text_save.h"
#include "console/text/text_model.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_save: %s\n", why.c_str());
  std::exit(1);
}

double MsOf(const std::function<void()>& job) {
  ::sync();
  const auto start = Clock::now();
  job();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void WriteSource(const fs::path& file, std::string_view bytes) {
  kc::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) Die("cannot create " + file.string());
  while (!bytes.empty()) {
    ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written <= 0) Die("cannot write " + file.string());
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

struct Utf8Only final : kc::CodePageDecoder {
  void Decode(std::string_view, std::u16string& out) const override { out.clear(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) Die("usage: bench_save FIGURE DIR MIB ROUNDS [crlf]");
  // Saved with CR LF, the LF output's lines are copied one by one rather than written as
  // they lie: the way of mixed line ends, and of LF output on Windows.
  const std::string lineEnd = argc == 6 && std::string(argv[5]) == "crlf" ? "\r\n" : "\n";
  const std::string figure = argv[1];
  const fs::path dir = argv[2];
  const std::uint64_t mib = std::strtoull(argv[3], nullptr, 10);
  const int rounds = std::atoi(argv[4]);
  fs::create_directories(dir);
  const fs::path source = dir / "source.txt";
  const fs::path ours = dir / "ours.txt";
  const fs::path copy = dir / "cp.txt";

  // The output as the runner collects and splits it.
  const std::uint64_t lines = kc::bench::SeqLinesWithin(mib << 20);
  kc::TMemoryStream stream(kc::bench::SeqBytes(lines));
  kc::bench::SeqCounter counter;
  for (std::uint64_t i = 0; i < lines; ++i) {
    std::string_view number = counter.Next();
    stream.Write(number.data(), number.size());
    stream.Write("\n", 1);
  }
  stream.Rewind();
  WriteSource(source, stream.Remaining());
  const std::uint64_t bytes = stream.Size();
  kc::TStringList list;
  kc::SplitLines(std::move(stream), list);
  const Utf8Only decoder;
  kc::TextModel model(decoder);
  model.Append(kc::PrepareRun(std::move(list), nullptr));
  const auto snapshot = model.TextSnapshot();

  const std::string cp =
      "cp '" + source.string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'";
  auto saveOurs = [&] {
    if (!kc::SaveText(*snapshot, ours, lineEnd)) Die("the save stopped");
  };
  auto saveCp = [&] {
    if (std::system(cp.c_str()) != 0) Die("cp failed");
  };
  auto clean = [&] {
    fs::remove(ours);
    fs::remove(copy);
  };
  // Once each untimed: the page cache and the allocator as in every round after.
  saveOurs();
  saveCp();
  // The same bytes, each line's end (the last's too) the one asked for.
  const std::uint64_t saved = bytes + (lineEnd.size() - 1) * lines;
  if (fs::file_size(ours) != saved || fs::file_size(copy) != bytes) {
    Die("wrong sizes: " + std::to_string(fs::file_size(ours)) + " and " +
        std::to_string(fs::file_size(copy)) + " of " + std::to_string(bytes));
  }
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      clean();
      if ((round + turn) % 2 == 0) {
        std::printf("sample %s ours %.6g\n", figure.c_str(), MsOf(saveOurs));
      } else {
        std::printf("sample %s cp %.6g\n", figure.c_str(), MsOf(saveCp));
      }
      std::fflush(stdout);
    }
  }
  std::printf("sample %s-bytes ours %llu\n", figure.c_str(),
              static_cast<unsigned long long>(bytes));
  std::printf("sample %s-lines ours %llu\n", figure.c_str(),
              static_cast<unsigned long long>(lines));
  clean();
  fs::remove(source);
  return 0;
}
