#pragma once

// Find in the console view, its rules once for both backends: the find bar's state (open, the
// query, match case, whole word), the search under way (console/find/text_search.h) and the matches
// it knows in sight, the current match (which is the selection), next and previous with their wrap,
// the count the bar shows, F3 for the last search with the bar closed, and the search applied again
// to each new run. The view controller owns it, gives it its keys and commands and asks it for
// the rows' match spans; a backend shows the bar (FindBarHost) and passes on what is done in it;
// the view is reached through FindView.
//
// Nothing here waits for a search: the engine reports on its threads, its reports are posted to
// the window's thread (WindowThread::Post) and those of a search that was replaced are dropped.
// What is kept stays bounded: the engine's result (its marks) and the matches of the lines in
// sight.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/self_token.h"
#include "console/find/text_search.h"
#include "console/text/text_model.h"
#include "console/view/cell_style.h"
#include "console/view/key_map.h"
#include "console/view/window_thread.h"

namespace kc {

// What the find rules read and move of the view (the view controller gives it).
class FindView {
 public:
  // Where the view stands.
  struct Sight {
    std::size_t top = 0, left = 0;      // the first line and column in sight
    std::size_t rows = 1, columns = 1;  // whole rows and columns in sight, at least one
    std::size_t paintRows = 0;          // the rows that hold a line
    int cellWidth = 1;                  // pixels
  };
  virtual ~FindView() = default;
  virtual const TextModel& Model() const = 0;
  virtual Sight InSight() const = 0;
  // Where `pos` is across the view, in pixels from its left edge (negative: left of it).
  virtual int XOf(TextPos pos) const = 0;
  virtual void Select(TextPos anchor, TextPos caret) = 0;
  virtual void ScrollTo(bool vertical, long long pos) = 0;
  virtual void Run(Command command) = 0;
  // Paint again soon: the matches in sight or the count changed.
  virtual void Refresh() = 0;
  // Only Matching Lines ended: every line is shown again, the caret's line in sight.
  virtual void ShowAllLines() = 0;
};

// What the find rules ask of the backend: the bar itself.
class FindBarHost {
 public:
  virtual ~FindBarHost() = default;
  // Shows or hides the bar over the text: the text has the rest of the view (SetViewport).
  virtual void ShowFindBar(bool shown) = 0;
  // The bar's count label.
  virtual void ShowFindCount(std::u16string_view text) = 0;
  // The bar's check boxes, when a key rather than a click changed them.
  virtual void ShowFindOptions(bool matchCase, bool wholeWord, bool matchingLines) = 0;
  // The focus to the bar's field, its text selected; or back to the view.
  virtual void FocusFindField() = 0;
  virtual void FocusView() = 0;
};

// What the bar's count label says.
struct FindCount {
  bool query = false;       // there is something to find
  std::uint64_t count = 0;  // matches, so far while counting
  bool counting = false;
  bool current = false;                               // a match is the current one
  std::optional<std::uint64_t> index = std::nullopt;  // which of all it is, from 0, once known
  bool wrapped = false;                               // the last move went past an end of the text
  std::optional<std::uint64_t> lines = std::nullopt;  // Only Matching Lines: the lines shown
};
// "12 of 3,401", "12 of 3,401…" (counting), "? of 3,401…" (which one not yet known), "3,401
// matches", "No matches", "Searching…", each with " — wrapped" after a move that wrapped; with
// Only Matching Lines, "312 lines", "1 line", "No matching lines".
std::u16string FormatFindCount(const FindCount& count);
// The longest the count says, as a rule, below ten million matches: the room a bar gives it.
std::u16string LongestFindCount();

class FindController {
 public:
  // Rows of context above or below a match that has to be scrolled into sight.
  static constexpr std::size_t kContextRows = 3;
  // Lines that hold at most this much are searched on the window's thread when they come into
  // sight, in well under a millisecond; larger ones only by the search's threads.
  static constexpr std::size_t kOnTheSpotBytes = std::size_t{256} << 10;

  // All three outlive this.
  FindController(FindView& view, FindBarHost& bar, WindowThread& thread);
  ~FindController();
  FindController(const FindController&) = delete;
  FindController& operator=(const FindController&) = delete;

  bool IsOpen() const { return open_; }
  const std::u16string& Query() const { return query_; }
  bool MatchCase() const { return matchCase_; }
  bool WholeWord() const { return wholeWord_; }
  FindCount Count() const;
  std::u16string CountText() const { return FormatFindCount(Count()); }
  // The match moved to last, if there is one.
  std::optional<SearchMatch> Current() const;
  // Whether a search is counting.
  bool Counting() const { return job_ != nullptr; }
  // Whether the matches of the lines in sight are known (and drawn) for the query.
  bool MatchesInSightKnown() const;

  // --- Commands: keys, the menu, the bar's buttons ---
  // Opens the bar (the last query in it, its matches highlighted), or, open, gives its field the
  // focus with its text selected.
  void Open();
  // The focus back to the view, the selection as it is (the current match stays selected).
  void Close();
  // The next or previous match, wrapping at the text's ends; also with the bar closed, for the
  // last query (which opens the bar when there is none).
  void Next() { Step(1); }
  void Previous() { Step(-1); }

  // --- The bar ---
  // Its field's text, as typed: searched at once, from the caret (or the current match).
  void SetQuery(std::u16string_view query);
  void SetMatchCase(bool matchCase);
  // Only matches that split no word of their line (console/find/word_edge.h).
  void SetWholeWord(bool wholeWord);
  // Only Matching Lines: while on and there is a query, the view shows only the lines that
  // hold a match (ShownLines), read-only; each new text (a run, an edit, a keystroke) is
  // searched again for them. Esc (Close), turning it off or clearing the query shows every line
  // again, the caret's line in sight.
  void SetMatchingLines(bool on);
  bool MatchingLines() const { return matchingLines_; }
  // The lines shown, in order, while Only Matching Lines filters the view; null: every line.
  // The last list to be finished: while the text's next search counts, the one before stays
  // (after a run, its numbers past the new text's end show nothing).
  const std::vector<LineNumber>* ShownLines() const;
  // A key in one of the bar's controls: whether it was the bar's (FindBarCommand).
  bool BarKey(Key key, std::uint8_t modifiers);

  // --- From the view controller ---
  // A run replaces the text (Clear), or adds its lines (Append): the search is applied again
  // to the new text, and the current match stays the one at its line.
  void TextClearing();
  void TextAppending();
  // After every change: the text's changes are searched again.
  void Edited();
  // Adds `line`'s matches in cells [left, left + columns) to `spans`, in order, as Match spans
  // (the view puts them over the changes, and the selection over them).
  void MatchSpans(std::size_t line, std::size_t left, std::size_t columns,
                  std::vector<StyleSpan>& spans) const;

 private:
  struct Reaper;
  struct CurrentMatch {
    SearchMatch match;
    std::optional<std::uint64_t> index;
  };
  // A move waiting for the search: to the first match at or after `from` (typing), to the one
  // at `from`'s line (a new run), then `steps` matches on (F3, Enter) or back.
  struct Pending {
    enum class Goal : std::uint8_t { None, AtOrAfter, Keep } goal = Goal::None;
    TextPos from;
    int steps = 0;
    std::uint64_t revision = 0;  // the model's: the user has not moved since
    bool wrappedTo = false;      // `from` is a match reached by wrapping, refined by typing
  };

  void Step(int direction);
  // Whether the search is of the query and the text as they are now.
  bool Searched() const;
  void StartSearch();
  void StopSearch();
  void Told(std::uint64_t generation, const SearchJob::Progress& progress);
  void ResolveInWindow();
  void ResolveWithResult();
  // The match at `keep`'s line nearest to it, else the first after that line, among `matches`.
  std::optional<SearchMatch> KeptIn(const std::vector<SearchMatch>& matches, TextPos keep) const;
  static std::optional<FoundMatch> Kept(const SearchResult& result, TextPos keep);
  void Reapply(TextPos keep);
  void MoveTo(const SearchMatch& match, std::optional<std::uint64_t> index, bool wrapped);
  bool IsSelected(const SearchMatch& match) const;
  // Where a search starts from: the current match, if it is the selection, else the caret.
  TextPos From(int direction) const;
  LineRange LinesInSight() const;
  bool OnTheSpot(LineRange lines) const;
  const std::vector<SearchMatch>& MatchesInSight() const;
  SearchOptions Options() const { return SearchOptions{matchCase_, wholeWord_, matchingLines_}; }
  // Every line shown again, the caret's in sight.
  void ShowAllLines();
  void ShowCount();
  void ShowOptions() { host_.ShowFindOptions(matchCase_, wholeWord_, matchingLines_); }
  void Refresh();

  FindView& view_;
  FindBarHost& host_;
  WindowThread& thread_;
  bool open_ = false;
  std::u16string query_;
  bool matchCase_ = false;
  bool wholeWord_ = false;
  bool matchingLines_ = false;
  std::shared_ptr<const SearchResult> shown_;  // whose MatchingLines are shown
  TextPos origin_;                             // where typing searches from

  // The search of `searchedQuery_` in the text at `searchedText_`.
  std::uint64_t generation_ = 0;  // reports of other generations are dropped
  bool searched_ = false;
  std::u16string searchedQuery_;
  bool searchedCase_ = false;
  bool searchedWord_ = false;
  bool searchedLines_ = false;
  std::uint64_t searchedText_ = 0;
  std::shared_ptr<const TextModel::Snapshot> snapshot_;
  std::unique_ptr<SearchJob> job_;  // while it counts
  std::uint64_t found_ = 0;         // so far
  LineRange window_;                // the lines in sight when it began
  bool windowKnown_ = false;
  std::vector<SearchMatch> windowMatches_;
  std::shared_ptr<const SearchResult> result_;

  std::optional<CurrentMatch> current_;
  bool wrapped_ = false;
  std::optional<Pending> pending_;
  std::optional<TextPos> keep_;  // a run replaces the text: the place to keep
  bool runLines_ = false;        // the next change of the text is a run's lines
  std::uint64_t textSeen_ = 0;

  // The matches of the lines in sight, made when painting asks for them.
  struct Sight {
    std::uint64_t stamp = ~std::uint64_t{0};
    LineRange lines;
    bool known = false;
    std::vector<SearchMatch> matches;
  };
  std::uint64_t stamp_ = 0;  // changes with whatever the matches in sight come from
  mutable Sight sight_;
  struct LineText {
    std::size_t line = 0;
    std::uint64_t revision = 0;  // the model's text revision
    std::u16string text;
  };
  static constexpr std::size_t kLongLineUnits = std::size_t{64} << 10;
  mutable std::optional<LineText> lineText_;  // the last long line whose matches were painted
  std::u16string shownCount_;

  std::unique_ptr<Reaper> reaper_;  // ends replaced searches off the window's thread
  // Posted reports find the controller through this, or find it gone.
  SelfToken<FindController> self_;
};

}  // namespace kc
