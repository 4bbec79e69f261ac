#pragma once

// Writing a file whole or not at all. The bytes go to a new file in the target's folder, which
// takes the target's place by one rename once it is complete and on the disk: whoever reads
// the target, before, during or after, and whatever fails on the way, finds the old file or
// the new one, never a mix and never a cut-off copy. One file per platform
// (file_replace_posix.cpp, file_replace_win32.cpp).
//
// Paths are std::filesystem::path, the system's own form: UTF-8 bytes on Linux, UTF-16 on
// Windows (made from a std::wstring, or from UTF-8 by std::filesystem::u8path or a
// std::u8string).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kc {

// A file could not be written. what() names the file and gives the system's reason, in UTF-8;
// code() is the system's own number (errno, or GetLastError() on Windows).
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, std::error_code code)
      : std::runtime_error(message), code_(code) {}
  std::error_code code() const noexcept { return code_; }

 private:
  std::error_code code_;
};

class FileReplacement {
 public:
  // Creates the temporary file beside `target` (a hidden name made of the target's and a
  // random part); the target is not touched. A target that is a symbolic link is written
  // where the link points (POSIX). Throws FileError.
  explicit FileReplacement(const std::filesystem::path& target);
  // Without Commit, removes the temporary file: the target stays as it was.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends the parts, in order, to the temporary file. Throws FileError; the target stays as
  // it was and the temporary goes with this object.
  void Write(std::span<const std::string_view> parts);
  // Flushes the temporary file to the disk, closes it and renames it over the target. After it
  // the temporary is gone, whether or not it throws (FileError, the target then as it was).
  // The new file has an existing target's permissions (POSIX mode bits; Windows hidden and
  // system attributes), else a new file's (POSIX: 0666 less the umask).
  void Commit();

  const std::filesystem::path& Target() const { return target_; }
  // Where the bytes go until Commit.
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  struct Native;
  struct NativeDeleter {
    void operator()(Native* native) const noexcept;
  };

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::unique_ptr<Native, NativeDeleter> native_;  // null once committed
};

// What the platform files share.
namespace file_replace {

// The message FileError carries: `Cannot save "FILE" (STEP): REASON`.
std::string Message(const std::filesystem::path& file, std::string_view step,
                    std::string_view reason);
// A name for the temporary file beside `target`: a dot, the target's name (cut short, so that
// the whole stays within the systems' 255), a dot and `random` in hexadecimal. The dot hides it
// on Linux and from the shell's wildcards.
std::filesystem::path TemporaryPath(const std::filesystem::path& target, std::uint32_t random);
// Random bits for TemporaryPath from the system's source.
std::uint32_t RandomBits();

}  // namespace file_replace

}  // namespace kc
