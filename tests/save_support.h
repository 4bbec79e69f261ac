#pragma once

// What the save tests share: a folder of their own and its files as they are on the disk.

#include <filesystem>
#include <functional>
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

}  // namespace kc::test
