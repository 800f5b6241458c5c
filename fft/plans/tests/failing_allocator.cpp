/*
 * Counts allocations down in one atomic shared by all threads and fails the one that finds it at
 * zero. The replaced operator new forms go through allocate, which asks shouldFail before calling
 * malloc; the throwing forms turn its null into std::bad_alloc. A negative countdown means that no
 * failure is pending.
 */
#include "fft/plans/tests/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace fft_plans_test {

namespace {

std::atomic<long> countdown{-1};
std::atomic<bool> happened{false};

// After failAllocationAfter(2) the countdown goes 2, 1, 0, -1: two allocations succeed, the third
// fails and later ones succeed. A lost exchange reloads current and tries again, so only one
// thread can take the failing step.
bool shouldFail() noexcept {
  long current = countdown.load();
  while (current >= 0) {
    if (countdown.compare_exchange_weak(current, current - 1)) {
      if (current == 0) {
        happened = true;
        return true;
      }
      return false;
    }
  }
  return false;
}

void* allocate(std::size_t size) noexcept {
  if (shouldFail()) return nullptr;
  // malloc(0) may return null, which would pass for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void failAllocationAfter(long count) {
  // Cleared before the countdown is armed; in the other order a failure on another thread in
  // between could be wiped out.
  happened = false;
  countdown = count;
}

void stopFailingAllocations() {
  countdown = -1;
}

bool allocationFailureHappened() {
  return happened;
}

}  // namespace fft_plans_test

// The replaced operators pair malloc with free throughout. Compiled together with code that
// uses new and delete, GCC cannot see that pairing and warns about it; the warning is off here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  void* block = fft_plans_test::allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) {
  void* block = fft_plans_test::allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return fft_plans_test::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return fft_plans_test::allocate(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
