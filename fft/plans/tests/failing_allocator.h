// A replacement of the global operator new for one test program: on request, one allocation
// fails (std::bad_alloc, or null for the nothrow forms), so that the tests reach every failure path
// of the caches and plans in turn. Every form of operator delete is replaced alongside.
#pragma once

namespace fft_plans_test {

// After `count` more successful allocations the next one fails; later ones succeed again.
void failAllocationAfter(long count);
// No allocation fails.
void stopFailingAllocations();
// True when the failure requested last has happened.
bool allocationFailureHappened();

}  // namespace fft_plans_test
