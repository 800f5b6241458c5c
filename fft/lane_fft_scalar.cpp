// The four-lane FFTs on portable four-lane vectors: the scalar twin of the vector paths.
#include "fft/lane_fft_build.h"
#include "fft/lane_vectors_scalar.h"

namespace libfft_implementation {

template <class T>
const LaneFftPath<T>& scalarLaneFft() {
  return LaneFftBuild<ScalarLanes<T>>::kPath;
}

template const LaneFftPath<double>& scalarLaneFft<double>();
template const LaneFftPath<float>& scalarLaneFft<float>();

}  // namespace libfft_implementation
