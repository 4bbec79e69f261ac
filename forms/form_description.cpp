#include "forms/form_description.h"

#include <cctype>
#include <charconv>
#include <string>

namespace kc {
namespace {

[[noreturn]] void Fail(int line, const std::string& what) { ThrowFormError(line, what); }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  FormObject ParseRoot() {
    SkipSpace();
    FormObject root = ParseObject();
    SkipSpace();
    if (pos_ < text_.size()) Fail(line_, "text after the final 'end'");
    return root;
  }

 private:
  FormObject ParseObject() {
    FormObject object;
    object.line = line_;
    if (Word() != "object") Fail(object.line, "'object' expected");
    // Parsing, building and freeing the tree recurse once per level: bound it, so that a
    // hostile text gives an error rather than overflowing the stack.
    if (++depth_ > kMaxFormDepth) {
      Fail(object.line, "objects nested more than " + std::to_string(kMaxFormDepth) + " deep");
    }
    object.name = Identifier("a component name");
    SkipBlanks();
    if (!Take(':')) Fail(line_, "':' expected after '" + object.name + "'");
    object.className = Identifier("a class name");
    EndOfLine();
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size()) Fail(line_, "'end' of '" + object.name + "' missing");
      std::size_t mark = pos_;
      std::string word = Word();
      if (word == "end") {
        EndOfLine();
        --depth_;
        return object;
      }
      if (word == "object") {
        pos_ = mark;
        object.children.push_back(ParseObject());
        continue;
      }
      if (word.empty()) Fail(line_, "a property name expected");
      FormProperty property;
      property.line = line_;
      property.name = word;
      while (Take('.')) {
        property.name += '.';
        property.name += Identifier("a property name");
      }
      SkipBlanks();
      if (!Take('=')) Fail(line_, "'=' expected after '" + property.name + "'");
      property.value = Value();
      EndOfLine();
      object.properties.push_back(std::move(property));
    }
  }

  FormValue Value() {
    SkipBlanks();
    FormValue value;
    if (Take('\'')) {
      value.kind = FormValue::Kind::String;
      for (;;) {
        if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(line_, "unterminated string");
        char c = text_[pos_++];
        if (c == '\'') {
          if (!Take('\'')) break;
        }
        value.text += c;
      }
    } else if (Take('[')) {
      value.kind = FormValue::Kind::Set;
      SkipBlanks();
      if (!Take(']')) {
        do {
          value.items.push_back(Identifier("a set element"));
          SkipBlanks();
        } while (Take(','));
        if (!Take(']')) Fail(line_, "']' expected");
      }
    } else if (pos_ < text_.size() &&
               (text_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(text_[pos_])))) {
      value.kind = FormValue::Kind::Integer;
      std::size_t start = pos_;
      if (text_[pos_] == '-') ++pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, value.integer);
      if (error != std::errc() || end != text_.data() + pos_) Fail(line_, "bad number");
    } else {
      value.kind = FormValue::Kind::Identifier;
      value.text = Identifier("a value");
    }
    return value;
  }

  std::string Identifier(const char* what) {
    SkipBlanks();
    std::string word = Word();
    if (word.empty()) Fail(line_, std::string(what) + " expected");
    return word;
  }

  std::string Word() {
    SkipBlanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  void SkipSpace() {
    for (; pos_ < text_.size(); ++pos_) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
    }
  }

  void EndOfLine() {
    SkipBlanks();
    Take('\r');
    if (pos_ < text_.size() && !Take('\n')) Fail(line_, "end of line expected");
    ++line_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 0;
};

}  // namespace

void ThrowFormError(int line, const std::string& what) {
  throw EFormError("Form description, line " + std::to_string(line) + ": " + what);
}

FormObject ParseFormDescription(std::string_view text) { return Parser(text).ParseRoot(); }

}  // namespace kc
