// Saving the view's text: the bytes written for each way a line is stored, the file replaced
// whole or not at all (real files in a folder of the test's own), the save on its own thread,
// and the name a save offers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/file_replace.h"
#include "base/text_decode.h"
#include "capture/line_split.h"
#include "console/run/run_lines.h"
#include "console/save/text_save.h"
#include "console/text/text_model.h"
#include "tests/code_pages.h"
#include "tests/save_support.h"

namespace kc {
namespace {

using test::Contents;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;
using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;

// Its high bytes become box-drawing characters: 0x80 is expected as U+2500 and 0xC4 as U+2544, so
// each such byte is three bytes in the saved file.
const test::BoxDecoder kBox;

// A command's output as the runner hands it over: split in place, line ends between the lines.
void AppendRun(TextModel& model, std::string_view output,
               LineEncoding encoding = LineEncoding::Utf8) {
  TStringList lines;
  SplitLines(output, lines);
  model.Append(PrepareViewLines(std::move(lines), encoding, kBox));
}

// Lines stored one after the other, nothing between them.
void Packed(TextModel& model, const std::vector<std::string>& lines) {
  // With no line ends in the buffer, the ends in the saved file have to come from the writer
  // alone.
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  model.Append(PrepareViewLines(std::move(list), LineEncoding::Utf8, kBox));
}

// The file that holds `lines`: each ended by the line end, but an empty text is an empty file.
std::string FileOf(const std::vector<std::string>& lines, std::string_view lineEnd) {
  // A text without content still counts as one empty line, so {""} stands for a file of zero
  // bytes, while {"", ""} gives two line ends. {"a", "b"} with CR LF gives "a\r\nb\r\n".
  if (lines.size() == 1 && lines[0].empty()) return {};
  std::string file;
  // The brackets matter: += groups from the right, so without them the line end would be added to
  // the constant `line` instead of to `file`.
  for (const std::string& line : lines) (file += line) += lineEnd;
  return file;
}

// Takes the model through a real save and back: snapshot, SaveText into a fresh folder, then the
// file's bytes. The single entry in the folder shows that the temporary file went away. The bytes
// are read before the folder object is destroyed on return.
std::string Saved(const TextModel& model, std::string_view lineEnd) {
  TempFolder folder;
  // The snapshot is a temporary that lives to the end of this statement, which is long enough
  // because SaveText has finished by then.
  EXPECT_TRUE(SaveText(*model.TextSnapshot(), folder / "out.txt", lineEnd));
  EXPECT_EQ(Contents(folder.Path()).size(), 1u) << "a temporary file was left";
  return ReadBytes(folder / "out.txt");
}

// Where two large texts first differ, rather than both printed whole.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Stops at the shorter size when one text is the beginning of the other, so the sizes in the
  // message tell that case.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // Shows 40 bytes from 20 before the difference: a difference at 100 shows bytes 80 to 119. The
  // test against 20 keeps the unsigned subtraction from wrapping near the start, and a position
  // equal to the size is still valid for substr.
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
         << at << ": \"" << actual.substr(at > 20 ? at - 20 : 0, 40) << "\" where \""
         << expected.substr(at > 20 ? at - 20 : 0, 40) << "\" was expected";
}

// --- The bytes written ----------------------------------------------------------------------

struct BytesCase {
  // Becomes part of the test's name, so it must be unique in the table and hold letters and digits
  // only.
  const char* name;
  // Fills an empty model. It is a function because the case runs once for each line end, each time
  // on a new model.
  std::function<void(TextModel&)> make;
  std::vector<std::string> lines;  // the file's, each ended by the line end under test
};

// GoogleTest finds this by the argument's namespace and uses it in failure messages in place of a
// dump of the struct's bytes.
void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

class SavedBytes : public ::testing::TestWithParam<std::tuple<BytesCase, std::string>> {};

// Each case runs whole for both line ends, so output that came with LF is also saved with CR LF
// and the other way round. The line ends of the input must not show in the file.
TEST_P(SavedBytes, AreTheViewsLinesInUtf8EachEndedByTheLineEnd) {
  const auto& [c, lineEnd] = GetParam();
  TextModel model(kBox);
  c.make(model);
  EXPECT_TRUE(SameBytes(Saved(model, lineEnd), FileOf(c.lines, lineEnd)));
}

// A run's last line end closes its last line: "a\nb\n" is two lines. In typed text a line end
// opens another line, so SetText(u"\n") is two empty lines and saves as two line ends. Bytes that
// are not UTF-8 are expected unchanged, as long as their line was not edited.
const BytesCase kBytesCases[] = {
    {"EmptyText", [](TextModel&) {}, {""}},
    {"OneLine", [](TextModel& m) { AppendRun(m, "netstat"); }, {"netstat"}},
    {"FinalLineEndOfTheOutputWrittenOnce",
     [](TextModel& m) { AppendRun(m, "a\nb\n"); },
     {"a", "b"}},
    {"OneEmptyLinePrinted", [](TextModel& m) { AppendRun(m, "\n"); }, {""}},
    {"TwoEmptyLines", [](TextModel& m) { AppendRun(m, "\n\n"); }, {"", ""}},
    {"EmptyLineTyped", [](TextModel& m) { m.SetText(u"\n"); }, {"", ""}},
    {"Utf8RunAsStored",
     [](TextModel& m) { AppendRun(m, "eins\nzwei \xC3\xA4\n\xE2\x82\xAC\n"); },
     {"eins", "zwei \xC3\xA4", "\xE2\x82\xAC"}},
    {"CrLfOutput",
     [](TextModel& m) { AppendRun(m, "one\r\ntwo\r\n\r\nfour\r\n"); },
     {"one", "two", "", "four"}},
    {"MixedLineEnds",
     [](TextModel& m) { AppendRun(m, "a\rb\nc\r\nd\n\re"); },
     {"a", "b", "c", "d", "", "e"}},
    {"PackedLines",
     [](TextModel& m) {
       // The empty third line takes no byte in the buffer, so "yy" and "z" lie side by side there
       // and only the line boundaries tell that a line is between them.
       Packed(m, {"x", "yy", "", "z"});
     },
     {"x", "yy", "", "z"}},
    {"BytesThatAreNoUtf8AsPrinted",
     [](TextModel& m) { AppendRun(m, "ok\n\xFF\xC3(\n\xE2\x82\n"); },
     {"ok", "\xFF\xC3(", "\xE2\x82"}},
    {"CodePageRunDecoded",
     [](TextModel& m) { AppendRun(m, "a\x80\n\xC4\xC4\n", LineEncoding::CodePage); },
     {"a\xE2\x94\x80", "\xE2\x95\x84\xE2\x95\x84"}},
    {"PrintableCodePageRunAsStored",
     [](TextModel& m) { AppendRun(m, "Bytes  12\r\n\r\n~x\r\n", LineEncoding::CodePage); },
     {"Bytes  12", "", "~x"}},
    {"LinesOfTwoRuns",
     [](TextModel& m) {
       // Two encodings in one text: the first run's bytes go out as they are, while 0x80 in the
       // second must become E2 94 80.
       AppendRun(m, "a\nb\n");
       AppendRun(m, "\x80x\n", LineEncoding::CodePage);
     },
     {"a", "b", "\xE2\x94\x80x"}},
    {"EditedLineFromUtf16",
     [](TextModel& m) {
       // The caret goes behind "two". The emoji is a surrogate pair in the edited line and must
       // come out as one four-byte sequence, F0 9F 98 80, not as two encoded halves.
       AppendRun(m, "one\ntwo\nthree\n");
       m.MoveTo({1, 3}, false);
       m.Insert(u"\u00E9\U0001F600");
     },
     {"one", "two\xC3\xA9\xF0\x9F\x98\x80", "three"}},
    {"EnterSplitsAStoredLine",
     [](TextModel& m) {
       // Enter at column 2 leaves "ab" and "cd" as lines of the user's, followed by "ef" still
       // from the run.
       AppendRun(m, "abcd\nef\n");
       m.MoveTo({0, 2}, false);
       m.Insert(u"\n");
     },
     {"ab", "cd", "ef"}},
    {"LineJoinedAcrossRuns",
     [](TextModel& m) {
       AppendRun(m, "a\nb\n");
       AppendRun(m, "\x80x\n", LineEncoding::CodePage);
       m.MoveTo({2, 0}, false);
       m.Backspace();
     },
     {"a", "b\xE2\x94\x80x"}},
    {"TypedFinalLineEnd",
     [](TextModel& m) {
       // There is no MoveTo here: the insertion is expected behind "b", at the end of the appended
       // text. The extra empty line gives the file a second line end after "b".
       AppendRun(m, "a\nb\n");
       m.Insert(u"\n");
     },
     {"a", "b", ""}},
    {"UnpairedSurrogateAsReplacement",
     [](TextModel& m) {
       m.SetText(std::u16string{u'x', char16_t{0xD800}, u'y'});
     },
     {"x\xEF\xBF\xBDy"}},
    {"AllDeleted",
     [](TextModel& m) {
       // Deleting everything leaves the one empty line of an empty text, so the file must have no
       // bytes, not a single line end.
       AppendRun(m, "a\nb\n");
       m.SelectAll();
       m.DeleteSelection();
     },
     {""}},
    {"TypedText", [](TextModel& m) { m.SetText(u"hello\r\nworld"); }, {"hello", "world"}},
};

// Whatever is not LF is called CrLf, which is enough for the two values the suites below pass.
std::string LineEndName(const std::string& lineEnd) { return lineEnd == "\n" ? "Lf" : "CrLf"; }

// Pairs every case with both line ends.
INSTANTIATE_TEST_SUITE_P(TextSave, SavedBytes,
                         ::testing::Combine(::testing::ValuesIn(kBytesCases),
                                            ::testing::Values(std::string("\n"),
                                                              std::string("\r\n"))),
                         [](const auto& info) {
                           // The case's name alone would occur twice, once for each line end, and
                           // GoogleTest refuses duplicate names. "OneLine" becomes "OneLineLf" and
                           // "OneLineCrLf".
                           return std::string(std::get<0>(info.param).name) +
                                  LineEndName(std::get<1>(info.param));
                         });

// Text over many blocks, in every way it is stored, against the model's own text: where the
// writer gathers stretches in place, copies, and splits what does not fit a block.
class LargeText : public ::testing::TestWithParam<std::string> {};

// Builds one text from five appended pieces and two edits, saves it and compares the file with the
// text the model itself gives. The pieces differ in what lies between lines and in whether their
// bytes can be written unchanged, so the writer has to change its way several times within one
// file.
TEST_P(LargeText, IsWrittenAsTheModelHoldsIt) {
  const std::string& lineEnd = GetParam();
  TextModel model(kBox);
  std::string output;
  for (int i = 1; i <= 1500000; ++i) output += std::to_string(i) + '\n';
  AppendRun(model, output);  // about 11 MB of short lines, LF between
  output.clear();
  // The two-byte character keeps these lines from being plain ASCII, and their CR LF differs from
  // the wanted line end when the test runs with LF.
  for (int i = 0; i < 200000; ++i) output += "row " + std::to_string(i) + " \xC3\xBC\r\n";
  AppendRun(model, output);  // CR LF between
  std::vector<std::string> packed(1000, "short");
  // The line is 5,242,882 bytes long and ends in a two-byte character, with 500 short lines before
  // it and 499 after it.
  packed[500] = std::string(5 << 20, 'x') + "\xC3\xA9";  // longer than a block
  Packed(model, packed);
  output.clear();
  // The two high bytes force decoding: each grows from one byte to three, so these lines are
  // longer in the file than in memory.
  for (int i = 0; i < 100000; ++i) output += "cp \x80\xC4 " + std::to_string(i) + "\r\n";
  AppendRun(model, output, LineEncoding::CodePage);
  output.clear();
  // Also a code-page run, but with ASCII bytes only, which are the same in UTF-8.
  for (int i = 0; i < 100000; ++i) output += "ascii " + std::to_string(i) + "\r\n";
  AppendRun(model, output, LineEncoding::CodePage);
  model.MoveTo({700000, 2}, false);
  model.Insert(u"edited \u00E4");
  // The first run has 1,500,000 lines, so this is "row 100000" of the second. Enter at column 0
  // puts an empty line before it.
  model.MoveTo({1600000, 0}, false);
  model.Insert(u"\n");

  // The model's text has line ends only between lines, so the last line's is added here. That is
  // right only because this text is not empty.
  std::string expected = Utf16ToUtf8(model.Text()) + '\n';
  if (lineEnd != "\n") {
    std::string joined;
    // Puts the wanted line end in place of each LF, one character at a time, so that the expected
    // bytes owe nothing to the writer under test.
    for (char c : expected) {
      if (c == '\n') {
        joined += lineEnd;
      } else {
        joined += c;
      }
    }
    expected = std::move(joined);
  }
  EXPECT_TRUE(SameBytes(Saved(model, lineEnd), expected));
}

INSTANTIATE_TEST_SUITE_P(TextSave, LargeText,
                         ::testing::Values(std::string("\n"), std::string("\r\n")),
                         [](const auto& info) { return LineEndName(info.param); });

// --- Stopping a save ------------------------------------------------------------------------

using test::MarkedDecoder;

// Some MiB of code-page lines (not all ASCII, so that they are decoded) with the line "STOP"
// after the first blocks were written.
void RunWithStop(TextModel& model) {
  std::string output = "box \x80\r\n";
  // About 7.7 MB come before the mark, or about 7.1 MB once written with LF, so several MiB can be
  // in the temporary file by then.
  for (int i = 0; i < 600000; ++i) output += "line " + std::to_string(i) + "\r\n";
  output += "STOP\r\n";
  // Leaves text to write after the mark, so that a save which ignored the stop would have more to
  // do.
  for (int i = 0; i < 1000; ++i) output += "after\r\n";
  AppendRun(model, output, LineEncoding::CodePage);
}

// Picks the entry whose name starts with a dot and the target's name. rfind from position 0
// compares at the start only. With no such file it returns an empty name.
std::string TemporaryName(const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (name.rfind(".target.txt.", 0) == 0) return name;
  }
  return {};
}

// The decoder's callback acts in the middle of the save: it notes what is in the folder and then
// asks for the stop. The checks compare that moment with the folder after SaveText returned.
TEST(TextSave, StoppedWhileWritingLeavesTheFileAndNoTemporary) {
  TempFolder folder;
  WriteBytes(folder / "target.txt", "old\n");
  std::stop_source stop;
  Files during;
  MarkedDecoder decoder([&] {
    // Read before the stop is asked for, so that it shows the save still at work.
    during = Contents(folder.Path());
    stop.request_stop();
  });
  // AppendRun prepares the lines with kBox, so the marked decoder takes part only through the
  // model.
  TextModel model(decoder);
  RunWithStop(model);

  // A stop is told by the result, false, and not by an exception. Exceptions are for failures, as
  // in the SaveFails tests.
  EXPECT_FALSE(SaveText(*model.TextSnapshot(), folder / "target.txt", "\r\n", stop.get_token()));
  // Writing had begun beside the file when the stop came.
  ASSERT_EQ(during.size(), 2u);
  // At least 4 MiB, 4,194,304 bytes, had gone out by then. If no temporary file was found, the
  // empty name gives an empty entry and this fails.
  EXPECT_GE(during[TemporaryName(during)].size(), std::size_t{4} << 20);
  // The extra brackets keep the macro from taking the commas within the braces as separators of
  // its arguments.
  EXPECT_EQ(Contents(folder.Path()), (Files{{"target.txt", "old\n"}}));
}

// An empty folder shows that neither the target nor a temporary file remains when the token is
// already stopped at the call.
TEST(TextSave, StoppedBeforeItStartsCreatesNothing) {
  TempFolder folder;
  TextModel model(kBox);
  AppendRun(model, "a\n");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(SaveText(*model.TextSnapshot(), folder / "target.txt", "\n", stop.get_token()));
  EXPECT_TRUE(Contents(folder.Path()).empty());
}

// --- The save on its own thread -------------------------------------------------------------

struct Outcome {
  // Null when the save succeeded.
  std::exception_ptr error;
  // The thread that ran the callback.
  std::thread::id thread;
};

TEST(SaveJob, ReportsSuccessOnItsOwnThread) {
  TempFolder folder;
  TextModel model(kBox);
  AppendRun(model, "first\nsecond\n");
  std::promise<Outcome> reported;
  std::future<Outcome> outcome = reported.get_future();
  // The callback runs on the job's thread. The promise is declared before the job and so destroyed
  // after it, and it takes one value only: a second report would throw.
  SaveJob job(model.TextSnapshot(), folder / "out.txt", "\r\n", [&](std::exception_ptr error) {
    reported.set_value({error, std::this_thread::get_id()});
  });
  // Waits with a limit, so that a job that never reports fails the test here instead of hanging it
  // in get().
  ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
  Outcome done = outcome.get();
  EXPECT_FALSE(done.error);
  EXPECT_NE(done.thread, std::this_thread::get_id());
  EXPECT_EQ(Contents(folder.Path()), (Files{{"out.txt", "first\r\nsecond\r\n"}}));
}

TEST(SaveJob, ReportsTheFailureWithTheFileAndTheReason) {
  TempFolder folder;
  TextModel model(kBox);
  AppendRun(model, "text\n");
  std::promise<std::exception_ptr> reported;
  std::future<std::exception_ptr> outcome = reported.get_future();
  // Declared outside the block because it is read after the job is gone.
  std::exception_ptr error;
  {
    // The folder "missing" does not exist, so there is no place for the file or for a temporary
    // one beside it.
    SaveJob job(model.TextSnapshot(), folder / "missing" / "out.txt", "\n",
                [&](std::exception_ptr failure) { reported.set_value(failure); });
    ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
    error = outcome.get();
  }
  // The job's thread is joined before the exception is read: the thread sanitizer does not see
  // the standard library's reference count, and would take the thread's release of its own
  // copy for a race with the reads below.
  ASSERT_TRUE(error);
  // Only FileError is caught: any other type leaves the test body and is reported as a failure.
  try {
    std::rethrow_exception(error);
  } catch (const FileError& e) {
    // The message must name the file and the folder it was to go into, since the folder is what is
    // wrong here.
    std::string message = e.what();
    EXPECT_NE(message.find("out.txt"), std::string::npos) << message;
    EXPECT_NE(message.find("missing"), std::string::npos) << message;
    EXPECT_NE(e.code().value(), 0);
  }
  // The failed save must not have made the missing folder either.
  EXPECT_TRUE(Contents(folder.Path()).empty());
}

TEST(SaveJob, CancelledWhileWritingReportsNothingAndLeavesTheFile) {
  TempFolder folder;
  WriteBytes(folder / "target.txt", "old\n");
  test::HeldWorker held;  // outlives the job, whose worker it holds
  // Holds the job's thread at the marked line, with part of the text written, until Release below.
  MarkedDecoder decoder([&] { held.Hold(); });
  TextModel model(decoder);
  RunWithStop(model);
  // Atomic because the callback would set it on the job's thread while this thread reads it.
  std::atomic<bool> called{false};
  auto job = std::make_unique<SaveJob>(model.TextSnapshot(), folder / "target.txt", "\n",
                                       [&](std::exception_ptr) { called = true; });
  ASSERT_TRUE(held.Reached());
  EXPECT_EQ(Contents(folder.Path()).size(), 2u) << "no temporary file while writing";
  // Cancel comes before Release, otherwise the worker could finish and report first. It must
  // return while the worker is still held: if it waited for the thread, the test would hang here.
  job->Cancel();
  held.Release();
  // Destroying the job ends its thread, so the flag and the folder no longer change when they are
  // checked.
  job.reset();
  EXPECT_FALSE(called);
  EXPECT_EQ(Contents(folder.Path()), (Files{{"target.txt", "old\n"}}));
}

TEST(SaveJob, DestroyedAtOnceLeavesOneFileOrTheOther) {
  TextModel model(kBox);
  AppendRun(model, "new\n");
  // How far the job gets before it is destroyed depends on timing, so twenty rounds give it the
  // chance to end in different places.
  for (int round = 0; round < 20; ++round) {
    TempFolder folder;
    WriteBytes(folder / "target.txt", "old");
    // Declared outside the job's block, as the callback may still set it while the job is being
    // destroyed.
    std::atomic<bool> called{false};
    {
      // Destroyed at the closing brace right after it was started, without a wait or a Cancel.
      SaveJob job(model.TextSnapshot(), folder / "target.txt", "\n", [&](auto) { called = true; });
    }
    // Reported means written; not reported, the file may be either, but never a temporary.
    Files files = Contents(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    // Holds in one direction only: the new file may be in place although nothing was reported.
    if (called) {
      EXPECT_EQ(files["target.txt"], "new\n");
    }
    EXPECT_TRUE(files["target.txt"] == "new\n" || files["target.txt"] == "old");
  }
}

// --- Replacing a file -----------------------------------------------------------------------

void Replace(const std::filesystem::path& target, const std::vector<std::string_view>& parts) {
  // The three steps of a replacement in their order: open beside the target, write, commit.
  // Without the last one the target stays as it was.
  FileReplacement file(target);
  file.Write(parts);
  file.Commit();
}

TEST(FileReplacement, MakesANewFile) {
  TempFolder folder;
  Replace(folder / "new.txt", {"hello", " ", "world"});
  EXPECT_EQ(Contents(folder.Path()), (Files{{"new.txt", "hello world"}}));
}

TEST(FileReplacement, ReplacesALongerFileWhole) {
  TempFolder folder;
  WriteBytes(folder / "file.txt", std::string(100000, 'o'));
  WriteBytes(folder / "other.txt", "other");
  Replace(folder / "file.txt", {"new"});
  EXPECT_EQ(Contents(folder.Path()), (Files{{"file.txt", "new"}, {"other.txt", "other"}}));
}

TEST(FileReplacement, WritesBesideTheTargetWhichStaysUntilCommit) {
  TempFolder folder;
  WriteBytes(folder / "file.txt", "old");
  FileReplacement file(folder / "file.txt");
  std::vector<std::string_view> parts{"new ", "bytes"};
  file.Write(parts);
  // The temporary file has to be in the target's own folder, under a name that begins with a dot
  // and the target's name. TemporaryName above relies on the same form.
  EXPECT_EQ(file.TemporaryPath().parent_path(), folder.Path());
  EXPECT_EQ(file.TemporaryPath().filename().string().rfind(".file.txt.", 0), 0u);
  Files files = Contents(folder.Path());
  EXPECT_EQ(files["file.txt"], "old");
  EXPECT_EQ(files[file.TemporaryPath().filename().string()], "new bytes");
  EXPECT_EQ(files.size(), 2u);
  file.Commit();
  EXPECT_EQ(Contents(folder.Path()), (Files{{"file.txt", "new bytes"}}));
}

TEST(FileReplacement, WithoutCommitLeavesTheTargetAndNoTemporary) {
  TempFolder folder;
  WriteBytes(folder / "file.txt", "old");
  {
    // Written but not committed when the block ends, so the destructor has to remove the temporary
    // file.
    FileReplacement file(folder / "file.txt");
    std::vector<std::string_view> parts{"new"};
    file.Write(parts);
  }
  EXPECT_EQ(Contents(folder.Path()), (Files{{"file.txt", "old"}}));
}

TEST(FileReplacement, WritesManyAndLargePartsInOrder) {
  TempFolder folder;
  std::vector<std::string> numbers;
  // Filled completely before the first view into it is taken: a vector that grows moves its
  // strings, and the views would then point to freed memory.
  for (int i = 0; i < 300; ++i) numbers.push_back(std::to_string(i) + ",");
  std::string large(9 << 20, 'L');
  // One byte that differs, so that a piece of the large part written at the wrong place changes
  // the result.
  large[12345] = 'x';
  std::vector<std::string_view> parts;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    parts.push_back(numbers[i]);
    // Empty parts between the others, 601 parts in all: they must add nothing and must not end the
    // writing early.
    parts.push_back("");
    expected += numbers[i];
    if (i == 150) {
      parts.push_back(large);
      expected += large;
    }
  }
  Replace(folder / "parts.bin", parts);
  EXPECT_TRUE(SameBytes(ReadBytes(folder / "parts.bin"), expected));
}

TEST(FileReplacement, TakesATargetNameNearTheLongestAllowed) {
  TempFolder folder;
  // The name comes to 248 bytes, 7 below the 255 usual on Linux. The temporary name adds a dot in
  // front and more behind, so it has to shorten this one without leaving half a character.
  std::string name(240, 'n');
  name += "\xC3\xA4\xC3\xA4.txt";  // two-byte characters where the temporary's name is cut
  Replace(folder / test::Utf8Path(name), {"long"});
  EXPECT_EQ(Contents(folder.Path()), (Files{{name, "long"}}));
}

// Each platform's failures: the error names the file and gives the system's reason, the old
// file is as it was and no temporary file is left.
}  // namespace

namespace test {
// Stands in kc::test, the namespace of SaveFailure, because GoogleTest looks it up there. This is
// why the unnamed namespace is closed and opened again around it.
void PrintTo(const SaveFailure& failure, std::ostream* out) { *out << failure.name; }
}  // namespace test

namespace {

class SaveFails : public ::testing::TestWithParam<test::SaveFailure> {};

// Runs one platform case from arrangement to undoing: note the folder's state, save, undo, then
// check the error and compare the folder with the note.
TEST_P(SaveFails, LeavingTheOldFileAndNoTemporary) {
  const test::SaveFailure& failure = GetParam();
  TempFolder folder;
  // Written before `arrange`, which may make this very file read-only or limit how far files may
  // grow.
  WriteBytes(folder / "target.txt", "old bytes\n");
  const std::filesystem::path target = failure.arrange(folder.Path());
  // The target's own folder too, where it is one of the test's.
  const std::filesystem::path beside = target.parent_path();
  std::error_code ignored;
  // True for a folder such as "locked" that the case made inside the test's own. False for a
  // missing folder, for one outside such as /proc, and for the test's folder itself, which is
  // compared anyway.
  const bool besideExists = beside != folder.Path() && beside.parent_path() == folder.Path() &&
                            std::filesystem::is_directory(beside, ignored);
  // Taken after `arrange`, so that what the case itself created counts as the state to be kept.
  const Files before = Contents(folder.Path());
  const Files besideBefore = besideExists ? Contents(beside) : Files{};

  TextModel model(kBox);
  std::string output;
  // The text is 1,088,890 bytes, well over the 64 KiB limit of the case that refuses a write part
  // of the way.
  for (int i = 0; i < 100000; ++i) output += "line " + std::to_string(i) + "\n";
  AppendRun(model, output);  // about 1 MB
  std::string message;
  int code = 0;
  try {
    SaveText(*model.TextSnapshot(), target, "\n");
  } catch (const FileError& e) {
    message = e.what();
    code = e.code().value();
  }
  // Before any ASSERT, which would leave the function and keep the limit or the locked folder in
  // place for later tests. Cases that change nothing to be undone have it empty.
  if (failure.undo) failure.undo();

  ASSERT_FALSE(message.empty()) << "the save did not fail";
  RecordProperty("message", message);
  // A case may allow several codes, as systems differ: for /sys both EACCES and EROFS will do.
  EXPECT_NE(std::find(failure.codes.begin(), failure.codes.end(), code), failure.codes.end())
      << "code " << code << ": " << message;
  // Copied from char8_t to char, since the message is searched as UTF-8 whatever the platform's
  // own narrow encoding is.
  std::u8string name = target.filename().u8string();
  EXPECT_NE(message.find(std::string(name.begin(), name.end())), std::string::npos) << message;
  std::size_t reason = message.find("): ");
  ASSERT_NE(reason, std::string::npos) << message;
  // The reason starts 3 bytes after the position found, so this asks for at least two characters
  // of it.
  EXPECT_GT(message.size(), reason + 4) << "no reason given: " << message;
  EXPECT_EQ(Contents(folder.Path()), before);
  if (besideExists) {
    EXPECT_EQ(Contents(beside), besideBefore);
  }
}

// The list is made when the tests are registered, before any of them runs. A case therefore does
// its work in `arrange`, not while the list is built.
INSTANTIATE_TEST_SUITE_P(TextSave, SaveFails, ::testing::ValuesIn(test::PlatformSaveFailures()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The name a save offers -----------------------------------------------------------------

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  // std::tm counts years from 1900 and months from 0: December 2026 is stored as 126 and 11. The
  // fields not set stay zero.
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

struct NameCase {
  const char* name;
  std::string command;
  std::string expected;
  // Used by the cases that give no time of their own. Its single-digit second shows the leading
  // zero in "05".
  std::tm when = At(2026, 12, 24, 21, 13, 5);
};

std::string Repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Begins with the blank that parts the command from the date, so the cases with no command spell
// the name out without it. It must stand before the table, which is initialized after it and joins
// it to the expected names.
const std::string kWhen = " 2026-12-24 21-13-05.txt";

// The cases on length pin down two limits, 100 characters and 200 bytes, whichever comes first.
// 120 two-byte characters are cut to 100, which is 200 bytes. Of 70 three-byte ones 66 remain, 198
// bytes, as one more would make 201. A device name before a dot gets "_" behind it: "nul.exe"
// becomes "nul_.exe".
const NameCase kNameCases[] = {
    {"Plain", "netstat -e", "netstat -e" + kWhen},
    {"BlanksAtTheEndsGo", " \t ping  -n 3 host \t", "ping  -n 3 host" + kWhen},
    {"RefusedCharacters", R"(cmd /c "dir C:\*.txt" | more <in >out ?)",
     "cmd _c _dir C___.txt_ _ more _in _out _" + kWhen},
    {"ControlCharacters",
     "a\tb\x01"
     "c\x7F"
     "d\xC2\x85"
     "e",
     "a_b_c_d_e" + kWhen},
    {"BytesThatAreNoUtf8",
     "\xFF"
     "ab\xC3",
     "_ab_" + kWhen},
    {"Empty", "", "2026-12-24 21-13-05.txt"},
    {"OnlyBlanks", " \t\r\n ", "2026-12-24 21-13-05.txt"},
    {"LeadingDot", ".hidden run", "_hidden run" + kWhen},
    {"ReservedWithExtension", "nul.exe x", "nul_.exe x" + kWhen},
    {"ReservedAnyCase", "Com1.bat", "Com1_.bat" + kWhen},
    {"ReservedBeforeBlanks", "lpt9  .x", "lpt9_  .x" + kWhen},
    {"ReservedConsole", "CONOUT$.txt", "CONOUT$_.txt" + kWhen},
    {"ReservedSuperscript", "com\xC2\xB9.x", "com\xC2\xB9_.x" + kWhen},
    {"ReservedWordWithoutDotIsNoDevice", "CON", "CON" + kWhen},
    {"LongerWordsAreNoDevices", "console.exe com10.x", "console.exe com10.x" + kWhen},
    {"UnicodeKept", "dir \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
     "dir \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80" + kWhen},
    {"CutAtAHundredCharacters", std::string(150, 'a'), std::string(100, 'a') + kWhen},
    {"BlankAtTheCutGoes", std::string(99, 'a') + " bcd", std::string(99, 'a') + kWhen},
    {"TwoByteCharacters", Repeat("\xC3\xA4", 120), Repeat("\xC3\xA4", 100) + kWhen},
    {"CutAtTwoHundredBytes", Repeat("\xE2\x82\xAC", 70), Repeat("\xE2\x82\xAC", 66) + kWhen},
    {"FourByteCharactersNotSplit", Repeat("\xF0\x9F\x98\x80", 60),
     Repeat("\xF0\x9F\x98\x80", 50) + kWhen},
    {"DateAndTimeInTwoDigits", "x", "x 2027-01-02 03-04-05.txt", At(2027, 1, 2, 3, 4, 5)},
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class SaveName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SaveName, IsCommandDateAndTimeInWhatAFileNameHolds) {
  const NameCase& c = GetParam();
  std::string name = DefaultSaveName(c.command, c.when);
  EXPECT_EQ(name, c.expected);
  EXPECT_TRUE(IsValidUtf8(name));
  // 255 is the usual limit for one name. The command's part takes at most 200 bytes in these cases
  // and the date with ".txt" adds 24.
  EXPECT_LE(name.size(), 255u);
  // The system takes it as a name of a file of its own.
  TempFolder folder;
  // A slash left in the name would lead into a folder that does not exist, and a name the system
  // alters would not come back equal below.
  WriteBytes(folder / test::Utf8Path(name), "x");
  EXPECT_EQ(Contents(folder.Path()), (Files{{name, "x"}}));
}

INSTANTIATE_TEST_SUITE_P(TextSave, SaveName, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kc
