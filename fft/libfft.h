// Public interface of the FFT library: complex and real FFTs and the real DCT of power-of-two
// sizes, analysis windows, polar/cartesian conversions and phase detrending, in double and single
// precision. Every function exists in namespace libfft and, except where noted, as an unmangled
// lf_ export that does exactly the same. A C program sees the lf_ functions and the window kinds
// only (the header compiles as C99); the namespace libfft is for C++.
//
// Threads: any number of threads may call any function at the same time, also for the same size
// and precision (the set-up caches take a lock only for their bookkeeping); two calls running
// at once must not share an output array. Null arrays: a transform or window call refuses them
// (false, 0), every other call does nothing with them; no function writes through a null
// pointer or prints anything.
#ifndef FFT_LIBFFT_H
#define FFT_LIBFFT_H

#ifdef __cplusplus
#include <complex>
#endif

// The engines' own build of the transforms defines LIBFFT_EXPORT as empty before including this
// header, so that its definitions stay hidden in every library that links it.
#ifndef LIBFFT_EXPORT
#define LIBFFT_EXPORT __attribute__((visibility("default")))
#endif

// Window kinds. The value is passed as a 32-bit integer; any value outside 0 to 17 is not a kind
// and is refused by the window generator.
#ifdef __cplusplus
enum lf_WindowType : int {
#else
enum lf_WindowType {
#endif
  rectangular = 0,
  triangular = 1,
  hanning = 2,
  hamming = 3,
  gaussian = 4,
  kaiser = 5,
  blackman = 6,
  exactblackman = 7,
  hanning2 = 8,
  blackmanharris3_67 = 9,
  blackmanharris3_61 = 10,
  blackmanharris4_92 = 11,
  blackmanharris4_74 = 12,
  nuttall3_18 = 13,
  nuttall3_30 = 14,
  nuttall4_6 = 15,
  nuttall4_30 = 16,
  nuttall4_42 = 17
};
#ifndef __cplusplus
typedef enum lf_WindowType lf_WindowType;
#endif

#ifdef __cplusplus
namespace libfft {

// Kernel paths and accuracy. The power-of-two FFTs run on one of three builds of the same kernels,
// chosen once, when the library is loaded: AVX2 where the processor has it and the operating
// system saves its registers, otherwise SSE2, otherwise portable scalar code. The environment
// variable LIBFFT_KERNEL_PATH ("scalar", "sse2" or "avx2"), read at that moment, forces a path
// for tests and benchmarks; a path the processor cannot run is never taken (the widest one it runs
// is). The paths perform the same operations in the same order, with no fused multiply-add, and
// give the same bits, so every path keeps the same bound against the transform computed in long
// double: for random signals of every size n from 2 to 65536, the largest error of the outputs of
// a complex or real FFT, forward or inverse, stays within 2 eps log2(2n) times the RMS of the exact
// outputs (eps = 2^-52 in double, 2^-23 in float), that of the DCT and its inverse within twice
// that. The DCT runs on the SSE2 kernels on the AVX2 path.
//
// Transforms. The first array holds the time-domain side, the second the transform side.
// Direction 1 reads the first array and writes the second (unscaled, kernel exp(-2 pi i jk/n));
// direction -1 reads the second and writes the first (scaled by 1/n; the DCT inverse by 2/n).
// The same array may be passed twice (in place). n must be a power of two of at least 2 and at
// most 2^29 (536870912) for the complex FFT, 2^30 (1073741824) for the real FFT and the DCT.
// Result: true when the transform ran; false (nothing written) for another direction, an
// unsupported size, a null array or a failed allocation.
LIBFFT_EXPORT bool complexfft(double* first, double* second, int n, int direction);
LIBFFT_EXPORT bool complexfft(std::complex<double>* first, std::complex<double>* second, int n,
                              int direction);
LIBFFT_EXPORT bool complexfft(float* first, float* second, int n, int direction);
LIBFFT_EXPORT bool complexfft(std::complex<float>* first, std::complex<float>* second, int n,
                              int direction);
// Real FFT; the spectrum is packed: slot 0 X[0], slot 1 X[n/2], slots 2k and 2k+1 Re and Im X[k].
LIBFFT_EXPORT bool realfft(double* signal, double* spectrum, int n, int direction);
LIBFFT_EXPORT bool realfft(float* signal, float* spectrum, int n, int direction);
// DCT-II forward (unscaled), scaled DCT-III inverse.
LIBFFT_EXPORT bool realdct(double* signal, double* coefficients, int n, int direction);
LIBFFT_EXPORT bool realdct(float* signal, float* coefficients, int n, int direction);

// Blocks aligned to 16 bytes (null when the allocation fails or size is negative).
LIBFFT_EXPORT void* malloc_aligned(int size);
LIBFFT_EXPORT void free_aligned(void* block);

// Releases the cached set-ups that no running call is using.
LIBFFT_EXPORT void freemem();

// Conversions on the half-open input range [first, end); the output may equal first. cartopol
// turns (re, im) pairs into (amplitude, phase) pairs (phase in [-pi, pi], 0 for a zero
// amplitude) and poltocar back, over the whole pairs of the range (an odd last element is left).
// carpactopol reads a packed real spectrum of n numbers (slot 0 DC, slot 1 Nyquist, then
// (re, im) of bins 1 .. n/2 - 1, the layout of realfft) and writes n + 2 numbers: (amplitude,
// phase) of every bin from DC to Nyquist (a negative DC or Nyquist value: its magnitude with
// phase pi); poltocarpac reads those n + 2 numbers and writes the n of the packed spectrum.
LIBFFT_EXPORT void cartopol(const double* first, const double* end, double* out);
LIBFFT_EXPORT void cartopol(const float* first, const float* end, float* out);
LIBFFT_EXPORT void poltocar(const double* first, const double* end, double* out);
LIBFFT_EXPORT void poltocar(const float* first, const float* end, float* out);
LIBFFT_EXPORT void carpactopol(const double* first, const double* end, double* out);
LIBFFT_EXPORT void carpactopol(const float* first, const float* end, float* out);
LIBFFT_EXPORT void poltocarpac(const double* first, const double* end, double* out);
LIBFFT_EXPORT void poltocarpac(const float* first, const float* end, float* out);

// Phase detrending by the slope pi*(a-1)/b per bin (T is double or float). A b of 0 has no slope:
// nothing is written.
template <class T>
LIBFFT_EXPORT void phdetrendc(const T* first, const T* end, T* out, int a, int b, int direction);
template <class T>
LIBFFT_EXPORT void phdetrendph(const T* first, const T* end, int inStride, T* out, int outStride,
                               int a, int b, int direction);

// Window generator: fills values (n points) and each non-null companion array. Result 1 when
// handled (n <= 0: nothing written); 0, nothing written, for a kind outside 0 to 17, a null values
// array with n above 0, or a parameter whose window is not made of finite numbers in the element
// type: a Gaussian parameter of zero, NaN, an infinity or one whose square exceeds the type's
// range; a Kaiser parameter that is NaN or whose I0 exceeds the type's range (|parameter| above
// about 713 in double, 91 in float). The windows are symmetric, as filter design makes them:
// sample k sits at k - (n - 1)/2 and the cosine kinds divide by n - 1, so w(k) = w(n - 1 - k)
// (a periodic window of period n, as spectral analysis uses, is the first n points of n + 1).
LIBFFT_EXPORT int window(lf_WindowType windowType, int n, double* values, double parameter,
                         double* timeWeighted, double* derivative, double* timeWeightedDerivative,
                         double* secondDerivative);
LIBFFT_EXPORT int window(lf_WindowType windowType, int n, float* values, float parameter,
                         float* timeWeighted, float* derivative, float* timeWeightedDerivative,
                         float* secondDerivative);

}  // namespace libfft

extern "C" {
#endif  // __cplusplus

LIBFFT_EXPORT int lf_complexfft_d(double* first, double* second, int n, int direction);
LIBFFT_EXPORT int lf_complexfft_f(float* first, float* second, int n, int direction);
LIBFFT_EXPORT int lf_realfft_d(double* signal, double* spectrum, int n, int direction);
LIBFFT_EXPORT int lf_realfft_f(float* signal, float* spectrum, int n, int direction);
LIBFFT_EXPORT int lf_realdct_d(double* signal, double* coefficients, int n, int direction);
LIBFFT_EXPORT int lf_realdct_f(float* signal, float* coefficients, int n, int direction);
LIBFFT_EXPORT void* lf_malloc_aligned(int size);
LIBFFT_EXPORT void lf_free_aligned(void* block);
LIBFFT_EXPORT void lf_freemem(void);

LIBFFT_EXPORT void lf_cartopol_d(const double* first, const double* end, double* out);
LIBFFT_EXPORT void lf_cartopol_f(const float* first, const float* end, float* out);
LIBFFT_EXPORT void lf_poltocar_d(const double* first, const double* end, double* out);
LIBFFT_EXPORT void lf_poltocar_f(const float* first, const float* end, float* out);
LIBFFT_EXPORT void lf_carpactopol_d(const double* first, const double* end, double* out);
LIBFFT_EXPORT void lf_carpactopol_f(const float* first, const float* end, float* out);
LIBFFT_EXPORT void lf_poltocarpac_d(const double* first, const double* end, double* out);
LIBFFT_EXPORT void lf_poltocarpac_f(const float* first, const float* end, float* out);
// Packed real spectrum of n samples <-> n + 2 numbers with one (re, im) pair per bin, in place
// (the buffer holds n + 2 numbers); n below 2 or a null buffer: nothing happens.
LIBFFT_EXPORT void lf_unpackrealfft_d(double* spectrum, int n);
LIBFFT_EXPORT void lf_unpackrealfft_f(float* spectrum, int n);
LIBFFT_EXPORT void lf_packrealfft_d(double* spectrum, int n);
LIBFFT_EXPORT void lf_packrealfft_f(float* spectrum, int n);

LIBFFT_EXPORT void lf_phdetrendc_d(const double* first, const double* end, double* out, int a,
                                   int b, int direction);
LIBFFT_EXPORT void lf_phdetrendc_f(const float* first, const float* end, float* out, int a, int b,
                                   int direction);
LIBFFT_EXPORT void lf_phdetrendph_d(const double* first, const double* end, int inStride,
                                    double* out, int outStride, int a, int b, int direction);
LIBFFT_EXPORT void lf_phdetrendph_f(const float* first, const float* end, int inStride, float* out,
                                    int outStride, int a, int b, int direction);

LIBFFT_EXPORT int lf_window_d(lf_WindowType windowType, int n, double* values, double parameter,
                              double* timeWeighted, double* derivative,
                              double* timeWeightedDerivative, double* secondDerivative);
LIBFFT_EXPORT int lf_window_f(lf_WindowType windowType, int n, float* values, float parameter,
                              float* timeWeighted, float* derivative, float* timeWeightedDerivative,
                              float* secondDerivative);
// data[i] *= window[i] for i < n; n <= 0, or a null array, does nothing.
LIBFFT_EXPORT void lf_applyWindow_d(double* data, const double* window, int n);
LIBFFT_EXPORT void lf_applyWindow_f(float* data, const float* window, int n);

#ifdef __cplusplus
}
#endif

#endif  // FFT_LIBFFT_H
