#pragma once

// The text form description: nested blocks of
//   object Name: TClass
//     Property = value        (value: 123, -12, 'text', Identifier, [a, b])
//     Font.Property = value
//     object Child: TClass ... end
//   end
// Parsed into a tree here (form_builder.h turns it into components); anything unknown is an
// error.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kc {

class EFormError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FormValue {
  enum class Kind { Integer, String, Identifier, Set };
  Kind kind = Kind::Integer;
  long long integer = 0;
  std::string text;                // String and Identifier
  std::vector<std::string> items;  // Set
};

struct FormProperty {
  std::string name;  // may be dotted: Font.Height
  FormValue value;
  int line = 0;
};

struct FormObject {
  std::string name;
  std::string className;
  int line = 0;
  std::vector<FormProperty> properties;
  std::vector<FormObject> children;
};

// How deep objects may nest, the form itself counting as the first level.
inline constexpr int kMaxFormDepth = 64;

// Throws EFormError, naming the line, on malformed text.
FormObject ParseFormDescription(std::string_view text);

// Throws EFormError naming `line` of the description.
[[noreturn]] void ThrowFormError(int line, const std::string& what);

}  // namespace kc
