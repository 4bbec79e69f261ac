// capture "COMMAND LINE": runs the line as the window program would and prints what it wrote,
// each output line on stdout and each error line on stderr, every line ended by LF.
// Exit status: 0 started, 1 not started, 2 wrong usage, 3 the run ended in an exception (its
// message goes to stderr) or the lines could not be written.

#include <cstdio>
#include <exception>
#include <string>

#include "capture/capture.h"
#include "tools/binary_stdio.h"

namespace {

constexpr int kStarted = 0;
constexpr int kNotStarted = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

bool WriteLines(const kc::TStringList& lines, std::FILE* stream) {
  for (std::string_view line : lines) {
    if (std::fwrite(line.data(), 1, line.size(), stream) != line.size() ||
        std::fputc('\n', stream) == EOF) {
      return false;
    }
  }
  return std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  kc::SetBinaryStdio();
  if (argc != 2) {
    std::fputs("usage: capture \"COMMAND LINE\"\n", stderr);
    return kUsage;
  }
  try {
    kc::TStringList outputLines;
    kc::TStringList errorLines;
    if (!kc::CaptureCommandOutput(argv[1], outputLines, errorLines)) return kNotStarted;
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
