#pragma once

// Highlight Changes: what a refresh's run changed since the run of the same command line before
// it (console/diff/run_diff.h), made where a run is prepared, on its worker. The text keeps it
// with the run's lines (console/text/run_marks.h); the controller paints it and steps from
// change to change.

#include <atomic>
#include <cstddef>

#include "base/string_list.h"
#include "console/diff/run_diff.h"
#include "console/text/text_model.h"

namespace kc {

// Marks what in `run` is new or changed since `before`, the run before it (run.changes). Any
// thread; the diff's work is bounded by its budget (RunDiffOptions), and it uses every core.
// Nothing is marked when `cancel` is set before it ends.
void MarkChanges(ViewLines& run, const TStringList& before,
                 const std::atomic<bool>* cancel = nullptr);

}  // namespace kc
