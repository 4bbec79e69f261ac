#pragma once

// The console's code page on Windows: how the view reads a command's bytes that are not UTF-8.

#include "console/text/text_model.h"

namespace kc {

// Decodes with the system's OEM code page; stateless, so any thread may use it.
const CodePageDecoder& OemDecoder();

}  // namespace kc
