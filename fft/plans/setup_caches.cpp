// The six set-up caches, libfft::freemem and lf_freemem of the engines' build. The lists are made
// when the program or library is loaded, in the order below; each one's exit clean-up (a single
// purge pass, which leaves alone what running calls and bound plans still hold) runs at unload or
// process end in the reverse order, the two mixed-radix lists first.
#include "fft/plans/setup_caches.h"

#include "fft/libfft.h"

namespace libfft_implementation {

FftSetupList<OuInfo<float>> _fft_global_ouinfo_f;
FftSetupList<OuInfo<double>> _fft_global_ouinfo_d;
FftSetupList<MacInfo<float>> _fft_global_macinfo_f;
FftSetupList<MacInfo<double>> _fft_global_macinfo_d;
FftSetupList<FftpackInfo<float>> _fft_global_fftpackinfo_f;
FftSetupList<FftpackInfo<double>> _fft_global_fftpackinfo_d;

}  // namespace libfft_implementation

namespace libfft {

// Frees the idle power-of-two set-ups and DCT tables and marks the held ones. The mixed-radix
// entries are left as they are: they stay valid with their records until the exit clean-up.
void freemem() {
  using namespace libfft_implementation;
  purgeSetups(_fft_global_ouinfo_d);
  purgeSetups(_fft_global_ouinfo_f);
  purgeSetups(_fft_global_macinfo_d);
  purgeSetups(_fft_global_macinfo_f);
}

}  // namespace libfft

extern "C" void lf_freemem(void) {
  libfft::freemem();
}
