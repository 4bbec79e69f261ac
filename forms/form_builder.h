#pragma once

// Turns a parsed form description into the components of a form.

#include <memory>
#include <string_view>
#include <vector>

#include "forms/form_description.h"
#include "forms/forms.h"

namespace kc {

// Creates the components below `root` with their properties, adds them to `components` in
// description order, sets `form`'s own properties, and binds fields and handlers. Throws
// EFormError on an unknown class, property, value, handler or field, or a duplicate name.
void BuildForm(const FormObject& root, const TFormBindings& bindings, TForm& form,
               std::vector<std::unique_ptr<TComponent>>& components);

// Creates the components of `description` as the form's, binds fields and handlers, and
// creates the native window: what a form's constructor calls. Throws EFormError on any unknown
// class, property, value or name.
void LoadForm(TForm& form, std::string_view description, TFormBindings bindings);

}  // namespace kc
