#pragma once

// Code pages of the tests' own, for runs that are not UTF-8.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "console/text/text_model.h"

namespace kc::test {

// Bytes above 0x7F read as the box-drawing block: a line decoded as UTF-8 or Latin-1 instead
// shows, and there are no letters to fold.
class BoxDecoder final : public CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out.clear();
    for (char c : bytes) {
      auto byte = static_cast<unsigned char>(c);
      out += byte < 0x80 ? char16_t{byte} : static_cast<char16_t>(0x2500 + (byte - 0x80));
    }
  }
};

// Each byte reads as the code point of its value: the letters above 0x7F have two cases.
class Latin1Decoder final : public CodePageDecoder {
 public:
  void Decode(std::string_view bytes, std::u16string& out) const override {
    out.clear();
    for (char c : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
};

// Reads like the box code page; reading the line `mark` calls `atMark` first: a save held at a
// line of the test's choosing.
class MarkedDecoder final : public CodePageDecoder {
 public:
  explicit MarkedDecoder(std::function<void()> atMark, std::string mark = "STOP")
      : atMark_(std::move(atMark)), mark_(std::move(mark)) {}
  void Decode(std::string_view bytes, std::u16string& out) const override {
    if (bytes == mark_) atMark_();
    box_.Decode(bytes, out);
  }

 private:
  std::function<void()> atMark_;
  std::string mark_;
  BoxDecoder box_;
};

}  // namespace kc::test
