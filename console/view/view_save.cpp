/*
 * Asks where to save a text and writes it there on a worker, one save at a time. SaveAs queues
 * each request in waiting_, and StartNext takes the front one once job_ is empty, writing HTML or
 * plain text by the path's ending. The job's outcome is posted to the window's thread, where Ended
 * clears job_, starts the next save and only then rethrows a failure.
 */
#include "console/view/view_save.h"

#include <exception>
#include <stop_token>
#include <string>
#include <utility>

#include "base/text_decode.h"
#include "console/save/text_save.h"
#include "console/view/rich_text.h"

namespace kc {

namespace {

// Folds only ASCII A to Z, so the locale plays no part: ".HTM" gives ".htm", and a name without a
// dot gives an empty string.
std::string LowerExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace

bool IsHtmlPath(const std::filesystem::path& path) {
  const std::string extension = LowerExtension(path);
  return extension == ".html" || extension == ".htm";
}

// "run.txt" becomes "run.html", while "run.log" keeps its ending and becomes "run.log.html".
std::filesystem::path AsHtmlPath(const std::filesystem::path& path) {
  if (IsHtmlPath(path)) return path;
  std::filesystem::path html = path;
  if (LowerExtension(path) == ".txt") return html.replace_extension(".html");
  return html += ".html";
}

ViewSaves::ViewSaves(SaveHost& host, WindowThread& thread, std::string lineEnd)
    : host_(host), thread_(thread), lineEnd_(std::move(lineEnd)), self_(this) {}

ViewSaves::~ViewSaves() {
  self_.Reset();  // an outcome already posted finds nothing
  job_.reset();   // cancels and waits for the worker
}

void ViewSaves::SaveAs(std::shared_ptr<const TextModel::Snapshot> text, std::string_view command) {
  const std::string name =
      DefaultSaveName(command.empty() ? kNoCommand : command, host_.LocalTime());
  const std::weak_ptr<ViewSaves*> alive = self_.Weak();
  std::optional<std::filesystem::path> path = host_.AskSavePath(folder_, name);
  // The dialog's loop may have seen the view close: then nothing of it is touched.
  if (alive.expired() || !path) return;
  folder_ = path->parent_path();
  waiting_.push_back(
      {std::move(text), std::move(*path), std::string(command.empty() ? kNoCommand : command)});
  StartNext();
}

void ViewSaves::StartNext() {
  if (job_ || waiting_.empty()) return;
  Waiting next = std::move(waiting_.front());
  waiting_.pop_front();
  // Captures the thread by reference because it outlives this object, but the object itself only
  // through the weak token, as it may be gone when the posted call runs.
  SaveJob::Done done = [&thread = thread_, self = self_.Weak()](std::exception_ptr error) {
    thread.Post([self, error] {
      if (auto saves = self.lock()) (*saves)->Ended(error);
    });
  };
  if (IsHtmlPath(next.path)) {
    SaveJob::Write write = [title = Utf8ToUtf16Lossy(next.command)](
                               const TextModel::Snapshot& text, const std::filesystem::path& path,
                               std::stop_token stop) {
      return SaveBytes(HtmlDocumentOf(text, title), path, std::move(stop));
    };
    job_ = std::make_unique<SaveJob>(std::move(next.text), std::move(next.path), std::move(write),
                                     std::move(done));
    return;
  }
  job_ = std::make_unique<SaveJob>(std::move(next.text), std::move(next.path), lineEnd_,
                                   std::move(done));
}

void ViewSaves::Ended(std::exception_ptr error) {
  // Must precede StartNext, which returns at once while job_ is set and would leave the queue
  // standing.
  job_.reset();  // its worker has handed the outcome over and is ending
  // The next one starts before this one's failure is shown, which waits for the user.
  StartNext();
  if (error) std::rethrow_exception(error);
}

}  // namespace kc
