// The four-lane FFTs on SSE2 registers: four floats in one register, four doubles in two.
#include "fft/lane_fft_drivers.h"
#include "fft/lane_fft_paths.h"
#include "fft/lane_vectors_sse2.h"

namespace libfft_implementation {

namespace {

template <class T>
struct Sse2LanesOf;
template <>
struct Sse2LanesOf<float> {
  using Type = Sse2FloatLanes;
};
template <>
struct Sse2LanesOf<double> {
  using Type = Sse2DoubleLanes;
};

template <class V>
struct Sse2Build {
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

}  // namespace

template <class T>
const LaneFftPath<T>& sse2LaneFft() {
  return Sse2Build<typename Sse2LanesOf<T>::Type>::kPath;
}

template const LaneFftPath<double>& sse2LaneFft<double>();
template const LaneFftPath<float>& sse2LaneFft<float>();

}  // namespace libfft_implementation
