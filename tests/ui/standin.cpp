// Stands in for a system tool: prints the words it was started with, as one line, and then
// sleeps for KC_STANDIN_SLEEP_MS if that is set. With KC_STANDIN_LOG set, it appends the line to
// that file once it is printed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/ui/ui_support.h"

int main(int argc, char** argv) {
  kc::test::BinaryStdio();
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i != 0) line += ' ';
    line += argv[i];
  }
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (const char* log = std::getenv("KC_STANDIN_LOG"); log != nullptr && *log != '\0') {
    std::ofstream(log, std::ios::app) << line.substr(0, line.size() - 2) << '\n';
  }
  if (const char* sleep = std::getenv("KC_STANDIN_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
  }
  return 0;
}
