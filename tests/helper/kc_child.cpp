// A stand-in command for the runner's tests. Each argument is one step, done in order:
//   out:TEXT err:TEXT         write TEXT to standard output / error
//   outhex:HEX errhex:HEX     write the bytes given in hex
//   outfill:N errfill:N       write N bytes of the fill pattern (tests/helper/fill.h)
//   outrun:N                  write N letters a..z, over and over, with no line end
//   endless                   write the fill pattern to standard output until a write fails
//   echohex:TEXT              write TEXT in hex and LF: the argument's bytes as they arrived
//   interleave:N              N fill bytes to each stream, alternating in small pieces
//   sleep:MS                  sleep
//   readstdin                 read standard input to its end, then write "stdin:COUNT"
//   pidto:PATH                write our process id and LF to PATH (a FIFO or named pipe the
//                             test watches) and keep it open until we end
//   pidfile:FILE              append our process id and LF to FILE
//   fds                       write "fds:" and the descriptors we have open
//   signals                   write which signals we ignore and which we block
//   cwd / env:NAME            write the current directory / the variable's value
//   crash                     end abnormally
//   exit:STATUS               end at once with that exit status
//   nosigpipe                 keep running when the pipes' reader has gone (writes fail)
//   ignoreterm                ignore polite requests to end (SIGTERM, SIGINT, SIGHUP, console
//                             control events)
//   closeout                  close our standard output and error, keep running
//   spawn ARGS... [--]        start kc_child ARGS, sharing our output, without waiting;
//   spawnaway ARGS... [--]    the same, outside our process tree
//   spawnmany:N ARGS... [--]  start N such copies, all in our tree and sharing our output
//   daemon ARGS... [--]       start kc_child ARGS as a daemon that keeps our output: a session
//                             of its own, its parent gone (Windows: out of our job)
//   run:FILE PROGRAM ARGS...  run the program with its stdout into FILE, wait, and write
//                             "exit:STATUS" and "stdout:HEX" (its stdout's bytes in hex)
//   runsum:FILE PROGRAM ARGS... the same for much output: "exit:STATUS", "size:BYTES" and
//                             "fnv:HASH" (FNV-1a, 64 bits, in hex) of its stdout

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/helper/digest.h"
#include "tests/helper/fill.h"
#include "tests/helper/hex.h"
#include "tests/helper/kc_child_platform.h"
#include "tools/binary_stdio.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

void Write(std::FILE* stream, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

void WriteLine(std::FILE* stream, std::string_view text) {
  Write(stream, std::string(text) + '\n');
}

void Fill(std::FILE* stream, std::size_t count) {
  constexpr std::size_t kBlock = 64 * 1024;
  for (std::size_t done = 0; done < count;) {
    const std::size_t size = std::min(kBlock, count - done);
    Write(stream, kc::test::FillBytes(done, size));
    done += size;
  }
}

void Interleave(std::size_t count) {
  // An odd piece size, so that pieces and pipe buffers never line up.
  constexpr std::size_t kPiece = 4093;
  for (std::size_t done = 0; done < count;) {
    const std::size_t size = std::min(kPiece, count - done);
    const std::string piece = kc::test::FillBytes(done, size);
    Write(stdout, piece);
    Write(stderr, piece);
    done += size;
  }
}

void LetterRun(std::size_t count) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::string block(kBlock + 26, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  for (std::size_t done = 0; done < count;) {
    const std::size_t size = std::min(kBlock, count - done);
    Write(stdout, std::string_view(block).substr(done % 26, size));
    done += size;
  }
}

void Endless() {
  constexpr std::size_t kBlock = 64 * 1024;
  for (std::size_t done = 0;; done += kBlock) {
    const std::string bytes = kc::test::FillBytes(done, kBlock);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) return;
  }
}

std::size_t ReadStdinToEnd() {
  std::size_t count = 0;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) count += got;
  return count;
}

int Fail(const std::string& message) {
  WriteLine(stderr, "kc_child: " + message);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  kc::SetBinaryStdio();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<std::FILE, FileCloser> pidChannel;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::size_t colon = arg.find(':');
    const std::string mode = arg.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : arg.substr(colon + 1);
    std::string bytes;

    if (mode == "out" || mode == "err") {
      Write(mode == "out" ? stdout : stderr, value);
    } else if (mode == "outhex" || mode == "errhex") {
      if (!kc::test::FromHex(value, bytes)) return Fail("bad hex: " + value);
      Write(mode == "outhex" ? stdout : stderr, bytes);
    } else if (mode == "outfill" || mode == "errfill") {
      Fill(mode == "outfill" ? stdout : stderr, std::stoull(value));
    } else if (mode == "outrun") {
      LetterRun(std::stoull(value));
    } else if (mode == "endless") {
      Endless();
    } else if (mode == "echohex") {
      WriteLine(stdout, kc::test::ToHex(value));
    } else if (mode == "interleave") {
      Interleave(std::stoull(value));
    } else if (mode == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(value)));
    } else if (mode == "readstdin") {
      WriteLine(stdout, "stdin:" + std::to_string(ReadStdinToEnd()));
    } else if (mode == "pidto") {
      pidChannel.reset(std::fopen(value.c_str(), "w"));
      if (!pidChannel) return Fail("cannot open " + value);
      WriteLine(pidChannel.get(), std::to_string(kc_child::CurrentProcessId()));
    } else if (mode == "pidfile") {
      std::ofstream(value, std::ios::app) << kc_child::CurrentProcessId() << '\n';
    } else if (mode == "fds") {
      WriteLine(stdout, "fds:" + kc_child::OpenDescriptors());
    } else if (mode == "signals") {
      WriteLine(stdout, kc_child::SignalState());
    } else if (mode == "cwd") {
      WriteLine(stdout, std::filesystem::current_path().string());
    } else if (mode == "env") {
      const char* variable = std::getenv(value.c_str());
      WriteLine(stdout, variable != nullptr ? variable : "(unset)");
    } else if (mode == "nosigpipe") {
      kc_child::KeepRunningOnBrokenPipe();
    } else if (mode == "ignoreterm") {
      kc_child::IgnoreTerminationRequests();
    } else if (mode == "closeout") {
      std::fclose(stdout);
      std::fclose(stderr);
    } else if (mode == "crash") {
      std::abort();
    } else if (mode == "exit") {
      return std::stoi(value);
    } else if (mode == "spawn" || mode == "spawnaway" || mode == "spawnmany" || mode == "daemon") {
      std::vector<std::string> grandchild;
      while (++i < args.size() && args[i] != "--") grandchild.push_back(args[i]);
      const std::size_t copies = mode == "spawnmany" ? std::stoull(value) : 1;
      for (std::size_t copy = 0; copy < copies; ++copy) {
        const bool started = mode == "daemon"
                                 ? kc_child::StartDaemon(grandchild)
                                 : kc_child::StartSelf(grandchild, mode == "spawnaway");
        if (!started) return Fail("cannot spawn");
      }
    } else if (mode == "run" || mode == "runsum") {
      const std::vector<std::string> command(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                             args.end());
      if (command.empty()) return Fail("run needs a program");
      const int status = kc_child::RunAndWait(command, value);
      std::ifstream file(value, std::ios::binary);
      const std::string output{std::istreambuf_iterator<char>(file), {}};
      WriteLine(stdout, "exit:" + std::to_string(status));
      if (mode == "run") {
        WriteLine(stdout, "stdout:" + kc::test::ToHex(output));
      } else {
        WriteLine(stdout, "size:" + std::to_string(output.size()));
        WriteLine(stdout, "fnv:" + kc::test::DigestOf(output));
      }
      return 0;
    } else {
      return Fail("unknown step: " + arg);
    }
  }
  return 0;
}
