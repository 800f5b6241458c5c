// The library's four process-wide set-up caches (internal; the tests inspect them).
#ifndef FFT_SETUP_GLOBALS_H
#define FFT_SETUP_GLOBALS_H

#include "fft/setup_cache.h"
#include "fft/setup_entries.h"

namespace libfft_implementation {

extern FftSetupList<OuInfo<float>> _fft_global_ouinfo_f;
extern FftSetupList<OuInfo<double>> _fft_global_ouinfo_d;
extern FftSetupList<MacInfo<float>> _fft_global_macinfo_f;
extern FftSetupList<MacInfo<double>> _fft_global_macinfo_d;

}  // namespace libfft_implementation

#endif  // FFT_SETUP_GLOBALS_H
