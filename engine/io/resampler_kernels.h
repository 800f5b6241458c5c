#pragma once

#include <cstdint>
#include <vector>

namespace trv_2_99_115 {

struct SWindow;

// Number of kernels of a resampler's kernel set; their cut-offs rise in equal steps.
constexpr int kResamplerKernelCount = 21;

// The design values of a Kaiser-windowed polyphase low-pass kernel set.
struct ResamplerDesign {
  double stopAtt = 0.0;     // stop-band attenuation in dB (lowered when the kernel would be huge)
  int filterOver = 0;       // P: polyphase phases, always odd
  double kaiserBeta = 0.0;  // Kaiser window parameter
  float transWidth = 0.0f;  // transition width, radians per input sample
  int halfLength = 0;       // H: taps per side per phase

  int rowLength() const { return 2 * halfLength + 3; }           // R
  int kernelLength() const { return rowLength() * filterOver; }  // K = R * P
  int setLength() const { return kResamplerKernelCount * kernelLength(); }
  int windowLength() const { return (2 * halfLength + 1) * filterOver; }
};

// Designs a kernel set for the attenuation `stopAtt` (dB) and the ratio rho of the lowest output
// rate to the input rate (Kaiser's rules for the window and the length; the phase count keeps the
// images of the interpolation between phases under the attenuation up to `reach` times the
// input's Nyquist frequency, the highest cut-off the set is used with, above 0 and at most 1).
// While the kernel would have more than 8000 taps per phase the attenuation is lowered by 6 dB,
// down to the first value not above 10 dB.
ResamplerDesign designResampler(double stopAtt, double rho, double reach);

// Cut-offs of a kernel set, radians per input sample: kernel 0's, the top value pi and the step
// between neighbouring kernels.
struct ResamplerCutoffs {
  double cutoff = 0.0;
  double top = 0.0;
  double step = 0.0;
};
ResamplerCutoffs resamplerCutoffs(double rho);

// Fills `set` (resized to design.setLength() floats) with the 21 kernels. Kernel k starts at
// k * K; row r of a kernel is R consecutive floats, the taps of phase r. In fixed mode only
// kernels 0 and 1 are computed and kernels 2 to 20 copy kernel 0. The Kaiser window is built into
// `window`. The taps of each kernel sum to P.
void computeResamplerKernels(const ResamplerDesign& design, const ResamplerCutoffs& cutoffs,
                             bool fixedMode, std::vector<float>& set, SWindow& window);

// The kernel set for the design, from the process-wide cache when it holds a set made with the
// same design values, cut-offs and mode (the window then gets its type only); otherwise computed,
// and stored in the cache when `store` is set. The cache holds the last stored set.
void resamplerKernelSet(const ResamplerDesign& design, const ResamplerCutoffs& cutoffs,
                        bool fixedMode, bool store, std::vector<float>& set, SWindow& window);

// Index 0..20 of the kernel for output rate `rate` from input rate `oldRate`. An index above 20
// is 20, with a warning printed once per process.
int resamplerKernelIndex(double rate, double oldRate, const ResamplerCutoffs& cutoffs);

// Empties the process-wide kernel cache (for tests).
void clearResamplerKernelCache();

}  // namespace trv_2_99_115
