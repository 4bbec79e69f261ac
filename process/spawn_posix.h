#pragma once

#include <spawn.h>

namespace kc {

// Owns one posix_spawn set-up object (file actions or attributes), destroyed with it if its
// initialisation succeeded.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() : ok_(Init(&object_) == 0) {}
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;

  bool ok() const { return ok_; }
  T* get() { return &object_; }

 private:
  T object_;
  bool ok_;
};

using SpawnFileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                     posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace kc
