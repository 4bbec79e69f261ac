#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/file_replace.h"
#include "base/unique_fd_posix.h"

namespace kc {

struct FileReplacement::Native {
  UniqueFd fd;
  std::string temporary;    // removed with this, unless renamed
  std::string destination;  // the target, or where its symbolic link points
  ~Native() {
    fd.reset();
    if (!temporary.empty()) ::unlink(temporary.c_str());
  }
};

void FileReplacement::NativeDeleter::operator()(Native* native) const noexcept { delete native; }

namespace {

[[noreturn]] void Fail(const std::filesystem::path& file, std::string_view step, int error) {
  throw FileError(file_replace::Message(file, step, std::generic_category().message(error)),
                  std::error_code(error, std::generic_category()));
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& target) : target_(target) {
  std::unique_ptr<Native, NativeDeleter> native(new Native);
  native->destination = target.native();
  struct stat old {};
  if (::lstat(target.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
    // Saving through a link changes the file it points to, and the link stays.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      native->destination = real;
      std::free(real);
    }
  }
  const bool exists = ::stat(native->destination.c_str(), &old) == 0;
  // A file the user may not write is not replaced, although the folder would allow it.
  if (exists && !S_ISDIR(old.st_mode) &&
      ::faccessat(AT_FDCWD, native->destination.c_str(), W_OK, AT_EACCESS) != 0) {
    Fail(target_, "writing it", errno);
  }
  for (int attempt = 0;; ++attempt) {
    temporary_ = file_replace::TemporaryPath(native->destination, file_replace::RandomBits());
    // 0666 less the umask, as for any new file; an existing file's mode follows.
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      native->fd.reset(fd);
      native->temporary = temporary_.native();
      break;
    }
    if (errno != EEXIST || attempt == 15) Fail(target_, "creating a file in its folder", errno);
  }
  if (exists && !S_ISDIR(old.st_mode) && ::fchmod(native->fd.get(), old.st_mode & 07777) != 0) {
    Fail(target_, "giving it the old file's permissions", errno);
  }
  native_ = std::move(native);
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::span<const std::string_view> parts) {
  if (!native_) throw std::logic_error("FileReplacement::Write after Commit");
  // At most 128 KiB a call. The kernel sizes the page cache's pieces by the write, and larger
  // ones have to be found (or made by compaction) in fragmented memory first: here, on ext4,
  // writes of 1 MiB and more took up to four times as long, now and then, as writes of 128 KiB.
  constexpr std::size_t kMostBytes = std::size_t{128} << 10;
  constexpr std::size_t kMostParts = 64;  // well below IOV_MAX
  std::size_t part = 0;                   // the first part with bytes not yet written,
  std::size_t offset = 0;                 // and the first of them
  for (;;) {
    while (part < parts.size() && offset == parts[part].size()) {
      ++part;
      offset = 0;
    }
    if (part == parts.size()) return;
    iovec batch[kMostParts];
    int count = 0;
    std::size_t bytes = 0;
    for (std::size_t p = part, from = offset;
         p < parts.size() && count < static_cast<int>(kMostParts) && bytes < kMostBytes;
         ++p, from = 0) {
      const std::size_t length = std::min(parts[p].size() - from, kMostBytes - bytes);
      if (length == 0) continue;
      batch[count++] = {const_cast<char*>(parts[p].data() + from), length};
      bytes += length;
    }
    ssize_t written = ::writev(native_->fd.get(), batch, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(target_, "writing it", errno);
    }
    if (written == 0) Fail(target_, "writing it", EIO);
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t step = std::min(parts[part].size() - offset, left);
      offset += step;
      left -= step;
      if (offset == parts[part].size()) {
        ++part;
        offset = 0;
      }
    }
  }
}

void FileReplacement::Commit() {
  if (!native_) throw std::logic_error("FileReplacement::Commit twice");
  // Gone whatever happens below: the temporary with it, unless renamed.
  std::unique_ptr<Native, NativeDeleter> native = std::move(native_);
  if (::fsync(native->fd.get()) != 0) Fail(target_, "writing it to the disk", errno);
  // Not retried on EINTR (the descriptor is gone then), and the bytes are on the disk already.
  if (::close(native->fd.release()) != 0 && errno != EINTR) Fail(target_, "closing it", errno);
  if (::rename(native->temporary.c_str(), native->destination.c_str()) != 0) {
    Fail(target_, "putting it in the old one's place", errno);
  }
  native->temporary.clear();
  // The new name on the disk too. Some file systems cannot flush a folder; the file is in
  // place all the same, so that is no failure.
  std::filesystem::path folder = std::filesystem::path(native->destination).parent_path();
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace kc
