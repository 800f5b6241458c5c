// The "fft" modelling type: per feature column, the absolute window mean and the summed
// modulation-spectrum magnitudes in the bands 1-2 Hz, 3-15 Hz and 15-25 Hz.
#ifndef STRUCTURE_MODELLING_MODULATION_SPECTRUM_H
#define STRUCTURE_MODELLING_MODULATION_SPECTRUM_H

#include <utility>
#include <vector>

#include "common/progress.h"
#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// The bands (first bin, last bin) of an N-point transform at `frameRate` frames per second; a
// band is listed only when its first bin is at most N / 2 and the bands before it exist.
std::vector<std::pair<int, int>> modulationBands(double frameRate, int fftSize);

// Row s of `model` holds, for every feature column j, |mean| then one value per band in the
// columns j * (B + 1) .. j * (B + 1) + B. One progress report per step.
void modelModulationSpectrum(const KelvoMatrix<double>& features, double frameRate, int length,
                             const KelvoVector<int>& centres, KelvoMatrix<double>& model,
                             oscorcommon::ProgressSegment& progress);

}  // namespace oscorstructure

#endif  // STRUCTURE_MODELLING_MODULATION_SPECTRUM_H
