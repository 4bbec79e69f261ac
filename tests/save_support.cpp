/*
 * Gives tests a scratch folder and whole-file access in binary mode, so contents compare byte for
 * byte; a file that cannot be opened or written throws.
 */
#include "tests/save_support.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace kc::test {

TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() /
            ("kc-save-" + std::to_string(random()) + "-" + std::to_string(random()));
    // False means the name is already taken, so another is tried: the destructor deletes the whole
    // folder, which must be one created here.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here reveals a failed open or write, which the stream's destructor would swallow.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::u8string name = entry.path().filename().u8string();
    contents[std::string(name.begin(), name.end())] =
        entry.is_directory() ? "<folder>" : ReadBytes(entry.path());
  }
  return contents;
}

std::filesystem::path Utf8Path(std::string_view utf8) {
  // From char8_t the path is read as UTF-8; plain char would mean the platform's own encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace kc::test
