// The four set-up caches and libfft::freemem. The lists are made when the library is loaded, in
// the order below; each one's exit clean-up (a single purge pass) runs when the library is unloaded
// or the process ends, in the reverse order.
#include "fft/setup_globals.h"

#include "fft/libfft.h"

namespace libfft_implementation {

FftSetupList<OuInfo<float>> _fft_global_ouinfo_f;
FftSetupList<OuInfo<double>> _fft_global_ouinfo_d;
FftSetupList<MacInfo<float>> _fft_global_macinfo_f;
FftSetupList<MacInfo<double>> _fft_global_macinfo_d;

}  // namespace libfft_implementation

namespace libfft {

void freemem() {
  using namespace libfft_implementation;
  purgeSetups(_fft_global_ouinfo_d);
  purgeSetups(_fft_global_ouinfo_f);
  purgeSetups(_fft_global_macinfo_d);
  purgeSetups(_fft_global_macinfo_f);
}

}  // namespace libfft
