// Power-of-two complex and real FFTs. The set-up of a size n holds the tables of the complex FFT of
// n points and of the real FFT of n samples (whose core is the complex FFT of n/2 points); the
// transforms run in a caller-provided work array of 2n elements aligned to 32 bytes (a work
// buffer of the set-up caches), read the input before they write the output (so that the two may
// be one array) and never write the input otherwise. Input and output may have any alignment.
#ifndef FFT_POW2_KERNELS_H
#define FFT_POW2_KERNELS_H

#include "fft/kernel_paths.h"
#include "fft/lane_fft_tables.h"

namespace libfft_implementation {

// Largest log2 of the sizes the power-of-two FFTs accept: the complex FFT works on 2n elements,
// which must stay within an int; the real FFT on n.
constexpr int kMaxComplexLog2 = 29;
constexpr int kMaxRealLog2 = 30;

// True for n = 2^k with 1 <= k <= maxLog2.
inline bool isPow2Size(int n, int maxLog2) {
  return n >= 2 && (n & (n - 1)) == 0 && n <= (1 << maxLog2);
}

template <class T>
struct Pow2Setup {
  int n = 0;
  LaneFftTables<T> complexFft;     // complex FFT of n points (from 16 points; n <= 2^29 only)
  LaneFftTables<T> halfFft;        // complex FFT of n/2 points, the core of the real FFT
  const T* realFactors = nullptr;  // the real FFT's factor table (fft/lane_fft_tables.h)
  T* storage[3] = {};              // the three tables' allocations, in the order above
};

// Tables for the FFTs of size n (2 <= n <= 2^30, a power of two); null when an allocation fails.
template <class T>
Pow2Setup<T>* createPow2Setup(int n) noexcept;
template <class T>
void destroyPow2Setup(Pow2Setup<T>* setup) noexcept;

// Complex FFT of n points, interleaved: forward exp(-2 pi i jk/n) unscaled, inverse exp(+...)
// scaled by 1/n.
template <class T>
void pow2ComplexForward(const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work,
                        KernelPath path = selectedKernelPath());
template <class T>
void pow2ComplexInverse(const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work,
                        KernelPath path = selectedKernelPath());

// Real FFT of n samples to the packed spectrum (slot 0 X[0], slot 1 X[n/2], then Re/Im of X[k]),
// forward unscaled; the inverse reads a packed spectrum and scales by 1/n.
template <class T>
void pow2RealForward(const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work,
                     KernelPath path = selectedKernelPath());
template <class T>
void pow2RealInverse(const Pow2Setup<T>& setup, int n, const T* in, T* out, T* work,
                     KernelPath path = selectedKernelPath());

}  // namespace libfft_implementation

#endif  // FFT_POW2_KERNELS_H
