// The split-radix complex transforms and real-spectrum steps on a given kernel path: the scalar
// kernels or their SSE2 twins (single precision), which give bit-identical results (the vector
// code performs the same operations in the same order, lane by lane).
#ifndef FFT_SPLIT_RADIX_PATHS_H
#define FFT_SPLIT_RADIX_PATHS_H

#include "fft/kernel_paths.h"

namespace libfft_implementation {

// The complex transforms and the real-spectrum steps on a given path (the tests compare them).
template <class T>
void cftfsubOn(KernelPath path, int n, T* a, const int* ip, int nw, const T* w);
template <class T>
void cftbsubOn(KernelPath path, int n, T* a, const int* ip, int nw, const T* w);
template <class T>
void rftfsubOn(KernelPath path, int n, T* a, int nc, const T* c);
template <class T>
void rftbsubOn(KernelPath path, int n, T* a, int nc, const T* c);

// The SSE2 kernels (single precision).
void cftfsubSse2(int n, float* a, const int* ip, int nw, const float* w);
void cftbsubSse2(int n, float* a, const int* ip, int nw, const float* w);
void rftfsubSse2(int n, float* a, int nc, const float* c);
void rftbsubSse2(int n, float* a, int nc, const float* c);

}  // namespace libfft_implementation

#endif  // FFT_SPLIT_RADIX_PATHS_H
