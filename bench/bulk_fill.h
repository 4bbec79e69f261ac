#pragma once

#include <string_view>

#include "platform/forms.h"

namespace kc::bench {

// Baseline of the view's append: replaces the memo's whole text with `utf8` (lines ended by
// LF) by its native control's own bulk call, and has it repainted before returning.
void BulkFill(TMemo& memo, std::string_view utf8);

}  // namespace kc::bench
