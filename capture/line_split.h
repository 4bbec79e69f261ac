#pragma once

#include <string_view>

#include "base/memory_stream.h"
#include "base/string_list.h"

namespace kc {

// Replaces the list's contents with the lines of `bytes`: CR, LF and CR LF each end one line
// (LF CR ends one and then an empty one), the first NUL ends everything, a final line end adds
// no empty line, and bytes are kept exactly as they are.
// The bytes are copied once, into one buffer that the lines share.
void SplitLines(std::string_view bytes, TStringList& lines);

// The same rule over the stream's bytes between its position and its end, but the lines live
// in the stream's own buffer, which the list takes over: nothing is copied. Leaves the stream
// empty. On an exception (memory for the line table) the list is unchanged.
void SplitLines(TMemoryStream&& stream, TStringList& lines);

}  // namespace kc
