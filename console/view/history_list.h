#pragma once

// History…, Save History… and the find bar's Alt+Enter, as the view's rules ask for them: the
// list of kept runs (all, or those that hold the find bar's query) in the platform's dialog, the
// run chosen shown through the history's step (HistoryController::StepTo), and every kept run
// saved to a file the user names (console/save/history_save.h) on a worker. Portable: the
// dialogs are the backend's (HistoryListHost, SaveHost).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/self_token.h"
#include "console/save/history_save.h"
#include "console/view/history_controller.h"
#include "console/view/history_rows.h"
#include "console/view/view_save.h"
#include "console/view/window_thread.h"

namespace kc {

// What the view controller's items and keys call (ViewController::SetHistoryCommands).
class HistoryCommands {
 public:
  virtual ~HistoryCommands() = default;
  // Whether there is a kept run to list or save.
  virtual bool HasHistory() const = 0;
  virtual void ShowHistory() = 0;
  // All of them to a file; `command`, the runs' command line (UTF-8), names it.
  virtual void SaveHistory(std::string_view command) = 0;
  // The runs that hold `query` (literal), listed as ShowHistory lists all of them.
  virtual void FindInHistory(std::u16string_view query, bool matchCase) = 0;
};

// The backend's list dialog.
class HistoryListHost {
 public:
  virtual ~HistoryListHost() = default;
  // The platform's dialog listing `rows` under their Summary, modal, InitialRow selected: the
  // row chosen by Enter or a double click, or nullopt (Esc, closed). Its loop may see the
  // window go. Throws when the dialog fails.
  virtual std::optional<std::size_t> ChooseHistoryRow(const HistoryRows& rows) = 0;
};

class HistoryList final : public HistoryCommands {
 public:
  // All outlive this. `options`: the line end, the local time and the console's code page for
  // the saved file.
  HistoryList(HistoryController& history, HistoryListHost& list, SaveHost& save,
              WindowThread& thread, HistorySaveOptions options);
  // Cancels a save under way: its file stays as it was and no temporary is left.
  ~HistoryList() override;
  HistoryList(const HistoryList&) = delete;
  HistoryList& operator=(const HistoryList&) = delete;

  bool HasHistory() const override { return history_.Count() > 0; }
  void ShowHistory() override;
  // A save while one is under way cancels that one, leaving its file as it was.
  void SaveHistory(std::string_view command) override;
  void FindInHistory(std::u16string_view query, bool matchCase) override;
  bool SaveBusy() const { return job_ != nullptr; }

 private:
  void Choose(const HistoryMatches* matches);

  HistoryController& history_;
  HistoryListHost& list_;
  SaveHost& save_;
  WindowThread& thread_;
  HistorySaveOptions options_;
  std::filesystem::path folder_;
  std::unique_ptr<HistorySaveJob> job_;
  std::uint64_t saves_ = 0;  // which save job_ is
  SelfToken<HistoryList> self_;
};

}  // namespace kc
