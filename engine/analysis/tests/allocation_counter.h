#pragma once

// A count of every allocation through the global operator new of the test program (defined in
// allocation_counter.cpp), so that a test can tell that a stretch of code allocated nothing.
namespace fft_test {

long allocationCount();

}  // namespace fft_test
