// Find in the view's text: matches in UTF-8, code-page and edited lines, in either case or
// the query's; next and previous with wrapping; counts beyond what is kept; cancellation; and
// agreement with a plain search of the decoded text.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/case_fold.h"
#include "base/text_decode.h"
#include "capture/line_split.h"
#include "console/find/text_search.h"
#include "console/find/word_edge.h"
#include "console/run/run_lines.h"
#include "tests/code_pages.h"

namespace kc {

void PrintTo(const SearchMatch& m, std::ostream* out) {
  *out << m.line << ":" << m.offset << "+" << m.length;
}

namespace {

const test::BoxDecoder kBox;
// Takes each byte as the character of the same number, so 0xE4 is "ä". Unlike kBox it has letters
// above ASCII, which case folding and word edges need.
const test::Latin1Decoder kLatin1;

std::u16string U(std::string_view utf8) { return Utf8ToUtf16Lossy(utf8); }

// Adds the lines with nothing between them, so a search that ignored line boundaries would find
// matches across them.
TStringList Lines(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

struct Outcome {
  // Shared with the job, so it stays valid after the job is destroyed. Null if the search did not
  // finish.
  std::shared_ptr<const SearchResult> result;
  // The matches in the lines of the window asked for, at most kWindowMatchCap of them.
  std::vector<SearchMatch> window;
  // In the order in which the job told them.
  std::vector<SearchJob::Stage> stages;
};

// Runs a search to its end, as the window would, and keeps what it told.
Outcome Search(const TextModel& model, std::u16string_view query, bool matchCase = false,
               LineRange window = {0, 0}, bool wholeWord = false) {
  // The default window {0, 0} holds no line, so callers that look at `out.window` pass a range.
  Outcome out;
  // The callback runs on the job's side while this thread waits, so adding a stage is guarded. It
  // is declared before the job's block and so outlives every callback.
  std::mutex mutex;
  {
    // The job gets a snapshot, a copy of the query and the callback, and starts at once.
    SearchJob job(model.TextSnapshot(), std::u16string(query), SearchOptions{matchCase, wholeWord},
                  window, [&](const SearchJob::Progress& p) {
                    std::lock_guard lock(mutex);
                    out.stages.push_back(p.stage);
                  });
    // The result and the window's matches are taken after the wait and before the job goes at the
    // closing brace. After that brace nothing writes to the stages, so they are read without the
    // lock.
    job.Wait();
    out.result = job.Result();
    out.window = job.WindowMatches();
  }
  EXPECT_TRUE(out.result) << "the search did not finish";
  return out;
}

// Asks for each match by its number, so comparing its outcome checks Nth at every index as well.
// Each number is below Count, so the optional holds a value.
std::vector<SearchMatch> All(const SearchResult& result) {
  std::vector<SearchMatch> all;
  for (std::uint64_t i = 0; i < result.Count(); ++i) all.push_back(*result.Nth(i));
  return all;
}

// The plain way: every line decoded, compared character by character, folded unless the case
// must match; the next match looked for after the end of the one before.
std::vector<SearchMatch> Reference(const TextModel& model, std::u16string_view query,
                                   bool matchCase, bool wholeWord = false) {
  // Takes UTF-16 apart into characters, each with the offset where it starts. A surrogate pair is
  // one character and a half without its partner is one by itself, which is why a query of half a
  // pair cannot match inside a whole one.
  auto codes = [](std::u16string_view text) {
    std::vector<std::pair<char32_t, std::size_t>> out;  // code point, offset
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = text[i];
      std::size_t n = 1;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        // For U+1F600, stored as D83D DE00: 0x3D shifted by 10 is 0xF400, plus 0x10000 is 0x1F400,
        // plus 0x200 is 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        n = 2;
      }
      out.push_back({c, i});
      i += n;
    }
    return out;
  };
  // One character folds to one character, so query and match always have the same number of
  // characters, though not always of UTF-16 units or bytes.
  auto fold = [&](char32_t c) { return matchCase ? c : SimpleFold(c); };
  std::vector<SearchMatch> out;
  const auto q = codes(query);
  // An empty query would match everywhere with length 0, and the loop below would then never move
  // on.
  if (q.empty()) return out;
  for (std::size_t line = 0; line < model.LineCount(); ++line) {
    const std::u16string text = model.Line(line);
    const auto t = codes(text);
    // Written as a sum because t.size() - q.size() would wrap on a line shorter than the query.
    for (std::size_t i = 0; i + q.size() <= t.size();) {
      std::size_t k = 0;
      while (k < q.size() && fold(t[i + k].first) == fold(q[k].first)) ++k;
      if (k < q.size()) {
        ++i;
        continue;
      }
      // The match ends where the next character starts, or at the end of the line. In "a😀b😀" the
      // query "b😀" starts at offset 3 and ends at 6, so its length is 3 for two characters.
      const std::size_t end = i + k < t.size() ? t[i + k].second : text.size();
      // Past the end of the line there is no word character, so the end of a line counts as an
      // edge.
      auto word = [&](std::size_t at) {
        return at < t.size() && search_detail::IsWordCode(t[at].first);
      };
      // Refused when a word goes on across either end of the match, that is, when the characters
      // on both sides of it are word characters. In "timeout" the "e" and the "o" meet at the end
      // of "time". A query ending in punctuation has no such pair there.
      if (wholeWord && ((i > 0 && word(i - 1) && word(i)) || (word(i + k - 1) && word(i + k)))) {
        // One character on, not behind the refused match. For "aa" in "aaa aa" this refuses the
        // candidates at 0 and 1 and reaches the one at 4.
        ++i;
        continue;
      }
      out.push_back({line, t[i].second, end - t[i].second});
      // Goes on behind the match, so "aaaa" holds "aa" at 0 and 2 but not at 1.
      i += k;
    }
  }
  return out;
}

// --- What matches ----------------------------------------------------------------------

enum class Run { Utf8, Latin1, Box };

struct MatchCase {
  const char* name;
  // Chooses both the decoder and whether the lines go in as UTF-8 or as code-page bytes.
  Run run;
  std::vector<std::string> lines;  // the stored bytes
  const char* query;               // UTF-8
  bool matchCase;
  // Line, offset and length of each match, the last two in UTF-16 units of the decoded line.
  std::vector<SearchMatch> expected;
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class Matches : public ::testing::TestWithParam<MatchCase> {};

// Puts one table row to every way of asking: by number, by count, through the window and by a
// range of lines. The plain search must agree too, so an expectation written wrongly shows as such
// and not as an error of the search.
TEST_P(Matches, FindsWhatIsShown) {
  const MatchCase& c = GetParam();
  // The cast gives both branches the base class type. Without it the two decoders, being different
  // classes, have no common type here.
  const CodePageDecoder& decoder =
      c.run == Run::Box ? static_cast<const CodePageDecoder&>(kBox) : kLatin1;
  TextModel model(decoder);
  model.Append(PrepareViewLines(
      Lines(c.lines), c.run == Run::Utf8 ? LineEncoding::Utf8 : LineEncoding::CodePage, decoder));
  // The window spans the whole text, so its matches must be the same as the full result.
  Outcome out = Search(model, U(c.query), c.matchCase, {0, model.LineCount()});
  ASSERT_TRUE(out.result);
  EXPECT_EQ(All(*out.result), c.expected);
  EXPECT_EQ(out.result->Count(), c.expected.size());
  EXPECT_EQ(out.window, c.expected);
  EXPECT_EQ(out.result->MatchesIn({0, model.LineCount()}), c.expected);
  EXPECT_EQ(Reference(model, U(c.query), c.matchCase), c.expected) << "the case's own mistake";
}

// Offsets do not count bytes: in "Grüße aus Ärger" the match is at 10, although "Ä" is at byte 12
// of the UTF-8 text, as "ü" and "ß" take two bytes each.
INSTANTIATE_TEST_SUITE_P(
    Find, Matches,
    ::testing::Values(
        MatchCase{"AsciiCaseMatters",
                  Run::Utf8,
                  {"Error: disk", "no error here", "ERROR"},
                  "error",
                  true,
                  {{1, 3, 5}}},
        MatchCase{"AsciiEitherCase",
                  Run::Utf8,
                  {"Error: disk", "no error here", "ERROR"},
                  "eRRor",
                  false,
                  {{0, 0, 5}, {1, 3, 5}, {2, 0, 5}}},
        MatchCase{"Utf8Umlaut",
                  Run::Utf8,
                  {"Grüße aus Ärger", "ärger"},
                  "är",
                  false,
                  {{0, 10, 2}, {1, 0, 2}}},
        MatchCase{"Utf8UmlautCaseMatters",
                  Run::Utf8,
                  {"Grüße aus Ärger", "ärger"},
                  "är",
                  true,
                  {{1, 0, 2}}},
        MatchCase{"GreekSigmaInAllThreeForms",
                  Run::Utf8,
                  {"ΣΊΣΥΦΟΣ σίσυφος ς"},
                  "σ",
                  false,
                  {{0, 0, 1}, {0, 2, 1}, {0, 6, 1}, {0, 8, 1}, {0, 10, 1}, {0, 14, 1}, {0, 16, 1}}},
        MatchCase{
            "GreekWithAccent", Run::Utf8, {"ΣΊΣΥΦΟΣ σίσυφος"}, "ίσ", false, {{0, 1, 2}, {0, 9, 2}}},
        MatchCase{"Cyrillic",
                  Run::Utf8,
                  {"Привет ПРИВЕТ привет"},
                  "пРиВеТ",
                  false,
                  {{0, 0, 6}, {0, 7, 6}, {0, 14, 6}}},
        // Offsets are UTF-16 units: the emoji is two.
        MatchCase{"FourByteCharacter", Run::Utf8, {"a😀b😀"}, "b😀", true, {{0, 3, 3}}},
        MatchCase{
            "FourByteLetterEitherCase", Run::Utf8, {"x𐐀y𐐨"}, "𐐨", false, {{0, 1, 2}, {0, 4, 2}}},
        // A combining mark is a character of its own: the decomposed form only.
        MatchCase{"CombiningMark",
                  Run::Utf8,
                  {"e\u0301te", "E\u0301TE", "\u00e9te"},
                  "e\u0301t",
                  false,
                  {{0, 0, 3}, {1, 0, 3}}},
        MatchCase{"CombiningMarkCaseMatters",
                  Run::Utf8,
                  {"e\u0301te", "E\u0301TE"},
                  "e\u0301t",
                  true,
                  {{0, 0, 3}}},
        // The Kelvin sign folds to "k": a letter written in bytes of another length.
        MatchCase{"KelvinSign",
                  Run::Utf8,
                  {"5 \u212A and 5 k, ok"},
                  "k",
                  false,
                  {{0, 2, 1}, {0, 10, 1}, {0, 14, 1}}},
        MatchCase{"KelvinSignAmidOthers",
                  Run::Utf8,
                  {"OK\u212Aß", "\u212Ak"},
                  "kk",
                  false,
                  {{0, 1, 2}, {1, 0, 2}}},
        MatchCase{"StartAndEndOfLinesAndText",
                  Run::Utf8,
                  {"abc", "xabcx", "cab"},
                  "ab",
                  true,
                  {{0, 0, 2}, {1, 1, 2}, {2, 1, 2}}},
        // Matches do not overlap: each is looked for after the end of the one before.
        MatchCase{
            "NoOverlap", Run::Utf8, {"aaaa", "aaa"}, "aa", true, {{0, 0, 2}, {0, 2, 2}, {1, 0, 2}}},
        // The lines share one buffer with nothing between them: "bc" lies in no line.
        MatchCase{"NotAcrossLines", Run::Utf8, {"ab", "cd", ""}, "bc", false, {}},
        MatchCase{"LongerThanTheLine", Run::Utf8, {"ab", "abc"}, "abcd", false, {}},
        MatchCase{"EmptyQuery", Run::Utf8, {"abc"}, "", false, {}},
        MatchCase{"Latin1EitherCase",
                  Run::Latin1,
                  {"\xC4rger \xE4rger", "\xE4"},
                  "ä",
                  false,
                  {{0, 0, 1}, {0, 6, 1}, {1, 0, 1}}},
        MatchCase{"Latin1CaseMatters", Run::Latin1, {"\xC4rger \xE4rger"}, "Ä", true, {{0, 0, 1}}},
        // The micro sign folds to Greek mu, which Latin-1 does not have.
        MatchCase{"Latin1MicroSignFoundByMu", Run::Latin1, {"5 \xB5s"}, "μS", false, {{0, 2, 2}}},
        MatchCase{"Latin1CannotHoldTheQuery", Run::Latin1, {"\xC4rger"}, "Σ", false, {}},
        MatchCase{"CodePageBoxes",
                  Run::Box,
                  {"\x80\x81 abc ABC", "\x81\x80"},
                  "─",
                  false,
                  {{0, 0, 1}, {1, 1, 1}}},
        MatchCase{"CodePageAsciiEitherCase",
                  Run::Box,
                  {"\x80\x81 abc ABC"},
                  "aBc",
                  false,
                  {{0, 3, 3}, {0, 7, 3}}},
        MatchCase{"CodePageCannotHoldTheQuery", Run::Box, {"\x84rger"}, "ä", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines as the runner keeps them: one buffer with the line ends between them.
TEST(Find, LinesAsTheRunnerSplitsThem) {
  TStringList lines;
  SplitLines(std::string_view("warn: x\r\nWARN\r\nwar\nn: y\rwarn"), lines);
  TextModel model(kBox);
  model.Append(PrepareRun(std::move(lines), nullptr));
  Outcome out = Search(model, u"warn");
  EXPECT_EQ(All(*out.result), (std::vector<SearchMatch>{{0, 0, 4}, {1, 0, 4}, {4, 0, 4}}));
  // No line holds its own line end, so a query that contains one finds nothing.
  EXPECT_EQ(Search(model, u"r\nn").result->Count(), 0u);
}

// Whole words: the match's first and last characters at a word's edges, in each kind of text.
TEST(Find, WholeWords) {
  struct Case {
    const char* name;
    kc::Run run;  // Utf8 or Latin1 stored; Box: the lines typed in (edited)
    std::vector<std::string> lines;
    const char* query;
    bool matchCase;
    std::vector<SearchMatch> expected;
  };
  // In "time2 _time time_ 1time time" only the last word counts, at offset 24. The query "--" is
  // found even between the letters of "a--b", because its own characters belong to no word.
  const Case cases[] = {
      {"at the line's start and end",
       Run::Utf8,
       {"time", "time out", "out time"},
       "time",
       false,
       {{0, 0, 4}, {1, 0, 4}, {2, 4, 4}}},
      {"inside a word", Run::Utf8, {"timeout", "overtime", "sometimes"}, "time", false, {}},
      {"punctuation is an edge",
       Run::Utf8,
       {"(time),time.time-time:time/"},
       "time",
       false,
       {{0, 1, 4}, {0, 7, 4}, {0, 12, 4}, {0, 17, 4}, {0, 22, 4}}},
      {"digits and underscore are of the word",
       Run::Utf8,
       {"time2 _time time_ 1time time"},
       "time",
       false,
       {{0, 24, 4}}},
      {"either case",
       Run::Utf8,
       {"Time TIME time timE"},
       "time",
       false,
       {{0, 0, 4}, {0, 5, 4}, {0, 10, 4}, {0, 15, 4}}},
      {"the case matters", Run::Utf8, {"Time TIME time Timeout"}, "Time", true, {{0, 0, 4}}},
      {"a query with its own edges",
       Run::Utf8,
       {"a.b a.bc xa.b a.b."},
       "a.b",
       false,
       {{0, 0, 3}, {0, 14, 3}}},
      {"a query that is punctuation",
       Run::Utf8,
       {"a--b -- x--"},
       "--",
       false,
       {{0, 1, 2}, {0, 5, 2}, {0, 9, 2}}},
      // The next candidate is looked for one character on, not after the failed one's end.
      {"overlapping candidates", Run::Utf8, {"aaa aa"}, "aa", true, {{0, 4, 2}}},
      {"non-ASCII letters are of the word",
       Run::Utf8,
       {"über ärger bergé berg ßberg"},
       "berg",
       false,
       {{0, 17, 4}}},
      {"Greek and Cyrillic letters",
       Run::Utf8,
       {"σtime время time время"},
       "время",
       false,
       {{0, 6, 5}, {0, 17, 5}}},
      {"four-byte letters", Run::Utf8, {"𐐨ab ab𐐨 ab"}, "ab", false, {{0, 10, 2}}},
      {"non-ASCII punctuation is an edge",
       Run::Utf8,
       {"«time» time… ×time÷ —time—"},
       "time",
       false,
       {{0, 1, 4}, {0, 7, 4}, {0, 14, 4}, {0, 21, 4}}},
      {"a byte not UTF-8 is an edge", Run::Utf8, {"\xFFtime\xFE ok"}, "time", false, {{0, 1, 4}}},
      {"a non-ASCII query",
       Run::Utf8,
       {"Ärger ärgerlich ÄRGER"},
       "ärger",
       false,
       {{0, 0, 5}, {0, 16, 5}}},
      {"code-page letters are of the word",
       Run::Latin1,
       {"\xE4rger rger \xC4rger"},
       "rger",
       false,
       {{0, 6, 4}}},
      {"code-page signs are an edge",
       Run::Latin1,
       {"\xABrger\xBB \xD7rger"},
       "rger",
       false,
       {{0, 1, 4}, {0, 8, 4}}},
      {"edited lines",
       Run::Box,
       {"time timeout", "Ärger überärger ärger.", "x_time time"},
       "ärger",
       false,
       {{1, 0, 5}, {1, 16, 5}}},
      {"edited lines, the case matters",
       Run::Box,
       {"Time time TIME", "atime time"},
       "time",
       true,
       {{0, 5, 4}, {1, 6, 4}}},
  };
  // One model is made for each case, and both the job and the direct search of its snapshot are
  // compared with the same list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextModel model(kLatin1);
    if (c.run == Run::Box) {
      std::u16string text;
      // A line end goes in front of every line but the first.
      for (const std::string& line : c.lines) text += (text.empty() ? u"" : u"\n") + U(line);
      model.SetText(text);
      // Makes sure that the case really tests lines kept as UTF-16. With stored bytes it would
      // repeat the other branch.
      ASSERT_FALSE(model.StoredBytes(0).has_value());
    } else {
      model.Append(PrepareViewLines(
          Lines(c.lines), c.run == Run::Utf8 ? LineEncoding::Utf8 : LineEncoding::CodePage,
          kLatin1));
    }
    const std::u16string query = U(c.query);
    Outcome out = Search(model, query, c.matchCase, {0, model.LineCount()}, true);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(All(*out.result), c.expected);
    EXPECT_EQ(out.window, c.expected);
    // FindInLines returns its matches directly, with no job, and must keep the same rules for
    // words and case.
    EXPECT_EQ(FindInLines(model.TextSnapshot(), query, SearchOptions{c.matchCase, true},
                          {0, model.LineCount()}),
              c.expected);
    EXPECT_EQ(Reference(model, query, c.matchCase, true), c.expected) << "the case's own mistake";
  }
}

TEST(Find, EditedLinesAreSearchedAsTheirText) {
  TextModel model(kBox);
  model.Append(PrepareViewLines(Lines({"Ärger one", "two", "ärger three", "four ärger"}),
                                LineEncoding::Utf8, kBox));
  model.MoveTo({1, 0}, false);
  model.Insert(u"ÄRGER ");  // line 1 is now the user's
  ASSERT_FALSE(model.StoredBytes(1).has_value());
  ASSERT_TRUE(model.StoredBytes(2).has_value());
  Outcome out = Search(model, u"ärger");
  const std::vector<SearchMatch> expected{{0, 0, 5}, {1, 0, 5}, {2, 0, 5}, {3, 5, 5}};
  EXPECT_EQ(All(*out.result), expected);
  EXPECT_EQ(Reference(model, u"ärger", false), expected);
  // With the case respected, only the edited line has the word in capitals.
  EXPECT_EQ(Search(model, u"ÄRGER", true).result->Count(), 1u);

  TextModel typed(kBox);
  typed.SetText(u"Σίσυφος\naaaa\n\nσ");
  EXPECT_EQ(All(*Search(typed, u"σ").result),
            (std::vector<SearchMatch>{{0, 0, 1}, {0, 2, 1}, {0, 6, 1}, {3, 0, 1}}));
  EXPECT_EQ(All(*Search(typed, u"aa").result), (std::vector<SearchMatch>{{1, 0, 2}, {1, 2, 2}}));
}

// A match begins and ends between characters, never between a surrogate pair's halves: in the
// user's lines (UTF-16, where a lone surrogate is a character of its own) and in a run's.
TEST(Find, AMatchBeginsAndEndsBetweenCharacters) {
  struct Case {
    const char* name;
    std::u16string line;
    std::u16string query;
    bool matchCase;
    std::vector<SearchMatch> expected;
  };
  // The offsets are 0 and 1 for the two omegas, 2 for U+10428 and 4 for U+10400. Both of the last
  // two start with the unit D801, so comparing unit by unit would find that half twice.
  const std::u16string deseret = u"\u03C9\u03C9\U00010428\U00010400";  // ωω𐐨𐐀
  const Case cases[] = {
      {"a first half alone", deseret, u"\xD801", true, {}},
      {"a first half alone, either case", deseret, u"\xD801", false, {}},
      {"a second half alone", deseret, u"\xDC28", true, {}},
      {"ending on a first half", deseret, u"\u03C9\xD801", true, {}},
      {"beginning on a second half", deseret, u"\xDC28\U00010400", true, {}},
      {"whole characters", deseret, u"\u03C9\U00010428", true, {{0, 1, 3}}},
      {"whole characters, either case", deseret, u"\U00010400", false, {{0, 2, 2}, {0, 4, 2}}},
      // Only the user's lines hold lone surrogates.
      {"a lone first half in the line", u"\xD801\U00010428", u"\xD801", true, {{0, 0, 1}}},
      {"a lone first half in the line, either case",
       u"\xD801\U00010428",
       u"\xD801",
       false,
       {{0, 0, 1}}},
      {"a lone second half in the line", u"\U00010428\xDC28", u"\xDC28", true, {{0, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextModel typed(kBox);
    typed.SetText(c.line);
    ASSERT_FALSE(typed.StoredBytes(0).has_value()) << "the user's line";
    EXPECT_EQ(All(*Search(typed, c.query, c.matchCase).result), c.expected) << "edited";
    EXPECT_EQ(FindInLines(typed.TextSnapshot(), c.query, SearchOptions{c.matchCase}, {0, 1}),
              c.expected);
    EXPECT_EQ(Reference(typed, c.query, c.matchCase), c.expected) << "the case's own mistake";
    const std::string utf8 = Utf16ToUtf8(c.line);
    // A lone half does not survive the way through UTF-8 and back, so the text differs and the
    // stored part of the case is left out.
    if (Utf8ToUtf16Lossy(utf8) != c.line) continue;  // a run's bytes cannot hold it
    TextModel stored(kBox);
    stored.Append(PrepareViewLines(Lines({utf8}), LineEncoding::Utf8, kBox));
    // The same expectations hold for the bytes of a run, where the halves of a pair do not exist
    // at all.
    EXPECT_EQ(All(*Search(stored, c.query, c.matchCase).result), c.expected) << "stored";
  }
}

// The lines that hold a match, each once, in order: across chunks searched on several threads,
// in stored and edited lines, with whole words; none unless asked for.
TEST(Find, MatchingLinesAreEachLineThatHoldsAMatchOnce) {
  // A fixed seed gives the same text in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> lines;
  for (int i = 0; i < 120'000; ++i) {  // about 6 MiB: several chunks
    std::string line = "line " + std::to_string(i) + " ";
    // About two lines in a hundred hold the word once, one holds it twice and one holds
    // "timeouts", which counts only without whole words. That makes some 4,800 lines in the one
    // search and 3,600 in the other.
    const unsigned roll = random() % 100;
    if (roll < 2) line += "timeout ";
    if (roll == 3) line += "timeout and timeout again ";
    if (roll == 4) line += "timeouts ";
    while (line.size() < 50) line += static_cast<char>('a' + random() % 26);
    lines.push_back(line);
  }
  TextModel model(kBox);
  model.Append(PrepareViewLines(Lines(lines), LineEncoding::Utf8, kBox));
  model.MoveTo({500, 0}, false);
  model.Insert(u"TIMEOUT\nx");  // two of the user's lines, one with a match
  for (const bool wholeWord : {false, true}) {
    SCOPED_TRACE(wholeWord ? "whole word" : "any");
    // The third option asks for the list of lines. The window is empty and there is no callback,
    // as only the final result matters.
    SearchJob job(model.TextSnapshot(), u"timeout", SearchOptions{false, wholeWord, true}, {},
                  nullptr);
    job.Wait();
    ASSERT_TRUE(job.Result());
    std::vector<LineNumber> expected;
    // Matches come in the order of the text, so those of one line are neighbours and comparing
    // with the last line kept is enough to drop repeats.
    for (const SearchMatch& m : All(*job.Result())) {
      if (expected.empty() || expected.back() != m.line) {
        expected.push_back(static_cast<LineNumber>(m.line));
      }
    }
    // Ensures that the text has enough such lines for the comparison to mean something.
    ASSERT_GT(expected.size(), 2000u);
    EXPECT_LT(expected.size(), job.Result()->Count()) << "lines with two matches";
    EXPECT_EQ(std::count(expected.begin(), expected.end(), 500), 1) << "the edited line";
    EXPECT_EQ(job.Result()->MatchingLines(), expected);
  }
  // The helper leaves the third option off, and the list then stays empty although there are
  // matches.
  Outcome plain = Search(model, u"timeout");
  EXPECT_TRUE(plain.result->MatchingLines().empty()) << "not asked for";
  // Asked for, but with nothing to find: the result exists and its list is empty.
  SearchJob none(model.TextSnapshot(), u"absent", SearchOptions{false, false, true}, {}, nullptr);
  none.Wait();
  ASSERT_TRUE(none.Result());
  EXPECT_TRUE(none.Result()->MatchingLines().empty());
}

// --- Next, previous, index ---------------------------------------------------------------

TEST(Find, NextAndPreviousWrapAround) {
  TextModel model(kBox);
  model.Append(PrepareViewLines(Lines({"one x", "x two x", "three"}), LineEncoding::Utf8, kBox));
  Outcome out = Search(model, u"x");
  const SearchResult& r = *out.result;
  ASSERT_EQ(r.Count(), 3u);
  const SearchMatch a{0, 4, 1}, b{1, 0, 1}, c{1, 6, 1};

  struct Step {
    TextPos from;
    bool next;
    SearchMatch match;
    std::uint64_t index;
    bool wrapped;
  };
  // Next takes a match that starts exactly at the given place, Previous only one that starts
  // before it. From {1, 6}, where c starts, Previous therefore gives b. `wrapped` is set when the
  // search went past the end or the start of the text.
  const Step steps[] = {
      {{0, 0}, true, a, 0, false},  {{0, 4}, true, a, 0, false},  // at a match: that one
      {{0, 5}, true, b, 1, false},  {{1, 1}, true, c, 2, false},  {{1, 7}, true, a, 0, true},
      {{2, 3}, true, a, 0, true},   {{0, 4}, false, c, 2, true},  {{0, 0}, false, c, 2, true},
      {{0, 5}, false, a, 0, false}, {{1, 0}, false, a, 0, false}, {{1, 6}, false, b, 1, false},
      {{2, 0}, false, c, 2, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << (s.next ? "next" : "previous") << " from " << s.from.line
                                      << ":" << s.from.offset);
    std::optional<FoundMatch> found = s.next ? r.Next(s.from) : r.Previous(s.from);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->match, s.match);
    EXPECT_EQ(found->index, s.index);
    EXPECT_EQ(found->wrapped, s.wrapped);
  }
  // IndexAt knows only the exact start of a match: one unit before it there is no index.
  EXPECT_EQ(r.IndexAt({1, 6}), 2u);
  EXPECT_EQ(r.IndexAt({1, 5}), std::nullopt);
  // Numbers run from 0 to Count - 1, so the count itself is already outside.
  EXPECT_EQ(r.Nth(3), std::nullopt);

  Outcome none = Search(model, u"absent");
  EXPECT_EQ(none.result->Count(), 0u);
  // With no match at all there is nothing to wrap to, so both directions give an empty optional
  // and do not go round for ever.
  EXPECT_EQ(none.result->Next({0, 0}), std::nullopt);
  EXPECT_EQ(none.result->Previous({0, 0}), std::nullopt);
}

// --- Large texts: what is kept, and finding beyond it ------------------------------------

// Lines of `width` bytes of "ab" repeated, with characters of two, three and four bytes (one and
// two UTF-16 units) between, so that marks fall within characters.
TStringList Generated(std::size_t lines, std::size_t width, std::mt19937& random) {
  TStringList list;
  std::string line;
  for (std::size_t i = 0; i < lines; ++i) {
    line.clear();
    // The last piece may carry the line up to three bytes past `width`, as a character is never
    // cut.
    while (line.size() < width) {
      // Out of ten draws one gives "é", two the emoji, one "€", one "AB" and five "ab". Matches
      // are frequent and their distances uneven.
      switch (random() % 10) {
        case 0:
          line += "é";
          break;
        case 1:
        case 2:
          line += "😀";
          break;
        case 3:
          line += "€";
          break;
        case 4:
          line += "AB";
          break;
        default:
          line += "ab";
      }
    }
    list.Add(line);
  }
  return list;
}

// Nth, Next and Previous at places all over texts many marks long (a mark every 256 KiB):
// short lines, and one line of several MiB, where marks fall within the line.
TEST(Find, FindsBeyondWhatIsKept) {
  // The size of a text, how its bytes are read and a query that occurs often in it.
  struct Shape {
    std::size_t lines, width;
    LineEncoding encoding;
    const char16_t* query;  // in Latin-1, the UTF-8 bytes of "é" read as "Ã©"
  };
  // The last shape uses the same kind of bytes read as Latin-1: "é" is C3 A9, so "b" is followed
  // by "Ã", and the query's "ã" finds it by folding. One line of 3 MiB spans twelve marks.
  for (Shape shape :
       {Shape{60000, 70, LineEncoding::Utf8, u"bé"}, Shape{1, 3 << 20, LineEncoding::Utf8, u"bé"},
        Shape{1, 3 << 20, LineEncoding::CodePage, u"bã"}}) {
    SCOPED_TRACE(::testing::Message() << shape.lines << " lines of " << shape.width
                                      << (shape.encoding == LineEncoding::Utf8 ? "" : ", Latin-1"));
    std::mt19937 random(7);
    TextModel model(kLatin1);
    model.Append(
        PrepareViewLines(Generated(shape.lines, shape.width, random), shape.encoding, kLatin1));
    Outcome out = Search(model, shape.query);
    const SearchResult& r = *out.result;
    const std::vector<SearchMatch> expected = Reference(model, shape.query, false);
    // Guards against a generator that makes too few matches for places far apart.
    ASSERT_GT(expected.size(), 50000u);
    ASSERT_EQ(r.Count(), expected.size());
    for (int i = 0; i < 120; ++i) {
      // Random numbers make most requests land between marks, where the match has to be searched
      // for again.
      const std::size_t n = random() % expected.size();
      ASSERT_EQ(r.Nth(n), expected[n]) << n;
      // From a match, from just after it and from within the text before the next.
      const SearchMatch& m = expected[n];
      // The start of a match gives that match itself, without wrapping.
      std::optional<FoundMatch> next = r.Next({m.line, m.offset});
      ASSERT_TRUE(next);
      EXPECT_EQ(next->match, m);
      EXPECT_EQ(next->index, n);
      // This place is inside the match, which is two units long, so the next one is expected.
      // Behind the last match that is number 0, and only then may `wrapped` be set.
      next = r.Next({m.line, m.offset + 1});
      const std::size_t after = (n + 1) % expected.size();
      EXPECT_EQ(next->match, expected[after]);
      EXPECT_EQ(next->index, after);
      EXPECT_EQ(next->wrapped, after == 0);
      std::optional<FoundMatch> previous = r.Previous({m.line, m.offset});
      // The size is added before 1 is taken away, since 0 - 1 would wrap in an unsigned number.
      // For n = 0 this gives the last match.
      const std::size_t before = (n + expected.size() - 1) % expected.size();
      EXPECT_EQ(previous->match, expected[before]);
      EXPECT_EQ(previous->index, before);
      EXPECT_EQ(r.IndexAt({m.line, m.offset}), n);
    }
    // The window keeps at most its cap, the result only marks.
    Outcome window = Search(model, u"a", false, {0, model.LineCount()});
    // Exactly the cap, since the text has far more matches than that. The count below must still
    // be complete.
    EXPECT_EQ(window.window.size(), kWindowMatchCap);
    EXPECT_EQ(window.result->Count(), Reference(model, u"a", false).size());
    // Less than a hundredth of the text: for 60,000 lines of 70 bytes, under 42,000 bytes.
    EXPECT_LT(window.result->HeldBytes(), shape.lines * shape.width / 100);
  }
}

// A query that matches every byte of a large text: the count is exact and what is kept does
// not grow with it.
TEST(Find, CountsFarBeyondTheKeptBound) {
  constexpr std::size_t kLines = 1 << 16, kWidth = 256;  // 16 MiB, 16 Mi matches
  TStringList list;
  // Room for all lines and bytes is made first, so that the list need not grow step by step.
  list.Reserve(kLines, kLines * kWidth);
  const std::string line(kWidth, 'a');
  for (std::size_t i = 0; i < kLines; ++i) list.Add(line);
  TextModel model(kBox);
  model.Append(PrepareViewLines(std::move(list), LineEncoding::Utf8, kBox));
  // The 1,000 lines of the window alone have 256,000 matches, more than the window keeps.
  Outcome out = Search(model, u"A", false, {0, 1000});
  const SearchResult& r = *out.result;
  EXPECT_EQ(r.Count(), kLines * kWidth);
  EXPECT_EQ(out.window.size(), kWindowMatchCap);
  // Less than 16,778 bytes for over 16 million matches, so the matches themselves cannot be what
  // is kept.
  EXPECT_LT(r.HeldBytes(), kLines * kWidth / 1000);
  // The last match of all, on the last byte of the last line: the farthest that Nth has to reach.
  EXPECT_EQ(r.Nth(kLines * kWidth - 1), (SearchMatch{kLines - 1, kWidth - 1, 1}));
  EXPECT_EQ(r.Nth(1234567), (SearchMatch{1234567 / kWidth, 1234567 % kWidth, 1}));
  // Matches do not overlap, so a line of 256 bytes gives 128.
  EXPECT_EQ(Search(model, u"aa").result->Count(), kLines * kWidth / 2);
}

// --- Running and stopping --------------------------------------------------------------

TEST(Find, TellsTheWindowFirstThenTheCount) {
  TextModel model(kBox);
  model.Append(PrepareViewLines(Lines({"x", "y x", "x"}), LineEncoding::Utf8, kBox));
  Outcome out = Search(model, u"x", false, {1, 2});
  EXPECT_EQ(out.window, (std::vector<SearchMatch>{{1, 2, 1}}));
  EXPECT_EQ(FindInLines(model.TextSnapshot(), u"x", {}, {1, 3}),
            (std::vector<SearchMatch>{{1, 2, 1}, {2, 0, 1}}));
  // Further stages may come between the first and the last, so only the two ends and the single
  // Finished are fixed.
  ASSERT_GE(out.stages.size(), 2u);
  EXPECT_EQ(out.stages.front(), SearchJob::Stage::Window);
  EXPECT_EQ(out.stages.back(), SearchJob::Stage::Finished);
  EXPECT_EQ(std::count(out.stages.begin(), out.stages.end(), SearchJob::Stage::Finished), 1);
}

// Cancelled while it counts a text that takes long to search (a match at every byte): it stops
// part of the way, tells nothing more and leaves no result.
TEST(Find, CancelledMidway) {
  // Large enough that the search is still counting when this thread has seen its first progress
  // and cancels it.
  constexpr std::size_t kLines = 1 << 15, kWidth = 4096;  // 128 MiB
  TStringList list;
  list.Reserve(kLines, kLines * kWidth);
  const std::string line(kWidth, 'a');
  for (std::size_t i = 0; i < kLines; ++i) list.Add(line);
  TextModel model(kBox);
  model.Append(PrepareViewLines(std::move(list), LineEncoding::Utf8, kBox));

  // Both ways of ending a search are tried on the same text: an explicit Cancel and the destructor
  // of a running job.
  for (bool byDestructor : {false, true}) {
    SCOPED_TRACE(byDestructor ? "destroyed" : "cancelled");
    std::mutex mutex;
    std::condition_variable told;
    std::vector<SearchJob::Stage> stages;
    auto job = std::make_unique<SearchJob>(model.TextSnapshot(), u"a", SearchOptions{}, LineRange{},
                                           [&](const SearchJob::Progress& p) {
                                             // The callback takes the same lock as the wait below,
                                             // so a stage told before the wait began is not
                                             // missed: the condition looks at the list first.
                                             std::lock_guard lock(mutex);
                                             stages.push_back(p.stage);
                                             told.notify_all();
                                           });
    {
      // The lock is let go at the end of this block. Keeping it would stop the callback, and then
      // waiting for the job or destroying it could hang.
      std::unique_lock lock(mutex);
      told.wait(lock, [&] {
        // Waits for Progress and not for the window's stage, so that the cancel meets the
        // counting.
        return std::find(stages.begin(), stages.end(), SearchJob::Stage::Progress) != stages.end();
      });
    }
    SearchJob::Progress at;
    if (byDestructor) {
      job.reset();
    } else {
      job->Cancel();
      // Cancel only asks. After the wait the job is at rest, and the numbers read next no longer
      // change.
      job->Wait();
      at = job->Current();
      EXPECT_EQ(job->Result(), nullptr);
      // Being short of the total shows that the search was really cut off and did not just finish
      // before the cancel.
      EXPECT_LT(at.done, at.total);
      EXPECT_LT(at.count, kLines * kWidth);
      job.reset();
    }
    // The job is gone in either case, so the list is final, and a Finished in it would mean that a
    // cancelled search had reported its end.
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), SearchJob::Stage::Finished), 0);
  }
}

// --- Agreement with the plain search on random texts -------------------------------------

TEST(Find, AgreesWithAPlainSearch) {
  // Characters with several cases and forms, of one to four bytes.
  const std::vector<std::string> utf8Alphabet{"a", "A", "b", "k", "K", "\u212A", "ä",
                                              "Ä", "σ", "ς", "Σ", "ß", "ẞ",      "s",
                                              "ſ", "𐐀", "𐐨", "😀", " ", "e\u0301"};
  // The micro sign 0xB5 and 0xFF have partners in folding that Latin-1 cannot hold, and 0xDF must
  // not match "ss".
  const std::vector<std::string> latin1Alphabet{"a",    "A", "\xE4", "\xC4", "\xB5",
                                                "\xDF", "s", "S",    " ",    "\xFF"};
  // One seed serves all rounds, so round and query number are enough to find a failing case again.
  std::mt19937 random(42);
  auto text = [&](const std::vector<std::string>& alphabet, std::size_t lines) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines; ++i) {
      std::string line;
      // Up to 39 pieces a line. Zero is possible, so empty lines occur as well.
      for (std::size_t n = random() % 40; n > 0; --n) line += alphabet[random() % alphabet.size()];
      out.push_back(line);
    }
    return out;
  };
  for (int round = 0; round < 60; ++round) {
    // Every third round uses code-page bytes, the others UTF-8.
    const bool latin1 = round % 3 == 2;
    const auto& alphabet = latin1 ? latin1Alphabet : utf8Alphabet;
    TextModel model(kLatin1);
    model.Append(PrepareViewLines(Lines(text(alphabet, 50)),
                                  latin1 ? LineEncoding::CodePage : LineEncoding::Utf8, kLatin1));
    if (round % 4 == 1) {  // some lines the user's
      // Splits one line in two and makes both the user's, so some rounds search a mix. Round 5
      // does so within a Latin-1 run.
      model.MoveTo({static_cast<std::size_t>(random() % 50), 0}, false);
      model.Insert(u"a\u00e4\u03c3\nK");
    }
    for (int q = 0; q < 8; ++q) {
      // A piece of a line, so that it occurs; or made up, so that it may not.
      std::u16string query;
      if (q % 2 == 0) {
        const std::u16string line = model.Line(random() % model.LineCount());
        // An empty line has no place to take a piece from, and the remainder below would divide by
        // zero.
        if (line.empty()) continue;
        const std::size_t at = random() % line.size();
        // Halves of pairs too: they match no character of the line.
        query = line.substr(at, 1 + random() % 3);
      } else {
        std::string made;
        for (std::size_t n = 1 + random() % 3; n > 0; --n) {
          // Taken from the UTF-8 alphabet even when the text is Latin-1, so that some queries hold
          // characters the code page does not have.
          made += utf8Alphabet[random() % utf8Alphabet.size()];
        }
        query = U(made);
      }
      // True for 2, 3, 6 and 7, so queries cut from a line and made-up ones each come with and
      // without regard to case.
      const bool matchCase = q % 4 >= 2;
      // Adding the round shifts the choice, so a given query number is not tied to whole words in
      // every round.
      const bool wholeWord = (q + round) % 3 == 0;
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << " query " << Utf16ToUtf8(query)
                   << (matchCase ? " (case)" : "") << (wholeWord ? " (whole word)" : ""));
      Outcome out = Search(model, query, matchCase, {0, model.LineCount()}, wholeWord);
      const std::vector<SearchMatch> expected = Reference(model, query, matchCase, wholeWord);
      EXPECT_EQ(out.window, expected);
      // Checked with ASSERT before the matches are fetched one by one, so a wrong count ends the
      // test here with a short message.
      ASSERT_EQ(out.result->Count(), expected.size());
      EXPECT_EQ(All(*out.result), expected);
    }
  }
}

}  // namespace
}  // namespace kc
