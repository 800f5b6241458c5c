// The four-lane FFTs (fft/lane_fft_drivers.h) built three times: on portable four-lane vectors
// (lane_fft_scalar.cpp), on SSE2 registers (lane_fft_sse2.cpp) and on AVX2 registers
// (lane_fft_avx2.cpp, to be called only where the processor runs AVX2; its float FFTs take 128
// points and more). All builds give the same bits.
// Complex FFTs of tables.points >= 16 points; real FFTs of 2 * tables.points >= 32 samples with
// the factor table of that size. The inverse transforms multiply by scale.
#ifndef FFT_LANE_FFT_PATHS_H
#define FFT_LANE_FFT_PATHS_H

#include "fft/lane_fft_tables.h"

namespace libfft_implementation {

// The smallest complex FFT (in points) that the kernels over a two-column lane type (the AVX2
// float path's) take; they need 64 and pay from 128.
constexpr int kTwoColumnPointsFrom = 128;

template <class T>
struct LaneFftPath {
  void (*complexForward)(const LaneFftTables<T>& tables, const T* in, T* out, T* work);
  void (*complexInverse)(const LaneFftTables<T>& tables, const T* in, T* out, T* work, T scale);
  void (*realForward)(const LaneFftTables<T>& tables, const T* factors, const T* in, T* out,
                      T* work);
  void (*realInverse)(const LaneFftTables<T>& tables, const T* factors, const T* in, T* out,
                      T* work, T scale);
};

template <class T>
const LaneFftPath<T>& scalarLaneFft();
template <class T>
const LaneFftPath<T>& sse2LaneFft();
template <class T>
const LaneFftPath<T>& avx2LaneFft();

}  // namespace libfft_implementation

#endif  // FFT_LANE_FFT_PATHS_H
