#pragma once

// How work that reports from another thread finds the object it reports to, or finds it gone:
// the object holds the token, each report a weak reference to it (Weak), and the object ends
// the token first of all in its destructor (Reset), on the thread the reports are run on.

#include <memory>

namespace kc {

template <class T>
class SelfToken {
 public:
  explicit SelfToken(T* self) : self_(std::make_shared<T*>(self)) {}
  SelfToken(const SelfToken&) = delete;
  SelfToken& operator=(const SelfToken&) = delete;

  // Locks to the object while the token lives.
  std::weak_ptr<T*> Weak() const { return self_; }
  void Reset() { self_.reset(); }

 private:
  std::shared_ptr<T*> self_;
};

}  // namespace kc
