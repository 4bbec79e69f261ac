// Saving on Windows: the failures the system (and Wine) really reports, and a hidden file
// staying hidden.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "base/file_replace.h"
#include "tests/save_support.h"

namespace kc {
namespace test {

// Supplies the Windows cases for the shared SaveFails tests: each arranges a folder so that saving
// must fail, returns the target and lists the system codes accepted. An undo step is given where
// the arranged state would hinder the clean-up.
std::vector<SaveFailure> PlatformSaveFailures() {
  namespace fs = std::filesystem;
  // Shared by the two lambdas of ReadOnlyFile: the first stores the path and the second needs it
  // later, even when the case has been copied.
  auto readOnly = std::make_shared<fs::path>();
  return {
      {"FolderMissing",
       [](const fs::path& folder) { return folder / "gone" / "target.txt"; },
       {ERROR_PATH_NOT_FOUND}},
      {"TargetIsAFolder",
       [](const fs::path& folder) {
         fs::create_directory(folder / "dir");
         WriteBytes(folder / "dir" / "inside.txt", "inside");
         return folder / "dir";
       },
       {ERROR_ACCESS_DENIED}},
      {"NameRefused",
       [](const fs::path& folder) { return folder / "a|b.txt"; },
       {ERROR_INVALID_NAME}},
      {"ReadOnlyFile",
       [readOnly](const fs::path& folder) {
         *readOnly = folder / "target.txt";
         SetFileAttributesW(readOnly->c_str(), FILE_ATTRIBUTE_READONLY);
         return *readOnly;
       },
       {ERROR_ACCESS_DENIED},
       [readOnly] { SetFileAttributesW(readOnly->c_str(), FILE_ATTRIBUTE_NORMAL); }},
  };
}

}  // namespace test

namespace {

TEST(FileReplacementWin32, HiddenFileStaysHidden) {
  test::TempFolder folder;
  const std::filesystem::path file = folder / "hidden.txt";
  test::WriteBytes(file, "old");
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  {
    FileReplacement replacement(file);
    std::string_view bytes = "new";
    replacement.Write(std::span(&bytes, 1));
    replacement.Commit();
  }
  EXPECT_EQ(test::ReadBytes(file), "new");
  DWORD attributes = GetFileAttributesW(file.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without this check a failed call would pass for
  // hidden.
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(test::Contents(folder.Path()).size(), 1u);
}

}  // namespace
}  // namespace kc
