#pragma once

// The longest texts the find bar's count shows that matter at the window's default size: each
// build's bar must give them room whole.

#include "console/view/find_controller.h"

namespace kc::test {

inline constexpr FindCount kLongFindCounts[] = {
    {.query = true, .count = 20, .current = true, .index = 0, .wrapped = true},
    {.query = true, .count = 4'000'000, .current = true, .index = 0, .wrapped = true},
    {.query = true, .count = 4'000'000, .current = true, .index = 3'999'999, .wrapped = true},
    {.query = true,
     .count = 4'000'000,
     .counting = true,
     .current = true,
     .index = 99,
     .wrapped = true},
    {.query = true, .count = 4'000'000, .counting = true, .current = true, .wrapped = true},
    {.query = true, .count = 4'000'000, .counting = true},
};

}  // namespace kc::test
