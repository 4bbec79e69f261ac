#pragma once

// Lines for the benchmarks, kept as the runner keeps a run (its bytes in one buffer that the
// split takes over, or added to a list reserved for them), made without running a command.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_stream.h"
#include "base/string_list.h"
#include "bench/seq_lines.h"
#include "capture/line_split.h"

namespace kc::bench {

// The lines of `seq 1 LINES`.
inline TStringList SeqList(std::uint64_t lines) {
  TStringList list;
  list.Reserve(lines, SeqBytes(lines) - lines);
  SeqCounter counter;
  for (std::uint64_t i = 0; i < lines; ++i) list.Add(counter.Next());
  return list;
}

// The lines of the file at `path`, read into one buffer and split in place.
inline TStringList ReadRunFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("could not read " + path);
  const auto size = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  TMemoryStream stream(size);
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    stream.Write(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  stream.Rewind();
  TStringList lines;
  SplitLines(std::move(stream), lines);
  return lines;
}

}  // namespace kc::bench
