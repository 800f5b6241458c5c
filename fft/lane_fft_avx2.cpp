// The four-lane FFTs on AVX2 registers: eight floats (two columns of four lanes, from 128 points)
// or four doubles in one register. This file alone is compiled for AVX2; the paths call it only on
// processors that run AVX2 code.
#include "fft/lane_fft_build.h"
#include "fft/lane_vectors_avx2.h"

namespace libfft_implementation {

namespace {

template <class T>
struct Avx2BuildOf;
template <>
struct Avx2BuildOf<float> {
  using Type = LaneFftBuild<Avx2FloatLanes>;
};
template <>
struct Avx2BuildOf<double> {
  using Type = LaneFftBuild<Avx2DoubleLanes>;
};

}  // namespace

template <class T>
const LaneFftPath<T>& avx2LaneFft() {
  return Avx2BuildOf<T>::Type::kPath;
}

template const LaneFftPath<double>& avx2LaneFft<double>();
template const LaneFftPath<float>& avx2LaneFft<float>();

}  // namespace libfft_implementation
