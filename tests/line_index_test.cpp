#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/line_index.h"
#include "base/memory_stream.h"
#include "base/string_list.h"
#include "capture/line_split.h"

namespace kc {
namespace {

constexpr std::uint64_t kGiB4 = std::uint64_t{1} << 32;

struct Place {
  std::uint64_t offset;
  std::size_t length;
};

// Every line's place, the bytes before it, and each block's longest, as a plain table says.
void ExpectPlaces(const LineIndex& index, const std::vector<Place>& places) {
  ASSERT_EQ(index.Count(), places.size());
  EXPECT_EQ(index.Empty(), places.empty());
  std::uint64_t before = 0;
  std::size_t longest = 0;
  for (std::size_t line = 0; line < places.size(); ++line) {
    ASSERT_EQ(index.Offset(line), places[line].offset) << "line " << line;
    ASSERT_EQ(index.Length(line), places[line].length) << "line " << line;
    ASSERT_EQ(index.BytesBefore(line), before) << "line " << line;
    before += places[line].length;
    longest = std::max(longest, places[line].length);
  }
  EXPECT_EQ(index.BytesBefore(places.size()), before);
  EXPECT_EQ(index.Bytes(), before);
  EXPECT_EQ(index.Longest(), longest);
  ASSERT_EQ(index.BlockCount(), (places.size() + 63) / 64);
  for (std::size_t block = 0; block < index.BlockCount(); ++block) {
    std::size_t blockLongest = 0;
    for (std::size_t line = block * 64; line < std::min(places.size(), (block + 1) * 64); ++line) {
      blockLongest = std::max(blockLongest, places[line].length);
    }
    EXPECT_EQ(index.BlockLongest(block), blockLongest) << "block " << block;
  }
}

struct PlacesCase {
  const char* name;
  std::uint64_t first;  // where the first line starts
  // The length of line i and what lies after it.
  std::pair<std::size_t, std::uint64_t> (*line)(std::size_t i);
  std::size_t count;

  friend void PrintTo(const PlacesCase& c, std::ostream* os) { *os << c.name; }
};

class LineIndexTest : public ::testing::TestWithParam<PlacesCase> {};

// Pushed one by one, as the split and Add do, and read back at every length the index passes
// through, so that a line whose next has not yet come is read too.
TEST_P(LineIndexTest, TellsEachLinesPlace) {
  const PlacesCase& c = GetParam();
  std::vector<Place> places;
  LineIndex index;
  std::uint64_t at = c.first;
  for (std::size_t i = 0; i < c.count; ++i) {
    const auto [length, between] = c.line(i);
    places.push_back({at, length});
    index.Push(at, length);
    at += length + between;
    if (i % 61 == 0 || i + 1 == c.count) ExpectPlaces(index, places);
  }
  LineIndex moved = std::move(index);
  ExpectPlaces(moved, places);
  ExpectPlaces(index, {});  // NOLINT(bugprone-use-after-move): what a move leaves is empty
  moved.Clear();
  ExpectPlaces(moved, {});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineIndexTest,
    ::testing::Values(
        PlacesCase{"Empty", 0, [](std::size_t) { return std::pair<std::size_t, std::uint64_t>{}; },
                   0},
        // Add's lines: nothing between, many of them empty.
        PlacesCase{"PackedEmptyAndShort", 0,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{i % 3 == 0 ? 0 : i % 7, 0};
                   },
                   300},
        // A split in place: LF, CR LF, CR and none, mixed, across block bounds.
        PlacesCase{"LineEndsMixed", 17,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{(i * 37) % 23, (i * 5) % 3};
                   },
                   400},
        PlacesCase{"ThreeBetween", 0,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{i % 5, 3};
                   },
                   130},
        // More than the 2 bits tell, inside a block and at its last line: those blocks keep
        // their places whole.
        PlacesCase{"FarApartInsideABlock", 0,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{i % 9, i == 10 ? 4 : 1};
                   },
                   200},
        PlacesCase{"FarApartAtABlocksEnd", 0,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{2, i % 64 == 63 ? 1000 : 0};
                   },
                   200},
        // Lines of about 4 GiB (places only: no bytes behind them): the last offset a block's
        // 32 bits hold, one past it, and a block whose start is past 4 GiB itself.
        PlacesCase{"LastOffsetThe32BitsHold", 0,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{
                         i == 0 ? static_cast<std::size_t>(kGiB4 - 2) : 1, i == 0 ? 1 : 0};
                   },
                   70},
        PlacesCase{"OnePastThe32Bits", 0,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{
                         i == 0 ? static_cast<std::size_t>(kGiB4 - 1) : 1, i == 0 ? 1 : 0};
                   },
                   70},
        PlacesCase{"LongLinesInOneBlock", 0,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{
                         i % 4 == 1 ? static_cast<std::size_t>(kGiB4 / 3) : i % 4, 2};
                   },
                   140},
        PlacesCase{"BlocksPast4GiB", 5 * kGiB4 + 3,
                   [](std::size_t i) {
                     return std::pair<std::size_t, std::uint64_t>{i % 11, i % 2};
                   },
                   150}),
    [](const ::testing::TestParamInfo<PlacesCase>& info) { return info.param.name; });

// Lines as a naive split of `bytes` gives them.
std::vector<std::string> Naive(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      lines.push_back(line);
      line.clear();
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += bytes[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void ExpectLines(const TStringList& list, const std::vector<std::string>& lines) {
  ASSERT_EQ(list.Count(), lines.size());
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(list[i], lines[i]) << "line " << i;
    ASSERT_EQ(list.BytesBefore(i), before) << "line " << i;
    before += lines[i].size();
  }
  EXPECT_EQ(list.BytesBefore(lines.size()), before);
  std::size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  EXPECT_EQ(list.Longest(), longest);
  EXPECT_TRUE(std::equal(list.begin(), list.end(), lines.begin(), lines.end()));
}

// The list over the index through what changes it: a split in place of random line ends and
// empty lines, lines added after it (whose start is past the adopted bytes' tail), a copy, a
// move, and Clear with lines added again.
TEST(LineIndexList, KeepsItsLinesThroughAdoptAddCopyMoveAndClear) {
  std::mt19937 random(20);
  std::string bytes;
  const char* const ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\r\n"};
  for (int i = 0; i < 500; ++i) {
    bytes += std::string(random() % 5 == 0 ? 0 : random() % 40, static_cast<char>('a' + i % 26));
    bytes += ends[random() % 5];
  }
  bytes += "last";
  std::vector<std::string> lines = Naive(bytes);
  const std::string tail("\0 not shown", 11);
  TMemoryStream stream(1 << 16);
  stream.Write("skipped\r\n", 9);
  stream.Write(bytes.data(), bytes.size());
  stream.Write(tail.data(), tail.size());
  stream.Rewind();
  stream.Write("skipped\r\n", 9);  // read from after it
  TStringList list;
  SplitLines(std::move(stream), list);
  ExpectLines(list, lines);

  for (const char* added : {"", "added", "", "x"}) {
    list.Add(added);
    lines.push_back(added);
  }
  list.Add(list[3]);
  lines.push_back(lines[3]);
  ExpectLines(list, lines);

  const TStringList copy = list;
  ExpectLines(copy, lines);
  TStringList moved = std::move(list);
  ExpectLines(moved, lines);

  moved.Clear();
  ExpectLines(moved, {});
  moved.Add("again");
  ExpectLines(moved, {"again"});
  ExpectLines(copy, lines);
}

}  // namespace
}  // namespace kc
