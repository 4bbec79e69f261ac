#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kc {

// Splits a command line into words as a POSIX shell splits a simple command, without any
// expansion: blanks (space, tab, newline) separate words; single quotes keep everything up to
// the next single quote; inside double quotes a backslash quotes only $ ` " \ and newline;
// elsewhere a backslash quotes the next character, and backslash-newline is removed. Every
// other character, ; | & < > # included, is ordinary. A quoted empty string is an empty word,
// and a lone backslash at the very end stays a backslash.
// Returns nullopt for an unterminated quote, and no words for a line of blanks.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view line);

}  // namespace kc
