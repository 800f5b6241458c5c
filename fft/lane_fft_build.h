// The four entries of a kernel path (fft/lane_fft_paths.h) built from the lane FFTs over a
// lane-vector type V. Each path's file instantiates it with its own type.
#ifndef FFT_LANE_FFT_BUILD_H
#define FFT_LANE_FFT_BUILD_H

#include "fft/lane_fft_drivers.h"
#include "fft/lane_fft_paths.h"

namespace libfft_implementation {

template <class V>
struct LaneFftBuild {
  using T = typename V::Element;
  static void complexForward(const LaneFftTables<T>& tables, const T* in, T* out, T* work) {
    lane_fft::complexFft<V, false>(tables, in, out, work, static_cast<T>(1));
  }
  static void complexInverse(const LaneFftTables<T>& tables, const T* in, T* out, T* work,
                             T scale) {
    lane_fft::complexFft<V, true>(tables, in, out, work, scale);
  }
  static void realForward(const LaneFftTables<T>& tables, const T* factors, const T* in, T* out,
                          T* work) {
    lane_fft::realForward<V>(tables, factors, in, out, work);
  }
  static void realInverse(const LaneFftTables<T>& tables, const T* factors, const T* in, T* out,
                          T* work, T scale) {
    lane_fft::realInverse<V>(tables, factors, in, out, work, scale);
  }
  static constexpr LaneFftPath<T> kPath = {complexForward, complexInverse, realForward,
                                           realInverse};
};

}  // namespace libfft_implementation

#endif  // FFT_LANE_FFT_BUILD_H
