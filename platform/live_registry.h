#pragma once

#include <mutex>
#include <unordered_set>

namespace platform {

// The addresses of the live objects of one kind that a library hands to its hosts. A library
// enters an object when it makes it and takes it out when it frees it; a call that receives a
// pointer asks here before it reads through it, so that a pointer already released (or never
// made by the library) is refused instead of read. Safe to use from any thread.
class LiveRegistry {
 public:
  void add(const void* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.insert(object);
  }
  // Takes `object` out; true when it was live. Of two releases of one object, one wins.
  bool remove(const void* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.erase(object) != 0;
  }
  bool contains(const void* object) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.count(object) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_set<const void*> live_;
};

// The registry of the objects of type T: made on first use and never destroyed, so that it can
// still be asked while the process exits.
template <class T>
LiveRegistry& liveRegistryOf() {
  static auto* registry = new LiveRegistry();
  return *registry;
}

}  // namespace platform
