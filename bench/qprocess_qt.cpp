// Baseline: the same runs through Qt's own process class, the way a Qt program would.
//   bench_qprocess RUNS PROGRAM   prints "sample spawn qprocess MICROSECONDS_PER_RUN"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

bool Loop(const QString& program, int runs) {
  for (int run = 0; run < runs; ++run) {
    QProcess process;
    process.start(program, {});
    if (!process.waitForFinished(-1)) return false;
    process.readAllStandardOutput();
    process.readAllStandardError();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fputs("usage: bench_qprocess RUNS PROGRAM\n", stderr);
    return 2;
  }
  const int runs = std::stoi(argv[1]);
  const QString program = QString::fromLocal8Bit(argv[2]);
  Loop(program, 20);
  const auto start = std::chrono::steady_clock::now();
  if (!Loop(program, runs)) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sample spawn qprocess %.6g\n", seconds * 1e6 / runs);
  return 0;
}
