#include "forms/background.h"

namespace kc {

struct TBackgroundTask::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  const std::function<void()>* pending = nullptr;  // a Synchronize call waiting to be run
  bool pendingDone = false;
  std::exception_ptr pendingError;
  std::exception_ptr workError;
  unsigned generation = 0;  // tells a finished run's notice from a later run's
};

TBackgroundTask::TBackgroundTask(TForm& owner)
    : owner_(owner), shared_(std::make_shared<Shared>()), abort_(std::make_unique<RunAbort>()) {
  owner_.CloseHooks.push_back([this] { Stop(); });
}

TBackgroundTask::~TBackgroundTask() { Stop(); }

void TBackgroundTask::Start(Work work, Done done) {
  busy_ = true;
  done_ = std::move(done);
  abort_ = std::make_unique<RunAbort>();
  unsigned generation;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = false;
    shared_->workError = nullptr;
    generation = ++shared_->generation;
  }
  std::weak_ptr<Shared> weak = shared_;
  thread_ = std::thread([this, work = std::move(work), weak, generation] {
    std::exception_ptr error;
    try {
      work(*this);
    } catch (...) {
      error = std::current_exception();
    }
    if (auto shared = weak.lock()) {
      std::lock_guard lock(shared->mutex);
      shared->workError = error;
    }
    // The notice only finds `this` while the task that started this run still exists.
    owner_.Application().Queue([this, weak, generation] {
      if (auto shared = weak.lock()) {
        if (shared->generation == generation) Finished();
      }
    });
  });
}

void TBackgroundTask::Finished() {
  if (!busy_) return;
  thread_.join();
  busy_ = false;
  std::exception_ptr error;
  {
    std::lock_guard lock(shared_->mutex);
    error = shared_->workError;
  }
  Done done = std::move(done_);
  done_ = nullptr;
  if (!done) return;
  try {
    done(error);
  } catch (...) {
    owner_.Application().HandleException(std::current_exception());
  }
}

bool TBackgroundTask::Synchronize(const std::function<void()>& fn) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->stopping) return false;
  shared_->pending = &fn;
  shared_->pendingDone = false;
  shared_->pendingError = nullptr;
  lock.unlock();
  std::weak_ptr<Shared> weak = shared_;
  owner_.Application().Queue([weak] {
    auto shared = weak.lock();
    if (!shared) return;
    std::unique_lock lock(shared->mutex);
    const std::function<void()>* pending = std::exchange(shared->pending, nullptr);
    if (pending == nullptr) return;
    lock.unlock();
    // The caller waits, so what `pending` refers to stays alive while it runs.
    std::exception_ptr error;
    try {
      (*pending)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    shared->pendingDone = true;
    shared->pendingError = error;
    shared->changed.notify_all();
  });
  lock.lock();
  shared_->changed.wait(lock, [&] { return shared_->pendingDone || shared_->stopping; });
  if (!shared_->pendingDone) {
    shared_->pending = nullptr;
    return false;
  }
  if (shared_->pendingError) std::rethrow_exception(std::exchange(shared_->pendingError, nullptr));
  return true;
}

void TBackgroundTask::StopCommand() {
  if (busy_) abort_->Stop();
}

void TBackgroundTask::Stop() {
  if (!busy_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    ++shared_->generation;  // the run's pending notice is void now
  }
  shared_->changed.notify_all();
  abort_->Abort();
  thread_.join();
  busy_ = false;
  done_ = nullptr;
}

}  // namespace kc
