#pragma once

#include <windows.h>

#include <utility>

namespace kc {

// Owns one kernel handle and closes it. Null and INVALID_HANDLE_VALUE both mean "none", since
// Win32 reports failure with either, depending on the call.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(Normalize(handle)) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Closes the current handle and takes `handle`.
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = Normalize(handle);
  }

  // Hands the handle over without closing it.
  HANDLE release() { return std::exchange(handle_, nullptr); }

  // For out-parameters such as CreatePipe's: closes the current handle, hands out the slot.
  HANDLE* receive() {
    reset();
    return &handle_;
  }

 private:
  static HANDLE Normalize(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }

  HANDLE handle_ = nullptr;
};

}  // namespace kc
