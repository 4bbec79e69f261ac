#include "forms/form_builder.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace kc {
namespace {

[[noreturn]] void Fail(int line, const std::string& what) { ThrowFormError(line, what); }

// --- Values -----------------------------------------------------------------------------

template <class E>
using Names = std::map<std::string, E, std::less<>>;

int Int(const FormProperty& p) {
  if (p.value.kind != FormValue::Kind::Integer) Fail(p.line, p.name + " needs a number");
  if (p.value.integer < -1'000'000 || p.value.integer > 1'000'000) {
    Fail(p.line, p.name + " is out of range");
  }
  return static_cast<int>(p.value.integer);
}

std::string Text(const FormProperty& p) {
  if (p.value.kind != FormValue::Kind::String) Fail(p.line, p.name + " needs a quoted text");
  return p.value.text;
}

template <class E>
E Enum(const FormProperty& p, const Names<E>& names) {
  if (p.value.kind == FormValue::Kind::Identifier) {
    auto it = names.find(p.value.text);
    if (it != names.end()) return it->second;
  }
  Fail(p.line, "unknown value for " + p.name);
}

bool Bool(const FormProperty& p) {
  static const Names<bool> kBools{{"True", true}, {"False", false}};
  return Enum(p, kBools);
}

TColor Color(const FormProperty& p) {
  static const Names<TColor> kColors{{"clBlack", clBlack},
                                     {"clSilver", clSilver},
                                     {"clWindowText", clWindowText},
                                     {"clBtnFace", clBtnFace},
                                     {"clWindow", clWindow}};
  if (p.value.kind == FormValue::Kind::Integer) {
    if (p.value.integer < 0 || p.value.integer > 0xFFFFFF) Fail(p.line, "bad colour");
    return static_cast<TColor>(p.value.integer);
  }
  return Enum(p, kColors);
}

// --- Properties -------------------------------------------------------------------------

using Setter = std::function<void(TComponent&, const FormProperty&, const TFormBindings&)>;

template <class T, class F>
Setter For(F apply) {
  return [apply](TComponent& c, const FormProperty& p, const TFormBindings& b) {
    apply(static_cast<T&>(c), p, b);
  };
}

TNotifyEvent Handler(const FormProperty& p, const TFormBindings& bindings) {
  if (p.value.kind == FormValue::Kind::Identifier) {
    for (const auto& [name, handler] : bindings.handlers) {
      if (name == p.value.text) return handler;
    }
  }
  Fail(p.line, "no handler named '" + p.value.text + "' for " + p.name);
}

void AddControlProperties(Names<Setter>& s) {
  s["Left"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Left = Int(p); });
  s["Top"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Top = Int(p); });
  s["Width"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Width = Int(p); });
  s["Height"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Height = Int(p); });
  s["Align"] = For<TControl>([](TControl& c, auto& p, auto&) {
    static const Names<TAlign> kAligns{
        {"alNone", TAlign::alNone}, {"alTop", TAlign::alTop},     {"alBottom", TAlign::alBottom},
        {"alLeft", TAlign::alLeft}, {"alRight", TAlign::alRight}, {"alClient", TAlign::alClient}};
    c.Align = Enum(p, kAligns);
  });
  s["Color"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Color = Color(p); });
  s["ParentFont"] = For<TControl>([](TControl& c, auto& p, auto&) { c.ParentFont = Bool(p); });
  s["Font.Name"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Font.Name = Text(p); });
  s["Font.Height"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Font.Height = Int(p); });
  s["Font.Color"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Font.Color = Color(p); });
  s["Font.Charset"] = For<TControl>([](TControl& c, auto& p, auto&) {
    static const Names<int> kCharsets{{"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                      {"OEM_CHARSET", OEM_CHARSET}};
    c.Font.Charset = Enum(p, kCharsets);
  });
  s["Font.Pitch"] = For<TControl>([](TControl& c, auto& p, auto&) {
    static const Names<TFontPitch> kPitches{{"fpDefault", TFontPitch::fpDefault},
                                            {"fpVariable", TFontPitch::fpVariable},
                                            {"fpFixed", TFontPitch::fpFixed}};
    c.Font.Pitch = Enum(p, kPitches);
  });
  s["Font.Style"] = For<TControl>([](TControl& c, const FormProperty& p, auto&) {
    if (p.value.kind != FormValue::Kind::Set) Fail(p.line, "Font.Style needs a set");
    c.Font.Bold = false;
    for (const std::string& item : p.value.items) {
      if (item != "fsBold") Fail(p.line, "unknown font style '" + item + "'");
      c.Font.Bold = true;
    }
  });
}

void AddTabOrder(Names<Setter>& s) {
  s["TabOrder"] = For<TControl>([](TControl& c, auto& p, auto&) {
    c.TabOrder = Int(p);
    if (c.TabOrder < 0) Fail(p.line, "TabOrder must not be negative");
  });
}

void AddCaption(Names<Setter>& s) {
  s["Caption"] = For<TControl>([](TControl& c, auto& p, auto&) { c.Caption = Text(p); });
}

struct ClassInfo {
  std::function<std::unique_ptr<TComponent>()> create;  // null for the form itself
  Names<Setter> setters;
  bool container = false;
};

const Names<ClassInfo>& Classes() {
  static const Names<ClassInfo> classes = [] {
    Names<ClassInfo> c;
    auto& form = c["TForm"];
    form.container = true;
    AddControlProperties(form.setters);
    AddCaption(form.setters);

    auto& panel = c["TPanel"];
    panel.create = [] { return std::make_unique<TPanel>(); };
    panel.container = true;
    AddControlProperties(panel.setters);
    AddCaption(panel.setters);
    AddTabOrder(panel.setters);
    panel.setters["BevelOuter"] = For<TPanel>([](TPanel& c, auto& p, auto&) {
      static const Names<TBevelCut> kBevels{{"bvNone", TBevelCut::bvNone},
                                            {"bvLowered", TBevelCut::bvLowered},
                                            {"bvRaised", TBevelCut::bvRaised}};
      c.BevelOuter = Enum(p, kBevels);
    });
    panel.setters["ShowCaption"] =
        For<TPanel>([](TPanel& c, auto& p, auto&) { c.ShowCaption = Bool(p); });

    auto& label = c["TLabel"];
    label.create = [] { return std::make_unique<TLabel>(); };
    AddControlProperties(label.setters);
    AddCaption(label.setters);

    auto& edit = c["TEdit"];
    edit.create = [] { return std::make_unique<TEdit>(); };
    AddControlProperties(edit.setters);
    AddTabOrder(edit.setters);
    edit.setters["Text"] = For<TEdit>([](TEdit& c, auto& p, auto&) { c.InitialText = Text(p); });
    edit.setters["MaxLength"] = For<TEdit>([](TEdit& c, auto& p, auto&) {
      c.MaxLength = Int(p);
      if (c.MaxLength < 0) Fail(p.line, "MaxLength must not be negative");
    });

    auto& button = c["TButton"];
    button.create = [] { return std::make_unique<TButton>(); };
    AddControlProperties(button.setters);
    AddCaption(button.setters);
    AddTabOrder(button.setters);
    button.setters["Default"] =
        For<TButton>([](TButton& c, auto& p, auto&) { c.Default = Bool(p); });
    button.setters["OnClick"] =
        For<TButton>([](TButton& c, auto& p, auto& b) { c.OnClick = Handler(p, b); });

    auto& check = c["TCheckBox"];
    check.create = [] { return std::make_unique<TCheckBox>(); };
    AddControlProperties(check.setters);
    AddCaption(check.setters);
    AddTabOrder(check.setters);
    check.setters["Checked"] =
        For<TCheckBox>([](TCheckBox& c, auto& p, auto&) { c.InitiallyChecked = Bool(p); });
    check.setters["AllowGrayed"] =
        For<TCheckBox>([](TCheckBox& c, auto& p, auto&) { c.AllowGrayed = Bool(p); });

    auto& memo = c["TMemo"];
    memo.create = [] { return std::make_unique<TMemo>(); };
    AddControlProperties(memo.setters);
    AddTabOrder(memo.setters);
    memo.setters["ScrollBars"] = For<TMemo>([](TMemo& c, auto& p, auto&) {
      static const Names<TScrollStyle> kStyles{{"ssNone", TScrollStyle::ssNone},
                                               {"ssHorizontal", TScrollStyle::ssHorizontal},
                                               {"ssVertical", TScrollStyle::ssVertical},
                                               {"ssBoth", TScrollStyle::ssBoth}};
      c.ScrollBars = Enum(p, kStyles);
    });
    memo.setters["WordWrap"] = For<TMemo>([](TMemo& c, auto& p, auto&) { c.WordWrap = Bool(p); });
    memo.setters["WantReturns"] =
        For<TMemo>([](TMemo& c, auto& p, auto&) { c.WantReturns = Bool(p); });
    memo.setters["ReadOnly"] = For<TMemo>([](TMemo& c, auto& p, auto&) { c.ReadOnly = Bool(p); });

    auto& timer = c["TTimer"];
    timer.create = [] { return std::make_unique<TTimer>(); };
    timer.setters["Interval"] = For<TTimer>([](TTimer& c, auto& p, auto&) {
      int interval = Int(p);
      if (interval <= 0) Fail(p.line, "Interval must be positive");
      c.Interval = static_cast<unsigned>(interval);
    });
    timer.setters["Enabled"] =
        For<TTimer>([](TTimer& c, auto& p, auto&) { c.SetEnabled(Bool(p)); });
    timer.setters["OnTimer"] =
        For<TTimer>([](TTimer& c, auto& p, auto& b) { c.OnTimer = Handler(p, b); });
    return c;
  }();
  return classes;
}

void Apply(const FormObject& object, const ClassInfo& info, TComponent& component,
           const TFormBindings& bindings) {
  std::set<std::string, std::less<>> seen;
  for (const FormProperty& property : object.properties) {
    auto setter = info.setters.find(property.name);
    if (setter == info.setters.end()) {
      Fail(property.line, "unknown property '" + property.name + "' of " + object.className);
    }
    if (!seen.insert(property.name).second) {
      Fail(property.line, "property '" + property.name + "' set twice");
    }
    setter->second(component, property, bindings);
  }
}

struct Builder {
  const TFormBindings& bindings;
  std::vector<std::unique_ptr<TComponent>>& components;
  std::set<std::string, std::less<>> names;

  void Name(const FormObject& object, TComponent& component) {
    if (!names.insert(object.name).second) {
      Fail(object.line, "component name '" + object.name + "' used twice");
    }
    component.Name = object.name;
  }

  void Children(const FormObject& object, TWinControl& parent) {
    for (const FormObject& child : object.children) {
      auto info = Classes().find(child.className);
      if (info == Classes().end() || !info->second.create) {
        Fail(child.line, "unknown class '" + child.className + "'");
      }
      std::unique_ptr<TComponent> component = info->second.create();
      Name(child, *component);
      Apply(child, info->second, *component, bindings);
      TComponent* raw = component.get();
      components.push_back(std::move(component));
      if (auto* control = dynamic_cast<TControl*>(raw)) {
        control->Parent = &parent;
        parent.Controls.push_back(control);
        if (!child.children.empty()) {
          auto* container = dynamic_cast<TWinControl*>(control);
          if (!info->second.container || container == nullptr) {
            Fail(child.line, child.className + " cannot hold other components");
          }
          Children(child, *container);
        }
      } else if (!child.children.empty()) {
        Fail(child.line, child.className + " cannot hold other components");
      }
    }
  }
};

}  // namespace

void BuildForm(const FormObject& root, const TFormBindings& bindings, TForm& form,
               std::vector<std::unique_ptr<TComponent>>& components) {
  if (root.className != bindings.className) {
    Fail(root.line,
         "the description is of '" + root.className + "', not '" + bindings.className + "'");
  }
  Builder builder{bindings, components, {}};
  builder.Name(root, form);
  Apply(root, Classes().at("TForm"), form, bindings);
  builder.Children(root, form);
  for (const auto& [name, bind] : bindings.fields) {
    TComponent* found = name == form.Name ? &form : nullptr;
    for (const auto& component : components) {
      if (component->Name == name) found = component.get();
    }
    if (found == nullptr) Fail(root.line, "no component named '" + name + "'");
    if (!bind(found)) Fail(root.line, "component '" + name + "' is of another class");
  }
}

void LoadForm(TForm& form, std::string_view description, TFormBindings bindings) {
  BuildForm(ParseFormDescription(description), bindings, form, form.components_);
  form.CreateWindowHandle();
}

}  // namespace kc
