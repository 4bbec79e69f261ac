#include "console/view/find_controller.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "console/text/cell_grid.h"

namespace kc {
namespace {

std::u16string Thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::u16string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
    out += static_cast<char16_t>(digits[i]);
  }
  return out;
}

TextPos StartOf(const SearchMatch& match) { return {match.line, match.offset}; }
TextPos EndOf(const SearchMatch& match) { return {match.line, match.offset + match.length}; }

bool Same(LineRange a, LineRange b) { return a.first == b.first && a.last == b.last; }
bool Within(LineRange inner, LineRange outer) {
  return inner.first >= outer.first && inner.last <= outer.last;
}

// The first of `matches` (in order) that starts at or after `from`.
std::vector<SearchMatch>::const_iterator AtOrAfter(const std::vector<SearchMatch>& matches,
                                                   TextPos from) {
  return std::lower_bound(
      matches.begin(), matches.end(), from,
      [](const SearchMatch& match, TextPos pos) { return StartOf(match) < pos; });
}

// The cell columns of offsets into one line, asked for in increasing order: one walk along the
// line for all of a row's matches.
class ColumnWalk {
 public:
  explicit ColumnWalk(std::u16string_view text) : text_(text) {}
  std::size_t At(std::size_t offset) {
    offset = std::min(offset, text_.size());
    while (offset_ < offset) {
      auto [code, units] = CodePointAt(text_, offset_);
      column_ += CellsFrom(code, column_);
      offset_ += units;
    }
    return column_;
  }

 private:
  std::u16string_view text_;
  std::size_t offset_ = 0;
  std::size_t column_ = 0;
};

}  // namespace

std::u16string FormatFindCount(const FindCount& count) {
  if (!count.query) return {};
  if (count.lines) {
    if (*count.lines == 0) return u"No matching lines";
    return Thousands(*count.lines) + (*count.lines == 1 ? u" line" : u" lines");
  }
  const std::u16string more = count.counting ? u"\u2026" : u"";
  if (count.current) {
    const std::uint64_t of = std::max(count.count, count.index ? *count.index + 1 : 1);
    std::u16string text =
        (count.index ? Thousands(*count.index + 1) : u"?") + u" of " + Thousands(of) + more;
    if (count.wrapped) text += u" \u2014 wrapped";
    return text;
  }
  if (count.count == 0) return count.counting ? u"Searching\u2026" : u"No matches";
  return Thousands(count.count) + (count.count == 1 ? u" match" : u" matches") + more;
}

std::u16string LongestFindCount() {
  // Which of millions, once known, comes when the count is done: "…" and "— wrapped" together
  // go with a "?" or a short index.
  return FormatFindCount(
      {.query = true, .count = 9'999'999, .current = true, .index = 9'999'998, .wrapped = true});
}

// Destroys replaced searches on a thread of its own: a search ends within a few milliseconds of
// being cancelled, which the window's thread does not wait for.
struct FindController::Reaper {
  ~Reaper() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }

  void Take(std::unique_ptr<SearchJob> job) {
    job->Cancel();
    {
      std::lock_guard lock(mutex);
      if (!thread.joinable()) {
        try {
          thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
          return;  // no thread to be had: it ends here, as it leaves this call
        }
      }
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
  }

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stop || !jobs.empty(); });
      if (jobs.empty()) return;
      std::vector<std::unique_ptr<SearchJob>> ending;
      ending.swap(jobs);
      lock.unlock();
      ending.clear();  // each joins its threads
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::vector<std::unique_ptr<SearchJob>> jobs;
  std::thread thread;
};

FindController::FindController(FindView& view, FindBarHost& bar, WindowThread& thread)
    : view_(view), host_(bar), thread_(thread), reaper_(std::make_unique<Reaper>()), self_(this) {
  textSeen_ = view_.Model().TextRevision();
}

FindController::~FindController() {
  self_.Reset();  // reports on their way find no controller
  if (job_) reaper_->Take(std::move(job_));
  reaper_.reset();
}

// --- State ---------------------------------------------------------------------------------

FindCount FindController::Count() const {
  FindCount count;
  count.query = searched_;
  // The lines searched first hold as many at least, while the whole is counted.
  count.count = std::max<std::uint64_t>(found_, windowMatches_.size());
  count.counting = job_ != nullptr;
  count.current = current_.has_value();
  if (current_) count.index = current_->index;
  count.wrapped = wrapped_;
  if (matchingLines_ && result_ && shown_ == result_) count.lines = shown_->MatchingLines().size();
  return count;
}

std::optional<SearchMatch> FindController::Current() const {
  if (!current_) return std::nullopt;
  return current_->match;
}

bool FindController::Searched() const {
  return searched_ && searchedQuery_ == query_ && searchedCase_ == matchCase_ &&
         searchedWord_ == wholeWord_ && (searchedLines_ || !matchingLines_) &&
         searchedText_ == view_.Model().TextRevision();
}

bool FindController::IsSelected(const SearchMatch& match) const {
  const auto [start, end] = view_.Model().Selection();
  return start == StartOf(match) && end == EndOf(match);
}

TextPos FindController::From(int direction) const {
  if (current_ && IsSelected(current_->match)) {
    return direction > 0 ? EndOf(current_->match) : StartOf(current_->match);
  }
  const auto [start, end] = view_.Model().Selection();
  return direction > 0 ? end : start;
}

LineRange FindController::LinesInSight() const {
  const FindView::Sight sight = view_.InSight();
  return {sight.top, sight.top + std::max<std::size_t>(sight.paintRows, 1)};
}

void FindController::ShowCount() {
  std::u16string text = CountText();
  if (text == shownCount_) return;
  shownCount_ = std::move(text);
  host_.ShowFindCount(shownCount_);
}

void FindController::Refresh() { view_.Refresh(); }

// --- Commands ------------------------------------------------------------------------------

void FindController::Open() {
  if (!open_) {
    open_ = true;
    origin_ = view_.Model().Selection().first;
    // The caret left the match moved to last: it is no longer the current one.
    if (current_ && !IsSelected(current_->match)) {
      current_.reset();
      wrapped_ = false;
    }
    host_.ShowFindBar(true);
    if (!query_.empty() && !Searched()) {
      current_.reset();
      wrapped_ = false;
      StartSearch();
    }
    ++stamp_;
    shownCount_ = CountText();
    host_.ShowFindCount(shownCount_);
    Refresh();
  }
  host_.FocusFindField();
}

void FindController::Close() {
  if (!open_) return;
  open_ = false;
  keep_.reset();
  if (matchingLines_) {
    matchingLines_ = false;
    ShowOptions();
    ShowAllLines();
  }
  // A count under way is of no use with the bar closed; a finished one stays for F3.
  StopSearch();
  ++stamp_;
  host_.FocusView();
  host_.ShowFindBar(false);
  Refresh();
}

void FindController::Step(int direction) {
  if (query_.empty()) {
    Open();
    return;
  }
  if (!Searched()) {
    current_.reset();
    wrapped_ = false;
    StartSearch();
  }
  if (!result_) {
    // A move asked for before the user moved the caret (a click) is not made once counted:
    // this one goes from where the caret is now, not on from that one.
    if (pending_ && pending_->revision != view_.Model().Revision()) pending_.reset();
    // Counting: a move within the lines searched first is made at once, any other once it is
    // known where all the matches are.
    if (!pending_ && windowKnown_ && current_ && IsSelected(current_->match)) {
      const auto at = AtOrAfter(windowMatches_, StartOf(current_->match));
      if (at != windowMatches_.end() && *at == current_->match) {
        const std::optional<std::uint64_t> index = current_->index;
        if (direction > 0 && std::next(at) != windowMatches_.end()) {
          MoveTo(*std::next(at), index ? std::optional(*index + 1) : std::nullopt, false);
          ShowCount();
          return;
        }
        if (direction < 0 && at != windowMatches_.begin()) {
          MoveTo(*std::prev(at), index ? std::optional(*index - 1) : std::nullopt, false);
          ShowCount();
          return;
        }
      }
    }
    if (!pending_) pending_ = Pending{Pending::Goal::None, {}, 0, view_.Model().Revision()};
    pending_->steps += direction;
    ShowCount();
    return;
  }
  const TextPos from = From(direction);
  const std::optional<FoundMatch> found =
      direction > 0 ? result_->Next(from) : result_->Previous(from);
  if (found) MoveTo(found->match, found->index, found->wrapped);
  ShowCount();
}

bool FindController::BarKey(Key key, std::uint8_t modifiers) {
  const std::optional<Command> command = FindBarCommand(key, modifiers);
  if (!command) return false;
  view_.Run(*command);
  return true;
}

void FindController::SetQuery(std::u16string_view query) {
  if (query == query_) return;
  // Typing on refines the current match where it is; else the search starts at the caret.
  const bool refining = current_ && IsSelected(current_->match);
  origin_ = refining ? StartOf(current_->match) : view_.Model().Selection().first;
  const bool wrappedTo = refining && wrapped_;
  query_ = query;
  current_.reset();
  wrapped_ = false;
  keep_.reset();
  if (query_.empty()) ShowAllLines();
  StartSearch();
  if (searched_) {
    pending_ = Pending{Pending::Goal::AtOrAfter, origin_, 0, view_.Model().Revision(), wrappedTo};
    if (windowKnown_) ResolveInWindow();
  }
  ShowCount();
  Refresh();
}

void FindController::SetMatchCase(bool matchCase) {
  if (matchCase == matchCase_) return;
  const std::u16string query = std::exchange(query_, {});
  matchCase_ = matchCase;
  ShowOptions();
  SetQuery(query);
}

void FindController::SetMatchingLines(bool on) {
  if (on == matchingLines_) return;
  matchingLines_ = on;
  ShowOptions();
  if (!on) {
    ShowAllLines();
    ShowCount();
    return;
  }
  if (!query_.empty()) {
    const std::u16string query = std::exchange(query_, {});
    SetQuery(query);
  }
}

const std::vector<LineNumber>* FindController::ShownLines() const {
  if (!matchingLines_ || query_.empty() || !shown_) return nullptr;
  return &shown_->MatchingLines();
}

void FindController::ShowAllLines() {
  if (!shown_) return;
  shown_.reset();
  ++stamp_;
  view_.ShowAllLines();
  Refresh();
}

void FindController::SetWholeWord(bool wholeWord) {
  if (wholeWord == wholeWord_) return;
  const std::u16string query = std::exchange(query_, {});
  wholeWord_ = wholeWord;
  ShowOptions();
  SetQuery(query);
}

// --- The search ----------------------------------------------------------------------------

void FindController::StopSearch() {
  ++generation_;
  pending_.reset();
  if (!job_) return;
  reaper_->Take(std::move(job_));
  searched_ = false;
}

void FindController::StartSearch() {
  StopSearch();
  result_.reset();
  snapshot_.reset();
  windowKnown_ = false;
  windowMatches_.clear();
  found_ = 0;
  ++stamp_;
  searched_ = !query_.empty();
  if (!searched_) return;
  const TextModel& model = view_.Model();
  snapshot_ = model.TextSnapshot();
  searchedQuery_ = query_;
  searchedCase_ = matchCase_;
  searchedWord_ = wholeWord_;
  searchedLines_ = matchingLines_;
  searchedText_ = model.TextRevision();
  window_ = LinesInSight();
  // The lines in sight are searched here at once when they hold little, so that a keystroke's
  // matches are drawn with it; else the search's first report brings them.
  if (OnTheSpot(window_)) {
    windowMatches_ = FindInLines(snapshot_, query_, Options(), window_);
    windowKnown_ = true;
  }
  job_ =
      std::make_unique<SearchJob>(snapshot_, query_, Options(), window_,
                                  [&thread = thread_, self = self_.Weak(),
                                   generation = generation_](const SearchJob::Progress& progress) {
                                    thread.Post([self, generation, progress] {
                                      if (auto controller = self.lock())
                                        (*controller)->Told(generation, progress);
                                    });
                                  });
}

void FindController::Told(std::uint64_t generation, const SearchJob::Progress& progress) {
  if (generation != generation_ || !job_) return;  // a search since replaced
  switch (progress.stage) {
    case SearchJob::Stage::Progress:
      found_ = std::max(found_, progress.count);
      ShowCount();
      return;
    case SearchJob::Stage::Window:
      found_ = std::max(found_, progress.count);
      if (windowKnown_) {  // found on the spot: nothing new to draw
        ShowCount();
        return;
      }
      windowMatches_ = job_->WindowMatches();
      windowKnown_ = true;
      ++stamp_;
      ResolveInWindow();
      break;
    case SearchJob::Stage::Finished: {
      // Held here: the move made below selects, and a selection can lead to a search anew.
      const std::shared_ptr<const SearchResult> result = job_->Result();
      result_ = result;
      if (searchedLines_ && matchingLines_) shown_ = result;
      reaper_->Take(std::move(job_));
      found_ = result->Count();
      windowMatches_ = {};
      ++stamp_;
      ResolveWithResult();
      // The current match is of this search's text only while no other has begun.
      if (generation == generation_ && current_ && !current_->index)
        current_->index = result->IndexAt(StartOf(current_->match));
      break;
    }
    case SearchJob::Stage::Failed: {
      const std::exception_ptr error = job_->Error();
      StopSearch();
      ++stamp_;
      ShowCount();
      Refresh();
      if (error) std::rethrow_exception(error);
      return;
    }
  }
  ShowCount();
  Refresh();
}

void FindController::ResolveInWindow() {
  // Typing's first match at or after the caret, when the lines in sight hold it.
  if (!pending_ || pending_->goal != Pending::Goal::AtOrAfter || pending_->steps != 0) return;
  const TextPos from = pending_->from;
  if (from.line < window_.first || from.line >= window_.last) return;
  const auto found = AtOrAfter(windowMatches_, from);
  if (found == windowMatches_.end()) return;  // further on: the whole search tells
  const bool moved = pending_->revision != view_.Model().Revision();
  const bool wrappedTo = pending_->wrappedTo;
  pending_.reset();
  if (moved) return;
  std::optional<std::uint64_t> index;
  // From the text's first line, the window holds every match before this one.
  if (window_.first == 0) index = static_cast<std::uint64_t>(found - windowMatches_.begin());
  MoveTo(*found, index, wrappedTo && StartOf(*found) == from);
}

std::optional<FoundMatch> FindController::Kept(const SearchResult& result, TextPos keep) {
  std::optional<FoundMatch> after = result.Next(keep);
  if (after && !after->wrapped && after->match.line == keep.line) return after;
  std::optional<FoundMatch> before = result.Previous(keep);
  if (before && !before->wrapped && before->match.line == keep.line) return before;
  return result.Next(TextPos{keep.line, 0});
}

std::optional<SearchMatch> FindController::KeptIn(const std::vector<SearchMatch>& matches,
                                                  TextPos keep) const {
  const auto after = AtOrAfter(matches, keep);
  if (after != matches.end() && after->line == keep.line) return *after;
  if (after != matches.begin() && std::prev(after)->line == keep.line) return *std::prev(after);
  if (after != matches.end()) return *after;
  return std::nullopt;
}

void FindController::ResolveWithResult() {
  if (!pending_ || !result_) return;
  const Pending pending = *pending_;
  pending_.reset();
  // The user moved the caret meanwhile: the move asked for before is not made over it.
  if (pending.revision != view_.Model().Revision()) return;
  const SearchResult& result = *result_;
  std::optional<FoundMatch> found;
  switch (pending.goal) {
    case Pending::Goal::AtOrAfter:
      found = result.Next(pending.from);
      // Still the match the last move wrapped to: it still says so.
      if (found && pending.wrappedTo && StartOf(found->match) == pending.from) {
        found->wrapped = true;
      }
      break;
    case Pending::Goal::Keep:
      found = Kept(result, pending.from);
      break;
    case Pending::Goal::None:
      break;
  }
  int steps = pending.steps;
  if (!found && pending.goal == Pending::Goal::None && steps != 0) {
    const int direction = steps > 0 ? 1 : -1;
    const TextPos from = From(direction);
    found = direction > 0 ? result.Next(from) : result.Previous(from);
    steps -= direction;
  }
  bool wrapped = found && found->wrapped;
  for (; found && steps != 0; steps += steps > 0 ? -1 : 1) {
    found = steps > 0 ? result.Next(EndOf(found->match)) : result.Previous(StartOf(found->match));
    wrapped = wrapped || (found && found->wrapped);
  }
  if (found) MoveTo(found->match, found->index, wrapped);
}

void FindController::MoveTo(const SearchMatch& match, std::optional<std::uint64_t> index,
                            bool wrapped) {
  const FindView::Sight sight = view_.InSight();
  const std::size_t top = sight.top;
  const std::size_t rows = sight.rows;
  const bool inSight = match.line >= top && match.line < top + rows;
  current_ = CurrentMatch{match, index};
  wrapped_ = wrapped;
  origin_ = StartOf(match);
  view_.Select(StartOf(match), EndOf(match));
  if (!inSight) {
    // Scrolled to, with a few rows of what is around it.
    const auto context = static_cast<long long>(std::min(kContextRows, (rows - 1) / 2));
    const auto line = static_cast<long long>(match.line);
    view_.ScrollTo(true, match.line < top ? line - context
                                          : line + context + 1 - static_cast<long long>(rows));
  }
  // The caret, at its end, is in sight; its start too where the caret's move left it out.
  const int before = -view_.XOf(StartOf(match));
  if (before > 0) {
    const FindView::Sight now = view_.InSight();
    const auto cells = static_cast<long long>((before + now.cellWidth - 1) / now.cellWidth);
    const auto margin = static_cast<long long>(std::min<std::size_t>(8, now.columns / 4));
    view_.ScrollTo(false, static_cast<long long>(now.left) - cells - margin);
  }
}

// --- A new run, edits ----------------------------------------------------------------------

void FindController::TextClearing() {
  if (!open_ || query_.empty() || keep_) return;
  keep_ = current_ ? StartOf(current_->match) : origin_;
}

void FindController::TextAppending() {
  runLines_ = true;
  TextClearing();
}

void FindController::Edited() {
  const bool run = std::exchange(runLines_, false);
  const std::uint64_t text = view_.Model().TextRevision();
  if (text == textSeen_) return;
  textSeen_ = text;
  current_.reset();
  wrapped_ = false;
  if (!open_ || query_.empty()) {
    // Nothing in sight to search: F3 searches the new text when it is pressed. What was found
    // in the old text goes, and with it the old text's memory.
    keep_.reset();
    StopSearch();
    result_.reset();
    snapshot_.reset();
    searched_ = false;
    ++stamp_;
    return;
  }
  if (run && keep_) {
    Reapply(*std::exchange(keep_, std::nullopt));
  } else {
    // An edit, or a run's Clear (its lines are on their way): counted and highlighted again,
    // no match moved to.
    if (!view_.Model().Empty()) keep_.reset();
    StartSearch();
  }
  ShowCount();
  Refresh();
}

void FindController::Reapply(TextPos keep) {
  // The match at the kept line is looked for in the lines from there (a screenful), so that the
  // new run is shown with it selected and its matches in sight highlighted, in one paint.
  const LineRange from{keep.line, keep.line + view_.InSight().rows};
  std::optional<SearchMatch> found;
  if (OnTheSpot(from)) {
    found = KeptIn(FindInLines(view_.Model().TextSnapshot(), query_, Options(), from), keep);
  }
  if (found) MoveTo(*found, std::nullopt, false);
  StartSearch();
  if (!found) pending_ = Pending{Pending::Goal::Keep, keep, 0, view_.Model().Revision()};
}

bool FindController::OnTheSpot(LineRange lines) const {
  const TextModel& model = view_.Model();
  std::size_t bytes = 0;
  for (std::size_t line = lines.first; line < std::min(lines.last, model.LineCount()); ++line) {
    const std::optional<std::string_view> stored = model.StoredBytes(line);
    bytes += stored ? stored->size() : model.LineLength(line) * sizeof(char16_t);
    if (bytes > kOnTheSpotBytes) return false;
  }
  return true;
}

// --- The matches in sight ------------------------------------------------------------------

const std::vector<SearchMatch>& FindController::MatchesInSight() const {
  const LineRange lines = LinesInSight();
  if (sight_.stamp == stamp_ && Same(sight_.lines, lines)) return sight_.matches;
  sight_.stamp = stamp_;
  sight_.lines = lines;
  sight_.matches.clear();
  sight_.known = false;
  if (!open_ || !Searched()) return sight_.matches;
  if (result_) {
    sight_.matches = result_->MatchesIn(lines);
    sight_.known = true;
  } else if (Within(lines, window_)) {
    // The search reports them in a moment.
    if (windowKnown_) {
      sight_.matches.assign(AtOrAfter(windowMatches_, {lines.first, 0}),
                            AtOrAfter(windowMatches_, {lines.last, 0}));
      sight_.known = true;
    }
  } else if (OnTheSpot(lines)) {
    // Lines that came into sight while the search counts.
    sight_.matches = FindInLines(snapshot_, query_, Options(), lines);
    sight_.known = true;
  }
  return sight_.matches;
}

bool FindController::MatchesInSightKnown() const {
  MatchesInSight();
  return sight_.known;
}

void FindController::MatchSpans(std::size_t line, std::size_t left, std::size_t columns,
                                std::vector<StyleSpan>& spans) const {
  if (!open_) return;
  const std::vector<SearchMatch>& matches = MatchesInSight();
  auto match = AtOrAfter(matches, {line, 0});
  if (match == matches.end() || match->line != line) return;
  // A long line's text is kept while it is painted again and again.
  const std::uint64_t revision = view_.Model().TextRevision();
  std::u16string own;
  const std::u16string* text = &own;
  if (lineText_ && lineText_->line == line && lineText_->revision == revision) {
    text = &lineText_->text;
  } else {
    own = view_.Model().Line(line);
    if (own.size() >= kLongLineUnits) {
      lineText_ = LineText{line, revision, std::move(own)};
      text = &lineText_->text;
    }
  }
  ColumnWalk walk(*text);
  const std::size_t right = left + columns;
  auto add = [&](std::size_t first, std::size_t last) {
    if (last > first) spans.push_back({first, last, CellStyle::Match});
  };
  for (; match != matches.end() && match->line == line; ++match) {
    std::size_t first = walk.At(match->offset);
    if (first >= right) break;
    std::size_t last = std::min(walk.At(match->offset + match->length), right);
    first = std::max(first, left);
    if (last <= first) continue;
    add(first, last);
  }
}

}  // namespace kc
