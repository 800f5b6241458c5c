// Allocator of the element arrays: system allocator, 16-byte aligned blocks.
#ifndef KELVO_KELVO_ALLOCATOR_H
#define KELVO_KELVO_ALLOCATOR_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace kelvo {
namespace allocator {

// Element arrays start on 16-byte boundaries: dense vectors and matrices copy doubles two at a
// time with aligned 16-byte moves.
constexpr std::size_t kElementAlignment = 16;

// Largest element count of an array: the largest 32-bit size value divided by the element size,
// and never more than a signed 32-bit count can hold (sizes and indices of the library are int).
template <class T>
constexpr std::size_t max_elements() {
  constexpr std::size_t by_bytes = std::size_t{0xFFFFFFFFu} / sizeof(T);
  return by_bytes < std::size_t{INT_MAX} ? by_bytes : std::size_t{INT_MAX};
}

namespace detail {

inline bool is_aligned(const void* p) {
  return (reinterpret_cast<std::uintptr_t>(p) & (kElementAlignment - 1)) == 0;
}

// malloc returns 16-byte aligned blocks on the target platform; where it does not, the block is
// requested again with explicit alignment.
inline void* allocate_aligned(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* p = std::malloc(bytes);
  if (p != nullptr && !is_aligned(p)) {
    std::free(p);
    p = nullptr;
    if (posix_memalign(&p, kElementAlignment, bytes) != 0) p = nullptr;
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace detail

template <class T>
class aligned_allocator {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  template <class U>
  struct rebind {
    using other = aligned_allocator<U>;
  };

  aligned_allocator() noexcept = default;
  template <class U>
  aligned_allocator(const aligned_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > max_size()) throw std::bad_alloc();
    return static_cast<T*>(detail::allocate_aligned(n * sizeof(T)));
  }

  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  std::size_t max_size() const noexcept { return max_elements<T>(); }

  // Value-initialises an uninitialised slot: the form by which the containers grow. Without a
  // test of the pointer the compiler turns a run of these over trivial elements into one fill.
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U();
  }

  // Copies a value into an uninitialised slot; nothing when the slot pointer is null.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if (p != nullptr) ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  void destroy(U* p) noexcept {
    p->~U();
  }
};

template <class T, class U>
bool operator==(const aligned_allocator<T>&, const aligned_allocator<U>&) noexcept {
  return true;
}

template <class T, class U>
bool operator!=(const aligned_allocator<T>&, const aligned_allocator<U>&) noexcept {
  return false;
}

}  // namespace allocator
}  // namespace kelvo

#endif  // KELVO_KELVO_ALLOCATOR_H
