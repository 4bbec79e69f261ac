// The colours in the rich forms: the writers' HTML and RTF from lines and their styled units,
// the Windows clipboard's frame, and a copy through the controller carrying them beside the
// plain text only when the copied range has colours.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/run/run_lines.h"
#include "console/terminal/terminal_text.h"
#include "console/view/rich_text.h"
#include "console/view/view_controller.h"
#include "console/view/view_save.h"
#include "tests/code_pages.h"
#include "tests/terminal_run.h"
#include "tests/view_host_fake.h"

namespace kc {
namespace {

const test::Latin1Decoder kDecoder;

TerminalStyle Fore(std::uint8_t console, std::uint8_t flags = 0) {
  TerminalStyle style;
  style.foreground = {TerminalColour::Kind::Console, console};
  style.flags = flags;
  return style;
}

struct Line {
  std::u16string text;
  std::vector<StyledUnits> styles;
};

constexpr char kPre[] =
    "<pre style=\"color:#c0c0c0;background-color:#000000;font-family:monospace\">";

TEST(RichTextHtml, EscapesColoursAndAttributesLineByLine) {
  TerminalStyle back;
  back.background = {TerminalColour::Kind::Rgb, 0, 1, 2, 3};
  const struct {
    const char* name;
    std::vector<Line> lines;
    std::string inside;  // between <pre ...> and </pre>
  } cases[] = {
      {"plain lines are only escaped",
       {{u"a<b>&\"c\"", {}}, {u"", {}}, {u"x", {}}},
       "a&lt;b&gt;&amp;&quot;c&quot;\n\nx"},
      {"a coloured run in a line",
       {{u"ls red tail", {{3, 6, Fore(1)}}}},
       "ls <span style=\"color:#800000\">red</span> tail"},
      {"bold in a dark colour is its bright one, and bold",
       {{u"dir", {{0, 3, Fore(4, TerminalStyle::kBold)}}}},
       "<span style=\"color:#0000ff;font-weight:bold\">dir</span>"},
      {"italic, underline and strike together",
       {{u"w",
         {{0, 1,
           Fore(7, TerminalStyle::kItalic | TerminalStyle::kUnderline | TerminalStyle::kStrike)}}}},
       "<span style=\"font-style:italic;text-decoration:underline line-through\">w</span>"},
      {"a background of its own, and escaping inside a span",
       {{u"<&>", {{0, 3, back}}}},
       "<span style=\"background-color:#010203\">&lt;&amp;&gt;</span>"},
      {"inverse: the view's colours swapped",
       {{u"i", {{0, 1, Fore(9, TerminalStyle::kInverse)}}}},
       "<span style=\"color:#000000;background-color:#ff0000\">i</span>"},
      {"mixed plain and styled lines, non-ASCII as UTF-8",
       {{u"\u00e9t\u00e9", {{1, 2, Fore(2)}}},
        {u"plain \u2603", {}},
        {u"\U0001F600", {{0, 2, Fore(3)}}}},
       "\xc3\xa9<span style=\"color:#008000\">t</span>\xc3\xa9\nplain \xe2\x98\x83\n"
       "<span style=\"color:#808000\">\xf0\x9f\x98\x80</span>"},
  };
  for (const auto& c : cases) {
    HtmlWriter writer;
    for (const Line& line : c.lines) writer.Line(line.text, line.styles);
    EXPECT_EQ(std::move(writer).Fragment(), std::string(kPre) + c.inside + "</pre>") << c.name;
  }

  HtmlWriter page;
  page.Line(u"x", {});
  const std::string document = std::move(page).Document(u"ls <x>");
  EXPECT_TRUE(document.starts_with("<!DOCTYPE html>")) << document;
  EXPECT_NE(document.find("<meta charset=\"utf-8\">"), std::string::npos) << document;
  EXPECT_NE(document.find("<title>ls &lt;x&gt;</title>"), std::string::npos) << document;
  EXPECT_NE(document.find(std::string(kPre) + "x</pre>"), std::string::npos) << document;
}

TEST(RichTextRtf, ColourTableAttributesAndEscapes) {
  RtfWriter writer;
  writer.Line(u"a{b}\\c", {});
  const std::vector<StyledUnits> styles = {
      {0, 3, Fore(1, TerminalStyle::kUnderline)},
      {10, 13, Fore(1)},
      {13, 14, Fore(2, TerminalStyle::kBold | TerminalStyle::kItalic | TerminalStyle::kStrike)}};
  writer.Line(u"red \u00e9\u2603 again red", styles);
  writer.Line(u"\U0001F600\tx", {});
  EXPECT_EQ(std::move(writer).Document(),
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\n"
            "{\\colortbl;\\red192\\green192\\blue192;\\red0\\green0\\blue0;"
            "\\red128\\green0\\blue0;\\red0\\green255\\blue0;}\n"
            "\\f0\\cf1\\highlight2\\cb2 "
            "a\\{b\\}\\\\c\\par\n"
            "{\\cf3\\highlight2\\cb2\\ul red} \\u233?\\u9731? aga"
            "{\\cf3\\highlight2\\cb2 in }{\\cf4\\highlight2\\cb2\\b\\i\\strike r}ed\\par\n"
            "\\u-10179?\\u-8704?\\tab x}");
}

// The offsets of the header, in bytes from the frame's start, at the parts they name.
TEST(RichTextHtml, TheWindowsClipboardFrameOffsetsPointAtThePageAndTheFragment) {
  for (const std::string& fragment :
       {std::string(), std::string("<pre>\xc3\xa9</pre>"), std::string(100000, 'x')}) {
    const std::string frame = HtmlClipboardFormat(fragment);
    auto offset = [&](const std::string& name) {
      const std::size_t at = frame.find(name + ":");
      EXPECT_NE(at, std::string::npos) << name;
      const std::string digits = frame.substr(at + name.size() + 1, 10);
      EXPECT_EQ(frame.substr(at + name.size() + 11, 2), "\r\n") << name;
      return static_cast<std::size_t>(std::stoull(digits));
    };
    ASSERT_TRUE(frame.starts_with("Version:0.9\r\n"));
    const std::size_t startHtml = offset("StartHTML");
    const std::size_t endHtml = offset("EndHTML");
    const std::size_t startFragment = offset("StartFragment");
    const std::size_t endFragment = offset("EndFragment");
    EXPECT_EQ(frame.substr(startHtml, 6), "<html>");
    EXPECT_EQ(endHtml, frame.size());
    EXPECT_TRUE(frame.substr(0, endHtml).ends_with("</html>"));
    EXPECT_EQ(frame.substr(startFragment, endFragment - startFragment), fragment);
    EXPECT_TRUE(frame.substr(0, startFragment).ends_with("<!--StartFragment-->"));
    EXPECT_EQ(frame.substr(endFragment, 18), "<!--EndFragment-->");
  }
}

TEST(RichTextSave, HtmlIsChosenByTheNameOrTheDialogsType) {
  const struct {
    const char* path;
    bool html;
    const char* asHtml;
  } cases[] = {
      {"out.html", true, "out.html"},       {"d/out.HTM", true, "d/out.HTM"},
      {"out.txt", false, "out.html"},       {"out.TXT", false, "out.html"},
      {"out", false, "out.html"},           {"out.log", false, "out.log.html"},
      {"a.html.txt", false, "a.html.html"}, {"out.htmlx", false, "out.htmlx.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHtmlPath(c.path), c.html) << c.path;
    EXPECT_EQ(AsHtmlPath(c.path), std::filesystem::path(c.asHtml)) << c.path;
  }
}

// --- Through the controller ----------------------------------------------------------------

struct View {
  View() : controller(host, kDecoder, {}) {
    controller.SetCell(8, 16);
    controller.SetViewport(40 * 8, 5 * 16);
  }
  test::RecordingHost host;
  ViewController controller;
};

std::string Inside(const std::string& fragment) {
  if (!fragment.starts_with(kPre) || !fragment.ends_with("</pre>")) return "not a fragment";
  return fragment.substr(sizeof kPre - 1, fragment.size() - (sizeof kPre - 1) - 6);
}

TEST(RichTextCopy, ACopyOfColouredLinesCarriesTheirHtmlBesideTheSameText) {
  View view;
  view.controller.Append(test::ReadTerminalRun(
      "plain\nls \x1b[01;34mdir\x1b[0m \xc3\xa9\x1b[31m\xc3\xa9x\x1b[m\nend\n"));
  view.controller.KeyDown(Key::A, kCtrl);
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_EQ(view.host.clipboard, u"plain\nls dir \u00e9\u00e9x\nend");
  EXPECT_EQ(Inside(view.host.clipboardHtml),
            "plain\nls <span style=\"color:#0000ff;font-weight:bold\">dir</span> \xc3\xa9"
            "<span style=\"color:#800000\">\xc3\xa9x</span>\nend");

  // A selection cut inside a run keeps only the run's selected part.
  view.controller.Select({1, 4}, {1, 8});
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_EQ(view.host.clipboard, u"ir \u00e9");
  EXPECT_EQ(Inside(view.host.clipboardHtml),
            "<span style=\"color:#0000ff;font-weight:bold\">ir</span> \xc3\xa9");

  // Only plain lines selected: no rich form at all.
  view.controller.Select({0, 0}, {0, 5});
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_EQ(view.host.clipboard, u"plain");
  EXPECT_EQ(view.host.clipboardHtml, "");

  // A line the user edited is the user's plain text.
  view.controller.SetReadOnly(false);
  view.controller.Select({1, 0}, {1, 0});
  view.controller.Type(u"!");
  view.controller.KeyDown(Key::A, kCtrl);
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_EQ(view.host.clipboard, u"plain\n!ls dir \u00e9\u00e9x\nend");
  EXPECT_EQ(view.host.clipboardHtml, "") << "the only coloured line is the user's now";
}

TEST(RichTextCopy, ACodePageLinesRunsAreFoundByItsOwnBytes) {
  // As on Windows: output that is not UTF-8 is stored in the console's code page (Latin-1
  // here), a byte a character; the runs' byte offsets are not the UTF-8 text's.
  View view;
  view.controller.Append(
      test::ReadCodePageTerminalRun("\xE9\xE8\x1b[31mx\x1b[0m\xE0\x1b[42m\xFC", kDecoder));
  view.controller.KeyDown(Key::A, kCtrl);
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_EQ(view.host.clipboard, u"\u00e9\u00e8x\u00e0\u00fc");
  EXPECT_EQ(Inside(view.host.clipboardHtml),
            "\xc3\xa9\xc3\xa8<span style=\"color:#800000\">x</span>\xc3\xa0"
            "<span style=\"background-color:#008000\">\xc3\xbc</span>");
}

TEST(RichTextCopy, ALargeCopyMakesItsHtmlOnItsThread) {
  View view;
  std::string bytes;
  for (std::size_t i = 0; i < ViewController::kLargeSelectionLines + 10; ++i) {
    bytes += i % 2 == 0 ? "\x1b[32mgreen\x1b[0m\n" : "<plain>\n";
  }
  view.controller.Append(test::ReadTerminalRun(bytes));
  view.controller.KeyDown(Key::A, kCtrl);
  view.controller.KeyDown(Key::C, kCtrl);
  EXPECT_FALSE(view.host.clipboard.has_value()) << "not yet: it is being made";
  view.host.RunPosted(1);
  ASSERT_TRUE(view.host.clipboard.has_value());
  EXPECT_TRUE(Inside(view.host.clipboardHtml)
                  .starts_with("<span style=\"color:#008000\">green</span>\n&lt;plain&gt;\n"
                               "<span style=\"color:#008000\">green</span>\n"));
}

}  // namespace
}  // namespace kc
