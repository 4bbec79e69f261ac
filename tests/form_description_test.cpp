// The form description's parser and the window's placement rule, with no window: what the
// builder gets from a text, and the errors that name the line before any component is made.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "forms/form_description.h"
#include "forms/forms.h"

namespace kc {
namespace {

TEST(FormParser, GivesTheTreeWithItsValuesAndLines) {
  const FormObject root = ParseFormDescription(
      "object Form: TTestForm\r\n"
      "  Caption = 'it''s here'\r\n"
      "  Left = -12\n"
      "\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  Align = alClient\n"
      "  object Panel1: TPanel\n"
      "    Hint = ''\n"
      "    object Button1: TButton\n"
      "      Tags = []\n"
      "    end\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(root.name, "Form");
  EXPECT_EQ(root.className, "TTestForm");
  EXPECT_EQ(root.line, 1);
  ASSERT_EQ(root.properties.size(), 4u);

  const FormProperty& caption = root.properties[0];
  EXPECT_EQ(caption.name, "Caption");
  EXPECT_EQ(caption.value.kind, FormValue::Kind::String);
  EXPECT_EQ(caption.value.text, "it's here");
  EXPECT_EQ(caption.line, 2);

  const FormProperty& left = root.properties[1];
  EXPECT_EQ(left.value.kind, FormValue::Kind::Integer);
  EXPECT_EQ(left.value.integer, -12);

  const FormProperty& style = root.properties[2];
  EXPECT_EQ(style.name, "Font.Style");
  EXPECT_EQ(style.value.kind, FormValue::Kind::Set);
  EXPECT_EQ(style.value.items, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_EQ(style.line, 5);  // the blank line counted

  EXPECT_EQ(root.properties[3].value.kind, FormValue::Kind::Identifier);
  EXPECT_EQ(root.properties[3].value.text, "alClient");

  ASSERT_EQ(root.children.size(), 1u);
  const FormObject& panel = root.children[0];
  EXPECT_EQ(panel.name, "Panel1");
  EXPECT_EQ(panel.line, 7);
  ASSERT_EQ(panel.properties.size(), 1u);
  EXPECT_EQ(panel.properties[0].value.kind, FormValue::Kind::String);
  EXPECT_EQ(panel.properties[0].value.text, "");
  ASSERT_EQ(panel.children.size(), 1u);
  const FormObject& button = panel.children[0];
  EXPECT_EQ(button.className, "TButton");
  ASSERT_EQ(button.properties.size(), 1u);
  EXPECT_EQ(button.properties[0].value.kind, FormValue::Kind::Set);
  EXPECT_TRUE(button.properties[0].value.items.empty());
  EXPECT_TRUE(button.children.empty());
}

TEST(FormParser, MalformedTextIsAnErrorNamingItsLine) {
  struct Case {
    const char* name;
    std::string_view text;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"no object", "Caption = 'x'\nend\n", "'object' expected", 1},
      {"no colon", "object Form TForm\nend\n", "':' expected after 'Form'", 1},
      {"no class", "object Form:\nend\n", "a class name expected", 1},
      {"no equals", "object Form: TForm\n  Left 4\nend\n", "'=' expected after 'Left'", 2},
      {"unterminated string", "object Form: TForm\n  Caption = 'open\nend\n", "unterminated string",
       2},
      {"unclosed set", "object Form: TForm\n\n  S = [a, b\nend\n", "']' expected", 3},
      {"number too large", "object Form: TForm\n  Left = 99999999999999999999\nend\n", "bad number",
       2},
      {"text after a value", "object Form: TForm\n  Left = 4 5\nend\n", "end of line expected", 2},
      {"end missing", "object Form: TForm\n  Left = 4\n", "'end' of 'Form' missing", 3},
      {"text after the end", "object Form: TForm\nend\nobject B: TButton\nend\n",
       "text after the final 'end'", 3},
      {"no property name", "object Form: TForm\n  = 4\nend\n", "a property name expected", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseFormDescription(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const EFormError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_NE(what.find("line " + std::to_string(c.line) + ":"), std::string::npos) << what;
    }
  }
}

// Parsing recurses once per level: a hostile depth is an error, not a stack overflow.
TEST(FormParser, NestingIsBoundedAtTheParser) {
  const auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "object P" + std::to_string(i) + ": TPanel\n";
    for (int i = 0; i < levels; ++i) text += "end\n";
    return text;
  };
  const FormObject deepest = ParseFormDescription(nested(kMaxFormDepth));
  const FormObject* inner = &deepest;
  int depth = 1;
  while (!inner->children.empty()) {
    inner = &inner->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxFormDepth);
  for (int levels : {kMaxFormDepth + 1, 100'000}) {
    SCOPED_TRACE(levels);
    try {
      ParseFormDescription(nested(levels));
      ADD_FAILURE() << "parsed";
    } catch (const EFormError& error) {
      EXPECT_NE(std::string(error.what()).find("nested more than"), std::string::npos)
          << error.what();
    }
  }
}

TEST(FitWithin, MovesAndShrinksOnlyAsFarAsTheAreaNeeds) {
  struct Case {
    const char* name;
    TRect window, area, fitted;
  };
  const TRect screen{0, 0, 1280, 800};
  const Case cases[] = {
      {"fits: as designed", {693, 105, 536, 640}, screen, {693, 105, 536, 640}},
      {"past the right and bottom: moved", {1040, 158, 804, 760}, screen, {476, 40, 804, 760}},
      {"taller than the area: moved and shorter",
       {1040, 158, 804, 960},
       screen,
       {476, 0, 804, 800}},
      {"left of the area: moved right", {-50, 10, 300, 200}, screen, {0, 10, 300, 200}},
      {"a work area below a bar", {10, 0, 300, 200}, {0, 30, 1280, 770}, {10, 30, 300, 200}},
      {"a second screen", {100, 100, 300, 200}, {1280, 0, 1024, 768}, {1280, 100, 300, 200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitWithin(c.window, c.area), c.fitted) << c.name;
  }
}

}  // namespace
}  // namespace kc
