// Power-of-two complex and real FFTs on the split-radix routines. The set-up of a size n holds the
// tables for the complex FFT of n points and for the real FFT of n samples; the transforms run in
// a caller-provided work array of 2n elements (aligned), so that the input is never written and
// in-place calls need no extra memory.
#ifndef FFT_POW2_KERNELS_H
#define FFT_POW2_KERNELS_H

#include "fft/split_radix_paths.h"

namespace libfft_implementation {

// Largest log2 of the sizes the power-of-two FFTs accept: the complex FFT works on 2n elements,
// which must stay within an int; the real FFT on n.
constexpr int kMaxComplexLog2 = 29;
constexpr int kMaxRealLog2 = 30;

// True for n = 2^k with 1 <= k <= maxLog2.
inline bool isPow2Size(int n, int maxLog2) {
  return n >= 2 && (n & (n - 1)) == 0 && n <= (1 << maxLog2);
}

// Split-radix tables of one size: twiddle part of nw elements followed by a cosine table of nc
// elements in w, bit-reversal offsets in ip (ip[0] = nw, ip[1] = nc).
template <class T>
struct SplitRadixSetup {
  int* ip = nullptr;
  T* w = nullptr;
  int nw = 0;
  int nc = 0;
  // bitrev[k] = k with its log2 n bits reversed: where the complex transform of n points leaves
  // value k before its final reordering; bitrev[k] >> 1 is the same for the n/2 points of the
  // real transform.
  int* bitrev = nullptr;
};

// Tables for the FFTs of size n (2 <= n <= 2^30, a power of two); null when an allocation fails.
template <class T>
SplitRadixSetup<T>* createPow2Setup(int n) noexcept;
template <class T>
void destroyPow2Setup(SplitRadixSetup<T>* setup) noexcept;

// Complex FFT of n points, interleaved: forward exp(-2 pi i jk/n) unscaled, inverse exp(+...)
// scaled by 1/n. in and out may be the same array; work holds 2n elements.
template <class T>
void pow2ComplexForward(const SplitRadixSetup<T>& setup, int n, const T* in, T* out, T* work,
                        SplitRadixPath path = selectedSplitRadixPath());
template <class T>
void pow2ComplexInverse(const SplitRadixSetup<T>& setup, int n, const T* in, T* out, T* work,
                        SplitRadixPath path = selectedSplitRadixPath());

// Real FFT of n samples to the packed spectrum (slot 0 X[0], slot 1 X[n/2], then Re/Im of X[k]),
// forward unscaled; the inverse reads a packed spectrum and scales by 1/n.
template <class T>
void pow2RealForward(const SplitRadixSetup<T>& setup, int n, const T* in, T* out, T* work,
                     SplitRadixPath path = selectedSplitRadixPath());
template <class T>
void pow2RealInverse(const SplitRadixSetup<T>& setup, int n, const T* in, T* out, T* work,
                     SplitRadixPath path = selectedSplitRadixPath());

}  // namespace libfft_implementation

#endif  // FFT_POW2_KERNELS_H
