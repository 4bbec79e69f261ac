// The diff of two runs: which new lines are marked, and which tokens inside a changed line (a
// word or number whole, what a line that grew at its end added); that what is not marked is really
// a line of the run before, in order; the budget, the threads, cancelling, and the steps from
// change to change.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text_decode.h"
#include "console/diff/run_diff.h"

namespace kc {
namespace {

TStringList Lines(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

RunDiff Diff(const TStringList& before, const TStringList& after, RunDiffOptions options = {}) {
  std::optional<RunDiff> diff = DiffRuns(before, after, options);
  if (!diff) throw std::runtime_error("the diff returned nothing");
  return std::move(*diff);
}

// A line's mark as the cases write it: "" unchanged, "N" new, "C 1-3 7-8" changed in bytes
// [1, 3) and [7, 8).
std::string Written(const RunDiff& diff, std::size_t line) {
  std::optional<LineMark> mark = diff.MarkOf(line);
  if (!mark) return "";
  if (mark->change == LineChange::New) return mark->ranges.empty() ? "N" : "N with ranges";
  std::string text = "C";
  for (ByteRange range : mark->ranges) {
    text += " " + std::to_string(range.begin) + "-" + std::to_string(range.end);
  }
  return text;
}

std::vector<std::string> AllWritten(const RunDiff& diff) {
  std::vector<std::string> marks;
  for (std::size_t line = 0; line < diff.LineCount(); ++line) marks.push_back(Written(diff, line));
  return marks;
}

// The character boundaries of a UTF-8 line, walked from its start as the view decodes it: a
// well-formed sequence is one character, and so is each byte that is part of none.
std::vector<bool> Utf8Boundaries(std::string_view text) {
  std::vector<bool> boundary(text.size() + 1, false);
  for (std::size_t i = 0; i < text.size();) {
    boundary[i] = true;
    i += std::max<std::size_t>(Utf8SequenceLength(text.substr(i)), 1);
  }
  boundary[text.size()] = true;
  return boundary;
}

// What holds of every diff of UTF-8 runs: unmarked new lines are old lines in order; ranges
// lie in their line, sorted, apart, from a character's start to a character's end; the counts
// add up; the steps from change to change agree with the marks.
void ExpectSound(const TStringList& before, const TStringList& after, const RunDiff& diff) {
  ASSERT_EQ(diff.LineCount(), after.Count());
  std::size_t old = 0;
  std::size_t unmarked = 0;
  std::size_t added = 0;
  std::size_t changed = 0;
  std::vector<std::size_t> starts;
  bool previousMarked = false;
  for (std::size_t line = 0; line < after.Count(); ++line) {
    std::optional<LineMark> mark = diff.MarkOf(line);
    if (mark && !previousMarked) starts.push_back(line);
    previousMarked = mark.has_value();
    if (!mark) {
      ++unmarked;
      while (old < before.Count() && before[old] != after[line]) ++old;
      ASSERT_LT(old, before.Count()) << "unmarked line " << line << " is not an old line in order";
      ++old;
      continue;
    }
    if (mark->change == LineChange::New) {
      ++added;
      EXPECT_TRUE(mark->ranges.empty());
      continue;
    }
    ++changed;
    const std::string_view text = after[line];
    ASSERT_FALSE(mark->ranges.empty()) << "line " << line;
    const std::vector<bool> boundary = Utf8Boundaries(text);
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < mark->ranges.size(); ++i) {
      const ByteRange range = mark->ranges[i];
      EXPECT_LT(range.begin, range.end) << "line " << line;
      EXPECT_LE(range.end, text.size()) << "line " << line;
      if (i > 0) {
        EXPECT_GT(range.begin, end) << "line " << line << ": ranges touch or overlap";
      }
      end = range.end;
      if (range.end > text.size()) continue;
      EXPECT_TRUE(boundary[range.begin])
          << "line " << line << ": begins inside a character at " << range.begin;
      EXPECT_TRUE(boundary[range.end])
          << "line " << line << ": ends inside a character at " << range.end;
    }
  }
  EXPECT_EQ(diff.NewLines(), added);
  EXPECT_EQ(diff.ChangedLines(), changed);
  EXPECT_EQ(diff.RemovedLines(), before.Count() - unmarked - changed);
  std::optional<std::size_t> at = diff.NextChange(0);
  if (!starts.empty() && starts.front() == 0) at = 0;
  std::vector<std::size_t> stepped;
  for (; at; at = diff.NextChange(*at)) stepped.push_back(*at);
  EXPECT_EQ(stepped, starts);
  stepped.clear();
  for (at = diff.PreviousChange(after.Count()); at; at = diff.PreviousChange(*at)) {
    stepped.push_back(*at);
  }
  std::reverse(stepped.begin(), stepped.end());
  EXPECT_EQ(stepped, starts);
}

// --- The cases ----------------------------------------------------------------------------

struct MarkCase {
  const char* name;
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<std::string> marks;  // one a new line, as Written writes it
  std::size_t removed;
};

std::vector<std::string> Numbered(const char* stem, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(stem + std::to_string(i));
  return lines;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// "w000 w001 ...": `count` words of four bytes, word `changed` as "x..." in place of "w...".
std::string Words(int count, int changed) {
  std::string line;
  for (int i = 0; i < count; ++i) {
    const std::string digits = std::to_string(i);
    if (i > 0) line += ' ';
    line += (i == changed ? "x" : "w") +
            std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
  }
  return line;
}

std::vector<std::string> Unmarked(std::size_t count) { return std::vector<std::string>(count); }

const std::vector<std::string> kNetstat = {
    "Interface statistics",
    "                           Received            Sent",
    "",
    "Bytes                    1234567         7654321",
    "Unicast packets             1000            2000",
    "Non-unicast packets           17              33",
    "Discards                       0               0",
    "Errors                         0               0",
    "Unknown protocols              0",
};

const MarkCase kMarkCases[] = {
    {"IdenticalRuns", kNetstat, kNetstat, Unmarked(kNetstat.size()), 0},
    {"InsertedAtTheTop", Numbered("line ", 6), Joined({{"a new first line"}, Numbered("line ", 6)}),
     Joined({{"N"}, Unmarked(6)}), 0},
    {"DeletedLinesMarkNothing",
     Numbered("line ", 8),
     {"line 0", "line 1", "line 4", "line 5", "line 7"},
     Unmarked(5),
     3},
    // The longer stretch stays; the block that moved is new where it went.
    {"BlockMovedDown", Joined({Numbered("moved ", 3), Numbered("stays ", 8)}),
     Joined({Numbered("stays ", 8), Numbered("moved ", 3)}), Joined({Unmarked(8), {"N", "N", "N"}}),
     3},
    // Counters: the number that changed, whole.
    {"CountersChangeWhole",
     kNetstat,
     {
         "Interface statistics",
         "                           Received            Sent",
         "",
         "Bytes                    1234599         7654321",
         "Unicast packets             1001            2000",
         "Non-unicast packets           17              34",
         "Discards                       0               0",
         "Errors                         0               0",
         "Unknown protocols              0",
     },
     {"", "", "", "C 25-32", "C 28-32", "C 46-48", "", "", ""},
     0},
    {"TwoNumbersInOneLine",
     {"eth0: RX 100 packets, TX 200 packets", "lo: RX 5 packets"},
     {"eth0: RX 107 packets, TX 250 packets", "lo: RX 5 packets"},
     {"C 9-12 25-28", ""},
     0},
    {"EndOfLineOnly",
     {"total 10", "alpha beta", "gamma delta!", "same"},
     {"total 100", "alpha beta\r", "gamma delta", "same"},
     {"C 6-9", "C 10-11", "C 10-11", ""},
     0},
    {"BytesTakenOutOfTheMiddle",
     {"connection 10.0.0.1:8080 ESTABLISHED"},
     {"connection 10.0.0.1:80 ESTABLISHED"},
     {"C 20-22"},
     0},
    // A word of UTF-8 letters is one token, its two-byte letters in it.
    {"Utf8Word", {"Zähler: 12 Stück"}, {"Zöhler: 12 Stück"}, {"C 0-7"}, 0},
    {"CyrillicWord",
     {"\xD0\xA1\xD1\x82\xD0\xB0\xD1\x82\xD1\x83\xD1\x81: "
      "\xD0\xB0\xD0\xBA\xD1\x82\xD0\xB8\xD0\xB2\xD0\xB5\xD0\xBD"},
     {"\xD0\xA1\xD1\x82\xD0\xB0\xD1\x82\xD1\x83\xD1\x81: "
      "\xD0\xBE\xD1\x82\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB5\xD0\xBD"},
     {"C 14-30"},
     0},
    // Ideographs are tokens of one character each, so are symbols such as the euro sign.
    {"IdeographsAreTokensOfTheirOwn",
     {"\xE7\x8A\xB6\xE6\x80\x81\xEF\xBC\x9A\xE8\xBF\x90\xE8\xA1\x8C 12"},
     {"\xE7\x8A\xB6\xE6\x80\x81\xEF\xBC\x9A\xE5\x81\x9C\xE6\xAD\xA2 12"},
     {"C 9-15"},
     0},
    {"SymbolsEndAWord", {"total 10\xE2\x82\xAC net"}, {"total 12\xE2\x82\xAC net"}, {"C 6-8"}, 0},
    {"Utf8FourByteCharacter",
     {"state \xF0\x9F\x9F\xA2 up"},
     {"state \xF0\x9F\x94\xB4 up"},
     {"C 6-10"},
     0},
    {"Utf8AfterMultibyteText", {"Größe: 10 KB"}, {"Größe: 12 KB"}, {"C 9-11"}, 0},
    {"Utf8TakenOutBeforeMultibyte", {"Preis: 15€ netto"}, {"Preis: 1€ netto"}, {"C 7-8"}, 0},
    // Tokens, not digits: both numbers whole, the point between them not.
    {"NumbersChangeWhole",
     {"header", "1798985981.54355045", "footer"},
     {"header", "1798985978.03555488", "footer"},
     {"", "C 0-10 11-19", ""},
     0},
    {"WordChangesWhole", {"state: running"}, {"state: stopped"}, {"C 7-14"}, 0},
    {"PunctuationBetweenNumbers", {"up 12:34:56"}, {"up 12:35:07"}, {"C 6-8 9-11"}, 0},
    {"TokenAtTheStartAndAtTheEnd",
     {"42 files", "total: 42"},
     {"43 files", "total: 421"},
     {"C 0-2", "C 7-10"},
     0},
    // Punctuation that changed is not a value: too much of it and the line is new.
    {"PunctuationChangedIsNotAValue", {"a-b-c-d"}, {"a.b.c.d"}, {"N"}, 1},
    // A line that grew at its end, however much: only what was added.
    {"GrowingLine",
     {"header", "Progress 10%", "Step 1", "footer"},
     {"header", "Progress 10% done", "Step 1 finished in 3.2 s", "footer"},
     {"", "C 12-17", "C 6-24", ""},
     0},
    // Grown inside its last token: that token whole.
    {"GrownInItsLastToken", {"Loaded 12"}, {"Loaded 1234 files"}, {"C 7-17"}, 0},
    // Cut at its end: one line still, the character before the cut marked.
    {"ShrinkingLine",
     {"header", "Step 1 finished in 3.2 s", "footer"},
     {"header", "Step 1", "footer"},
     {"", "C 5-6", ""},
     0},
    // A line put in before a line that grew: the one that grew is still the old one.
    {"InsertedBeforeAGrowingLine",
     {"header", "Progress 10%", "footer"},
     {"header", "warning: disk almost full", "Progress 10% done", "footer"},
     {"", "N", "C 12-17", ""},
     0},
    {"TakenOutBeforeAGrowingLine",
     {"header", "a removed line", "Progress 10%", "footer"},
     {"header", "Progress 10% done", "footer"},
     {"", "C 12-17", ""},
     1},
    // Long lines changed far apart: the tokens between are compared in words of bits, or, more
    // of them still, by Myers' diff.
    {"LongLineChangedFarApart",
     {"id=" + Words(60, -1) + " end"},
     {"id=" + Words(60, 5) + " END"},
     {"C 28-32 303-306"},
     0},
    {"LongerLineChangedFarApart",
     {"id=" + Words(200, -1) + " end"},
     {"id=" + Words(200, 5) + " END"},
     {"C 28-32 1003-1006"},
     0},
    // A word in place of a word is a value that changed only beside a third of the line in common.
    {"LineOfOneWordReplacedIsNew", {"a", "b", "c"}, {"a", "other", "c"}, {"", "N", ""}, 1},
    {"DissimilarReplacementIsNew",
     {"header", "alpha beta gamma delta", "footer"},
     {"header", "0123456789", "footer"},
     {"", "N", ""},
     1},
    // In a replace hunk the i-th new line is compared with the i-th old one; the rest is new.
    {"LongerReplacement",
     {"header", "size 1024 bytes", "footer"},
     {"header", "size 5678 bytes", "extra line one", "extra line two", "footer"},
     {"", "C 5-9", "N", "N", ""},
     0},
    {"EmptyLineBecomesText", {"a", "", "b"}, {"a", "text", "b"}, {"", "N", ""}, 1},
    {"TextBecomesEmptyLine", {"a", "text", "b"}, {"a", "", "b"}, {"", "N", ""}, 1},
    {"EmptyBefore", {}, {"one", "two", "three"}, {"N", "N", "N"}, 0},
    {"EmptyAfter", {"one", "two", "three"}, {}, {}, 3},
    {"BothEmpty", {}, {}, {}, 0},
    // Lines that repeat are matched by their order, not taken for anchors: one more "--" and
    // the "x" are new.
    {"RepeatedLines",
     {"--", "a", "--", "b", "--", "c", "--"},
     {"--", "a", "--", "x", "--", "b", "--", "c", "--"},
     {"", "", "", "N", "N", "", "", "", ""},
     0},
};

class Marks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(Marks, AsExpected) {
  const MarkCase& c = GetParam();
  const TStringList before = Lines(c.before);
  const TStringList after = Lines(c.after);
  const RunDiff diff = Diff(before, after);
  EXPECT_EQ(AllWritten(diff), c.marks);
  EXPECT_EQ(diff.RemovedLines(), c.removed);
  EXPECT_FALSE(diff.GaveUp());
  ExpectSound(before, after, diff);
}

INSTANTIATE_TEST_SUITE_P(RunDiff, Marks, ::testing::ValuesIn(kMarkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Character boundaries ------------------------------------------------------------

// Changed lines where multibyte characters, combining marks and bytes that are no UTF-8 lie
// beside each other: each range begins and ends where a character does, as the view decodes
// the line (a byte that is part of no sequence being one), and covers no more characters than
// the bytes that changed touch.
struct CharacterCase {
  const char* name;
  std::string before;
  std::string after;
  const char* mark;  // as Written writes it
};

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
const std::string kEuro = "\xE2\x82\xAC";       // U+20AC, three bytes
const std::string kAcute = "\xCC\x81";          // U+0301, a combining mark

const std::string kBox = "\xE2\x94\x82";  // U+2502, a symbol

// Bytes that are part of no sequence count as letters (of another encoding, most likely); so do
// combining marks. Emoji, the euro sign and box drawing are tokens of their own.
const CharacterCase kCharacterCases[] = {
    {"StrayAfterAnEmoji", "a" + kEmoji + "b", "a" + kEmoji + "\x81" + "b", "C 5-7"},
    {"ThreeStraysAfterAnEmoji", "ab" + kEmoji + "cdefg", "ab" + kEmoji + "\x81\x82\x83" + "cdefg",
     "C 6-14"},
    {"SecondStrayAfterAThreeByteCharacter", "x" + kEuro + "\x80" + "y",
     "x" + kEuro + "\x80\x81" + "y", "C 4-7"},
    {"StrayAfterACombiningMark", "id e" + kAcute + "x", "id e" + kAcute + "\x82" + "x", "C 3-8"},
    {"MarkChangedAfterAStray", "id \x80" + std::string("e") + kAcute,
     "id \x80" + std::string("e\xCC\x80"), "C 3-7"},
    {"StrayInPlaceOfALeadByte", "id a\xC3\xA9" + std::string("b"),
     "id a\x80\xA9" + std::string("b"), "C 3-7"},
    {"ChangeBeforeStrays", "id ab\x80\x80", "id aX\x80\x80", "C 3-7"},
    {"StrayAtTheLineStart", "\x80" + std::string("a b"), "\x80\x81" + std::string("a b"), "C 0-3"},
    {"LoneLeadByteBetweenEmoji", kEmoji + kEmoji, kEmoji + "\xF0" + kEmoji, "C 4-5"},
    {"LoneBytesMadeASequence", "total: 5\xE2\x82" + std::string(" net"),
     "total: 5" + kEuro + " net", "C 7-11"},
    {"EmojiChanged", "x" + kEmoji + "y", "x\xF0\x9F\x98\x81" + std::string("y"), "C 1-5"},
    {"NumberBetweenBoxLines", kBox + "12" + kBox + "34" + kBox, kBox + "13" + kBox + "34" + kBox,
     "C 3-5"},
    // Taken out: the character after the gap, or at the end of the line the one before it.
    {"TakenOutBeforeAStrayAfterAnEmoji", kEmoji + "x\x80", kEmoji + "\x80", "C 4-5"},
    {"TakenOutAtTheEndAfterAStray", kEmoji + "\x80" + "x", kEmoji + "\x80", "C 4-5"},
    {"TakenOutBeforeAnEmoji", "a, " + kEmoji, "a " + kEmoji, "C 1-2"},
    {"TakenOutAtTheEndBeforeAnEmoji", "a " + kEmoji + "!", "a " + kEmoji, "C 2-6"},
    // A long word between the common ends, beside an emoji and a stray byte.
    {"ShortMiddle", "(" + std::string(50, 'a') + kEmoji + std::string(50, 'b') + ")",
     "[" + std::string(50, 'a') + kEmoji + "\x81" + std::string(50, 'b') + "]", "C 0-1 55-107"},
    {"LongMiddle", "(" + std::string(150, 'a') + kEmoji + std::string(150, 'b') + ")",
     "[" + std::string(150, 'a') + kEmoji + "\x81" + std::string(150, 'b') + "]", "C 0-1 155-307"},
};

void PrintTo(const CharacterCase& c, std::ostream* out) { *out << c.name; }

class CharacterBoundaries : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(CharacterBoundaries, BoundTheChangedBytes) {
  const CharacterCase& c = GetParam();
  const TStringList before = Lines({"header", c.before, "footer"});
  const TStringList after = Lines({"header", c.after, "footer"});
  for (unsigned threads : {1U, 4U}) {
    RunDiffOptions options;
    options.threads = threads;
    const RunDiff diff = Diff(before, after, options);
    EXPECT_EQ(AllWritten(diff), (std::vector<std::string>{"", c.mark, ""}))
        << threads << " threads";
    ExpectSound(before, after, diff);
  }
}

INSTANTIATE_TEST_SUITE_P(RunDiff, CharacterBoundaries, ::testing::ValuesIn(kCharacterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same pairs over many parts of the result, each part on a thread of its own.
TEST(RunDiffLarge, CharacterBoundariesOnEveryThread) {
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<std::string> marks;
  for (int block = 0; before.size() < 60000; ++block) {
    before.push_back("block " + std::to_string(block));
    after.push_back(before.back());
    marks.emplace_back();
    for (const CharacterCase& c : kCharacterCases) {
      before.push_back(c.before);
      after.push_back(c.after);
      marks.emplace_back(c.mark);
    }
  }
  const TStringList old = Lines(before);
  const TStringList now = Lines(after);
  RunDiffOptions options;
  options.threads = 8;
  const RunDiff diff = Diff(old, now, options);
  EXPECT_EQ(AllWritten(diff), marks);
  ExpectSound(old, now, diff);
}

// --- Tokens of long lines --------------------------------------------------------------

std::size_t LongestCommonBytes(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1, 0);
  for (char c : a) {
    std::size_t diagonal = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::size_t up = row[j + 1];
      row[j + 1] = c == b[j] ? diagonal + 1 : std::max(row[j], up);
      diagonal = up;
    }
  }
  return row.back();
}

// Lines of a few punctuation marks, each a token, so that they have many common subsequences,
// with four more put in, two near the ends: the tokens between are as many as the line's bytes,
// in one word of bits, several, or more than that. The old line is a subsequence of the new
// one, so four marks are to be marked, and what is left unmarked is the old line.
class LongLines : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LongLines, OnlyWhatWasPutInIsMarked) {
  const std::size_t length = GetParam();
  std::mt19937 random(static_cast<unsigned>(length));
  for (int round = 0; round < 20; ++round) {
    std::string old;
    for (std::size_t i = 0; i < length; ++i) old += "-.:/"[random() % 4];
    std::string now = old;
    std::vector<std::size_t> places = {2, length - 2, 3 + random() % (length - 6),
                                       3 + random() % (length - 6)};
    std::sort(places.rbegin(), places.rend());
    for (std::size_t at : places) {
      now.insert(now.begin() + static_cast<std::ptrdiff_t>(at), "-.:/"[random() % 4]);
    }
    const TStringList before = Lines({"header", old});
    const TStringList after = Lines({"header", now});
    const RunDiff diff = Diff(before, after);
    std::optional<LineMark> mark = diff.MarkOf(1);
    ASSERT_TRUE(mark.has_value());
    ASSERT_EQ(mark->change, LineChange::Changed) << now;
    std::string unmarked;
    std::string marked;
    std::size_t from = 0;
    for (ByteRange range : mark->ranges) {
      unmarked += now.substr(from, range.begin - from);
      marked += now.substr(range.begin, range.end - range.begin);
      from = range.end;
    }
    unmarked += now.substr(from);
    EXPECT_EQ(unmarked, old) << now;
    EXPECT_EQ(marked.size(), 4U) << now;
  }
}

// The same lines with four marks taken out: every byte of the new line is common to both, and
// all that is marked is a mark after each gap (where gaps meet, those marks are one range).
TEST_P(LongLines, WhereLettersWereTakenOutOneLetterIsMarkedEach) {
  const std::size_t length = GetParam();
  std::mt19937 random(static_cast<unsigned>(length) + 1);
  for (int round = 0; round < 20; ++round) {
    std::string old;
    for (std::size_t i = 0; i < length; ++i) old += "-.:/"[random() % 4];
    std::string now = old;
    const std::size_t inner = (length - 8) / 2;
    for (std::size_t at :
         {length - 3, 4 + inner + random() % inner, 3 + random() % inner, std::size_t{1}}) {
      now.erase(at, 1);
    }
    const TStringList before = Lines({"header", old});
    const TStringList after = Lines({"header", now});
    const RunDiff diff = Diff(before, after);
    std::optional<LineMark> mark = diff.MarkOf(1);
    ASSERT_TRUE(mark.has_value());
    ASSERT_EQ(mark->change, LineChange::Changed) << old << " to " << now;
    std::size_t marked = 0;
    for (ByteRange range : mark->ranges) marked += range.end - range.begin;
    EXPECT_LE(marked, 4U) << old << " to " << now;
  }
}

INSTANTIATE_TEST_SUITE_P(RunDiff, LongLines,
                         ::testing::Values(20, 63, 64, 65, 70, 127, 128, 129, 200, 256, 258, 300,
                                           700));

// Short lines of punctuation marks (a token each, none a value) with up to four changed, which
// leaves at most eight places to mark: one line changed exactly when two thirds of it are common
// to both.
TEST(RunDiffBytes, ChangedExactlyWhenTwoThirdsAreCommon) {
  std::mt19937 random(21);
  std::size_t changed = 0;
  std::size_t fresh = 0;
  for (std::size_t length = 3; length <= 40; ++length) {
    for (std::size_t letters = 1; letters <= 4; ++letters) {
      for (int round = 0; round < 10; ++round) {
        std::string old;
        for (std::size_t i = 0; i < length; ++i) old += "-.:/"[random() % 4];
        std::string now = old;
        for (std::size_t k = 0; k < letters; ++k) now[random() % length] = "-.:/"[random() % 4];
        if (now == old) continue;
        const RunDiff diff = Diff(Lines({"header", old}), Lines({"header", now}));
        std::optional<LineMark> mark = diff.MarkOf(1);
        ASSERT_TRUE(mark.has_value());
        const bool isChanged = mark->change == LineChange::Changed;
        EXPECT_EQ(isChanged, 3 * LongestCommonBytes(old, now) >= 2 * length)
            << old << " to " << now;
        ++(isChanged ? changed : fresh);
      }
    }
  }
  EXPECT_GT(changed, 0U);
  EXPECT_GT(fresh, 0U);
}

// --- Steps from change to change ------------------------------------------------------------

TEST(RunDiffSteps, FromChangeToChange) {
  // Marked: 2 (changed) and 3, 4 (new) as one change; 7; 9 and 10.
  const TStringList before = Lines({"l0", "l1", "value 100", "l5", "l6", "l8", "l11"});
  const TStringList after =
      Lines({"l0", "l1", "value 101", "n3", "n4", "l5", "l6", "n7", "l8", "n9", "n10", "l11"});
  const RunDiff diff = Diff(before, after);
  ASSERT_EQ(AllWritten(diff),
            (std::vector<std::string>{"", "", "C 6-9", "N", "N", "", "", "N", "", "N", "N", ""}));
  EXPECT_EQ(diff.NextChange(0), 2U);
  EXPECT_EQ(diff.NextChange(2), 7U);
  EXPECT_EQ(diff.NextChange(3), 7U);
  EXPECT_EQ(diff.NextChange(7), 9U);
  EXPECT_EQ(diff.NextChange(9), std::nullopt);
  EXPECT_EQ(diff.PreviousChange(11), 9U);
  EXPECT_EQ(diff.PreviousChange(10), 9U);
  EXPECT_EQ(diff.PreviousChange(9), 7U);
  EXPECT_EQ(diff.PreviousChange(4), 2U);
  EXPECT_EQ(diff.PreviousChange(2), std::nullopt);
  EXPECT_EQ(diff.MarkOf(12), std::nullopt);  // past the end
  ExpectSound(before, after, diff);
}

// --- Generated runs -----------------------------------------------------------------------

// Lines like a long listing's, unique by their names, with sizes and times that change.
std::string ListingLine(std::mt19937& random, int index) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
  char line[128];
  std::snprintf(line, sizeof line, "-rw-r--r-- 1 user staff %9u %s %2u %02u:%02u file_%06d.log",
                static_cast<unsigned>(random() % 10000000), kMonths[random() % 6],
                static_cast<unsigned>(1 + random() % 28), static_cast<unsigned>(random() % 24),
                static_cast<unsigned>(random() % 60), index);
  return line;
}

struct Edited {
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::size_t touched = 0;  // new lines that the edits made or changed
};

// A listing and a copy with lines substituted (a size changed), blocks inserted and deleted,
// and a few lines that repeat (blank lines, totals) on both sides.
Edited EditedListing(unsigned seed, int lines) {
  std::mt19937 random(seed);
  Edited edited;
  for (int i = 0; i < lines; ++i) {
    edited.before.push_back(i % 97 == 0 ? "" : i % 89 == 0 ? "total 0" : ListingLine(random, i));
  }
  int added = 0;
  for (std::size_t i = 0; i < edited.before.size(); ++i) {
    const std::string& line = edited.before[i];
    const unsigned roll = random() % 1000;
    if (roll < 10) {  // a size that changed
      std::string changed = line;
      if (changed.size() > 30) changed[30] = changed[30] == '7' ? '8' : '7';
      edited.after.push_back(changed);
      edited.touched += changed != line;
    } else if (roll < 12) {  // a block inserted before this line
      const int count = 1 + static_cast<int>(random() % 20);
      for (int k = 0; k < count; ++k)
        edited.after.push_back(ListingLine(random, 1000000 + added++));
      edited.touched += static_cast<std::size_t>(count);
      edited.after.push_back(line);
    } else if (roll < 14) {  // a block deleted
      i += random() % 20;
    } else {
      edited.after.push_back(line);
    }
  }
  return edited;
}

class GeneratedRuns : public ::testing::TestWithParam<unsigned> {};

TEST_P(GeneratedRuns, UnmarkedLinesAreOldLinesInOrderAndEditsAreAllThatIsMarked) {
  const Edited edited = EditedListing(GetParam(), 20000);
  const TStringList before = Lines(edited.before);
  const TStringList after = Lines(edited.after);
  const RunDiff diff = Diff(before, after);
  ExpectSound(before, after, diff);
  EXPECT_FALSE(diff.GaveUp());
  EXPECT_LE(diff.NewLines() + diff.ChangedLines(), edited.touched);
  EXPECT_GT(diff.ChangedLines(), 0U);
}

INSTANTIATE_TEST_SUITE_P(RunDiff, GeneratedRuns, ::testing::Values(1U, 2U, 3U, 4U));

// Large enough for the parallel passes and for several parts of the result (which are kept in
// parts of a power of two lines): the same marks on one thread and on several, a change across
// the border of two parts one change.
TEST(RunDiffLarge, SameMarksOnOneThreadAndOnMany) {
  Edited edited = EditedListing(7, 200000);
  // New lines across line 65536.
  for (int i = 0; i < 10; ++i) {
    edited.after.insert(edited.after.begin() + 65530,
                        "inserted at the border " + std::to_string(i));
  }
  const TStringList before = Lines(edited.before);
  const TStringList after = Lines(edited.after);
  RunDiffOptions one;
  one.threads = 1;
  RunDiffOptions many;
  many.threads = 8;
  const RunDiff single = Diff(before, after, one);
  const RunDiff parallel = Diff(before, after, many);
  EXPECT_EQ(AllWritten(single), AllWritten(parallel));
  for (std::size_t line = 65530; line < 65540; ++line) {
    EXPECT_EQ(Written(parallel, line), "N") << line;
  }
  // One change: none starts within it.
  EXPECT_LE(parallel.PreviousChange(65531).value_or(65531), 65530U);
  EXPECT_GE(parallel.NextChange(65530).value_or(65540), 65540U);
  ExpectSound(before, after, parallel);
}

// Every line grown, so that no line anchors the match and one gap spans every part of the
// result, with a line put in here and there: each part pairs its lines with the old lines in
// its own share of the gap, whatever the threads, and a grown line is the old one changed.
TEST(RunDiffLarge, GrownLinesInAGapAcrossPartsOnOneThreadAndOnMany) {
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::size_t inserted = 0;
  for (int i = 0; i < 50000; ++i) {
    before.push_back("job " + std::to_string(i) + " step 3");
    if (i % 5000 == 2500) {
      after.push_back("warning: queue " + std::to_string(i) + " is full");
      ++inserted;
    }
    after.push_back(before.back() + " done");
  }
  const TStringList old = Lines(before);
  const TStringList now = Lines(after);
  RunDiffOptions one;
  one.threads = 1;
  RunDiffOptions many;
  many.threads = 8;
  const RunDiff single = Diff(old, now, one);
  const RunDiff parallel = Diff(old, now, many);
  EXPECT_EQ(AllWritten(single), AllWritten(parallel));
  ExpectSound(old, now, parallel);
  // Where the gap goes from one part into the next, the lines put in before lie in the part
  // before: a few lines past each border are not paired.
  const std::size_t borders = now.Count() / (std::size_t{1} << 14);
  EXPECT_GE(parallel.NewLines(), inserted);
  EXPECT_LE(parallel.NewLines(), inserted + borders * inserted);
  EXPECT_EQ(Written(parallel, 0), "C 12-17");
  EXPECT_EQ(Written(parallel, 2500), "N");
  EXPECT_EQ(Written(parallel, 2501), "C 15-20") << "the grown line after the one put in";
}

// --- The budget ---------------------------------------------------------------------------

std::size_t LongestIncreasing(const std::vector<int>& values) {
  std::vector<int> ends;
  for (int value : values) {
    auto at = std::lower_bound(ends.begin(), ends.end(), value);
    if (at == ends.end()) {
      ends.push_back(value);
    } else {
      *at = value;
    }
  }
  return ends.size();
}

std::size_t LongestCommon(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> row(b.size() + 1, 0);
  for (const std::string& line : a) {
    std::size_t diagonal = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::size_t up = row[j + 1];
      row[j + 1] = line == b[j] ? diagonal + 1 : std::max(row[j], up);
      diagonal = up;
    }
  }
  return row.back();
}

std::size_t UnmarkedCount(const RunDiff& diff) {
  return diff.LineCount() - diff.NewLines() - diff.ChangedLines();
}

// Lines from a few that repeat, in random order: no line is unique, and the diff is Myers'.
std::vector<std::string> FewDistinct(std::mt19937& random, std::size_t count) {
  static const char* kLines[] = {"ok", "retry", "timeout", "--"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back(kLines[random() % 4]);
  return lines;
}

TEST(RunDiffBudget, WithinTheBudgetTheMatchIsTheLongest) {
  std::mt19937 random(11);
  const std::vector<std::string> a = FewDistinct(random, 1500);
  const std::vector<std::string> b = FewDistinct(random, 1500);
  RunDiffOptions generous;
  generous.workPer16Bytes = 1000000;
  const TStringList before = Lines(a);
  const TStringList after = Lines(b);
  const RunDiff diff = Diff(before, after, generous);
  EXPECT_FALSE(diff.GaveUp());
  EXPECT_EQ(UnmarkedCount(diff), LongestCommon(a, b));
  ExpectSound(before, after, diff);
}

TEST(RunDiffBudget, RunsNoDiffMatchesCheaplyFallBackToWholeLines) {
  std::mt19937 random(12);
  const std::vector<std::string> a = FewDistinct(random, 50000);
  const std::vector<std::string> b = FewDistinct(random, 50000);
  const TStringList before = Lines(a);
  const TStringList after = Lines(b);
  const RunDiff diff = Diff(before, after);
  EXPECT_TRUE(diff.GaveUp());
  EXPECT_GT(diff.NewLines(), 0U);
  ExpectSound(before, after, diff);
}

TEST(RunDiffBudget, ShuffledRunKeepsItsLongestOrderedStretchOnly) {
  std::mt19937 random(13);
  std::vector<int> order(30000);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  std::vector<std::string> a;
  std::vector<std::string> b;
  for (int i = 0; i < 30000; ++i) a.push_back(ListingLine(random, i));
  for (int i : order) b.push_back(a[static_cast<std::size_t>(i)]);
  const TStringList before = Lines(a);
  const TStringList after = Lines(b);
  const RunDiff diff = Diff(before, after);
  EXPECT_EQ(UnmarkedCount(diff), LongestIncreasing(order));
  ExpectSound(before, after, diff);
}

TEST(RunDiffBudget, EveryLineUnrelatedIsEveryLineNew) {
  std::vector<std::string> a;
  std::vector<std::string> b;
  for (int i = 0; i < 30000; ++i) {
    a.push_back("process " + std::to_string(i) + " sleeping");
    b.push_back("[" + std::to_string(i * 7 + 3) + "] QXZWV");
  }
  const TStringList before = Lines(a);
  const TStringList after = Lines(b);
  const RunDiff diff = Diff(before, after);
  EXPECT_EQ(diff.NewLines(), b.size());
  EXPECT_EQ(diff.RemovedLines(), a.size());
  EXPECT_EQ(diff.NextChange(0), std::nullopt) << "one change from the first line on";
  EXPECT_EQ(diff.PreviousChange(b.size()), 0U);
  ExpectSound(before, after, diff);
}

// --- Cancelling ---------------------------------------------------------------------------

TEST(RunDiffCancel, SetBeforeTheStartGivesNothing) {
  const TStringList lines = Lines(kNetstat);
  std::atomic<bool> cancel{true};
  RunDiffOptions options;
  options.cancel = &cancel;
  EXPECT_FALSE(DiffRuns(lines, lines, options).has_value());
}

TEST(RunDiffCancel, SetFromAnotherThreadStopsALongDiff) {
  // With no budget to speak of, this diff would run for many minutes.
  std::mt19937 random(14);
  const TStringList before = Lines(FewDistinct(random, 400000));
  const TStringList after = Lines(FewDistinct(random, 400000));
  std::atomic<bool> cancel{false};
  RunDiffOptions options;
  options.cancel = &cancel;
  options.workPer16Bytes = 1U << 30;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  const std::optional<RunDiff> diff = DiffRuns(before, after, options);
  canceller.join();
  EXPECT_FALSE(diff.has_value());
}

}  // namespace
}  // namespace kc
