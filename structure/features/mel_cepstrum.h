// The mel-band cepstrum of a power spectrum: 40 raised-cosine bands on the scale ln(1 + f / 700),
// a Box-Cox power law of exponent 0.1 and the first 13 vectors of an orthonormal DCT-II.
#ifndef STRUCTURE_FEATURES_MEL_CEPSTRUM_H
#define STRUCTURE_FEATURES_MEL_CEPSTRUM_H

#include <vector>

#include "structure/analysis/structure_types.h"

namespace oscorstructure {

constexpr int kMelBands = 40;
constexpr int kCepstrumCoefficients = 13;

// Per FFT bin k = 1 .. N/2 - 1 (entry k - 1): its even-numbered and odd-numbered band and its
// normalised weight in each; a weight of 0 means no contribution.
struct MelFilterBank {
  KelvoVector<int> evenBand;
  KelvoVector<float> evenWeight;
  KelvoVector<int> oddBand;
  KelvoVector<float> oddWeight;
};

void buildMelFilterBank(int fftSize, double rate, MelFilterBank& bank);
// rows x columns orthonormal DCT-II basis: (i, j) = cos(j (2i + 1) pi / (2 rows)) scaled by
// sqrt(1 / rows) for column 0 and sqrt(2 / rows) otherwise.
void makeDctMatrix(int rows, int columns, KelvoMatrix<double>& dct);
// Band energies (40 floats) from the power spectrum power[0 .. N/2].
void accumulateBandEnergies(const float* power, const MelFilterBank& bank, float* energies);
// Compresses the energies in place and writes the 13 coefficients to out[0], out[stride], ...
// All-zero energies give 13 zeros.
void bandsToCepstrum(float* energies, double* out, int stride, const KelvoMatrix<double>& dct);

}  // namespace oscorstructure

#endif  // STRUCTURE_FEATURES_MEL_CEPSTRUM_H
