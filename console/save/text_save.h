#pragma once

// Saving what the console view shows to a file, off the window's thread, and the name a save
// offers. Portable: the platform's part is the file layer (base/file_replace.h) and the line
// end its backend passes.

#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "console/text/text_model.h"

namespace kc {

// Writes the snapshot's text to `path`, replacing the file whole or not at all. UTF-8 without
// a byte order mark; `lineEnd` (the platform's: "\r\n" on Windows, "\n" on Linux) after every
// line, the last too, as line tools expect, unless the text is empty (then the file is): a view
// that ends with an empty line (a final line end typed) gives a file that ends with two.
// - Lines of a UTF-8 run are written as stored, byte for byte. A byte that is part of no
//   well-formed sequence, which the view shows as U+FFFD, is written as the command printed
//   it: the file keeps what a U+FFFD would lose (a file name or a word in another encoding).
//   Only a Linux run holds such bytes; on Windows a run is UTF-8 only when all of it is.
// - Lines of a code-page run are decoded by the snapshot's decoder (but for a run that is all
//   printable ASCII, which reads alike in every code page: written as stored); edited lines
//   are encoded from their UTF-16.
// Returns false, the file as it was and no temporary left, when `stop` is requested before
// the file is put in place (it is looked at every few MiB written). Throws FileError, or what
// the decoder or the memory throw, the file then as it was too.
bool SaveText(const TextModel::Snapshot& snapshot, const std::filesystem::path& path,
              std::string_view lineEnd, std::stop_token stop = {});

// Writes `bytes` to `path` as SaveText does: whole or not at all; false, the file as it was,
// when `stop` is requested before the file is put in place.
bool SaveBytes(std::string_view bytes, const std::filesystem::path& path,
               std::stop_token stop = {});

// SaveText (or another writer of the snapshot) on a thread of its own.
class SaveJob {
 public:
  // Called once, on the job's thread, when the save has ended: with null when the file is
  // written, else with what failed (FileError, std::bad_alloc, ...). Never called once Cancel
  // has been called. It is to hand the outcome to the window's thread (TApplication::Queue)
  // and return, without waiting for that thread (which may be destroying the job) and without
  // calling the job; it must not throw.
  using Done = std::function<void(std::exception_ptr)>;

  SaveJob(std::shared_ptr<const TextModel::Snapshot> snapshot, std::filesystem::path path,
          std::string lineEnd, Done done);
  // Writes the snapshot to the path as `write` does; it throws as SaveText does.
  using Write = std::function<bool(const TextModel::Snapshot&, const std::filesystem::path&,
                                   std::stop_token)>;
  SaveJob(std::shared_ptr<const TextModel::Snapshot> snapshot, std::filesystem::path path,
          Write write, Done done);
  // Cancels, then waits for the thread.
  ~SaveJob();
  SaveJob(const SaveJob&) = delete;
  SaveJob& operator=(const SaveJob&) = delete;

  // Asks the save to stop. Once this returns, `done` is not running and will not be called.
  // The file is left as it was, unless the save had already got to putting it in place, and
  // no temporary is left once the thread ends.
  void Cancel();

 private:
  std::mutex mutex_;  // held while `done` runs, and to cancel
  std::jthread worker_;
};

// The name a save offers for the output of `commandLine` (UTF-8) run at `local` (the local
// time): "COMMAND YYYY-MM-DD HH-MM-SS.txt", e.g. "netstat -e 2026-12-24 21-13-05.txt". The
// command is cut to 100 characters and 200 bytes, blanks at its ends taken off; what a name
// cannot hold on Windows or Linux becomes "_": \ / : * ? " < > |, control characters, bytes that
// are no UTF-8, and a leading dot (hidden on Linux); a reserved device name before the first
// dot (CON, NUL, COM1, ...) gets a "_" after it. Never empty.
std::string DefaultSaveName(std::string_view commandLine, const std::tm& local);

}  // namespace kc
