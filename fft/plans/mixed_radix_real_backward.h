// Backward real mixed-radix transform of any size, in place, on a set-up made by
// makeRealMixedRadixSetup<T>; it undoes realForwardMixedRadix<T> of the same size.
//
//   data             a packed spectrum of n elements (the layout realForwardMixedRadix writes) on
//                    entry; the n real samples on return.
//   workAndTwiddles  the 2n-element work array of the set-up: elements 0 .. n-1 are scratch that
//                    every call overwrites, n .. 2n-1 the twiddle table, only read. It must not
//                    overlap data.
//   factors          the factor array of the set-up; only read.
//
// The samples are x_j = (1/n) * (X_0 + 2 * sum over 0 < k < n/2 of (Re X_k cos(2 pi j k / n)
// - Im X_k sin(2 pi j k / n)) + (-1)^j X_(n/2) for even n). A size of 1 returns x_0 = X_0; a size
// below 1 does nothing. No allocation, no lock, no state: one work array serves one call at a
// time.
#pragma once

namespace libfft_implementation {

template <typename T>
void realBackwardMixedRadix(int n, T* data, T* workAndTwiddles, const int* factors);

extern template void realBackwardMixedRadix<float>(int, float*, float*, const int*);
extern template void realBackwardMixedRadix<double>(int, double*, double*, const int*);

}  // namespace libfft_implementation
