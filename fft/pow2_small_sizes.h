// Power-of-two FFTs below the sizes of the four-lane kernels: complex FFTs of 2, 4 and 8 points and
// real FFTs of 2 to 16 samples, in plain scalar code that every kernel path shares. Same contract
// as the four-lane FFTs: forward unscaled, inverse multiplied by scale, the input read before the
// output is written (so the two may be one array).
#ifndef FFT_POW2_SMALL_SIZES_H
#define FFT_POW2_SMALL_SIZES_H

namespace libfft_implementation {

template <class T>
void smallComplexForward(int n, const T* in, T* out);
template <class T>
void smallComplexInverse(int n, const T* in, T* out, T scale);
// factors: the real FFT's factor table of size n (fft/lane_fft_tables.h).
template <class T>
void smallRealForward(int n, const T* factors, const T* in, T* out);
template <class T>
void smallRealInverse(int n, const T* factors, const T* in, T* out, T scale);

}  // namespace libfft_implementation

#endif  // FFT_POW2_SMALL_SIZES_H
