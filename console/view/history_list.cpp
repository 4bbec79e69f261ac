#include "console/view/history_list.h"

#include <exception>
#include <utility>
#include <vector>

#include "console/save/text_save.h"

namespace kc {

HistoryList::HistoryList(HistoryController& history, HistoryListHost& list, SaveHost& save,
                         WindowThread& thread, HistorySaveOptions options)
    : history_(history),
      list_(list),
      save_(save),
      thread_(thread),
      options_(std::move(options)),
      self_(this) {}

HistoryList::~HistoryList() {
  self_.Reset();  // an outcome already posted finds nothing
  job_.reset();   // cancels and waits for the worker
}

void HistoryList::Choose(const HistoryMatches* matches) {
  const HistoryRows rows(history_.Entries(), options_.localTime, history_.ShownIndex(), matches);
  const std::weak_ptr<HistoryList*> alive = self_.Weak();
  const std::optional<std::size_t> row = list_.ChooseHistoryRow(rows);
  // The dialog's loop may have seen the window close, or runs come in: the row's entry is
  // looked up again by its serial (it may have gone since).
  if (alive.expired() || !row || *row >= rows.Count()) return;
  const std::uint64_t serial = rows.Entry(*row).Serial();
  for (std::size_t i = 0; i < history_.Count(); ++i) {
    if (history_.At(i).Serial() == serial) {
      history_.StepTo(i);
      return;
    }
  }
}

void HistoryList::ShowHistory() { Choose(nullptr); }

void HistoryList::FindInHistory(std::u16string_view query, bool matchCase) {
  const HistoryMatches matches = kc::FindInHistory(history_.Entries(), {query, matchCase});
  Choose(&matches);
}

void HistoryList::SaveHistory(std::string_view runCommand) {
  const std::string command(runCommand.empty() ? ViewSaves::kNoCommand : runCommand);
  const std::string name = DefaultSaveName(command + " history", save_.LocalTime());
  const std::weak_ptr<HistoryList*> alive = self_.Weak();
  std::optional<std::filesystem::path> path = save_.AskSavePath(folder_, name);
  if (alive.expired() || !path) return;
  folder_ = path->parent_path();
  job_.reset();
  const std::uint64_t save = ++saves_;
  std::vector<HistoryEntry> entries(history_.Entries().begin(), history_.Entries().end());
  job_ = std::make_unique<HistorySaveJob>(
      std::move(entries), std::move(*path), options_,
      [&thread = thread_, self = self_.Weak(), save](std::exception_ptr error) {
        thread.Post([self, error, save] {
          auto list = self.lock();
          if (!list || (*list)->saves_ != save) return;  // a later save took its place
          (*list)->job_.reset();
          if (error) std::rethrow_exception(error);
        });
      });
}

}  // namespace kc
