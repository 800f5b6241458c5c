// The four-lane FFTs on SSE2 registers: four floats in one register, four doubles in two.
#include "fft/lane_fft_build.h"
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

}  // namespace

template <class T>
const LaneFftPath<T>& sse2LaneFft() {
  return LaneFftBuild<typename Sse2LanesOf<T>::Type>::kPath;
}

template const LaneFftPath<double>& sse2LaneFft<double>();
template const LaneFftPath<float>& sse2LaneFft<float>();

}  // namespace libfft_implementation
