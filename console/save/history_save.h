#pragma once

// Save History…: every kept run written to one UTF-8 text file, off the window's thread,
// replacing the file whole or not at all (base/file_replace.h), as Save As does.
//
// The file's form, each line ended by the line end the backend passes (CR LF on Windows, LF on
// Linux), the last one too; an empty history gives an empty file:
//   ## 2027-01-03 17:49:59, 0.412 s, exit status 0, 3 runs, the last at 2027-01-03 17:50:01
//   ...the run's standard output, one line per line...
//   ## error output, 2 lines
//   ...its error output, when it has any...
// one such header per entry, oldest first: the first run's local time, its duration, how it
// ended (console/run/run_words.h), and for consecutive runs alike, how many and the last one's
// time.

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/run/run_history.h"
#include "console/run/run_words.h"
#include "console/text/line_source.h"

namespace kc {

// The entries of `history`, oldest first: values that stay readable on any thread.
std::vector<HistoryEntry> HistoryEntries(const RunHistory& history);

// The header line of `entry`, without its line end.
std::string HistoryHeader(const HistoryEntry& entry, LocalTimeOf localTime);

struct HistorySaveOptions {
  std::string lineEnd = "\n";
  LocalTimeOf localTime = nullptr;
  // A run's lines as its console shows them: in this code page (the OEM one on Windows) unless
  // the whole of them is UTF-8 beyond ASCII, as PrepareRun reads them; null (Linux): written as
  // stored.
  const CodePageDecoder* consoleCodePage = nullptr;
};

// Writes `entries` to `path`. Returns false, the file as it was and no temporary left, when
// `stop` is requested before the file is put in place (looked at every few MiB written and
// between entries). Throws FileError, or what the memory throws, the file as it was too.
bool SaveHistory(const std::vector<HistoryEntry>& entries, const std::filesystem::path& path,
                 const HistorySaveOptions& options, std::stop_token stop = {});

// SaveHistory on a thread of its own; `done` as SaveJob's (console/save/text_save.h): called
// once on the job's thread with null or what failed, never once Cancel has been called.
class HistorySaveJob {
 public:
  using Done = std::function<void(std::exception_ptr)>;

  HistorySaveJob(std::vector<HistoryEntry> entries, std::filesystem::path path,
                 HistorySaveOptions options, Done done);
  // Cancels, then waits for the thread: closing the window leaves the old file.
  ~HistorySaveJob();
  HistorySaveJob(const HistorySaveJob&) = delete;
  HistorySaveJob& operator=(const HistorySaveJob&) = delete;

  // Once this returns, `done` is not running and will not be called; the file is as it was
  // unless the save had already got to putting it in place.
  void Cancel();

 private:
  std::mutex mutex_;  // held while `done` runs, and to cancel
  std::jthread worker_;
};

}  // namespace kc
