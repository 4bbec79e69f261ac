#include "process/process.h"

namespace kc {

void RunAbort::Abort() { End(false); }

void RunAbort::Stop() { End(true); }

void RunAbort::End(bool stop) {
  std::lock_guard lock(mutex_);
  // A stop that comes after an abort changes nothing: the run was abandoned.
  if (!aborted_) stopped_ = stop;
  aborted_ = true;
  if (child_ != nullptr) child_->Terminate();
}

bool RunAbort::Aborted() const {
  std::lock_guard lock(mutex_);
  return aborted_;
}

bool RunAbort::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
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
