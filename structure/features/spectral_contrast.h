// Octave spectral contrast: per octave band of the power spectrum, the log mean of its largest 5 %
// (the peak) and peak minus the log mean of its smallest 5 % (the contrast).
#ifndef STRUCTURE_FEATURES_SPECTRAL_CONTRAST_H
#define STRUCTURE_FEATURES_SPECTRAL_CONTRAST_H

#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// Band b covers bins lo_b .. firstEdge * 2^b (lo_0 = 0, lo_b = the previous edge); neighbourCount
// holds k_b = ceil(0.05 * bins of band b).
struct SpectralContrastBands {
  int bandCount = 6;
  int firstEdge = 0;
  KelvoVector<int> neighbourCount;
  KelvoVector<float> scratch;
};

void makeSpectralContrastBands(int fftSize, SpectralContrastBands& bands);
// Writes the six peaks to out[0 .. 5 * stride] and the six contrasts after them.
void computeSpectralContrast(const float* power, SpectralContrastBands& bands, double* out,
                             int stride);

}  // namespace oscorstructure

#endif  // STRUCTURE_FEATURES_SPECTRAL_CONTRAST_H
