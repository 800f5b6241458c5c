// Aligned allocation of the arrays that the set-up caches own.
#ifndef FFT_ALIGNED_MEMORY_H
#define FFT_ALIGNED_MEMORY_H

#include <cstddef>

namespace libfft_implementation {

// Alignment of every table and work array: one cache line, enough for the vector kernels.
constexpr std::size_t kArrayAlignment = 64;

// count elements of T aligned to kArrayAlignment, or null when the size overflows or the
// allocation fails. Never throws.
void* allocateAlignedBytes(std::size_t count, std::size_t elementSize) noexcept;
void freeAligned(void* block) noexcept;

template <class T>
T* allocateArray(std::size_t count) noexcept {
  return static_cast<T*>(allocateAlignedBytes(count, sizeof(T)));
}

// Test hook: after `count` more successful allocations through allocateAlignedBytes, the next one
// fails (negative: never). Lets the tests reach the failure paths of the caches.
void setAllocationFailureCountdown(long count) noexcept;

}  // namespace libfft_implementation

#endif  // FFT_ALIGNED_MEMORY_H
