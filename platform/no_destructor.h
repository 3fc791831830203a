#pragma once
// A process-wide object that is never destroyed: for registries and locks
// that objects ending during the process's exit still use, whatever the
// order in which the exit destroys the static objects.

#include <new>
#include <utility>

namespace platform {

template <class T>
class NoDestructor {
public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() noexcept { return &get(); }
  T& operator*() noexcept { return get(); }

private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform
