// SplitCommandWords: equal to a state machine of the same rule; refuses exactly the lines with an
// unterminated quote; agrees with a plain blank split where nothing is quoted; and gives back the
// same words from a re-quoted line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/command_words.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "SplitCommandWords: %s\n", what);
  std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Only tracks which quote is open. A backslash hides the next character outside single quotes
// (inside double quotes only \" and \\ matter here, and skipping any other is harmless).
bool QuotesBalanced(std::string_view line) {
  char open = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (open == '\'') {
      if (c == '\'') open = 0;
    } else if (c == '\\') {
      ++i;
    } else if (open == '"') {
      if (c == '"') open = 0;
    } else if (c == '\'' || c == '"') {
      open = c;
    }
  }
  return open == 0;
}

// The documented rule as a state machine, one character at a time.
std::optional<std::vector<std::string>> ReferenceWords(std::string_view line) {
  enum class State { Between, InWord, InSingle, InDouble };
  State state = State::Between;
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const bool hasNext = i + 1 < line.size();
    switch (state) {
      case State::Between:
      case State::InWord:
        if (IsBlank(c)) {
          if (state == State::InWord) words.push_back(std::exchange(word, {}));
          state = State::Between;
        } else if (c == '\\' && hasNext && line[i + 1] == '\n') {
          ++i;  // removed, and starts no word
        } else if (c == '\\' && hasNext) {
          word += line[++i];
          state = State::InWord;
        } else if (c == '\'') {
          state = State::InSingle;
        } else if (c == '"') {
          state = State::InDouble;
        } else {
          word += c;  // a lone backslash at the end included
          state = State::InWord;
        }
        break;
      case State::InSingle:
        if (c == '\'') {
          state = State::InWord;
        } else {
          word += c;
        }
        break;
      case State::InDouble:
        if (c == '"') {
          state = State::InWord;
        } else if (c == '\\' && hasNext &&
                   std::string_view("$`\"\\\n").find(line[i + 1]) != std::string_view::npos) {
          if (line[++i] != '\n') word += line[i];
        } else {
          word += c;
        }
        break;
    }
  }
  if (state == State::InSingle || state == State::InDouble) return std::nullopt;
  if (state == State::InWord) words.push_back(word);
  return words;
}

std::vector<std::string> SplitAtBlanks(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (!IsBlank(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Three ways a shell would quote a word; each must read back as the word itself.
std::string SingleQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string DoubleQuoted(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Backslashed(const std::string& word) {
  if (word.empty()) return "\"\"";
  std::string out;
  for (char c : word) {
    // Backslash-newline is a line continuation, so a newline needs quotes instead.
    out += c == '\n' ? std::string("'\n'") : std::string{'\\', c};
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<std::string>> words = kc::SplitCommandWords(line);

  if (words != ReferenceWords(line)) Fail("differs from the reference state machine");
  if (words.has_value() != QuotesBalanced(line)) {
    Fail(words ? "gave words for an unterminated quote" : "refused a line whose quotes close");
  }
  if (!words) return 0;

  if (line.find_first_of("'\"\\") == std::string_view::npos && *words != SplitAtBlanks(line)) {
    Fail("a line without quotes split other than at its blanks");
  }
  std::size_t wordBytes = 0;
  for (const std::string& word : *words) {
    wordBytes += word.size();
    if (word.empty() && line.find_first_of("'\"") == std::string_view::npos) {
      Fail("an empty word without a quote");
    }
  }
  if (wordBytes > line.size()) Fail("more word bytes than the line has");

  for (auto quote : {SingleQuoted, DoubleQuoted, Backslashed}) {
    std::string requoted;
    for (const std::string& word : *words) requoted += quote(word) + " \t";
    if (kc::SplitCommandWords(requoted) != words) Fail("re-quoted words read back otherwise");
  }
  return 0;
}
