// Stands in for a system tool: prints the words it was started with, as one line, after
// sleeping for KC_STANDIN_SLEEP_MS if that is set.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/ui/ui_support.h"

int main(int argc, char** argv) {
  kc::test::BinaryStdio();
  if (const char* sleep = std::getenv("KC_STANDIN_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
  }
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i != 0) line += ' ';
    line += argv[i];
  }
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}
