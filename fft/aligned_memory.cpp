// Aligned allocation for the caches' arrays and for the library's malloc_aligned/free_aligned.
#include "fft/aligned_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "fft/libfft.h"

namespace libfft_implementation {

namespace {
std::atomic<long> failureCountdown{-1};

// True when this allocation is to fail on the tests' request.
bool injectedFailure() noexcept {
  long current = failureCountdown.load(std::memory_order_relaxed);
  while (current >= 0) {
    if (failureCountdown.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
      return current == 0;
    }
  }
  return false;
}
}  // namespace

void* allocateAlignedBytes(std::size_t count, std::size_t elementSize) noexcept {
  if (elementSize != 0 && count > (SIZE_MAX - kArrayAlignment) / elementSize) {
    return nullptr;
  }
  if (injectedFailure()) {
    return nullptr;
  }
  std::size_t bytes = count * elementSize;
  if (bytes == 0) {
    bytes = 1;
  }
  void* block = nullptr;
  if (posix_memalign(&block, kArrayAlignment, bytes) != 0) {
    return nullptr;
  }
  return block;
}

void freeAligned(void* block) noexcept {
  std::free(block);
}

void setAllocationFailureCountdown(long count) noexcept {
  failureCountdown.store(count, std::memory_order_relaxed);
}

}  // namespace libfft_implementation

namespace libfft {

void* malloc_aligned(int size) {
  if (size < 0) {
    return nullptr;
  }
  void* block = nullptr;
  // 16 bytes is what the callers' vector code needs; the block is released with free_aligned.
  if (posix_memalign(&block, 16, size == 0 ? 1 : static_cast<std::size_t>(size)) != 0) {
    return nullptr;
  }
  return block;
}

void free_aligned(void* block) {
  std::free(block);
}

}  // namespace libfft
