// The command the benchmarks run. With no argument it does nothing (the trivial program on
// Windows, which has no `true`). Steps, in order:
//   flood:MIB   write MIB MiB of 74-byte text lines to standard output
//   lines:N     write N such lines
//   drip:MS     write one line each millisecond for MS ms
//   seq:N       write the lines of `seq 1 N`
//   seqmib:MIB  write as many of those lines as fit in MIB MiB
//   file:PATH   write the bytes of file PATH, in blocks of 1 MiB
//   log:FILE    append "start MICROSECONDS" now and "end MICROSECONDS" when done
//   sleep:MS    sleep

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "bench/seq_lines.h"
#include "tools/binary_stdio.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLineBytes = 74;

long long Now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

// A console-like line: a number, then printable text, then LF.
std::string Line(long long number) {
  char head[16];
  std::snprintf(head, sizeof head, "%09lld ", number % 1000000000);
  std::string line(head);
  while (line.size() < kLineBytes - 1) line += static_cast<char>('a' + line.size() % 26);
  line += '\n';
  return line;
}

void Flood(long long mebibytes) {
  // One block of whole lines, written over and over: the writer must outpace any reader.
  std::string block;
  for (long long i = 0; block.size() + kLineBytes <= 1024 * 1024; ++i) block += Line(i);
  long long left = mebibytes * 1024 * 1024;
  while (left > 0) {
    const auto size =
        static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(block.size())));
    if (std::fwrite(block.data(), 1, size, stdout) != size) return;
    left -= static_cast<long long>(size);
  }
}

void Lines(long long count) {
  for (long long i = 0; i < count; ++i) {
    const std::string line = Line(i);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

void Drip(long long ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (long long i = 0; Clock::now() < end; ++i) {
    const std::string line = Line(i);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Seq(std::uint64_t count) {
  kc::bench::SeqCounter counter;
  std::string block;
  block.reserve(1 << 16);
  for (std::uint64_t i = 0; i < count; ++i) {
    block += counter.Next();
    block += '\n';
    if (block.size() >= (1 << 16) - 32 || i + 1 == count) {
      if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return;
      block.clear();
    }
  }
}

void File(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
    const auto size = static_cast<std::size_t>(file.gcount());
    if (std::fwrite(block.data(), 1, size, stdout) != size) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  kc::SetBinaryStdio();
  std::string log;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto number = [&](std::string_view key) {
      return std::stoll(std::string(arg.substr(key.size())));
    };
    if (arg.starts_with("log:")) {
      log = std::string(arg.substr(4));
      std::ofstream(log, std::ios::app) << "start " << Now() << '\n';
    } else if (arg.starts_with("flood:")) {
      Flood(number("flood:"));
    } else if (arg.starts_with("lines:")) {
      Lines(number("lines:"));
    } else if (arg.starts_with("seq:")) {
      Seq(static_cast<std::uint64_t>(number("seq:")));
    } else if (arg.starts_with("seqmib:")) {
      Seq(kc::bench::SeqLinesWithin(static_cast<std::uint64_t>(number("seqmib:")) << 20));
    } else if (arg.starts_with("file:")) {
      File(std::string(arg.substr(5)));
    } else if (arg.starts_with("drip:")) {
      Drip(number("drip:"));
    } else if (arg.starts_with("sleep:")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(number("sleep:")));
    }
  }
  std::fflush(stdout);
  if (!log.empty()) std::ofstream(log, std::ios::app) << "end " << Now() << '\n';
  return 0;
}
