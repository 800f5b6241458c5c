// The six process-wide set-up caches of the engines' FFT build (internal; the tests inspect
// them): the power-of-two FFT set-ups and the DCT tables of each precision, as in the library,
// and the mixed-radix set-ups of each precision for every other size.
#pragma once

#include "fft/plans/fftpack_entries.h"
#include "fft/setup_cache.h"
#include "fft/setup_entries.h"

namespace libfft_implementation {

extern FftSetupList<OuInfo<float>> _fft_global_ouinfo_f;
extern FftSetupList<OuInfo<double>> _fft_global_ouinfo_d;
extern FftSetupList<MacInfo<float>> _fft_global_macinfo_f;
extern FftSetupList<MacInfo<double>> _fft_global_macinfo_d;
extern FftSetupList<FftpackInfo<float>> _fft_global_fftpackinfo_f;
extern FftSetupList<FftpackInfo<double>> _fft_global_fftpackinfo_d;

// The cache of each path by element type.
template <class T>
FftSetupList<MacInfo<T>>& macinfoCache();
template <class T>
FftSetupList<OuInfo<T>>& ouinfoCache();
template <class T>
FftSetupList<FftpackInfo<T>>& fftpackinfoCache();

template <>
inline FftSetupList<MacInfo<float>>& macinfoCache<float>() {
  return _fft_global_macinfo_f;
}
template <>
inline FftSetupList<MacInfo<double>>& macinfoCache<double>() {
  return _fft_global_macinfo_d;
}
template <>
inline FftSetupList<OuInfo<float>>& ouinfoCache<float>() {
  return _fft_global_ouinfo_f;
}
template <>
inline FftSetupList<OuInfo<double>>& ouinfoCache<double>() {
  return _fft_global_ouinfo_d;
}
template <>
inline FftSetupList<FftpackInfo<float>>& fftpackinfoCache<float>() {
  return _fft_global_fftpackinfo_f;
}
template <>
inline FftSetupList<FftpackInfo<double>>& fftpackinfoCache<double>() {
  return _fft_global_fftpackinfo_d;
}

}  // namespace libfft_implementation
