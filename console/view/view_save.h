#pragma once

// Saving what the console view shows, as the user asks for it (Save As..., Ctrl+S): the name
// proposed for the last run's command at the local time, the folder used last, the saves one
// after another on a worker (console/save/text_save.h) while the window goes on, and their outcome
// back on the window's thread, where a failure goes to the application's default handling.
// Portable: the dialog and the clock are the backend's (SaveHost), and so is the line end
// (ViewOptions).

#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/self_token.h"
#include "console/text/text_model.h"
#include "console/view/window_thread.h"

namespace kc {

class SaveJob;

// What saving asks of the backend.
class SaveHost {
 public:
  virtual ~SaveHost() = default;
  // The platform's save dialog, modal, opened in `folder` (empty: the user's documents folder),
  // proposing the file name `name` (UTF-8): the path chosen, or nullopt when the user cancelled.
  // Its loop may see the view go. Throws when the dialog fails.
  virtual std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path& folder,
                                                           const std::string& name) = 0;
  // The local time now, for the name a save proposes.
  virtual std::tm LocalTime() const = 0;
};

// Whether a save to `path` writes HTML with the colours (a name ending .html or .htm, in any
// case) rather than the plain text.
bool IsHtmlPath(const std::filesystem::path& path);
// The path the save dialog returns when its HTML type was chosen: `path` itself when its name
// ends so, else with .txt turned to .html, or .html added.
std::filesystem::path AsHtmlPath(const std::filesystem::path& path);

class ViewSaves {
 public:
  // Proposed for a text that is no run's output.
  static constexpr std::string_view kNoCommand = "karvelconsole";

  // The host and the thread outlive this.
  ViewSaves(SaveHost& host, WindowThread& thread, std::string lineEnd);
  // Cancels the save under way, whose file stays as it was and leaves no temporary, and drops
  // those waiting.
  ~ViewSaves();
  ViewSaves(const ViewSaves&) = delete;
  ViewSaves& operator=(const ViewSaves&) = delete;

  // Asks the host for a path, proposing DefaultSaveName for `command` (UTF-8; empty: none) now
  // in the folder used last, and saves `text` there: at once, or, while another save is under
  // way, once those asked for before it have ended, so that each file gets the text it was
  // asked for and one file asked twice ends with the later. Returns without waiting for the
  // file. A save that fails throws on the window's thread (WindowThread::Post) once it has ended.
  void SaveAs(std::shared_ptr<const TextModel::Snapshot> text, std::string_view command);
  // Whether a save is under way or waiting.
  bool Busy() const { return job_ != nullptr; }

 private:
  struct Waiting {
    std::shared_ptr<const TextModel::Snapshot> text;
    std::filesystem::path path;
    std::string command;  // UTF-8, the HTML page's title
  };

  void StartNext();
  void Ended(std::exception_ptr error);

  SaveHost& host_;
  WindowThread& thread_;
  const std::string lineEnd_;
  std::filesystem::path folder_;  // the folder saved to last; empty: the host's first choice
  std::deque<Waiting> waiting_;
  std::unique_ptr<SaveJob> job_;
  // The jobs' outcomes find this through it, or find it gone; so does a dialog's return.
  SelfToken<ViewSaves> self_;
};

}  // namespace kc
