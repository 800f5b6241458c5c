// The four-lane FFTs on portable four-lane vectors: the scalar twin of lane_fft_sse2.cpp.
#include "fft/lane_fft_drivers.h"
#include "fft/lane_fft_paths.h"
#include "fft/lane_vectors_scalar.h"

namespace libfft_implementation {

namespace {

template <class T>
struct ScalarBuild {
  using V = ScalarLanes<T>;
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

}  // namespace

template <class T>
const LaneFftPath<T>& scalarLaneFft() {
  return ScalarBuild<T>::kPath;
}

template const LaneFftPath<double>& scalarLaneFft<double>();
template const LaneFftPath<float>& scalarLaneFft<float>();

}  // namespace libfft_implementation
