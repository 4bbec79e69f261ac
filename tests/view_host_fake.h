#pragma once

// A backend for the portable view's suites, with no window: it records what the controller
// asks of it and answers as the test says.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/view/view_controller.h"
#include "tests/history_support.h"

namespace kc::test {

// A clipboard of text, a menu that picks what it is told to, a queue of calls for the window's
// thread, the timer's state, a save dialog that answers what it is told to, a clock that stands
// still and the find bar's state.
class RecordingHost final : public ViewHost {
 public:
  struct Payload final : ClipboardPayload {
    std::u16string text;
    std::string html;
  };
  enum class Focus { Unchanged, View, Field };

  void Refresh() override {
    ++refreshes;
    if (onRefresh) onRefresh();
  }
  bool ClipboardHasText() const override { return clipboard.has_value(); }
  std::u16string ClipboardText() const override { return clipboard.value_or(u""); }
  std::unique_ptr<ClipboardPayload> MakeClipboardPayload(std::u16string_view text,
                                                         const RichText* rich) const override {
    auto payload = std::make_unique<Payload>();
    payload->text = text;
    if (rich != nullptr) payload->html = rich->html;
    return payload;
  }
  void PutOnClipboard(std::unique_ptr<ClipboardPayload> payload) override {
    if (refuseClipboard) throw std::runtime_error("refused");
    clipboard = static_cast<Payload&>(*payload).text;
    clipboardHtml = static_cast<Payload&>(*payload).html;
  }
  void StartAutoScroll(std::chrono::milliseconds interval) override { autoScroll = interval; }
  void StopAutoScroll() override { autoScroll.reset(); }
  void ZoomChanged(int level) override {
    zooms.push_back(level);
    if (onZoom) onZoom(level);
  }
  std::optional<Command> ShowMenu(const std::vector<MenuItem>& items, ViewPoint at) override {
    menus.push_back(items);
    menuAt = at;
    if (whileMenu) whileMenu();
    return choose;
  }
  void Post(std::function<void()> fn) override {
    std::lock_guard lock(mutex);
    ++posts;
    posted.push_back(std::move(fn));
    posted_.notify_all();
  }
  void SelectionMade() override { ++selectionsMade; }
  void TextCleared() override { ++cleared; }
  std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path& folder,
                                                   const std::string& name) override {
    asked.push_back({folder, name});
    if (whileAsking) whileAsking();
    return savePath;
  }
  std::tm LocalTime() const override { return now; }
  void ShowFindBar(bool shown) override { bar = shown; }
  void ShowFindCount(std::u16string_view text) override { count = text; }
  void ShowFindOptions(bool matchCase, bool wholeWord, bool matchingLines) override {
    checkedCase = matchCase;
    checkedWord = wholeWord;
    checkedLines = matchingLines;
  }
  void FocusFindField() override { focus = Focus::Field; }
  void FocusView() override { focus = Focus::View; }
  void ShowStrip(const StripState& shown) override {
    strip = shown;
    ++strips;
  }
  void StartStripTimer(std::chrono::milliseconds interval) override { stripTimer = interval; }
  void StopStripTimer() override { stripTimer.reset(); }
  // In UTC, so that what the strip says does not hang on the machine's zone.
  std::tm LocalTimeAt(std::chrono::system_clock::time_point at) const override { return Utc(at); }

  // Runs the calls posted so far, waiting up to a while for at least `count` of them.
  void RunPosted(std::size_t count = 0) {
    std::deque<std::function<void()>> calls;
    {
      std::unique_lock lock(mutex);
      posted_.wait_for(lock, std::chrono::seconds(30), [&] { return posted.size() >= count; });
      calls.swap(posted);
    }
    for (auto& call : calls) call();
  }
  // The calls posted so far, once there are `count` (or a while has passed), not run.
  std::deque<std::function<void()>> Take(std::size_t count = 1) {
    std::unique_lock lock(mutex);
    posted_.wait_for(lock, std::chrono::seconds(30), [&] { return posted.size() >= count; });
    return std::exchange(posted, {});
  }

  int refreshes = 0;
  std::function<void()> onRefresh;  // as a backend's: what assistive technology is to be told
  std::optional<std::u16string> clipboard;
  std::string clipboardHtml;  // the rich form's fragment of the last copy; empty: none
  bool refuseClipboard = false;
  std::optional<std::chrono::milliseconds> autoScroll;
  std::vector<std::vector<MenuItem>> menus;
  ViewPoint menuAt;
  std::optional<Command> choose;
  std::function<void()> whileMenu;  // what happens while the menu is open
  int selectionsMade = 0;
  // The find bar: shown, its count label, where the focus went.
  bool bar = false;
  std::u16string count;
  bool checkedCase = false, checkedWord = false, checkedLines = false;  // the bar's check boxes
  Focus focus = Focus::Unchanged;
  // The strip as last shown, how often it was, and its timer's interval while it runs.
  StripState strip;
  int strips = 0;
  std::optional<std::chrono::milliseconds> stripTimer;
  int cleared = 0;
  std::atomic<int> posts = 0;  // calls posted, from any thread
  std::vector<int> zooms;
  std::function<void(int)> onZoom;  // as a backend: a font of the new size, its cells
  struct Asked {
    std::filesystem::path folder;
    std::string name;
  };
  std::vector<Asked> asked;                       // the save dialogs opened
  std::optional<std::filesystem::path> savePath;  // what the dialog answers; none: cancelled
  std::function<void()> whileAsking;              // what happens while the dialog is open
  std::tm now = [] {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 24;
    when.tm_hour = 21;
    when.tm_min = 13;
    when.tm_sec = 5;
    return when;
  }();

 private:
  std::mutex mutex;
  std::condition_variable posted_;
  std::deque<std::function<void()>> posted;
};

}  // namespace kc::test
