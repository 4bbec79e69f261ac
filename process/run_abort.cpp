#include "process/process.h"

namespace kc {

void RunAbort::Abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  if (child_ != nullptr) child_->Terminate();
}

bool RunAbort::Aborted() const {
  std::lock_guard lock(mutex_);
  return aborted_;
}

AbortAttachment::AbortAttachment(RunAbort* abort, ChildProcess& child) : abort_(abort) {
  if (abort_ == nullptr) return;
  std::lock_guard lock(abort_->mutex_);
  if (abort_->aborted_) {
    child.Terminate();
  } else {
    abort_->child_ = &child;
  }
}

AbortAttachment::~AbortAttachment() {
  if (abort_ == nullptr) return;
  std::lock_guard lock(abort_->mutex_);
  abort_->child_ = nullptr;
}

}  // namespace kc
