#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kc {

// An ordered list of byte strings, each a line without its line end.
class TStringList {
 public:
  void Clear() { lines_.clear(); }
  void Add(std::string_view line) { lines_.emplace_back(line); }
  std::size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](std::size_t index) const { return lines_[index]; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace kc
