#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "base/byte_buffer.h"
#include "base/memory_stream.h"

namespace kc {
namespace {

// Bytes that differ from one offset to the next, so that a lost or shifted chunk shows.
std::string Pattern(std::size_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = offset + i;
    bytes[i] = static_cast<char>((at * 131 + at / 251) & 0xff);
  }
  return bytes;
}

// Appends `total` bytes of Pattern in pieces of `piece`.
void Fill(ByteBuffer& buffer, std::size_t total, std::size_t piece) {
  for (std::size_t done = 0; done < total; done += piece) {
    const std::string bytes = Pattern(buffer.Size(), std::min(piece, total - done));
    buffer.Append(bytes.data(), bytes.size());
  }
}

::testing::AssertionResult HoldsPattern(const ByteBuffer& buffer, std::size_t size) {
  if (buffer.Size() != size) {
    return ::testing::AssertionFailure() << buffer.Size() << " bytes, expected " << size;
  }
  const std::string expected = Pattern(0, size);
  for (std::size_t i = 0; i < size; ++i) {
    if (buffer.Data()[i] != expected[i]) {
      return ::testing::AssertionFailure() << "byte " << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ByteBuffer, GrowsInPlaceUpToItsBoundAcrossManyCommits) {
  // Pieces the size of a pipe read, far past the first commit steps.
  constexpr std::size_t kBound = std::size_t{8} * 1024 * 1024;
  ByteBuffer buffer(kBound);
  ASSERT_GE(buffer.Reserved(), kBound);
  const std::size_t reserved = buffer.Reserved();
  buffer.Append("x", 1);
  const char* const base = buffer.Data();
  buffer.Clear();
  std::size_t moves = 0;
  for (std::size_t done = 0; done < kBound; done += 255) {
    const std::string bytes = Pattern(buffer.Size(), std::min<std::size_t>(255, kBound - done));
    buffer.Append(bytes.data(), bytes.size());
    if (buffer.Data() != base) ++moves;
  }
  EXPECT_EQ(moves, 0u) << "the bytes moved before the bound was reached";
  EXPECT_EQ(buffer.Reserved(), reserved);
  EXPECT_TRUE(HoldsPattern(buffer, kBound));
}

struct GrowthCase {
  const char* name;
  std::size_t bound;  // 0: none
  std::size_t total;
  std::size_t piece;

  friend void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }
};

class ByteBufferGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(ByteBufferGrowthTest, PastItsReservationKeepsEveryByteAndMovesRarely) {
  const GrowthCase& c = GetParam();
  ByteBuffer buffer = c.bound != 0 ? ByteBuffer(c.bound) : ByteBuffer();
  std::set<const char*> places;
  for (std::size_t done = 0; done < c.total; done += c.piece) {
    const std::string bytes = Pattern(buffer.Size(), std::min(c.piece, c.total - done));
    buffer.Append(bytes.data(), bytes.size());
    places.insert(buffer.Data());
  }
  EXPECT_TRUE(HoldsPattern(buffer, c.total));
  EXPECT_GE(buffer.Reserved(), buffer.Size());
  // Doubling: one move per doubling, a dozen or so for these sizes, not one per append.
  EXPECT_LE(places.size(), 16u) << "grew by moving " << places.size() << " times";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ByteBufferGrowthTest,
    ::testing::Values(GrowthCase{"NoBoundSmallPieces", 0, 300000, 7},
                      GrowthCase{"NoBoundOneByteAtATime", 0, 70000, 1},
                      GrowthCase{"SmallBoundOutgrown", 100, 5 * 1024 * 1024 + 3, 4093},
                      GrowthCase{"OnePieceFarPastTheBound", 4096, 3 * 1024 * 1024 + 1,
                                 3 * 1024 * 1024 + 1}),
    [](const ::testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

TEST(ByteBuffer, AppendsItsOwnBytesEvenWhenThatMovesThem) {
  ByteBuffer buffer(16);
  buffer.Append("ab", 2);
  // Each append doubles the bytes from their own old place: a read after the move sees them.
  for (int i = 0; i < 20; ++i) buffer.Append(buffer.Data(), buffer.Size());
  ASSERT_EQ(buffer.Size(), std::size_t{2} << 20);
  std::string expected;
  for (std::size_t i = 0; i < buffer.Size() / 2; ++i) expected += "ab";
  EXPECT_EQ(buffer.View(), expected);
  buffer.Append(buffer.Data() + 1, 3);
  EXPECT_EQ(buffer.View().substr(buffer.Size() - 3), "bab");
}

TEST(ByteBuffer, MovesTakeTheBytesAndLeaveAnEmptyUsableBuffer) {
  ByteBuffer first(1024 * 1024);
  Fill(first, 200000, 255);
  const char* const base = first.Data();

  ByteBuffer second(std::move(first));
  EXPECT_EQ(second.Data(), base) << "a move must not copy";
  EXPECT_TRUE(HoldsPattern(second, 200000));
  EXPECT_EQ(first.Size(), 0u);
  EXPECT_EQ(first.Data(), nullptr);
  EXPECT_EQ(first.Reserved(), 0u);

  // Assigning over a buffer gives its memory back and takes the other's bytes.
  ByteBuffer third(4096);
  third.Append("old", 3);
  third = std::move(second);
  EXPECT_EQ(third.Data(), base);
  EXPECT_TRUE(HoldsPattern(third, 200000));
  EXPECT_TRUE(second.Empty());

  // Moved-from buffers work as new ones.
  first.Append("again", 5);
  second.Append("more", 4);
  EXPECT_EQ(first.View(), "again");
  EXPECT_EQ(second.View(), "more");
}

TEST(ByteBuffer, BoundTheSystemRefusesStartsEmptyAndStillGrows) {
  ByteBuffer buffer(std::numeric_limits<std::size_t>::max() / 2);
  EXPECT_EQ(buffer.Reserved(), 0u);
  Fill(buffer, 100000, 255);
  EXPECT_TRUE(HoldsPattern(buffer, 100000));
  ByteBuffer unrounded(std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(unrounded.Reserved(), 0u);
  unrounded.Append("a", 1);
  EXPECT_EQ(unrounded.View(), "a");
}

TEST(ByteBuffer, ReserveKeepsTheBytesAndMakesRoomWithoutLaterMoves) {
  ByteBuffer buffer;
  Fill(buffer, 1000, 10);
  buffer.Reserve(3 * 1024 * 1024);
  ASSERT_GE(buffer.Reserved(), std::size_t{3} * 1024 * 1024);
  const char* const base = buffer.Data();
  Fill(buffer, 3 * 1024 * 1024 - 1000, 4096);
  EXPECT_EQ(buffer.Data(), base);
  EXPECT_TRUE(HoldsPattern(buffer, 3 * 1024 * 1024));
}

TEST(MemoryStream, WritesOverAndPastTheOldBytesAndHandsThemOver) {
  TMemoryStream stream(64);
  stream.Write("abcdef", 6);
  stream.Rewind();
  stream.Write("XY", 2);
  EXPECT_EQ(stream.Position(), 2u);
  EXPECT_EQ(stream.Size(), 6u);
  EXPECT_EQ(stream.Remaining(), "cdef");
  stream.Write("1234567", 7);  // over the rest and on past the end
  EXPECT_EQ(stream.Size(), 9u);
  EXPECT_EQ(stream.Remaining(), "");
  stream.Rewind();
  EXPECT_EQ(stream.Remaining(), "XY1234567");

  const char* const base = stream.Remaining().data();
  ByteBuffer bytes = stream.TakeBytes();
  EXPECT_EQ(bytes.Data(), base);
  EXPECT_EQ(bytes.View(), "XY1234567");
  EXPECT_EQ(stream.Size(), 0u);
  EXPECT_EQ(stream.Position(), 0u);
  stream.Write("z", 1);
  stream.Rewind();
  EXPECT_EQ(stream.Remaining(), "z");
}

}  // namespace
}  // namespace kc
