#include <windows.h>

#include <algorithm>
#include <string>

#include "base/file_replace.h"
#include "base/text_decode.h"
#include "base/unique_handle_win32.h"

namespace kc {

struct FileReplacement::Native {
  UniqueHandle file;
  std::wstring temporary;  // deleted with this, unless moved into place
  ~Native() {
    file.reset();
    if (!temporary.empty()) DeleteFileW(temporary.c_str());
  }
};

void FileReplacement::NativeDeleter::operator()(Native* native) const noexcept { delete native; }

namespace {

std::string Reason(DWORD code) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, static_cast<DWORD>(std::size(text)), nullptr);
  while (length > 0 &&
         (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  if (length == 0) return "error " + std::to_string(code);
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

[[noreturn]] void Fail(const std::filesystem::path& file, std::string_view step, DWORD code) {
  throw FileError(file_replace::Message(file, step, Reason(code)),
                  std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& target) : target_(target) {
  std::unique_ptr<Native, NativeDeleter> native(new Native);
  // The new file is hidden or a system file as the old one was. A read-only file is not
  // replaced (moving over it would be refused anyway, but only after all the writing).
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  DWORD old = GetFileAttributesW(target.c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (old & FILE_ATTRIBUTE_READONLY) Fail(target_, "writing it", ERROR_ACCESS_DENIED);
    attributes = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  }
  for (int attempt = 0;; ++attempt) {
    temporary_ = file_replace::TemporaryPath(target, file_replace::RandomBits());
    // Others may read the half-written file, but not take it away before it is moved.
    HANDLE file = CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, attributes | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      native->file.reset(file);
      native->temporary = temporary_.native();
      break;
    }
    DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 15) {
      Fail(target_, "creating a file in its folder", error);
    }
  }
  native_ = std::move(native);
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::span<const std::string_view> parts) {
  if (!native_) throw std::logic_error("FileReplacement::Write after Commit");
  for (std::string_view part : parts) {
    while (!part.empty()) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(part.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(native_->file.get(), part.data(), chunk, &written, nullptr)) {
        Fail(target_, "writing it", GetLastError());
      }
      if (written == 0) Fail(target_, "writing it", ERROR_WRITE_FAULT);
      part.remove_prefix(written);
    }
  }
}

void FileReplacement::Commit() {
  if (!native_) throw std::logic_error("FileReplacement::Commit twice");
  // Gone whatever happens below: the temporary with it, unless moved into place.
  std::unique_ptr<Native, NativeDeleter> native = std::move(native_);
  if (!FlushFileBuffers(native->file.get())) {
    Fail(target_, "writing it to the disk", GetLastError());
  }
  // Closed here, to see whether closing fails.
  if (!CloseHandle(native->file.release())) Fail(target_, "closing it", GetLastError());
  // One rename that replaces the old file or leaves it; write-through: in place on the disk
  // before it returns.
  if (!MoveFileExW(native->temporary.c_str(), target_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(target_, "putting it in the old one's place", GetLastError());
  }
  native->temporary.clear();
}

}  // namespace kc
