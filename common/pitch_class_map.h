// The map from spectrum bins of a frequency band onto pairs of neighbouring pitch classes.
#ifndef COMMON_PITCH_CLASS_MAP_H
#define COMMON_PITCH_CLASS_MAP_H

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorcommon {

// For the bins strictly between `lowEdge` and `highEdge` (never the bin at half the rate) of an
// FFT of `fftSize` points at `rate` Hz: `firstBin` receives the first bin of the band, and column
// j of the 2 x n matrices belongs to bin firstBin + j: row 0 the lower class and its weight, row
// 1 the upper class and its weight. Class indices are positions in the sorted list of the lower
// classes (C = 0 .. B = 11 when the band holds every class). An empty band gives 2 x 0 matrices.
void buildPitchClassMap(int fftSize, double rate, double lowEdge, double highEdge,
                        kelvo::Container::KelvoMatrix<double>& weights,
                        kelvo::Container::KelvoMatrix<int>& classIndices, int& firstBin);

}  // namespace oscorcommon

#endif  // COMMON_PITCH_CLASS_MAP_H
