// Use-counted owner of one object (the element array of a vector or matrix).
#ifndef KELVO_KELVO_REFCNT_PTR_H
#define KELVO_KELVO_REFCNT_PTR_H

#include <utility>

namespace kelvo {

// Holds one share of an object. The use count is a plain int of its own allocation, made when a
// non-null object is handed over. The owner flag says whether the object is destroyed when the
// last share is released; a non-owning pointer only counts. Copies share; the count is not
// atomic, so all sharers of one object belong to one thread at a time.
template <class X>
class refcnt_ptr {
 public:
  refcnt_ptr() noexcept = default;

  // Takes `object`. If the count cannot be allocated, an owned object is destroyed before the
  // allocation failure propagates, so nothing leaks.
  refcnt_ptr(X* object, bool owner) : object_(object), count_(nullptr), owner_(owner) {
    if (object_ != nullptr) {
      try {
        count_ = new int(1);
      } catch (...) {
        if (owner_) delete object_;
        throw;
      }
    }
  }

  refcnt_ptr(const refcnt_ptr& other) noexcept
      : object_(other.object_), count_(other.count_), owner_(other.owner_) {
    if (count_ != nullptr) ++*count_;
  }

  // Rebinds to the other pointer's object (used when a container detaches from shared storage).
  refcnt_ptr& operator=(const refcnt_ptr& other) noexcept {
    if (this != &other) {
      refcnt_ptr copy(other);
      swap(copy);
    }
    return *this;
  }

  ~refcnt_ptr() { dec(); }

  // Releases this share: the last share of an owning pointer destroys the object; the count is
  // freed with the last share in every case. Afterwards this pointer holds nothing.
  void dec() noexcept {
    if (count_ == nullptr) return;
    --*count_;
    if (*count_ <= 0) release_last(object_, count_, owner_);
    object_ = nullptr;
    count_ = nullptr;
  }

  X* get() const noexcept { return object_; }
  X& operator*() const noexcept { return *object_; }
  X* operator->() const noexcept { return object_; }

  int use_count() const noexcept { return count_ != nullptr ? *count_ : 0; }
  bool owner() const noexcept { return owner_; }

  void swap(refcnt_ptr& other) noexcept {
    std::swap(object_, other.object_);
    std::swap(count_, other.count_);
    std::swap(owner_, other.owner_);
  }

 private:
  // Kept out of line: the release of the last share is rare, and a separate function keeps the
  // compiler from pairing this delete with the increments of other, still living sharers.
  [[gnu::noinline]] static void release_last(X* object, int* count, bool owner) noexcept {
    if (owner && object != nullptr) delete object;
    delete count;
  }

  X* object_ = nullptr;
  int* count_ = nullptr;
  bool owner_ = false;
};

}  // namespace kelvo

#endif  // KELVO_KELVO_REFCNT_PTR_H
