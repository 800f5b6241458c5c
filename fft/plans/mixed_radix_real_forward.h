// Forward real mixed-radix transform of any size, in place, on a set-up made by
// makeRealMixedRadixSetup<T>.
//
//   data             n real samples on entry; the packed spectrum on return.
//   workAndTwiddles  the 2n-element work array of the set-up: elements 0 .. n-1 are scratch that
//                    every call overwrites (their content on entry does not matter), n .. 2n-1
//                    the twiddle table, only read. It must not overlap data.
//   factors          the factor array of the set-up; only read.
//
// The spectrum is X_k = sum over j of x_j * exp(-2 pi i j k / n), not scaled, packed in n
// elements: element 0 holds X_0; element 1 holds X_(n/2) for even n and Im X_((n-1)/2) for odd
// n; then Re X_k, Im X_k for k = 1, 2, ... in pairs (n = 6: X_0, X_3, Re X_1, Im X_1, Re X_2,
// Im X_2; n = 5: X_0, Im X_2, Re X_1, Im X_1, Re X_2). A size of 1 stores X_0 = x_0; a size below
// 1 does nothing. No allocation, no lock, no state: one work array serves one call at a time.
#pragma once

namespace libfft_implementation {

template <typename T>
void realForwardMixedRadix(int n, T* data, T* workAndTwiddles, const int* factors);

extern template void realForwardMixedRadix<float>(int, float*, float*, const int*);
extern template void realForwardMixedRadix<double>(int, double*, double*, const int*);

}  // namespace libfft_implementation
