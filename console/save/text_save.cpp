#include "console/save/text_save.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/file_replace.h"
#include "base/text_decode.h"

namespace kc {
namespace {

// Bytes handed to the file at a time; also how often a stop is looked for.
constexpr std::size_t kBlock = std::size_t{4} << 20;
// Stored bytes are written from where they lie from this length on; shorter stretches are
// copied into the block, so that a write takes a few large parts rather than many small ones.
constexpr std::size_t kInPlace = std::size_t{64} << 10;
constexpr std::size_t kMostParts = 64;

// Gathers the bytes in order, as parts of at most kBlock in all (copies in a block of its own,
// stored bytes where they lie), and writes them by one call.
class BlockWriter {
 public:
  BlockWriter(FileReplacement& file, std::stop_token stop)
      : file_(file), stop_(std::move(stop)), block_(new char[kBlock]) {}

  bool Stopped() const { return stopped_; }

  // Bytes that may change once this returns.
  void Copy(std::string_view bytes) {
    while (!bytes.empty() && !stopped_) {
      const std::size_t count = std::min(bytes.size(), kBlock - used_);
      std::memcpy(block_.get() + used_, bytes.data(), count);
      used_ += count;
      bytes.remove_prefix(count);
      if (used_ == kBlock || listed_ + (used_ - open_) >= kBlock) Flush();
    }
  }

  // Bytes that stay as they are until the file is complete.
  void InPlace(std::string_view bytes) {
    if (bytes.size() < kInPlace) return Copy(bytes);
    while (!bytes.empty() && !stopped_) {
      ListCopied();
      const std::size_t count = std::min(bytes.size(), kBlock);
      parts_.push_back(bytes.substr(0, count));
      listed_ += count;
      bytes.remove_prefix(count);
      if (listed_ >= kBlock || parts_.size() >= kMostParts) Flush();
    }
  }

  // Writes what is gathered, unless a stop has been asked for: then nothing more is written.
  void Flush() {
    ListCopied();
    if (stopped_ || stop_.stop_requested()) {
      stopped_ = true;
    } else if (!parts_.empty()) {
      file_.Write(parts_);
    }
    parts_.clear();
    listed_ = 0;
    used_ = 0;
    open_ = 0;
  }

 private:
  // The bytes copied since the last part, as a part.
  void ListCopied() {
    if (used_ == open_) return;
    parts_.emplace_back(block_.get() + open_, used_ - open_);
    listed_ += used_ - open_;
    open_ = used_;
  }

  FileReplacement& file_;
  std::stop_token stop_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;    // bytes of block_ copied into
  std::size_t open_ = 0;    // where in block_ those not yet in parts_ begin
  std::size_t listed_ = 0;  // bytes in parts_
  bool stopped_ = false;
  std::vector<std::string_view> parts_;
};

// The text span by span, each line as UTF-8 followed by the line end.
class TextWriter {
 public:
  TextWriter(FileReplacement& file, std::string_view lineEnd, std::stop_token stop,
             const CodePageDecoder& decoder)
      : out_(file, std::move(stop)), lineEnd_(lineEnd), decoder_(decoder) {}

  // False once a stop has been seen.
  bool Add(const TextModel::Span& span) {
    if (span.lines == nullptr) {
      utf8_.clear();
      AppendUtf16AsUtf8(span.text, utf8_);
      Line(utf8_);
      return !out_.Stopped();
    }
    if (span.count == 0) return !out_.Stopped();
    const TStringList& lines = *span.lines;
    const std::size_t end = span.first + span.count;
    // Printable ASCII reads alike in every code page: such a run is written as stored too.
    if (span.encoding == LineEncoding::CodePage && !lines.PrintableAscii()) {
      for (std::size_t i = span.first; i < end && !out_.Stopped(); ++i) {
        decoder_.Decode(lines[i], utf16_);
        utf8_.clear();
        AppendUtf16AsUtf8(utf16_, utf8_);
        Line(utf8_);
      }
    } else if (!lineEnd_.empty() && lines.LineEnd() == lineEnd_) {
      // A run's bytes as the command printed them, with this very line end between its lines:
      // the span is one stretch of them, written from where it lies.
      const std::string_view first = lines[span.first];
      const std::string_view last = lines[end - 1];
      Separate();
      const std::string_view stretch(
          first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
      empty_ = empty_ && stretch.empty();
      out_.InPlace(stretch);
    } else {
      for (std::size_t i = span.first; i < end && !out_.Stopped(); ++i) Line(lines[i]);
    }
    return !out_.Stopped();
  }

  // False if a stop was seen.
  bool Finish() {
    // Line tools count a line by its end, so the last one gets one too; but an empty text
    // (one empty line) stays an empty file.
    if (!empty_) out_.Copy(lineEnd_);
    out_.Flush();
    return !out_.Stopped();
  }

 private:
  void Separate() {
    if (!first_) {
      out_.Copy(lineEnd_);
      empty_ = false;
    }
    first_ = false;
  }

  void Line(std::string_view bytes) {
    Separate();
    empty_ = empty_ && bytes.empty();
    out_.Copy(bytes);
  }

  BlockWriter out_;
  std::string_view lineEnd_;
  const CodePageDecoder& decoder_;
  bool first_ = true;
  bool empty_ = true;  // nothing written yet: the text so far is one empty line, or none
  std::u16string utf16_;
  std::string utf8_;
};

}  // namespace

bool SaveText(const TextModel::Snapshot& snapshot, const std::filesystem::path& path,
              std::string_view lineEnd, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  FileReplacement file(path);
  TextWriter writer(file, lineEnd, stop, TextModel::DecoderOf(snapshot));
  TextModel::ForEachSpan(snapshot, [&](const TextModel::Span& span) { return writer.Add(span); });
  if (!writer.Finish() || stop.stop_requested()) return false;
  file.Commit();
  return true;
}

bool SaveBytes(std::string_view bytes, const std::filesystem::path& path, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  FileReplacement file(path);
  BlockWriter writer(file, stop);
  writer.InPlace(bytes);
  writer.Flush();
  if (writer.Stopped() || stop.stop_requested()) return false;
  file.Commit();
  return true;
}

SaveJob::SaveJob(std::shared_ptr<const TextModel::Snapshot> snapshot, std::filesystem::path path,
                 std::string lineEnd, Done done)
    : SaveJob(
          std::move(snapshot), std::move(path),
          [lineEnd = std::move(lineEnd)](const TextModel::Snapshot& text,
                                         const std::filesystem::path& to, std::stop_token stop) {
            return SaveText(text, to, lineEnd, std::move(stop));
          },
          std::move(done)) {}

SaveJob::SaveJob(std::shared_ptr<const TextModel::Snapshot> snapshot, std::filesystem::path path,
                 Write write, Done done)
    : worker_([this, snapshot = std::move(snapshot), path = std::move(path),
               write = std::move(write), done = std::move(done)](std::stop_token stop) {
        std::exception_ptr error;
        try {
          write(*snapshot, path, stop);
        } catch (...) {
          error = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        if (!stop.stop_requested()) done(error);
      }) {}

SaveJob::~SaveJob() { Cancel(); }  // the thread's destructor joins it

void SaveJob::Cancel() {
  std::lock_guard lock(mutex_);
  worker_.request_stop();
}

// --- The default name ----------------------------------------------------------------------

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character a file name cannot hold on Windows or Linux, or should not.
bool Refused(std::string_view character) {
  auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) {
    return lead < 0x20 || lead == 0x7F || std::strchr("\\/:*?\"<>|", lead) != nullptr;
  }
  // U+0080..U+009F, the second set of control characters.
  return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Windows takes these, with any extension, for devices.
bool ReservedName(std::string_view stem) {
  static constexpr std::array<std::string_view, 6> kNames = {"con", "prn",    "aux",
                                                             "nul", "conin$", "conout$"};
  for (std::string_view name : kNames) {
    if (EqualsIgnoringCase(stem, name)) return true;
  }
  if (stem.size() < 4 || (!EqualsIgnoringCase(stem.substr(0, 3), "com") &&
                          !EqualsIgnoringCase(stem.substr(0, 3), "lpt"))) {
    return false;
  }
  std::string_view digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";  // ¹ ² ³
}

}  // namespace

std::string DefaultSaveName(std::string_view commandLine, const std::tm& local) {
  constexpr std::size_t kMostCharacters = 100;
  constexpr std::size_t kMostBytes = 200;
  while (!commandLine.empty() && Blank(commandLine.front())) commandLine.remove_prefix(1);
  while (!commandLine.empty() && Blank(commandLine.back())) commandLine.remove_suffix(1);
  std::string name;
  for (std::size_t characters = 0; !commandLine.empty() && characters < kMostCharacters;
       ++characters) {
    std::size_t length = Utf8SequenceLength(commandLine);
    std::string_view character = commandLine.substr(0, std::max<std::size_t>(length, 1));
    std::string_view written = length == 0 || Refused(character) ? "_" : character;
    if (name.size() + written.size() > kMostBytes) break;
    name += written;
    commandLine.remove_prefix(character.size());
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();  // where the cut came
  if (!name.empty() && name.front() == '.') name.front() = '_';
  std::size_t stem = std::min(name.find('.'), name.size());
  std::size_t word = stem;
  while (word > 0 && name[word - 1] == ' ') --word;
  if (stem < name.size() && ReservedName(std::string_view(name).substr(0, word))) {
    name = name.substr(0, word) + '_' + name.substr(word);
  }

  char when[80];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (!name.empty()) name += ' ';
  name += when;
  name += ".txt";
  return name;
}

}  // namespace kc
