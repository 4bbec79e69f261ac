// capture "COMMAND LINE": runs the line as the window program would and prints what it wrote,
// each output line on stdout and each error line on stderr, every line ended by LF.
// Exit status: 0 started, 1 not started (the reason goes to stderr), 2 wrong usage, 3 the run
// ended in an exception (its message goes to stderr) or the lines could not be written.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "capture/capture.h"
#include "kc_version.h"
#include "tools/binary_stdio.h"

namespace {

constexpr int kStarted = 0;
constexpr int kNotStarted = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

constexpr char kUsageText[] =
    "usage: capture [--] \"COMMAND LINE\"\n"
    "       capture --help | --version\n"
    "\n"
    "Runs COMMAND LINE as karvelconsole does: hidden, with no input. Its output lines go to\n"
    "standard output and its error lines to standard error, each ended by LF.\n"
    "\n"
    "  -h, --help  print this and exit\n"
    "  --version   print the version and exit\n"
    "  --          end of the options: the next argument is the command line\n"
    "\n"
    "Exit status: 0 started, 1 not started, 2 wrong usage, 3 the run failed.\n";

bool WriteLines(const kc::TStringList& lines, std::FILE* stream) {
  for (std::string_view line : lines) {
    if (std::fwrite(line.data(), 1, line.size(), stream) != line.size() ||
        std::fputc('\n', stream) == EOF) {
      return false;
    }
  }
  return std::fflush(stream) == 0;
}

// Text that is all a run of capture prints, on stdout: the status says whether it got there.
int Print(const std::string& text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written ? kStarted : kFailed;
}

int Usage(const std::string& problem) {
  std::fputs(("capture: " + problem + "\n" + kUsageText).c_str(), stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  kc::SetBinaryStdio();
  // Options first; the one argument left is the command line.
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view argument = argv[first];
    if (argument == "--") {
      ++first;
      break;
    }
    if (argument == "--help" || argument == "-h") return Print(kUsageText);
    if (argument == "--version") return Print(std::string("capture ") + kc::kVersion + "\n");
    // A lone "-" is no option, and an empty line is a line (that cannot be started).
    if (argument.size() < 2 || argument[0] != '-') break;
    return Usage("unknown option '" + std::string(argument) +
                 "' (a command line that starts with a dash goes after --)");
  }
  if (argc - first != 1) {
    return Usage(argc - first == 0 ? "no command line given"
                                   : "more than one argument: put the command line in quotes");
  }
  try {
    kc::TStringList outputLines;
    kc::TStringList errorLines;
    std::string whyNot;
    if (!kc::CaptureCommandOutput(argv[first], outputLines, errorLines, whyNot)) {
      std::fputs(("capture: could not start: " + whyNot + "\n").c_str(), stderr);
      return kNotStarted;
    }
    const bool written = WriteLines(outputLines, stdout);
    // The error lines go out even if stdout failed, e.g. was closed early.
    if (!WriteLines(errorLines, stderr) || !written) {
      std::fputs("capture: cannot write the lines\n", stderr);
      return kFailed;
    }
    return kStarted;
  } catch (const std::exception& e) {
    std::fputs(e.what(), stderr);
    std::fputc('\n', stderr);
    return kFailed;
  }
}
