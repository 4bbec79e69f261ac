// The form description loader: the window's own description, and every kind of error.

#include <gtest/gtest.h>

#include <string>

#include "forms/form_builder.h"
#include "forms/form_description.h"
#include "ui/Unit1.h"

namespace kc {
namespace {

// Feeds description texts to LoadForm and checks either the form that results or the EFormError
// thrown instead. The forms share one application object, made on first use, and TTestForm
// supplies the class name, the field and the handler that a text can refer to. The parameterised
// errors come from a good text with one line swapped, so each differs from a loading text in one
// place. The last test builds the real window and compares it with its expected layout.
TApplication& App() {
  static TApplication application;
  return application;
}

class TTestForm : public TForm {
 public:
  explicit TTestForm(TApplication& application) : TForm(application) {}
  // Builds new bindings for each call, because LoadForm is handed them by move. The handler keeps
  // the form's address, so a click must come while the form lives.
  void LoadText(std::string_view text) {
    TFormBindings bindings;
    bindings.className = "TTestForm";
    bindings.Field("Button1", Button1);
    bindings.Handler("Clicked", [this](TObject*) { ++clicks; });
    LoadForm(*this, text, std::move(bindings));
  }
  TButton* Button1 = nullptr;
  int clicks = 0;
};

// Two quotes inside a quoted text stand for one, so the caption reads it's here. BadCase finds its
// anchors by exact text, indentation included: if the Left or Width line changes here, the anchors
// must change too, or find gives npos and replace throws std::out_of_range.
constexpr std::string_view kGood =
    "object Form: TTestForm\n"
    "  Caption = 'it''s here'\n"
    "  Width = 300\n"
    "  object Button1: TButton\n"
    "    Left = 4\n"
    "    Caption = 'go'\n"
    "    OnClick = Clicked\n"
    "  end\n"
    "end\n";

TEST(FormDescription, LoadsAndBindsFieldsAndHandlers) {
  TTestForm form(App());
  form.LoadText(kGood);
  EXPECT_EQ(form.Name, "Form");
  EXPECT_EQ(form.Caption, "it's here");
  ASSERT_NE(form.Button1, nullptr);
  EXPECT_EQ(form.Button1->Left, 4);
  EXPECT_EQ(form.Button1->Parent, &form);
  // Goes from the name Clicked in the text to the bound lambda, which takes the count from 0 to 1.
  form.Button1->Click();
  EXPECT_EQ(form.clicks, 1);
}

struct BadCase {
  const char* name;
  // May hold several lines, such as a child object together with its own end.
  std::string replace;                    // what replaces the anchor line in the good description
  const char* message;                    // part of the error's message
  const char* anchor = "    Left = 4\n";  // in the button; "  Width = 300\n" is in the form
};

class FormDescriptionErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(FormDescriptionErrors, AreClearErrors) {
  std::string text(kGood);
  std::string_view anchor = GetParam().anchor;
  // For UnknownProperty the button's line becomes "Lefty = 4" and the rest still loads, so the
  // error can only come from that line.
  text.replace(text.find(anchor), anchor.size(), GetParam().replace);
  TTestForm form(App());
  try {
    form.LoadText(text);
    FAIL() << "loaded:\n" << text;
  } catch (const EFormError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
    // An error must also say where it happened, not only what is wrong.
    EXPECT_NE(std::string(error.what()).find("line "), std::string::npos) << error.what();
  }
}

// Some cases lean on the lines around the anchor: SetTwice puts a Caption before the one the
// button already has, and DuplicateName puts a label called Button1 ahead of the real button. The
// names become parts of test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormDescriptionErrors,
    ::testing::Values(
        BadCase{"UnknownProperty", "    Lefty = 4\n", "unknown property 'Lefty'"},
        BadCase{"PropertyOfAnotherClass", "    Text = 'x'\n", "unknown property 'Text'"},
        BadCase{"UnknownEnumValue", "    Align = alMiddle\n", "unknown value for Align"},
        BadCase{"TextForANumber", "    Left = 'four'\n", "Left needs a number"},
        BadCase{"NumberForAText", "    Caption = 4\n", "needs a quoted text"},
        BadCase{"UnknownHandler", "    OnClick = Missing\n", "no handler named 'Missing'"},
        BadCase{"UnknownColour", "    Color = clPink\n", "unknown value for Color"},
        BadCase{"UnknownFontStyle", "    Font.Style = [fsBold, fsWavy]\n", "fsWavy"},
        BadCase{"UnknownClass", "  object X: TGrid\n  end\n", "unknown class 'TGrid'",
                "  Width = 300\n"},
        BadCase{"DuplicateName", "  object Button1: TLabel\n  end\n", "used twice",
                "  Width = 300\n"},
        BadCase{"ChildOfAControlThatHoldsNone", "    object L: TLabel\n    end\n", "cannot hold"},
        BadCase{"SetTwice", "    Caption = 'a'\n", "set twice"},
        BadCase{"UnterminatedText", "    Hint = 'open\n", "unterminated string"},
        BadCase{"MissingEquals", "    Left 4\n", "'=' expected"},
        BadCase{"OutOfRange", "    Left = 99999999999\n", "out of range"},
        BadCase{"TextAfterTheEnd", "    Left = 4 5\n", "end of line expected"}),
    [](const auto& info) { return std::string(info.param.name); });

// In order: the bound field has no component, the component has another class, the form's class is
// not the bound one, and the form's own end is missing.
TEST(FormDescription, FieldsMustMatchComponentsByNameAndClass) {
  TTestForm form(App());
  EXPECT_THROW(form.LoadText("object Form: TTestForm\nend\n"), EFormError);
  EXPECT_THROW(form.LoadText("object Form: TTestForm\n  object Button1: TLabel\n  end\nend\n"),
               EFormError);
  EXPECT_THROW(form.LoadText("object Form: TOther\n  object Button1: TButton\n  end\nend\n"),
               EFormError);
  EXPECT_THROW(form.LoadText("object Form: TTestForm\n  object Button1: TButton\n  end\n"),
               EFormError);
}

// Deep nesting used to overflow the stack instead of giving an error.
TEST(FormDescription, NestingDepthIsBounded) {
  // The form, then `panels` nested panels, then Button1 inside the innermost.
  const auto nested = [](int panels) {
    // With 2 panels the text holds Form, P0, P1 and Button1, 4 levels, closed by 1 + 2 + 1 ends.
    std::string text = "object Form: TTestForm\n";
    for (int i = 0; i < panels; ++i) text += "object P" + std::to_string(i) + ": TPanel\n";
    text += "object Button1: TButton\nend\n";
    for (int i = 0; i < panels; ++i) text += "end\n";
    return text + "end\n";
  };
  {
    // The form and the button add two levels, so this is exactly kMaxFormDepth, the deepest that
    // loads. Panels count from 0, which makes the innermost one number kMaxFormDepth - 3.
    TTestForm form(App());
    form.LoadText(nested(kMaxFormDepth - 2));
    ASSERT_NE(form.Button1, nullptr);
    EXPECT_EQ(form.Button1->Parent->Name, "P" + std::to_string(kMaxFormDepth - 3));
  }
  // The first count is a single level over the limit and pins the boundary; the second is far
  // beyond it.
  for (int panels : {kMaxFormDepth - 1, 100'000}) {
    SCOPED_TRACE(panels);
    TTestForm form(App());
    try {
      form.LoadText(nested(panels));
      ADD_FAILURE() << "loaded";
    } catch (const EFormError& error) {
      EXPECT_NE(std::string(error.what()).find("nested more than"), std::string::npos)
          << error.what();
    }
  }
}

// The window's own description holds its make-up.
TEST(FormDescription, MainWindowMakeUp) {
  // Parsed on its own as plain data, to count the form's direct children at the end.
  FormObject root = ParseFormDescription(kUnit1Form);
  TForm1 form(App());
  EXPECT_EQ(form.Left, 693);
  EXPECT_EQ(form.Top, 105);
  EXPECT_EQ(form.Width, 536);
  EXPECT_EQ(form.Height, 640);
  EXPECT_EQ(form.Font.Name, "MS Sans Serif");
  // Negative as in a LOGFONT: the height of the characters without internal leading, here 11
  // pixels.
  EXPECT_EQ(form.Font.Height, -11);

  struct Place {
    TControl* control;
    int left, top, width, height, tabOrder;
  };
  // Positions are relative to the parent, and tab orders count within it, so Memo1 and Button1 can
  // both be 0; the label has -1. Panel1's height of 57 is Memo1's top, and 57 + 552 fill a client
  // height of 609.
  for (const Place& p :
       {Place{form.Memo1, 0, 57, 528, 552, 0}, Place{form.Panel1, 0, 0, 528, 57, 1},
        Place{form.Label1, 0, 5, 33, 13, -1}, Place{form.Edit1, 38, 2, 194, 21, 1},
        Place{form.Button1, 240, 3, 75, 20, 0}, Place{form.CheckBox1, 336, 6, 73, 17, 2},
        Place{form.Button2, 40, 32, 75, 25, 3}}) {
    SCOPED_TRACE(p.control->Name);
    EXPECT_EQ(p.control->Left, p.left);
    EXPECT_EQ(p.control->Top, p.top);
    EXPECT_EQ(p.control->Width, p.width);
    EXPECT_EQ(p.control->Height, p.height);
    EXPECT_EQ(p.control->TabOrder, p.tabOrder);
  }
  EXPECT_EQ(form.Memo1->Align, TAlign::alClient);
  EXPECT_EQ(form.Memo1->Color, clBlack);
  EXPECT_EQ(form.Memo1->Font.Name, "Terminal");
  EXPECT_EQ(form.Memo1->Font.Height, -12);
  EXPECT_EQ(form.Memo1->Font.Charset, OEM_CHARSET);
  EXPECT_EQ(form.Memo1->Font.Pitch, TFontPitch::fpFixed);
  EXPECT_TRUE(form.Memo1->Font.Bold);
  EXPECT_EQ(form.Memo1->Font.Color, clSilver);
  EXPECT_FALSE(form.Memo1->ParentFont);
  EXPECT_EQ(form.Memo1->ScrollBars, TScrollStyle::ssBoth);
  EXPECT_TRUE(form.Memo1->WordWrap);
  EXPECT_TRUE(form.Memo1->WantReturns);
  EXPECT_FALSE(form.Memo1->ReadOnly);
  EXPECT_EQ(form.Panel1->Align, TAlign::alTop);
  EXPECT_EQ(form.Panel1->BevelOuter, TBevelCut::bvNone);
  EXPECT_FALSE(form.Panel1->ShowCaption);
  EXPECT_EQ(form.Edit1->Parent, form.Panel1);
  // Zero means no limit; the Win32 tests put 100,000 characters into this field.
  EXPECT_EQ(form.Edit1->MaxLength, 0);
  EXPECT_FALSE(form.CheckBox1->InitiallyChecked);
  EXPECT_FALSE(form.CheckBox1->AllowGrayed);
  EXPECT_EQ(root.children.size(), 3u);
}

}  // namespace
}  // namespace kc
