/*
 * Turns a run history into one text file, on the caller's thread or on a job's own. Entries are
 * copied out of the history first; for each one a header, its output lines and any error lines
 * pass through a block buffer into a file replacement. A stop request, noticed at block flushes
 * and between entries, ends the work before the commit that puts the new file in place.
 */
#include "console/save/history_save.h"

#include <array>
#include <utility>

#include "base/file_replace.h"
#include "base/text_decode.h"

namespace kc {
namespace {

// Bytes gathered before they go to the file; also how often a stop is looked for.
constexpr std::size_t kBlock = std::size_t{4} << 20;

class Writer {
 public:
  Writer(FileReplacement& file, std::stop_token stop) : file_(file), stop_(std::move(stop)) {
    // The spare 4096 bytes let a short line carry the buffer past kBlock without a reallocation;
    // clearing keeps the capacity.
    buffer_.reserve(kBlock + 4096);
  }
  bool Stopped() const { return stopped_; }
  void Add(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush() {
    // Once set, stopped_ stays set and gathered bytes are dropped, so nothing more reaches the
    // file.
    if (stopped_ || stop_.stop_requested()) {
      stopped_ = true;
      buffer_.clear();
      return;
    }
    if (buffer_.empty()) return;
    // The part is a view into buffer_, which may be cleared only after the write.
    const std::array<std::string_view, 1> parts{buffer_};
    file_.Write(parts);
    buffer_.clear();
  }

 private:
  FileReplacement& file_;
  std::stop_token stop_;
  std::string buffer_;
  bool stopped_ = false;
};

// Whether lines are to be decoded from the console's code page: as PrepareRun decides it.
bool InCodePage(const TStringList& lines) {
  if (lines.PrintableAscii()) return false;
  bool ascii = true;
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    std::string_view line = lines[i];
    if (ascii && !IsAscii(line)) ascii = false;
    // Lines before the first non-ASCII one are valid UTF-8 already. A lone byte 0x82 gives true
    // here; C3 A9 is valid, and the search goes on.
    if (!ascii && !IsValidUtf8(line)) return true;
  }
  return ascii;
}

void WriteLines(Writer& out, const TStringList& lines, const HistorySaveOptions& options) {
  // Decided anew on each call, so an entry's output and error lines may differ in encoding.
  const bool decode = options.consoleCodePage != nullptr && InCodePage(lines);
  std::u16string wide;
  std::string narrow;
  for (std::size_t i = 0; i < lines.Count() && !out.Stopped(); ++i) {
    std::string_view line = lines[i];
    if (decode && !IsAscii(line)) {
      options.consoleCodePage->Decode(line, wide);
      // The conversion appends, so the previous line has to go first.
      narrow.clear();
      AppendUtf16AsUtf8(wide, narrow);
      out.Add(narrow);
    } else {
      out.Add(line);
    }
    out.Add(options.lineEnd);
  }
}

}  // namespace

std::vector<HistoryEntry> HistoryEntries(const RunHistory& history) {
  std::vector<HistoryEntry> entries;
  entries.reserve(history.Count());
  for (std::size_t i = 0; i < history.Count(); ++i) entries.push_back(history.At(i));
  return entries;
}

std::string HistoryHeader(const HistoryEntry& entry, LocalTimeOf localTime) {
  const RunEnding ending = entry.Ending();
  std::string header = "## " + TimeWords(localTime(ending.started)) + ", " +
                       DurationWords(ending.duration) + ", " + EndingWords(entry);
  if (entry.Repeats() > 1) {
    header += ", " + std::to_string(entry.Repeats()) + " runs, the last at " +
              TimeWords(localTime(entry.LastStarted()));
  }
  return header;
}

bool SaveHistory(const std::vector<HistoryEntry>& entries, const std::filesystem::path& path,
                 const HistorySaveOptions& options, std::stop_token stop) {
  FileReplacement file(path);
  Writer out(file, stop);
  for (const HistoryEntry& entry : entries) {
    if (stop.stop_requested()) return false;
    out.Add(HistoryHeader(entry, options.localTime));
    out.Add(options.lineEnd);
    WriteLines(out, entry.Output(), options);
    if (entry.ErrorLines() > 0) {
      out.Add("## error output, " + std::to_string(entry.ErrorLines()) +
              (entry.ErrorLines() == 1 ? " line" : " lines"));
      out.Add(options.lineEnd);
      WriteLines(out, entry.Error(), options);
    }
    if (out.Stopped()) return false;
  }
  // Writes the last partial block; it can also be where a stop is first seen, hence the check
  // before the commit.
  out.Flush();
  if (out.Stopped()) return false;
  file.Commit();
  return true;
}

HistorySaveJob::HistorySaveJob(std::vector<HistoryEntry> entries, std::filesystem::path path,
                               HistorySaveOptions options, Done done)
    : worker_([this, entries = std::move(entries), path = std::move(path),
               options = std::move(options), done = std::move(done)](std::stop_token stop) {
        std::exception_ptr error;
        try {
          SaveHistory(entries, path, options, stop);
        } catch (...) {
          // An exception leaving the thread's function would end the program, so it is handed to
          // done instead.
          error = std::current_exception();
        }
        // Under the lock, the stop check and done are one step to Cancel, so done itself must not
        // call Cancel.
        std::lock_guard lock(mutex_);
        if (!stop.stop_requested()) done(error);
      }) {}

// worker_ is declared after mutex_, so it is joined before the mutex it locks is destroyed.
HistorySaveJob::~HistorySaveJob() { Cancel(); }  // the thread's destructor joins it

void HistorySaveJob::Cancel() {
  std::lock_guard lock(mutex_);
  worker_.request_stop();
}

}  // namespace kc
