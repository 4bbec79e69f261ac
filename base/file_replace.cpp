/*
 * Builds what both platforms' FileReplacement share: the error text, and a random name that keeps
 * the temporary file in the target's own folder.
 */
#include "base/file_replace.h"

#include <algorithm>
#include <random>

#include "base/text_decode.h"

namespace kc::file_replace {
namespace {

std::string Utf8Of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string Message(const std::filesystem::path& file, std::string_view step,
                    std::string_view reason) {
  std::string message = "Cannot save \"" + Utf8Of(file) + "\" (";
  message += step;
  message += "): ";
  message += reason;
  return message;
}

std::filesystem::path TemporaryPath(const std::filesystem::path& target, std::uint32_t random) {
  // 200 bytes of UTF-8 are at most 200 UTF-16 units, and the rest adds 10: within the 255
  // that both Linux (bytes) and Windows (UTF-16 units) allow a name.
  constexpr std::size_t kNameBytes = 200;
  std::string name = Utf8Of(target.filename());
  std::size_t cut = 0;
  // Cuts only between whole sequences: with 199 bytes taken, a two-byte character would make 201,
  // so the name ends at 199. The step of at least 1 keeps the loop moving should a length of 0
  // come back.
  while (cut < name.size()) {
    std::size_t length = std::max<std::size_t>(Utf8SequenceLength(name.substr(cut)), 1);
    if (cut + length > kNameBytes) break;
    cut += length;
  }
  name.resize(cut);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix(8, '0');
  // Eight digits of four bits use all 32, lowest first: 0x1 gives "10000000".
  for (std::size_t i = 0; i < suffix.size(); ++i) suffix[i] = kHex[(random >> (4 * i)) & 0xF];
  std::string temporary = "." + name + "." + suffix;
  return target.parent_path() /
         std::filesystem::path(std::u8string(temporary.begin(), temporary.end()));
}

std::uint32_t RandomBits() {
  std::random_device source;
  return static_cast<std::uint32_t>(source());
}

}  // namespace kc::file_replace
