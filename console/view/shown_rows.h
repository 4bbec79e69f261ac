#pragma once

// The view's rows and the text's lines they show: every line, one a row; or, while the find
// bar's Only Matching Lines filters the view, only the lines of its list. The one mapping the
// view controller consults for painting, scrolling, the mouse and the caret's moves.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "console/find/search_match.h"

namespace kc {

class ShownRows {
 public:
  // `lines`: the lines shown, in order (null: every line); those at or past `lineCount` (a list
  // made for the text before a run) show nothing.
  ShownRows(const std::vector<LineNumber>* lines, std::size_t lineCount) : lines_(lines) {
    if (lines_) {
      count_ = static_cast<std::size_t>(
          std::lower_bound(lines_->begin(), lines_->end(), lineCount) - lines_->begin());
    } else {
      count_ = lineCount;
    }
  }

  bool Filtered() const { return lines_ != nullptr; }
  std::size_t Count() const { return count_; }
  // The line a row shows; `row` below Count().
  std::size_t LineOf(std::size_t row) const { return lines_ ? (*lines_)[row] : row; }
  // The row of `line`, or of the first shown line after it (Count() past the last).
  std::size_t RowOf(std::size_t line) const {
    if (!lines_) return std::min(line, count_);
    const auto end = lines_->begin() + static_cast<std::ptrdiff_t>(count_);
    return static_cast<std::size_t>(std::lower_bound(lines_->begin(), end, line) - lines_->begin());
  }
  bool Shown(std::size_t line) const {
    const std::size_t row = RowOf(line);
    return row < count_ && LineOf(row) == line;
  }

 private:
  const std::vector<LineNumber>* lines_;
  std::size_t count_ = 0;
};

}  // namespace kc
