// Highlight Changes: the diff made for a run, on the run's worker.

#include "console/run/run_changes.h"

#include <memory>
#include <optional>
#include <utility>

namespace kc {

void MarkChanges(ViewLines& run, const TStringList& before, const std::atomic<bool>* cancel) {
  RunDiffOptions options;
  options.encoding = run.encoding;
  options.cancel = cancel;
  std::optional<RunDiff> diff = DiffRuns(before, run.lines, options);
  run.changes = diff ? std::make_shared<const RunDiff>(std::move(*diff)) : nullptr;
}

}  // namespace kc
