// The form-description loader either builds the form or throws EFormError naming a line;
// anything else escaping, or a crash, is a fault. What it builds must match the parsed tree.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form_builder.h"
#include "forms/forms.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "form description: %s\n", what.c_str());
  std::abort();
}

// The fields and handlers of the program's own window, so that its description is valid here.
class TFuzzForm : public kc::TForm {
 public:
  explicit TFuzzForm(kc::TApplication& application) : TForm(application) {
    bindings.className = "TForm1";
    bindings.Field("Memo1", Memo1);
    bindings.Field("Panel1", Panel1);
    bindings.Field("Button1", Button1);
    bindings.Field("Edit1", Edit1);
    bindings.Field("Label1", Label1);
    bindings.Field("CheckBox1", CheckBox1);
    bindings.Field("Timer1", Timer1);
    bindings.Field("Button2", Button2);
    for (const char* name : {"Button1Click", "Timer1Timer", "Button2Click"}) {
      bindings.Handler(name, [](kc::TObject*) {});
    }
  }

  kc::TFormBindings bindings;
  kc::TMemo* Memo1 = nullptr;
  kc::TPanel* Panel1 = nullptr;
  kc::TButton* Button1 = nullptr;
  kc::TEdit* Edit1 = nullptr;
  kc::TLabel* Label1 = nullptr;
  kc::TCheckBox* CheckBox1 = nullptr;
  kc::TTimer* Timer1 = nullptr;
  kc::TButton* Button2 = nullptr;
};

kc::TApplication* application = nullptr;

// Every item starts on a later line than the one before it, and none past the text's last.
void CheckLines(const kc::FormObject& object, int lastLine) {
  if (object.line < 1 || object.line > lastLine) Fail("object line out of the text");
  int previous = object.line;
  for (const kc::FormProperty& property : object.properties) {
    if (property.line <= previous || property.line > lastLine) Fail("property line out of order");
    previous = property.line;
  }
  previous = object.line;
  for (const kc::FormObject& child : object.children) {
    if (child.line <= previous) Fail("child line out of order");
    CheckLines(child, lastLine);
    previous = child.line;
  }
}

// Walks the tree in description order, as the components must have been created.
void CheckBuilt(const kc::FormObject& object, kc::TWinControl& parent,
                const std::vector<std::unique_ptr<kc::TComponent>>& components, std::size_t& next) {
  std::size_t control = 0;
  for (const kc::FormObject& child : object.children) {
    if (next >= components.size()) Fail("fewer components than objects");
    kc::TComponent* component = components[next++].get();
    if (component->Name != child.name) Fail("component out of description order");
    if (auto* asControl = dynamic_cast<kc::TControl*>(component)) {
      if (asControl->Parent != &parent) Fail("control with the wrong parent");
      if (control >= parent.Controls.size() || parent.Controls[control++] != asControl) {
        Fail("parent's controls out of description order");
      }
    }
    if (!child.children.empty()) {
      auto* container = dynamic_cast<kc::TWinControl*>(component);
      if (container == nullptr) Fail("a component that cannot hold others holds some");
      CheckBuilt(child, *container, components, next);
    }
  }
  if (control != parent.Controls.size()) Fail("parent holds controls not in its object");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader creates no native window, but the application object needs a platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  application = new kc::TApplication();  // lives until exit: Qt dislikes being torn down
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kc::FormObject root;
  try {
    root = kc::ParseFormDescription(text);
  } catch (const kc::EFormError& error) {
    if (std::string_view(error.what()).find("line ") == std::string_view::npos) {
      Fail(std::string("an error that names no line: ") + error.what());
    }
    return 0;
  } catch (const std::exception& error) {
    Fail(std::string("parse threw another exception: ") + error.what());
  } catch (...) {
    Fail("parse threw something that is no exception");
  }
  int lastLine = 1;
  for (char c : text) lastLine += c == '\n';
  CheckLines(root, lastLine);

  TFuzzForm form(*application);
  // After the form, so that the components go first, as TForm does with its own.
  std::vector<std::unique_ptr<kc::TComponent>> components;
  try {
    kc::BuildForm(root, form.bindings, form, components);
  } catch (const kc::EFormError& error) {
    if (std::string_view(error.what()).find("line ") == std::string_view::npos) {
      Fail(std::string("an error that names no line: ") + error.what());
    }
    return 0;
  } catch (const std::exception& error) {
    Fail(std::string("build threw another exception: ") + error.what());
  } catch (...) {
    Fail("build threw something that is no exception");
  }

  if (form.Name != root.name) Fail("the form is not named as the root object");
  std::set<std::string> names{form.Name};
  for (const auto& component : components) {
    if (!names.insert(component->Name).second) Fail("two components of one name");
  }
  std::size_t next = 0;
  CheckBuilt(root, form, components, next);
  if (next != components.size()) Fail("more components than objects");
  for (kc::TComponent* field : std::initializer_list<kc::TComponent*>{
           form.Memo1, form.Panel1, form.Button1, form.Edit1, form.Label1, form.CheckBox1,
           form.Timer1, form.Button2}) {
    if (field == nullptr) Fail("a field left unbound after a successful load");
  }
  return 0;
}
