// How captured bytes become the text the view shows.

#include <gtest/gtest.h>

#include <string>

#include "base/text_decode.h"

namespace kc {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string text;
  bool valid;
};

class Utf8Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, ShowsEachInvalidByteAsAReplacement) {
  EXPECT_EQ(Utf8ToUtf16Lossy(GetParam().bytes), GetParam().text);
  EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    ::testing::Values(DecodeCase{"Ascii", "abc", u"abc", true},
                      DecodeCase{"TwoBytes", "\xC3\xA4", u"\u00E4", true},
                      DecodeCase{"ThreeBytes", "\xE2\x94\x80", u"\u2500", true},
                      DecodeCase{"FourBytes", "\xF0\x9F\x98\x80", u"\U0001F600", true},
                      DecodeCase{"LoneContinuation", "a\x80z", u"a\uFFFDz", false},
                      DecodeCase{"OemBoxByte", "\xC4\xC4", u"\uFFFD\uFFFD", false},
                      DecodeCase{"TruncatedAtEnd", "a\xE2\x94", u"a\uFFFD\uFFFD", false},
                      DecodeCase{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD", false},
                      DecodeCase{"Surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
                      DecodeCase{"AboveUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
                                 false},
                      DecodeCase{"Ff", "\xFF", u"\uFFFD", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16ToUtf8, RoundTripsAndReplacesUnpairedSurrogates) {
  for (std::string text : {"abc", "\xC3\xA4\xE2\x94\x80", "\xF0\x9F\x98\x80 x"}) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16Lossy(text)), text);
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(IsAscii, TellsBytesAboveSeven) {
  EXPECT_TRUE(IsAscii("plain text\r\n"));
  EXPECT_FALSE(IsAscii("\xC4"));
}

}  // namespace
}  // namespace kc
