// Terminal Colours in the view, without a window: a run read as a terminal keeps its style
// runs with its lines, the paint rows carry each span's colours, the marks go over them, an
// edit takes a line's colours away, and the view's two modes tell the form how to run.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text_decode.h"
#include "console/run/run_changes.h"
#include "console/run/run_lines.h"
#include "console/terminal/terminal_text.h"
#include "console/view/cell_style.h"
#include "console/view/view_controller.h"
#include "tests/code_pages.h"
#include "tests/terminal_run.h"
#include "tests/view_host_fake.h"

namespace kc {
namespace {

// Feeds bytes with escape sequences through the terminal reading into a ViewController over a
// recording host, then checks the paint rows it gives back. Colours and attributes are turned into
// short strings such as "800000/000000+u", so one comparison covers text colour, background and
// flags. View holds the set-up for the view tests: Show appends a run, Refresh replaces one and
// marks what changed, Colours lists a row's spans, and Look resolves a single cell with its marks.
// The palette and the reading options are tested directly, without a View.
const test::Latin1Decoder kDecoder;
constexpr Rgb kSilver{0xC0, 0xC0, 0xC0};
constexpr Rgb kBlack{0, 0, 0};

std::string Hex(Rgb rgb) {
  // Six digits and the terminator take seven of the eight bytes, as long as each channel stays
  // within 0 to 255.
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", rgb.r, rgb.g, rgb.b);
  return text;
}

// Only italic, underline and strike get a suffix, in this fixed order, so expected strings can be
// compared whole. Inverse and faint show in the colours themselves, and bold shows only where it
// brightens one.
std::string Describe(const CellLook& look) {
  std::string text = Hex(look.colors.text) + "/" + Hex(look.colors.back);
  if ((look.flags & TerminalStyle::kItalic) != 0) text += "+i";
  if ((look.flags & TerminalStyle::kUnderline) != 0) text += "+u";
  if ((look.flags & TerminalStyle::kStrike) != 0) text += "+s";
  return text;
}

struct View {
  View() : controller(host, kDecoder, {}) {
    // Cells of 8 by 16 in a viewport of 40 columns and 5 rows, so the tests' short lines fit
    // across it.
    controller.SetCell(8, 16);
    controller.SetViewport(40 * 8, 5 * 16);
  }
  void Show(const std::string& bytes) { controller.Append(test::ReadTerminalRun(bytes)); }
  // Replaces the shown run with a new one for the same command, marked against the earlier. The
  // base is fetched before Clear, while the earlier run is still in the view, and the shared
  // pointer keeps it alive while the marks are made. A null base leaves the run unmarked. The
  // command must be set before the run is moved into Append.
  void Refresh(const std::string& command, const std::string& bytes) {
    const std::shared_ptr<const TStringList> before = controller.ChangeBase(command);
    ViewLines run = test::ReadTerminalRun(bytes);
    if (before != nullptr) MarkChanges(run, *before);
    run.command = command;
    controller.Clear();
    controller.Append(std::move(run));
  }
  PaintRow Row(std::size_t row) const {
    PaintRow paint;
    controller.GetPaintRow(row, paint);
    return paint;
  }
  // The row's coloured spans as "first-last text/back", the view's silver on black around them.
  std::string Colours(std::size_t row) const {
    const PaintRow paint = Row(row);
    std::string text;
    // The range is half-open: "red" at the line's start gives 0-3. A row without spans gives an
    // empty string.
    for (const TextModel::StyledCells& cells : paint.colours) {
      if (!text.empty()) text += ' ';
      text += std::to_string(cells.first) + "-" + std::to_string(cells.last) + " " +
              Describe(LookOf(cells.style, kSilver, kBlack));
    }
    return text;
  }
  // Unlike Colours, which reads only the run's own spans, this asks for the cell's final look,
  // with selection and change marks laid over it.
  std::string Look(std::size_t row, std::size_t column) const {
    return Describe(Row(row).LookAt(column, kSilver, kBlack));
  }

  // Declared before the controller, which is constructed with it and goes on using it: members are
  // built in this order and destroyed in reverse.
  test::RecordingHost host;
  ViewController controller;
};

TEST(TerminalColourPalette, ConsoleColoursThe256AndTheirLooks) {
  // In a console index bit 0 is red, bit 1 green, bit 2 blue, and 8 and up are the bright ones: 3
  // is red plus green, 808000. Indexes 16 to 231 are a 6x6x6 cube: 110 - 16 = 94 = 2*36 + 3*6 + 4,
  // and levels 2, 3, 4 are 87, af, d7. From 232 on come greys in steps of ten from 8: 255 gives 8
  // + 230 = 238, ee.
  const struct {
    TerminalColour colour;
    const char* rgb;
  } cases[] = {
      {{TerminalColour::Kind::Console, 0}, "000000"},
      {{TerminalColour::Kind::Console, 1}, "800000"},
      {{TerminalColour::Kind::Console, 3}, "808000"},
      {{TerminalColour::Kind::Console, 6}, "008080"},
      {{TerminalColour::Kind::Console, 7}, "c0c0c0"},
      {{TerminalColour::Kind::Console, 8}, "808080"},
      {{TerminalColour::Kind::Console, 12}, "0000ff"},
      {{TerminalColour::Kind::Console, 15}, "ffffff"},
      {{TerminalColour::Kind::Indexed, 9}, "ff0000"},  // the 16 again
      {{TerminalColour::Kind::Indexed, 16}, "000000"},
      {{TerminalColour::Kind::Indexed, 17}, "00005f"},
      {{TerminalColour::Kind::Indexed, 110}, "87afd7"},
      {{TerminalColour::Kind::Indexed, 231}, "ffffff"},
      {{TerminalColour::Kind::Indexed, 232}, "080808"},
      {{TerminalColour::Kind::Indexed, 255}, "eeeeee"},
      {{TerminalColour::Kind::Rgb, 0, 1, 2, 3}, "010203"},
      {{TerminalColour::Kind::Default}, "123456"},
  };
  for (const auto& c : cases) {
    // The fallback 123456 matches no other expected value, so it can only come out where the
    // Default kind asks for it.
    EXPECT_EQ(Hex(RgbOf(c.colour, {0x12, 0x34, 0x56})), c.rgb)
        << static_cast<int>(c.colour.kind) << " " << static_cast<int>(c.colour.index);
  }

  TerminalStyle style;
  EXPECT_EQ(Describe(LookOf(style, kSilver, kBlack)), "c0c0c0/000000") << "the view's own";
  style.flags = TerminalStyle::kBold;
  EXPECT_EQ(Describe(LookOf(style, kSilver, kBlack)), "c0c0c0/000000") << "bold: the view's bold";
  style.flags = TerminalStyle::kInverse;
  EXPECT_EQ(Describe(LookOf(style, kSilver, kBlack)), "000000/c0c0c0");
  // Inverse is still set from above, so the dark red becomes the background and the view's black
  // the text.
  style.foreground = {TerminalColour::Kind::Console, 1};
  EXPECT_EQ(Describe(LookOf(style, kSilver, kBlack)), "000000/800000");
  // Assigning the flags drops inverse but leaves the red foreground: 80 halved is 40.
  style.flags = TerminalStyle::kFaint | TerminalStyle::kUnderline;
  EXPECT_EQ(Describe(LookOf(style, kSilver, kBlack)), "400000/000000+u") << "half way to black";

  // Bold in a dark console colour is its bright one, as `ls` colours a folder (01;34); bright,
  // 256 and 24-bit colours, and backgrounds, stay as given.
  TerminalStyle bold;
  bold.flags = TerminalStyle::kBold;
  bold.foreground = {TerminalColour::Kind::Console, 4};
  bold.background = {TerminalColour::Kind::Console, 4};
  EXPECT_EQ(Describe(LookOf(bold, kSilver, kBlack)), "0000ff/000080");
  bold.foreground = {TerminalColour::Kind::Console, 12};
  EXPECT_EQ(Describe(LookOf(bold, kSilver, kBlack)), "0000ff/000080");
  // Indexed 4 has the same 000080 as console 4, so only the colour's kind keeps bold from
  // brightening it.
  bold.foreground = {TerminalColour::Kind::Indexed, 4};
  EXPECT_EQ(Describe(LookOf(bold, kSilver, kBlack)), "000080/000080");
}

struct SpansCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string bytes;
  const char* text;     // the line as the view holds it
  const char* colours;  // its row's coloured spans
};

class TerminalColourSpans : public ::testing::TestWithParam<SpansCase> {};

TEST_P(TerminalColourSpans, PaintRowsCarryEachSpansColours) {
  const SpansCase& c = GetParam();
  View view;
  view.Show(c.bytes);
  EXPECT_EQ(Utf16ToUtf8(view.controller.Model().Line(0)), c.text) << "the text stays plain";
  EXPECT_EQ(view.Colours(0), c.colours);
}

// Runs start at byte offsets but spans count cells, and several cases set the two apart. The two
// bytes of C3 A9 fill one cell, so x is at 1-2; the three bytes of E4 B8 AD fill two, so x is at
// 2-3; a tab after "a" runs to column 8, so x is at 8-9. In ResetsBack, "red plain " is ten cells,
// which puts "blue" at 10-14.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalColourSpans,
    ::testing::Values(SpansCase{"Plain", "no escapes", "no escapes", ""},
                      SpansCase{"ResetsBack", "\x1b[31mred\x1b[0m plain \x1b[1;44mblue",
                                "red plain blue", "0-3 800000/000000 10-14 c0c0c0/000080"},
                      SpansCase{"DefaultSetExplicitly", "\x1b[39;49mx\x1b[22my", "xy", ""},
                      SpansCase{"Indexed256AndRgb", "\x1b[38;5;196mA\x1b[48;2;1;2;3mB", "AB",
                                "0-1 ff0000/000000 1-2 ff0000/010203"},
                      SpansCase{"BrightAndInverse", "\x1b[92mg\x1b[0;7mi", "gi",
                                "0-1 00ff00/000000 1-2 000000/c0c0c0"},
                      SpansCase{"Attributes", "\x1b[3;4;9mx", "x", "0-1 c0c0c0/000000+i+u+s"},
                      SpansCase{"Utf8TwoBytesOneCell", "\xC3\xA9\x1b[32mx", "\xC3\xA9x",
                                "1-2 008000/000000"},
                      SpansCase{"WideCharacterTwoCells", "\xE4\xB8\xAD\x1b[35mx\x1b[0mz",
                                "\xE4\xB8\xADxz", "2-3 800080/000000"},
                      SpansCase{"TabToItsStop", "a\t\x1b[33mx", "a\tx", "8-9 808000/000000"},
                      SpansCase{"ColouredTab", "\x1b[41m\t\x1b[0mx", "\tx", "0-8 c0c0c0/800000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalColourView, CodePageLinesMapTheirRunsByTheirOwnBytes) {
  // As on Windows: output that is not UTF-8 is stored in the console's code page (Latin-1 here),
  // a byte a character.
  View view;
  // Each character is one byte here, so x starts at byte 2 and cell 2. Measured on the UTF-8 text
  // compared below, where the two letters before it take two bytes each, it would start at 4.
  view.controller.Append(
      test::ReadCodePageTerminalRun("\xE9\xE8\x1b[31mx\x1b[0m\xE0\x1b[42m\xFC", kDecoder));
  EXPECT_EQ(Utf16ToUtf8(view.controller.Model().Line(0)), "\xC3\xA9\xC3\xA8x\xC3\xA0\xC3\xBC");
  EXPECT_EQ(view.Colours(0), "2-3 800000/000000 4-5 c0c0c0/008000");
}

TEST(TerminalColourView, MarksGoOverTheColoursAndKeepTheirAttributes) {
  View view;
  view.Show("\x1b[4;31mred\x1b[0m plain\nnext");
  // Positions are line, then column, with the end left out: columns 1 to 4 are selected, from the
  // "e" of "red" to the "p" of "plain".
  view.controller.Select({0, 1}, {0, 5});
  EXPECT_EQ(view.Look(0, 0), "800000/000000+u");
  // The selection inverts the view's own silver and black, not the run's dark red; only the
  // underline comes through from the run.
  EXPECT_EQ(view.Look(0, 1), "000000/c0c0c0+u") << "selected: inverted, still underlined";
  EXPECT_EQ(view.Look(0, 4), "000000/c0c0c0") << "the selection over silver, as always";
  EXPECT_EQ(view.Look(0, 6), "c0c0c0/000000");
  EXPECT_EQ(view.Look(1, 0), "c0c0c0/000000") << "a line with no colours";

  // A change over the colours: the changed cells in the change's look.
  View changes;
  changes.controller.ShowChanges(true);
  changes.Refresh("cmd", "\x1b[32mcount 1\x1b[0m\nsame");
  // The second run for "cmd" finds the first as its base. "count " fills columns 0 to 5, so the
  // digit that differs is at column 6.
  changes.Refresh("cmd", "\x1b[32mcount 2\x1b[0m\nsame");
  const StyleColors changed = ColorsOf(CellStyle::Changed, kSilver, kBlack);
  EXPECT_EQ(changes.Look(0, 6), Describe({changed, 0}));
  EXPECT_EQ(changes.Look(0, 0), "008000/000000") << "unchanged cells keep their colour";
  EXPECT_EQ(Utf16ToUtf8(changes.controller.Model().Text()), "count 2\nsame");
}

TEST(TerminalColourView, AnEditedLineLosesItsColoursTheOthersKeepTheirs) {
  View view;
  // The red is not reset after "one": it carries over the line end until 32 replaces it at the
  // start of "two".
  view.Show("\x1b[31mone\n\x1b[32mtwo\x1b[0m\nthree");
  // Asserted first, since the empty result expected after the edit would prove nothing if the line
  // had never had colours.
  ASSERT_EQ(view.Colours(0), "0-3 800000/000000");
  ASSERT_EQ(view.Colours(1), "0-3 008000/000000");
  EXPECT_FALSE(view.controller.Model().StylesOf(0).runs.empty());
  EXPECT_TRUE(view.controller.Model().StylesOf(2).runs.empty()) << "nothing for a plain line";

  // An empty selection is just the caret, here after "one", so typing inserts and replaces
  // nothing. The edit lies outside the coloured cells, yet the whole line loses its colours.
  view.controller.Select({0, 3}, {0, 3});
  view.controller.Type(u"!");
  EXPECT_EQ(Utf16ToUtf8(view.controller.Model().Text()), "one!\ntwo\nthree");
  EXPECT_EQ(view.Colours(0), "") << "the user's line now";
  EXPECT_TRUE(view.controller.Model().StylesOf(0).runs.empty());
  EXPECT_EQ(view.Colours(1), "0-3 008000/000000");

  // A Clear drops them all; the next run brings its own.
  view.controller.Clear();
  view.Show("plain");
  EXPECT_EQ(view.Colours(0), "");
}

TEST(TerminalColourView, ModesAreOffAtTheStartAndTheMenuSwitchesThem) {
  View view;
  // Builds the menu anew on each call, so it sees the current state. A command that is not in the
  // menu gives an empty optional, which equals neither true nor false and so fails the checks
  // below.
  auto checked = [&](Command command) {
    for (const MenuItem& item : view.controller.MenuItems()) {
      if (item.command == command) return item.checked;
    }
    return std::optional<bool>();
  };
  EXPECT_EQ(view.controller.Reading(), (RunReading{false, false}));
  EXPECT_EQ(checked(Command::ToggleTerminalColours), std::optional<bool>(false));
  EXPECT_EQ(checked(Command::ToggleAskForColours), std::optional<bool>(false));

  // The fake host answers the next context menu with this command, so the toggle goes through the
  // menu path rather than straight to Run.
  view.host.choose = Command::ToggleTerminalColours;
  view.controller.ContextMenu(std::nullopt);
  EXPECT_EQ(view.controller.Reading(), (RunReading{true, false}));
  EXPECT_EQ(checked(Command::ToggleTerminalColours), std::optional<bool>(true));
  view.host.choose = Command::ToggleAskForColours;
  view.controller.ContextMenu(std::nullopt);
  EXPECT_EQ(view.controller.Reading(), (RunReading{true, true}));
  EXPECT_EQ(checked(Command::ToggleAskForColours), std::optional<bool>(true));
  // Run toggles without the menu: the terminal mode, on since the first choice, goes off, and
  // asking for colours stays on.
  view.controller.Run(Command::ToggleTerminalColours);
  EXPECT_EQ(view.controller.Reading(), (RunReading{false, true}));

  // Colours already read stay painted when the mode goes off: they are the run's.
  view.Show("\x1b[31mred");
  EXPECT_EQ(view.Colours(0), "0-3 800000/000000");
}

TEST(RunReadingOptions, TheRunnerGetsTheLineRuleAndTheVariablesAskedFor) {
  using Variables = std::vector<std::pair<std::string, std::string>>;
  // The two flags act independently: the first alone decides whether there is a line rule, the
  // second alone whether the variables are set.
  const struct {
    RunReading reading;
    bool rule;
    Variables environment;
  } cases[] = {
      {{false, false}, false, {}},
      {{true, false}, true, {}},
      {{false, true}, false, {{"FORCE_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}},
      {{true, true}, true, {{"FORCE_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reading.terminal) + std::to_string(c.reading.askForColours));
    CaptureOptions options;
    TerminalStyles styles;
    // The line rule set here writes into these styles when it is called later, so they must
    // outlive that call.
    c.reading.Apply(options, styles);
    EXPECT_EQ(options.environment, c.environment);
    ASSERT_EQ(static_cast<bool>(options.outputLines), c.rule);
    // Without a rule there is nothing to call, and the environment has already been checked.
    if (!c.rule) continue;
    TMemoryStream stream;
    const std::string bytes = "\x1b[31mred\x1b[0m\nplain\n";
    stream.Write(bytes.data(), bytes.size());
    // Writing moved the position to the end, and the reading starts at the position, so without
    // this it would find no bytes.
    stream.Rewind();
    TStringList lines;
    options.outputLines(std::move(stream), lines);
    ASSERT_EQ(lines.Count(), 2u);
    EXPECT_EQ(lines[0], "red");
    // Two lines are read but only "red" has a style; "plain" follows the reset and takes no entry.
    EXPECT_EQ(styles.StyledLineCount(), 1u) << "into the styles given";
    // Moves the styles away, so it has to come after the count.
    EXPECT_NE(KeptStyles(std::move(styles)), nullptr);
  }
  EXPECT_EQ(KeptStyles(TerminalStyles()), nullptr) << "nothing kept for a run without colours";
}

}  // namespace
}  // namespace kc
