// Saving on Linux: the failures the system really reports (root included, for whom permissions
// do not apply), the new file's mode and saving through a symbolic link.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/file_replace.h"
#include "tests/save_support.h"

namespace kc {
namespace test {

std::vector<SaveFailure> PlatformSaveFailures() {
  namespace fs = std::filesystem;
  std::vector<SaveFailure> failures = {
      {"FolderMissing",
       [](const fs::path& folder) { return folder / "gone" / "target.txt"; },
       {ENOENT}},
      {"TargetIsAFolder",
       [](const fs::path& folder) {
         fs::create_directory(folder / "dir");
         WriteBytes(folder / "dir" / "inside.txt", "inside");
         return folder / "dir";
       },
       {EISDIR}},
      // Neither takes a new file, whoever asks.
      {"ProcFileSystem",
       [](const fs::path&) { return fs::path("/proc/kc-save-test.txt"); },
       {ENOENT}},
      {"SysFileSystem",
       [](const fs::path&) { return fs::path("/sys/kc-save-test.txt"); },
       {EACCES, EROFS}},
  };
  // A write refused in the middle (as on a full disk): files may not grow past 64 KiB, and
  // the signal that would end the process is ignored, so that write reports it.
  struct Limit {
    rlimit old{};
    struct sigaction oldAction {};
  };
  auto limit = std::make_shared<Limit>();
  failures.push_back({"WriteRefusedPartWay",
                      [limit](const fs::path& folder) {
                        struct sigaction ignore {};
                        ignore.sa_handler = SIG_IGN;
                        sigaction(SIGXFSZ, &ignore, &limit->oldAction);
                        getrlimit(RLIMIT_FSIZE, &limit->old);
                        rlimit small = limit->old;
                        small.rlim_cur = 64 << 10;
                        setrlimit(RLIMIT_FSIZE, &small);
                        return folder / "target.txt";
                      },
                      {EFBIG},
                      [limit] {
                        setrlimit(RLIMIT_FSIZE, &limit->old);
                        sigaction(SIGXFSZ, &limit->oldAction, nullptr);
                      }});
  // Permissions bind all but root (the tests run as root in CI): the cases above hold for all.
  if (geteuid() != 0) {
    auto locked = std::make_shared<fs::path>();
    failures.push_back({"ReadOnlyFolder",
                        [locked](const fs::path& folder) {
                          *locked = folder / "locked";
                          fs::create_directory(*locked);
                          WriteBytes(*locked / "target.txt", "old");
                          chmod(locked->c_str(), 0555);
                          return *locked / "target.txt";
                        },
                        {EACCES},
                        [locked] { chmod(locked->c_str(), 0755); }});
    failures.push_back({"ReadOnlyFile",
                        [](const fs::path& folder) {
                          chmod((folder / "target.txt").c_str(), 0444);
                          return folder / "target.txt";
                        },
                        {EACCES}});
  }
  return failures;
}

}  // namespace test

namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

void Replace(const std::filesystem::path& target, std::string_view bytes) {
  FileReplacement file(target);
  file.Write(std::span(&bytes, 1));
  file.Commit();
}

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Puts the process's umask back.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(FileReplacementPosix, NewFileHasTheModeTheUmaskAllows) {
  TempFolder folder;
  UmaskScope mask(027);
  Replace(folder / "new.txt", "x");
  EXPECT_EQ(ModeOf(folder / "new.txt"), 0640u);
}

TEST(FileReplacementPosix, ReplacedFileKeepsItsMode) {
  TempFolder folder;
  UmaskScope mask(022);
  for (mode_t mode : {0604, 0755, 0600}) {
    WriteBytes(folder / "file.txt", "old");
    ASSERT_EQ(::chmod((folder / "file.txt").c_str(), mode), 0);
    Replace(folder / "file.txt", "new");
    EXPECT_EQ(ModeOf(folder / "file.txt"), mode);
    EXPECT_EQ(ReadBytes(folder / "file.txt"), "new");
  }
}

TEST(FileReplacementPosix, SavingThroughALinkChangesTheFileItPointsTo) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  WriteBytes(folder / "real" / "file.txt", "old");
  std::filesystem::create_symlink("real/file.txt", folder / "link.txt");
  Replace(folder / "link.txt", "new");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
  EXPECT_EQ(ReadBytes(folder / "real" / "file.txt"), "new");
  EXPECT_EQ(test::Contents(folder / "real").size(), 1u) << "a temporary file was left";
}

}  // namespace
}  // namespace kc
