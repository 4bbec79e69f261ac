#include "console/view/view_controller.h"

#include "console/run/run_changes.h"
#include "console/run/run_lines.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "console/text/line_source.h"
#include "console/view/history_list.h"

namespace kc {

namespace {

long long Signed(std::size_t value) {
  return static_cast<long long>(std::min<std::size_t>(value, LLONG_MAX / 4));
}

// Rounds towards minus infinity, so that a point left of or above the origin is in the cell
// before it.
long long FloorDiv(long long value, long long by) {
  return value >= 0 ? value / by : -((-value + by - 1) / by);
}

// Puts `top` over the spans, in order and apart, cutting those it covers.
void Overlay(std::vector<StyleSpan>& spans, StyleSpan top) {
  if (top.last <= top.first) return;
  std::vector<StyleSpan> under;
  under.swap(spans);
  spans.reserve(under.size() + 2);
  bool placed = false;
  for (const StyleSpan& span : under) {
    if (!placed && span.last > top.first) {
      if (span.first < top.first) spans.push_back({span.first, top.first, span.style});
      spans.push_back(top);
      placed = true;
    }
    if (span.last <= top.first) {
      spans.push_back(span);
    } else if (span.last > top.last) {
      spans.push_back({std::max(span.first, top.last), span.last, span.style});
    }
  }
  if (!placed) spans.push_back(top);
}

bool Printable(char16_t unit) {
  // C0 and C1 controls and DEL are keys (Backspace, Ctrl+letters) or nothing a user types.
  return unit >= 0x20 && unit != 0x7F && !(unit >= 0x80 && unit < 0xA0);
}

}  // namespace

CellStyle PaintRow::StyleAt(std::size_t column) const {
  for (const StyleSpan& span : spans) {
    if (column < span.first) break;
    if (column < span.last) return span.style;
  }
  return CellStyle::Normal;
}

CellLook PaintRow::LookAt(std::size_t column, Rgb ink, Rgb paper) const {
  auto coloured = std::upper_bound(
      colours.begin(), colours.end(), column,
      [](std::size_t at, const TextModel::StyledCells& cells) { return at < cells.last; });
  CellLook look{ColorsOf(CellStyle::Normal, ink, paper), 0};
  if (coloured != colours.end() && column >= coloured->first) {
    look = LookOf(coloured->style, ink, paper);
  }
  if (const CellStyle style = StyleAt(column); style != CellStyle::Normal) {
    look.colors = ColorsOf(style, ink, paper);
  }
  return look;
}

std::optional<std::size_t> LineWindow::Offset(TextPos pos) const {
  if (pos.line != line) return std::nullopt;
  return std::clamp(pos.offset, base, base + text.size()) - base;
}

TextPos LineWindow::At(std::size_t offset) const {
  return {line, base + std::min(offset, text.size())};
}

class ViewController::FindSide final : public FindView {
 public:
  explicit FindSide(ViewController& view) : view_(view) {}
  const TextModel& Model() const override { return view_.Model(); }
  Sight InSight() const override {
    Sight sight{view_.Top(),     view_.Left(),      view_.Rows(),
                view_.Columns(), view_.PaintRows(), view_.CellWidth()};
    // Filtered, in lines: from the top's to past the last row's.
    const ShownRows shown = view_.Shown();
    if (shown.Filtered()) {
      const std::size_t top = view_.TopRow();
      const auto span = [&](std::size_t rows) -> std::size_t {
        const std::size_t last = std::min(top + rows, shown.Count());
        return last > top ? shown.LineOf(last - 1) + 1 - sight.top : 0;
      };
      sight.rows = std::max<std::size_t>(span(sight.rows), 1);
      sight.paintRows = span(sight.paintRows);
    }
    return sight;
  }
  int XOf(TextPos pos) const override { return view_.PointOf(pos).x; }
  void Select(TextPos anchor, TextPos caret) override { view_.Select(anchor, caret); }
  void ScrollTo(bool vertical, long long pos) override {
    // Filtered, a match is on a shown line, which its selection has brought into sight.
    if (vertical && view_.Shown().Filtered()) return;
    view_.ScrollTo(vertical, pos);
  }
  void Run(Command command) override { view_.Run(command); }
  void Refresh() override {
    // A new list of lines may hold fewer below the top.
    view_.SetTopRow(view_.TopRow());
    view_.host_.Refresh();
  }
  void ShowAllLines() override { view_.KeepCaretInSight(); }

 private:
  ViewController& view_;
};

class ViewController::HistorySide final : public HistoryView {
 public:
  explicit HistorySide(ViewController& view) : view_(view) {}
  void ShowEntry(const HistoryEntry& entry, bool errorOutput, const HistoryEntry* before) override {
    view_.ShowKept(entry, errorOutput, before);
  }
  void StripChanged() override { view_.StripChanged(); }

 private:
  ViewController& view_;
};

struct ViewController::CopyJob {
  std::uint64_t id = 0;
  std::thread thread;
};

ViewController::ViewController(ViewHost& host, const CodePageDecoder& decoder, ViewOptions options)
    : host_(host),
      options_(std::move(options)),
      model_(decoder),
      textSeen_(model_.TextRevision()),
      self_(this),
      saves_(std::make_unique<ViewSaves>(host, host, options.lineEnd)),
      findSide_(std::make_unique<FindSide>(*this)),
      find_(std::make_unique<FindController>(*findSide_, host, host)) {
  historySide_ = std::make_unique<HistorySide>(*this);
  history_ = std::make_unique<HistoryController>(*historySide_);
  recorder_ = std::make_shared<RunRecorder>(options_.historyBound != 0 ? options_.historyBound
                                                                       : DefaultHistoryBound());
}

ViewController::~ViewController() {
  find_.reset();
  saves_.reset();
  self_.Reset();  // copies still on their way find no controller
  for (auto& job : jobs_) job->thread.join();
}

// --- Content -------------------------------------------------------------------------------

void ViewController::Clear() { ClearText(nullptr); }

void ViewController::ClearText(PieceTree* keep) {
  // A run that came in while a kept run is shown stays in the history only.
  if (arrivalShown_ == false) return;
  find_->TextClearing();
  // The first Clear of a refresh: the place the user had, before there is nothing.
  if (keepPlace_ && updating_ && !kept_) {
    kept_ = Place{top_, left_, model_.Anchor(), model_.Caret()};
  }
  runCommand_.clear();
  // Before the text, whose large runs the model gives back on a thread of its own.
  changeBase_.reset();
  model_.Clear(keep);
  Replaced();
  host_.TextCleared();
  ShowEnd();
}

void ViewController::Append(ViewLines&& lines) {
  if (arrivalShown_) {
    if (!*arrivalShown_) return;
    if (history_->ShowsErrorOutput() && history_->Count() != 0) {
      const std::size_t newest = history_->Count() - 1;
      ShowKept(history_->At(newest), true, newest > 0 ? &history_->At(newest - 1) : nullptr);
      return;
    }
  }
  const bool arrived = arrivalShown_.has_value() && history_->Count() != 0 && !showChanges_;
  AppendText(std::move(lines), PieceTree());
  // The live run's text is the newest entry's output: kept, unchanged, for Alt+End to take back
  // once the user has stepped away, as a kept run's is.
  keptText_.reset();
  if (arrived) {
    keptText_ =
        KeptText{history_->At(history_->Count() - 1).Serial(), false, model_.TextRevision(), true};
  }
}

void ViewController::AppendText(ViewLines&& lines, PieceTree&& made) {
  std::string command = lines.command;
  if (!command.empty()) liveCommand_ = command;
  const bool empty = lines.lines.Empty() && !lines.source && lines.pieces.empty() && made.Empty();
  if (!showChanges_) lines.changes.reset();
  runCommand_ = command;
  find_->TextAppending();
  if (made.Empty()) {
    model_.Append(std::move(lines));
  } else {
    model_.Append(std::move(made));
  }
  if (showChanges_ && !command.empty()) {
    // A run that printed nothing is one too: after it, every line is new.
    changeBase_ =
        ChangeBaseRun{std::move(command), empty ? std::make_shared<const TStringList>()
                                                : model_.RunLinesOf(model_.LineCount() - 1)};
  }
  Replaced();
  if (std::optional<Place> place = std::exchange(kept_, std::nullopt)) {
    Restore(*place);
    // Not through Edited, which would scroll to the caret: but find must know of the new text
    // as after every change, or it goes on with the search of the text cleared.
    find_->Edited();
  } else {
    ShowEnd();
  }
}

void ViewController::BeginUpdate() { updating_ = true; }

void ViewController::EndUpdate() {
  updating_ = false;
  arrivalShown_.reset();
  kept_.reset();  // a refresh that appended nothing
}

void ViewController::SetKeepPlace(bool on) {
  keepPlace_ = on;
  Refresh();  // the badge
}

void ViewController::Restore(const Place& place) {
  // The model clamps each position to its line, and into the new text.
  model_.MoveTo(place.anchor, false);
  model_.MoveTo(place.caret, true);
  SetTopRow(Shown().RowOf(place.top));
  left_ = std::min(place.left, MaxLeft());
  rowsShown_ = Rows();
  if (dragging_) {
    // A drag by words or lines goes on growing from the unit it began on, as far as it is left.
    const TextPos end{model_.LineCount() - 1, model_.LineLength(model_.LineCount() - 1)};
    dragOrigin_ = {std::min(dragOrigin_.first, end), std::min(dragOrigin_.second, end)};
  }
  Refresh();
  // The selection kept is a selection made again, once a drag has ended.
  if (model_.HasSelection() && !dragging_) host_.SelectionMade();
}

void ViewController::SetText(std::u16string_view text, bool caretAtStart) {
  changeBase_.reset();
  runCommand_.clear();
  model_.SetText(text);
  if (caretAtStart) model_.MoveTo({}, false);
  Replaced();
  Edited();
}

void ViewController::Replaced() {
  textSeen_ = model_.TextRevision();
  modified_ = false;
}

void ViewController::Refresh() {
  if (model_.TextRevision() != textSeen_) {
    textSeen_ = model_.TextRevision();
    ++edits_;
    modified_ = true;
  }
  host_.Refresh();
}

void ViewController::ReplaceSelection(std::u16string_view text, bool undoable) {
  model_.Insert(text);
  if (!undoable) model_.ClearHistory();
  Edited();
}

bool ViewController::Undo() {
  if (!CanEdit() || !model_.Undo()) return false;
  Edited();
  return true;
}

void ViewController::ClearUndo() { model_.ClearHistory(); }

void ViewController::SelectAll() {
  model_.SelectAll();
  Edited();
}

void ViewController::Select(TextPos anchor, TextPos caret) {
  model_.MoveTo(anchor, false);
  model_.MoveTo(caret, true);
  Edited();
}

bool ViewController::EndInSight() const {
  const std::size_t last = model_.LineCount() - 1;
  if (model_.Caret() != TextPos{last, model_.LineLength(last)}) return false;
  const std::size_t row = Shown().RowOf(last);
  if (!Shown().Shown(last) || row < TopRow() || row >= TopRow() + Rows()) return false;
  const std::size_t column = CaretColumn();
  return column >= left_ && column < left_ + Columns();
}

void ViewController::ShowEnd() {
  SetTopRow(MaxTop());
  Edited();
}

// --- Geometry ------------------------------------------------------------------------------

void ViewController::SetFocused(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  Refresh();
}

void ViewController::SetViewport(int width, int height) {
  const bool pinned = EndWasInSight();
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  if (pinned) SetTopRow(MaxTop());
  ScrollBy(0, 0);
}

void ViewController::SetCell(int width, int height) {
  const bool pinned = EndWasInSight();
  cellWidth_ = std::max(1, width);
  cellHeight_ = std::max(1, height);
  if (pinned) SetTopRow(MaxTop());
  ScrollBy(0, 0);
}

std::size_t ViewController::Rows() const {
  return static_cast<std::size_t>(std::max(1, height_ / cellHeight_));
}

std::size_t ViewController::Columns() const {
  return static_cast<std::size_t>(std::max(1, width_ / cellWidth_));
}

std::size_t ViewController::MaxTop() const {
  const std::size_t rows = Shown().Count();
  return rows > Rows() ? rows - Rows() : 0;
}

void ViewController::SetTopRow(std::size_t row) {
  const ShownRows shown = Shown();
  row = std::min(row, MaxTop());
  if (row < shown.Count()) top_ = shown.LineOf(row);
}

std::size_t ViewController::Width() const {
  // The widest line, and a cell for the caret after it or after what was typed past it.
  return std::max(model_.Widest(), CaretColumn()) + 1;
}

std::size_t ViewController::MaxLeft() const {
  const std::size_t width = Width();
  return width > Columns() ? width - Columns() : 0;
}

ScrollRange ViewController::Vertical() const {
  return {std::max<std::size_t>(Shown().Count(), 1), Rows(), TopRow()};
}

ScrollRange ViewController::Horizontal() const { return {Width(), Columns(), left_}; }

std::size_t ViewController::CaretColumn() const {
  // The caret's line is measured once per change, not on every paint and query.
  if (!caretColumn_ || caretColumn_->first != model_.Revision()) {
    caretColumn_ = std::pair{model_.Revision(), model_.CaretColumn()};
  }
  return caretColumn_->second;
}

ViewPoint ViewController::PointOf(TextPos pos) const {
  const std::size_t column =
      pos == model_.Caret() ? CaretColumn() : ColumnOf(model_.Line(pos.line), pos.offset);
  const long long x = (Signed(column) - Signed(left_)) * cellWidth_;
  const ShownRows shown = Shown();
  const long long y = (Signed(shown.RowOf(pos.line)) - Signed(shown.RowOf(top_))) * cellHeight_;
  return {static_cast<int>(std::clamp<long long>(x, INT_MIN / 2, INT_MAX / 2)),
          static_cast<int>(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2))};
}

ViewPoint ViewController::CaretPoint() const { return PointOf(model_.Caret()); }

TextPos ViewController::PosAt(ViewPoint point, bool under) const {
  const ShownRows shown = Shown();
  if (shown.Count() == 0) return model_.Caret();
  const long long row = std::clamp(Signed(shown.RowOf(top_)) + FloorDiv(point.y, cellHeight_), 0LL,
                                   Signed(shown.Count() - 1));
  const auto line = Signed(shown.LineOf(static_cast<std::size_t>(row)));
  // To the nearest boundary between cells, or into the cell under the point.
  const long long x = under ? static_cast<long long>(point.x) : point.x + cellWidth_ / 2LL;
  const long long column = std::max(0LL, Signed(left_) + FloorDiv(x, cellWidth_));
  return model_.PosAt(static_cast<std::size_t>(line), static_cast<std::size_t>(column));
}

std::size_t ViewController::PaintRows() const {
  const std::size_t rows = static_cast<std::size_t>((height_ + cellHeight_ - 1) / cellHeight_);
  const std::size_t shown = Shown().Count();
  const std::size_t top = TopRow();
  return top < shown ? std::min(rows, shown - top) : 0;
}

void ViewController::GetPaintRow(std::size_t row, PaintRow& out) const {
  out.line = Shown().LineOf(TopRow() + row);
  out.spans.clear();
  // Cells partly in sight at the right edge are drawn too.
  const std::size_t columns = static_cast<std::size_t>((width_ + cellWidth_ - 1) / cellWidth_) + 1;
  model_.RowGlyphs(out.line, left_, columns, out.glyphs);
  model_.StyledColumns(out.line, out.colours);
  // Without the focus the selection is dimmed or hidden, as the platform's text controls do;
  // while the find bar is open (and has the focus) its current match, the selection, shows.
  const bool active = focused_ || find_->IsOpen();
  const bool hidden = !active && options_.selectionWithoutFocus == SelectionWithoutFocus::Hidden;
  // Changes under a find's matches, both under the selection (the current match is one).
  if (showChanges_) AddChangeSpans(out.line, columns, out.spans);
  matchSpans_.clear();
  find_->MatchSpans(out.line, left_, columns, matchSpans_);
  for (const StyleSpan& match : matchSpans_) Overlay(out.spans, match);
  if (auto selected = model_.SelectedColumns(out.line); selected && !hidden) {
    const std::size_t first = std::max(selected->first, left_);
    const std::size_t last = std::min(selected->second, left_ + columns);
    const CellStyle style = active ? CellStyle::Selected : CellStyle::SelectedInactive;
    Overlay(out.spans, {first, last, style});
  }
}

// --- Highlight Changes ---------------------------------------------------------------------

void ViewController::ShowChanges(bool on) {
  if (showChanges_ == on) return;
  showChanges_ = on;
  if (!on) {
    changeBase_.reset();
    model_.ForgetChanges();
  }
  Refresh();
}

std::shared_ptr<const TStringList> ViewController::ChangeBase(std::string_view command) const {
  if (!showChanges_ || !changeBase_ || command.empty() || changeBase_->command != command) {
    return nullptr;
  }
  return changeBase_->lines;
}

void ViewController::AddChangeSpans(std::size_t line, std::size_t columns,
                                    std::vector<StyleSpan>& spans) const {
  const std::optional<LineMark> mark = model_.MarkOf(line);
  if (!mark) return;
  const std::size_t end = left_ + columns;
  if (mark->change == LineChange::New) {
    // To the row's end, so that an empty new line shows too.
    spans.push_back({left_, end, CellStyle::Changed});
    return;
  }
  model_.ChangedColumns(line, changedColumns_);
  for (const auto& [from, to] : changedColumns_) {
    const std::size_t first = std::max(from, left_);
    const std::size_t last = std::min(to, end);
    if (last > first) spans.push_back({first, last, CellStyle::Changed});
  }
}

void ViewController::GoToChange(bool next) {
  if (!showChanges_) return;
  const ShownRows shown = Shown();
  std::size_t from = model_.Caret().line;
  std::optional<std::size_t> line;
  // Filtered, the changes on lines not shown are passed over.
  while ((line = next ? model_.NextChange(from) : model_.PreviousChange(from)) &&
         !shown.Shown(*line)) {
    from = *line;
  }
  if (!line) return;
  // The caret on the change's first changed character: a new line's start, a changed line's
  // first changed cell.
  TextPos caret{*line, 0};
  model_.ChangedColumns(*line, changedColumns_);
  if (!changedColumns_.empty()) caret = model_.PosAt(*line, changedColumns_.front().first);
  model_.MoveTo(caret, false);
  // The change's first line with a few rows above it, unless it is in sight with them already.
  const std::size_t rows = Rows();
  const std::size_t context = std::min(kChangeContext, (rows - 1) / 2);
  const std::size_t row = shown.RowOf(*line);
  const std::size_t top = TopRow();
  if (row < top + context || row + context >= top + rows) SetTopRow(row - std::min(row, context));
  // Across, the line's start where the change fits beside it, else a few cells before it.
  const std::size_t column = CaretColumn();
  const std::size_t columns = Columns();
  if (column < left_ || column >= left_ + columns) {
    left_ = std::min(column < columns ? 0 : column - std::min(column, kChangeContext), MaxLeft());
  }
  Edited();
}

// --- The kept runs ---

void ViewController::RunArrived(HistoryUpdate&& update) {
  // The live text kept is no more the live run's.
  keptSources_.DropLive();
  if (!update.text.Empty()) {
    keptSources_.KeepTree(update.newest.Serial(), false, options_.consoleCodePage,
                          std::move(update.text));
  }
  arrivalShown_ = history_->Arrived(std::move(update), watcher_);
}

void ViewController::ShowKept(const HistoryEntry& entry, bool errorOutput,
                              const HistoryEntry* before) {
  // As a new run does: the text replaced, edits and their undo gone, the place kept with Keep
  // Place on.
  // Highlight Changes compares the next run with the live run's output, not with a kept run.
  const std::string command = history_->ShowsLive() && !errorOutput ? liveCommand_ : std::string();
  ViewLines shown;
  PieceTree made;
  std::optional<KeptText> keptText;
  if (showChanges_ && (before != nullptr || !command.empty())) {
    // The marks, and the base the next run is marked against, are made of a run's lines as one
    // list: with Highlight Changes on, a copy.
    shown = PrepareRun(errorOutput ? entry.Error() : entry.Output(), options_.consoleCodePage);
    if (before != nullptr) MarkChanges(shown, errorOutput ? before->Error() : before->Output());
  } else {
    // Its lines where the history keeps them, each block's source made once; the text made of
    // them before, if it came back unchanged.
    keptSources_.Prune(history_->Count() != 0 ? history_->At(0).Serial() : UINT64_MAX);
    made = keptSources_.TakeTree(entry, errorOutput, options_.consoleCodePage);
    if (made.Empty()) shown = keptSources_.Prepare(entry, errorOutput, options_.consoleCodePage);
    keptText = KeptText{entry.Serial(), errorOutput, 0, history_->ShowsLive()};
  }
  const bool outer = !updating_;
  if (outer) BeginUpdate();
  // Within a refresh's bracket (the run shown as its error output), what the refresh's own
  // Clear and Append would do is done here.
  const std::optional<bool> arrival = std::exchange(arrivalShown_, std::nullopt);
  // A kept run's text that nobody has changed is kept for showing it again.
  const std::optional<KeptText> leaving = std::exchange(keptText_, std::nullopt);
  PieceTree left;
  const bool keep = leaving && leaving->textRevision == model_.TextRevision();
  ClearText(keep ? &left : nullptr);
  if (keep) {
    keptSources_.KeepTree(leaving->serial, leaving->errorOutput, options_.consoleCodePage,
                          std::move(left), leaving->live);
  }
  shown.command = command;
  AppendText(std::move(shown), std::move(made));
  if (keptText) {
    keptText->textRevision = model_.TextRevision();
    keptText_ = keptText;
  }
  if (arrival) arrivalShown_ = false;
  if (outer) EndUpdate();
}

void ViewController::StripChanged() {
  StripState strip;
  strip.shown = history_->StripShown();
  if (strip.shown) {
    strip.text = history_->StripText(
        [this](std::chrono::system_clock::time_point at) { return host_.LocalTimeAt(at); },
        nextRun_);
  }
  // Told while hidden too: once there is a run to step back to, the backend makes the strip,
  // hidden, so that the first step does not wait for its controls to be made.
  strip.oldest = history_->CanStepOldest();
  strip.back = history_->CanStepBack();
  strip.forward = history_->CanStepForward();
  strip.live = history_->CanStepLive();
  if (strip != strip_) {
    strip_ = std::move(strip);
    host_.ShowStrip(strip_);
  }
  // The countdown to the next run is said for the live run only; the timer runs while it is.
  const bool ticking = strip_.shown && nextRun_.has_value() && history_->ShowsLive();
  if (ticking != stripTicking_) {
    stripTicking_ = ticking;
    if (ticking) {
      host_.StartStripTimer(kStripTick);
    } else {
      host_.StopStripTimer();
    }
  }
}

void ViewController::SetNextRun(std::optional<std::chrono::system_clock::time_point> at) {
  nextRun_ = at;
  StripChanged();
}

// --- Badges ---

std::vector<ViewBadge> ViewController::Badges() const {
  std::vector<ViewBadge> badges;
  int right = width_;
  auto add = [&](const char* text) {
    // Half a cell of room on either side of the text; right to left from the corner.
    const int width = static_cast<int>(std::char_traits<char>::length(text) + 1) * cellWidth_;
    right -= width;
    badges.push_back({text, {right, 0}, width, cellHeight_, {right + cellWidth_ / 2, 0}});
  };
  if (keepPlace_) add("KEEP PLACE");
  if (Shown().Filtered()) add("MATCHING LINES");
  return badges;
}

// --- Scrolling -----------------------------------------------------------------------------

void ViewController::ScrollTo(bool vertical, long long pos) {
  if (vertical) {
    SetTopRow(static_cast<std::size_t>(std::clamp(pos, 0LL, Signed(MaxTop()))));
  } else {
    left_ = static_cast<std::size_t>(std::clamp(pos, 0LL, Signed(MaxLeft())));
  }
  rowsShown_ = Rows();
  Refresh();
}

void ViewController::ScrollBy(long long rows, long long columns) {
  SetTopRow(static_cast<std::size_t>(std::clamp(Signed(TopRow()) + rows, 0LL, Signed(MaxTop()))));
  left_ = static_cast<std::size_t>(std::clamp(Signed(left_) + columns, 0LL, Signed(MaxLeft())));
  rowsShown_ = Rows();
  Refresh();
}

void ViewController::KeepCaretInSight() {
  // Just enough for the caret to be in sight, on either axis.
  const ShownRows shown = Shown();
  const std::size_t caret = shown.RowOf(model_.Caret().line);
  const std::size_t rows = Rows();
  std::size_t top = shown.RowOf(top_);
  if (caret < top) {
    top = caret;
  } else if (caret >= top + rows) {
    top = caret - rows + 1;
  }
  const std::size_t column = CaretColumn();
  const std::size_t columns = Columns();
  if (column < left_) {
    left_ = column;
  } else if (column >= left_ + columns) {
    left_ = column - columns + 1;
  }
  top = std::min(top, std::max(MaxTop(), caret));
  if (top < shown.Count()) top_ = shown.LineOf(top);
  left_ = std::min(left_, std::max(MaxLeft(), column));
  rowsShown_ = rows;
}

void ViewController::Edited() {
  KeepCaretInSight();
  Refresh();
  find_->Edited();
}

void ViewController::Wheel(int delta, bool sideways, int linesPerNotch, std::uint8_t modifiers) {
  if ((modifiers & kCtrl) && !sideways) {
    // Notches are steps; a finer wheel's turns add up to them.
    const long long turned = zoomRest_ + static_cast<long long>(delta);
    const long long steps = turned / 120;
    zoomRest_ = static_cast<int>(turned - steps * 120);
    if (steps != 0) SetZoom(static_cast<int>(std::clamp<long long>(zoom_ + steps, -1000, 1000)));
    return;
  }
  const long long page = Signed(sideways ? Columns() : Rows());
  const long long perNotch = linesPerNotch > 0 ? linesPerNotch : page;
  // Finer wheels turn less than a notch at a time; what does not make a whole line waits.
  int& rest = sideways ? wheelRestSideways_ : wheelRest_;
  const long long turned = rest + static_cast<long long>(delta) * perNotch;
  const long long lines = turned / 120;
  rest = static_cast<int>(turned - lines * 120);
  if (lines == 0) return;
  // Towards the start shows what is above, or to the left.
  if (sideways) {
    ScrollBy(0, -lines);
  } else {
    ScrollBy(-lines, 0);
  }
}

// --- Keys ----------------------------------------------------------------------------------

bool ViewController::KeyDown(Key key, std::uint8_t modifiers, bool repeat) {
  const std::optional<KeyBinding> binding = FindKeyBinding(key, modifiers);
  if (!binding) return false;
  if (repeat && binding->command == Command::ToggleKeepPlace) return true;
  // Without WantReturns a plain Enter is the form's (its default button's).
  if (binding->command == Command::NewLine && !options_.wantReturns && !(modifiers & kCtrl)) {
    return false;
  }
  // Esc closes the find bar while it is open, else leaves a kept run for the live one, else it
  // is the form's; Ctrl+Break is the view's only during a run.
  if (binding->command == Command::CloseFind && !find_->IsOpen()) {
    return TakesEscape() && history_->StepLive();
  }
  if (binding->command == Command::StopRun && !RunUnderWay()) return false;
  Run(binding->command, binding->extend);
  return true;
}

bool ViewController::Type(std::u16string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), Printable)) return false;
  // Typed characters in a row are one step to undo.
  Insert(text, true);
  return true;
}

void ViewController::Move(TextModel::Move move, bool extend, std::size_t rows) {
  const TextPos before = model_.Caret();
  model_.MoveCaret(move, extend, rows);
  SnapCaret(before, extend);
  Edited();
  if (extend) host_.SelectionMade();
}

void ViewController::MoveRows(bool down, std::size_t rows, bool extend) {
  const ShownRows shown = Shown();
  if (!shown.Filtered())
    return Move(down ? TextModel::Move::Down : TextModel::Move::Up, extend, rows);
  if (shown.Count() == 0) return;
  // By shown rows: the model moves by the lines between them, keeping the caret's column.
  const std::size_t line = model_.Caret().line;
  // A caret on a line not shown is just above the row RowOf gives.
  const std::size_t row = shown.RowOf(line);
  const std::size_t steps = down && !shown.Shown(line) ? rows - 1 : rows;
  const std::size_t to =
      shown.LineOf(down ? std::min(row + steps, shown.Count() - 1)
                        : std::min(row - std::min(row, steps), shown.Count() - 1));
  if (to == line) {
    // At the first or last row, as at the text's ends: to the line's start or end.
    return Move(down ? TextModel::Move::End : TextModel::Move::Home, extend);
  }
  Move(to > line ? TextModel::Move::Down : TextModel::Move::Up, extend,
       to > line ? to - line : line - to);
}

void ViewController::SnapCaret(TextPos before, bool extend) {
  const ShownRows shown = Shown();
  const TextPos caret = model_.Caret();
  if (!shown.Filtered() || shown.Shown(caret.line) || shown.Count() == 0) return;
  const std::size_t next = shown.RowOf(caret.line);
  if (caret < before) {
    // Back: to the end of the shown line before, or the start of the first.
    if (next == 0) return model_.MoveTo({shown.LineOf(0), 0}, extend);
    const std::size_t line = shown.LineOf(next - 1);
    return model_.MoveTo({line, model_.LineLength(line)}, extend);
  }
  if (next < shown.Count()) return model_.MoveTo({shown.LineOf(next), 0}, extend);
  const std::size_t last = shown.LineOf(shown.Count() - 1);
  model_.MoveTo({last, model_.LineLength(last)}, extend);
}

void ViewController::Insert(std::u16string_view text, bool typed) {
  if (!CanEdit()) return;
  model_.Insert(text, typed);
  Edited();
}

void ViewController::Run(Command command, bool extend) {
  using M = TextModel::Move;
  switch (command) {
    case Command::Left:
      return Move(M::Left, extend);
    case Command::Right:
      return Move(M::Right, extend);
    case Command::WordLeft:
      return Move(M::WordLeft, extend);
    case Command::WordRight:
      return Move(M::WordRight, extend);
    case Command::Home:
      return Move(M::Home, extend);
    case Command::End:
      return Move(M::End, extend);
    case Command::DocStart:
      return Move(M::DocStart, extend);
    case Command::DocEnd:
      return Move(M::DocEnd, extend);
    case Command::Up:
      return MoveRows(false, 1, extend);
    case Command::Down:
      return MoveRows(true, 1, extend);
    case Command::PageUp:
    case Command::PageDown: {
      // The page scrolls with the caret, which keeps its place in it, as in an edit control.
      const bool down = command == Command::PageDown;
      const long long rows = Signed(Rows());
      SetTopRow(static_cast<std::size_t>(
          std::clamp(Signed(TopRow()) + (down ? rows : -rows), 0LL, Signed(MaxTop()))));
      return MoveRows(down, Rows(), extend);
    }
    case Command::Backspace:
      if (CanEdit()) model_.Backspace();
      return Edited();
    case Command::Delete:
      if (CanEdit()) model_.DeleteForward();
      return Edited();
    case Command::DeleteWordLeft:
    case Command::DeleteWordRight:
      if (!CanEdit()) return;
      // As the platforms' edit controls: a selection goes, else the word up to the caret.
      if (command == Command::DeleteWordLeft) {
        model_.Backspace(true);
      } else {
        model_.DeleteForward(true);
      }
      return Edited();
    case Command::NewLine:
      return Insert(u"\n");
    case Command::Cut:
      return Cut();
    case Command::Copy:
      return Copy();
    case Command::Paste:
      return Paste();
    case Command::SelectAll:
      SelectAll();
      host_.SelectionMade();
      return;
    case Command::Undo:
      Undo();
      return;
    case Command::Redo:
      if (CanEdit() && model_.Redo()) Edited();
      return;
    case Command::ContextMenu:
      return ContextMenu(std::nullopt);
    case Command::ZoomIn:
      return SetZoom(zoom_ + 1);
    case Command::ZoomOut:
      return SetZoom(zoom_ - 1);
    case Command::ZoomReset:
      return SetZoom(0);
    case Command::ToggleChanges:
      return ShowChanges(!showChanges_);
    case Command::NextChange:
      return GoToChange(true);
    case Command::PreviousChange:
      return GoToChange(false);
    case Command::ToggleKeepPlace:
      return SetKeepPlace(!keepPlace_);
    case Command::ToggleTerminalColours:
      return SetTerminalColours(!terminalColours_);
    case Command::ToggleAskForColours:
      return SetAskForColours(!askForColours_);
    case Command::SaveAs:
      return SaveAs();
    case Command::Find:
      return find_->Open();
    case Command::FindNext:
      return find_->Next();
    case Command::FindPrevious:
      return find_->Previous();
    case Command::CloseFind:
      return find_->Close();
    case Command::HistoryBack:
      history_->StepBack();
      return;
    case Command::HistoryForward:
      history_->StepForward();
      return;
    case Command::HistoryOldest:
      history_->StepOldest();
      return;
    case Command::HistoryLive:
      history_->StepLive();
      return;
    case Command::ToggleErrorOutput:
      return history_->SetShowErrorOutput(!history_->ShowsErrorOutput());
    case Command::ToggleRunStatus:
      return history_->SetRunStatus(!history_->RunStatus());
    case Command::ToggleStopWhenChanged:
      return history_->SetStopWhenChanged(!history_->StopWhenChanged());
    case Command::ToggleStopOnFailure:
      return history_->SetStopOnFailure(!history_->StopOnFailure());
    case Command::StopRun:
      // Asked again: a menu's loop may have seen the run end.
      if (RunUnderWay()) runOwner_->StopRun();
      return;
    case Command::ToggleWholeWord:
      return find_->SetWholeWord(!find_->WholeWord());
    case Command::ToggleMatchingLines:
      return find_->SetMatchingLines(!find_->MatchingLines());
    case Command::ShowHistory:
      if (historyCommands_ && historyCommands_->HasHistory()) historyCommands_->ShowHistory();
      return;
    case Command::SaveHistory:
      if (historyCommands_ && historyCommands_->HasHistory())
        historyCommands_->SaveHistory(runCommand_);
      return;
    case Command::FindInHistory:
      if (historyCommands_ && find_->IsOpen() && !find_->Query().empty()) {
        historyCommands_->FindInHistory(find_->Query(), find_->MatchCase());
      }
      return;
  }
}

bool ViewController::RunUnderWay() const {
  return runOwner_ != nullptr && runOwner_->RunUnderWay();
}

// --- Zoom ----------------------------------------------------------------------------------

int ViewController::ZoomedSize(int size, int level) {
  level = std::clamp(level, kMinZoom, kMaxZoom);
  const int magnitude = std::min(std::abs(size), 10'000);
  int zoomed = (magnitude * (10 + level) + 5) / 10;
  // Each step is a pixel at least, so that small fonts zoom too.
  if (level > 0) zoomed = std::max(zoomed, magnitude + level);
  if (level < 0) zoomed = std::min(zoomed, magnitude + level);
  zoomed = std::max(1, zoomed);
  return size < 0 ? -zoomed : zoomed;
}

void ViewController::SetZoom(int level) {
  level = std::clamp(level, kMinZoom, kMaxZoom);
  if (level == zoom_) return;
  zoom_ = level;
  // The host's new font comes back as SetCell, which keeps the end in sight as a resize does.
  host_.ZoomChanged(zoom_);
}

// --- Mouse ---------------------------------------------------------------------------------

void ViewController::MouseDown(ViewPoint point, std::uint8_t modifiers, int clicks) {
  dragging_ = true;
  dragPoint_ = point;
  if (clicks >= 2) {
    const TextPos under = PosAt(point, true);
    dragUnit_ = clicks == 2 ? Unit::Word : Unit::Line;
    dragOrigin_ = clicks == 2 ? model_.WordAt(under) : LineAt(under.line);
    model_.MoveTo(dragOrigin_.first, false);
    model_.MoveTo(dragOrigin_.second, true);
    DragShown(point);
    return;
  }
  dragUnit_ = Unit::Character;
  model_.MoveTo(PosAt(point), (modifiers & kShift) != 0);
  Edited();
}

std::pair<TextPos, TextPos> ViewController::LineAt(std::size_t line) const {
  line = std::min(line, model_.LineCount() - 1);
  // To the next line's start: the line end is part of it; the last line has none.
  const TextPos end =
      line + 1 < model_.LineCount() ? TextPos{line + 1, 0} : TextPos{line, model_.LineLength(line)};
  return {TextPos{line, 0}, end};
}

void ViewController::DragTo(ViewPoint point) {
  if (dragUnit_ == Unit::Character) {
    model_.MoveTo(PosAt(point), true);
    Edited();
    return;
  }
  // The word or line the drag began on stays selected; the selection grows from it by whole
  // words or lines towards the pointer, either way.
  const TextPos under = PosAt(point, true);
  const auto [start, end] = dragUnit_ == Unit::Word ? model_.WordAt(under) : LineAt(under.line);
  if (start < dragOrigin_.first) {
    model_.MoveTo(dragOrigin_.second, false);
    model_.MoveTo(start, true);
  } else {
    model_.MoveTo(dragOrigin_.first, false);
    model_.MoveTo(std::max(end, dragOrigin_.second), true);
  }
  DragShown(point);
}

void ViewController::DragShown(ViewPoint point) {
  // Lines are selected up to the next line's start: with the pointer in sight the view stays,
  // rather than follow the caret to a line below the pointer's.
  if (dragUnit_ == Unit::Line && InSight(point)) {
    Refresh();
  } else {
    Edited();
  }
}

bool ViewController::InSight(ViewPoint point) const {
  return point.x >= 0 && point.y >= 0 && point.x < width_ && point.y < height_;
}

void ViewController::MouseMove(ViewPoint point) {
  if (!dragging_) return;
  dragPoint_ = point;
  DragTo(point);
  // Held past an edge, the view scrolls on by itself.
  if (InSight(point)) {
    host_.StopAutoScroll();
  } else {
    host_.StartAutoScroll(kAutoScrollInterval);
  }
}

void ViewController::AutoScrollTick() {
  if (!dragging_) {
    host_.StopAutoScroll();
    return;
  }
  // The caret goes to the point beyond the edge, and the view follows it there: the farther
  // the pointer, the more rows each step.
  DragTo(dragPoint_);
}

void ViewController::MouseUp() {
  if (!dragging_) return;
  dragging_ = false;
  host_.StopAutoScroll();
  host_.SelectionMade();
}

void ViewController::MouseCaptureLost() {
  dragging_ = false;
  host_.StopAutoScroll();
}

void ViewController::PasteAt(ViewPoint point, std::u16string_view text) {
  if (!CanEdit()) return;
  model_.MoveTo(PosAt(point), false);
  if (!text.empty()) model_.Insert(text);
  Edited();
}

// --- The context menu ----------------------------------------------------------------------

std::vector<MenuItem> ViewController::MenuItems() const {
  const bool selection = model_.HasSelection();
  std::vector<MenuItem> items = {
      {Command::Undo, "&Undo", "Ctrl+Z", CanEdit() && model_.CanUndo()},
      {Command::Redo, "&Redo", "Ctrl+Y", CanEdit() && model_.CanRedo()},
      {Command::Cut, "Cu&t", "Ctrl+X", CanEdit() && selection, true},
      {Command::Copy, "&Copy", "Ctrl+C", selection},
      {Command::Paste, "&Paste", "Ctrl+V", CanEdit() && host_.ClipboardHasText()},
      {Command::Delete, "&Delete", "Del", CanEdit() && selection},
      {Command::SelectAll, "Select &All", "Ctrl+A", !model_.Empty(), true},
      {Command::Find, "&Find\xE2\x80\xA6", "Ctrl+F", true, true},
      {Command::SaveAs, "&Save As\xE2\x80\xA6", "Ctrl+S", true, false},
      {Command::ToggleKeepPlace, "&Keep Place", "Scroll Lock", true, true, keepPlace_},
      {Command::ToggleChanges, "&Highlight Changes", "Ctrl+D", true, false, showChanges_},
      {Command::ToggleTerminalColours, "Ter&minal Colours", "", true, false, terminalColours_},
      {Command::ToggleAskForColours, "Ask for Co&lours", "", true, false, askForColours_},
      {Command::ToggleRunStatus, "Ru&n Status", "", true, false, history_->RunStatus()},
      {Command::ToggleErrorOutput, "Show &Error Output", "Ctrl+E", true, false,
       history_->ShowsErrorOutput()},
      {Command::ToggleStopWhenChanged, "Stop When Output Chan&ges", "", true, false,
       history_->StopWhenChanged()},
      {Command::ToggleStopOnFailure, "Stop on Fa&ilure", "", true, false,
       history_->StopOnFailure()},
  };
  if (historyCommands_) {
    const bool kept = historyCommands_->HasHistory();
    auto saveAs = std::find_if(items.begin(), items.end(), [](const MenuItem& item) {
      return item.command == Command::SaveAs;
    });
    saveAs = items.insert(saveAs, {Command::ShowHistory, "Histor&y\xE2\x80\xA6", "Ctrl+H", kept});
    items.insert(saveAs + 2, {Command::SaveHistory, "Sa&ve History\xE2\x80\xA6", "", kept});
  }
  // Only while there is a run to stop: without one the menu is as it always was.
  if (RunUnderWay()) items.push_back({Command::StopRun, "St&op Run", "Ctrl+Break", true, true});
  return items;
}

void ViewController::ContextMenu(std::optional<ViewPoint> at) {
  ViewPoint point;
  if (at) {
    point = *at;
  } else {
    // From the keyboard: below the caret, within the view.
    point = CaretPoint();
    point.x = std::clamp(point.x, 0, width_);
    point.y = std::clamp(point.y + cellHeight_, 0, height_);
  }
  std::optional<Command> chosen = host_.ShowMenu(MenuItems(), point);
  if (!chosen) return;
  // Delete in the menu takes the selection only, never a character.
  if (*chosen == Command::Delete) {
    if (!CanEdit() || !model_.HasSelection()) return;
    model_.DeleteSelection();
    Edited();
    return;
  }
  Run(*chosen);
}

// --- The clipboard -------------------------------------------------------------------------

bool ViewController::LargeSelection() const {
  return model_.SelectionAtLeast(kLargeSelectionLines, kLargeSelectionBytes);
}

struct ViewController::ShownCopy {
  TextPos from;
  TextPos to;
  std::vector<LineNumber> lines;  // the text's, in order, within [from.line, to.line]
};

void ViewController::Copy() {
  if (!model_.HasSelection()) return;
  ++lastCopy_;
  // Filtered, only the shown lines' text is made, without their colours.
  std::shared_ptr<const ShownCopy> shown;
  if (Shown().Filtered()) shown = std::make_shared<const ShownCopy>(TakeShownCopy());
  if (LargeSelection()) {
    CopyLater(std::nullopt, std::move(shown));
    return;
  }
  if (shown) {
    host_.PutOnClipboard(
        host_.MakeClipboardPayload(ShownTextOf(*model_.SelectionSnapshot(), *shown), nullptr));
    return;
  }
  PutSelectionOnClipboard();
}

ViewController::ShownCopy ViewController::TakeShownCopy() const {
  // Only the line numbers are taken here: the text is made from the selection's snapshot.
  const ShownRows shown = Shown();
  ShownCopy copy{
      std::min(model_.Anchor(), model_.Caret()), std::max(model_.Anchor(), model_.Caret()), {}};
  const std::size_t last = shown.RowOf(copy.to.line + 1);
  for (std::size_t row = shown.RowOf(copy.from.line); row < last; ++row) {
    copy.lines.push_back(static_cast<LineNumber>(shown.LineOf(row)));
  }
  return copy;
}

std::u16string ViewController::ShownTextOf(const TextModel::Snapshot& snapshot,
                                           const ShownCopy& shown) {
  // Each shown line's part of the selection, with its line end where the selection goes on
  // past it; only the shown lines are decoded.
  const CodePageDecoder& decoder = TextModel::DecoderOf(snapshot);
  std::u16string text;
  std::u16string decoded;
  std::size_t next = 0;
  const std::size_t base = shown.from.line;
  TextModel::ForEachSpan(snapshot, [&](const TextModel::Span& span) {
    const std::size_t end = base + span.firstLine + span.count;
    for (; next < shown.lines.size() && shown.lines[next] < end; ++next) {
      const std::size_t line = shown.lines[next];
      std::u16string_view content = span.text;
      if (span.lines != nullptr) {
        DecodeLine((*span.lines)[span.first + (line - base - span.firstLine)], span.encoding,
                   decoder, decoded);
        content = decoded;
      }
      if (next > 0) text += u'\n';
      const std::size_t from =
          line == shown.from.line ? std::min(shown.from.offset, content.size()) : 0;
      const std::size_t to =
          line == shown.to.line ? std::min(shown.to.offset, content.size()) : content.size();
      if (to > from) text.append(content.substr(from, to - from));
      if (line < shown.to.line && next + 1 == shown.lines.size()) text += u'\n';
    }
    return next < shown.lines.size();
  });
  return text;
}

void ViewController::Cut() {
  if (!CanEdit() || !model_.HasSelection()) return;
  ++lastCopy_;
  // Only what reached the clipboard is taken out, so a refusal loses nothing: a small selection
  // the clipboard refuses throws here and stays; a large one goes once its copy is taken.
  if (LargeSelection()) {
    CopyLater(model_.Revision());
    return;
  }
  PutSelectionOnClipboard();
  model_.DeleteSelection();
  Edited();
}

void ViewController::PutSelectionOnClipboard() {
  const std::optional<RichText> rich = RichTextOf(*model_.SelectionSnapshot());
  host_.PutOnClipboard(host_.MakeClipboardPayload(model_.SelectedText(), rich ? &*rich : nullptr));
}

void ViewController::Paste() {
  if (!CanEdit()) return;
  const std::u16string text = host_.ClipboardText();
  if (!text.empty()) Insert(text);
}

void ViewController::CopyLater(std::optional<std::uint64_t> cutAt,
                               std::shared_ptr<const ShownCopy> shown) {
  auto job = std::make_unique<CopyJob>();
  const std::uint64_t id = job->id = lastCopy_;
  job->thread = std::thread([snapshot = model_.SelectionSnapshot(), shown = std::move(shown),
                             &host = host_, self = self_.Weak(), id, cutAt] {
    std::unique_ptr<ClipboardPayload> payload;
    std::exception_ptr error;
    try {
      if (shown) {
        payload = host.MakeClipboardPayload(ShownTextOf(*snapshot, *shown), nullptr);
      } else {
        const std::optional<RichText> rich = RichTextOf(*snapshot);
        payload = host.MakeClipboardPayload(TextModel::TextOf(*snapshot), rich ? &*rich : nullptr);
      }
    } catch (...) {
      error = std::current_exception();
    }
    auto shared = std::make_shared<std::unique_ptr<ClipboardPayload>>(std::move(payload));
    host.Post([self, id, cutAt, shared, error] {
      auto controller = self.lock();
      if (!controller) return;
      (*controller)->CopyDone(id, std::move(*shared), error);
      if (cutAt && !error) {
        // A cut whose text the user changed meanwhile stays a copy: nothing is taken out blind.
        ViewController& view = **controller;
        if (view.lastCopy_ == id && view.model_.Revision() == *cutAt) {
          view.model_.DeleteSelection();
          view.Edited();
        }
      }
    });
  });
  jobs_.push_back(std::move(job));
}

void ViewController::CopyDone(std::uint64_t id, std::unique_ptr<ClipboardPayload> payload,
                              std::exception_ptr error) {
  auto job = std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& j) { return j->id == id; });
  if (job != jobs_.end()) {
    (*job)->thread.join();  // it has handed over its text and is ending
    jobs_.erase(job);
  }
  if (error) std::rethrow_exception(error);
  if (id != lastCopy_) return;  // a newer copy is on its way, or was made
  host_.PutOnClipboard(std::move(payload));
}

// --- Saving --------------------------------------------------------------------------------

void ViewController::SaveAs() {
  // The text and the name as they are now: a run that arrives while the dialog is open does not
  // change what is saved.
  saves_->SaveAs(model_.TextSnapshot(), runCommand_);
}

bool ViewController::Saving() const { return saves_->Busy(); }

// --- Assistive technology ------------------------------------------------------------------

LineWindow ViewController::AccessibleWindow() const {
  LineWindow window;
  const TextPos caret = model_.Caret();
  window.line = caret.line;
  std::u16string line = model_.Line(caret.line);
  if (line.size() <= kAccessibleWindow) {
    window.text = std::move(line);
    return window;
  }
  const std::size_t half = kAccessibleWindow / 2;
  window.base =
      std::min(caret.offset > half ? caret.offset - half : 0, line.size() - kAccessibleWindow);
  window.text = line.substr(window.base, kAccessibleWindow);
  return window;
}

}  // namespace kc
