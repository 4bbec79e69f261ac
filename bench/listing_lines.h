#pragma once

// Lines like a long directory listing's (40 to 80 bytes, unique by their names), and the runs
// the diff's figures compare: the listing as it was, and as a later run of the same command
// line prints it. Made from each line's number alone, so that the child prints any of them
// without holding them.
//   base       the listing
//   scattered  1 % of its lines differ: sizes changed here and there (0.9 %), five blocks of
//              200 lines deleted and five of 200 new ones inserted elsewhere
//   all        every line changed: each file's size and time
//   shuffled   the listing's lines in a random order

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kc::bench {

constexpr std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
  return x ^ (x >> 31);
}

// Line `index` of a listing, its size grown by `grown` bytes and its time `later` minutes on.
inline std::string ListingLine(std::uint64_t index, std::uint64_t grown = 0,
                               std::uint64_t later = 0) {
  static const char* const kOwners[] = {"root", "karvel", "www-data", "backup"};
  static const char* const kGroups[] = {"root", "staff", "adm", "users"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kTypes[] = {".log", ".txt", ".conf", ".tar.gz"};
  const std::uint64_t r = SplitMix(index);
  const bool folder = r % 10 == 0;
  const char* mode = folder ? "drwxr-xr-x" : (r >> 4) % 3 == 0 ? "-rw-------" : "-rw-r--r--";
  const std::uint64_t links = folder ? 2 + (r >> 8) % 6 : 1;
  const std::uint64_t size = (folder ? 4096 : (r >> 16) % 100000000) + grown;
  const std::uint64_t minutes = ((r >> 49) % 24) * 60 + (r >> 54) % 60 + later;
  char line[160];
  std::snprintf(line, sizeof line, "%s %2llu %-8s %-6s %9llu %s %2llu %02llu:%02llu %s_%07llu%s",
                mode, static_cast<unsigned long long>(links), kOwners[(r >> 12) % 4],
                kGroups[(r >> 14) % 4], static_cast<unsigned long long>(size),
                kMonths[(r >> 40) % 12], static_cast<unsigned long long>(1 + (r >> 44) % 28),
                static_cast<unsigned long long>(minutes / 60 % 24),
                static_cast<unsigned long long>(minutes % 60), folder ? "dir" : "file",
                static_cast<unsigned long long>(index), folder ? "" : kTypes[(r >> 60) % 4]);
  return line;
}

// Calls emit(line) for each line of run `variant` of a listing of `count` lines; false for a
// variant it does not know.
template <class Emit>
bool ListingRun(std::string_view variant, std::uint64_t count, const Emit& emit) {
  constexpr std::uint64_t kBlocks = 5;
  constexpr std::uint64_t kBlockLines = 200;
  if (variant == "base") {
    for (std::uint64_t i = 0; i < count; ++i) emit(ListingLine(i));
  } else if (variant == "scattered") {
    std::uint64_t inserted = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      bool deleted = false;
      for (std::uint64_t k = 0; k < kBlocks; ++k) {
        const std::uint64_t deletedAt = count * (2 * k + 1) / 11;
        deleted = deleted || (i >= deletedAt && i < deletedAt + kBlockLines);
        if (i == count * (2 * k + 2) / 11) {
          for (std::uint64_t t = 0; t < kBlockLines; ++t) emit(ListingLine(count + inserted++));
        }
      }
      if (deleted) continue;
      const std::uint64_t roll = SplitMix(i ^ 0x5CA77E2ED);
      emit(roll % 1000 < 9 ? ListingLine(i, 1 + (roll >> 20) % 5000) : ListingLine(i));
    }
  } else if (variant == "all") {
    for (std::uint64_t i = 0; i < count; ++i) emit(ListingLine(i, 1 + i % 977, 1));
  } else if (variant == "shuffled") {
    std::vector<std::uint32_t> order(count);
    for (std::uint64_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    for (std::uint64_t i = count; i > 1; --i) {
      std::swap(order[i - 1], order[SplitMix(i) % i]);
    }
    for (std::uint32_t i : order) emit(ListingLine(i));
  } else {
    return false;
  }
  return true;
}

}  // namespace kc::bench
