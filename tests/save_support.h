#pragma once

// What the save tests share: a folder of their own and its files as they are on the disk.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace kc::test {

// A new, empty folder in the system's temporary folder, removed with all it holds.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
// Each file of `folder` (not below) by its UTF-8 name, with its bytes; a folder as "<folder>".
std::map<std::string, std::string> Contents(const std::filesystem::path& folder);
std::filesystem::path Utf8Path(std::string_view utf8);

// A save that is to fail, one platform's way.
struct SaveFailure {
  const char* name;
  // Sets the failure up in `folder` (which may hold an old target already) and returns the
  // path to save to.
  std::function<std::filesystem::path(const std::filesystem::path& folder)> arrange;
  std::vector<int> codes;           // the system's numbers the error may carry
  std::function<void()> undo = {};  // what arrange did to the process, undone after the save
};
std::vector<SaveFailure> PlatformSaveFailures();

// A worker held where it calls Hold until the test has looked: Reached waits for it to get
// there, Release lets it go on (a worker held is let go within a minute whatever happens).
// Declared before what owns the worker, so that it outlives the worker's calls.
class HeldWorker {
 public:
  HeldWorker() : released_(release_.get_future().share()) {}
  ~HeldWorker() { Release(); }
  HeldWorker(const HeldWorker&) = delete;
  HeldWorker& operator=(const HeldWorker&) = delete;

  // On the worker.
  void Hold() {
    reached_.set_value();
    released_.wait_for(std::chrono::seconds(60));
  }
  bool Reached() {
    return reachedFuture_.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }
  void Release() {
    if (released_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      release_.set_value();
    }
  }

 private:
  std::promise<void> reached_;
  std::future<void> reachedFuture_ = reached_.get_future();
  std::promise<void> release_;
  std::shared_future<void> released_;
};

}  // namespace kc::test
