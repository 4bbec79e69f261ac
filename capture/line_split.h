#pragma once

#include <string_view>

#include "platform/memory_stream.h"
#include "platform/string_list.h"

namespace kc {

// Replaces the list's contents with the lines of `bytes`: CR, LF and CR LF each end one line
// (LF CR ends one and then an empty one), the first NUL ends everything, a final line end adds
// no empty line, and bytes are kept exactly as they are.
void SplitLines(std::string_view bytes, TStringList& lines);

// Loads the list from the stream's bytes between its position and its end.
inline void LoadLinesFromStream(const TMemoryStream& stream, TStringList& lines) {
  SplitLines(stream.Remaining(), lines);
}

}  // namespace kc
