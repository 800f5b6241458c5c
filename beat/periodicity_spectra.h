// The two periodicity spectra of one analysis window: the magnitude of the zero-padded DFT
// (Hamming window) and the autocorrelation, each on its own grid and resampled by a spline onto
// the other's grid. The contexts hold what stays fixed from window to window.
#ifndef BEAT_PERIODICITY_SPECTRA_H
#define BEAT_PERIODICITY_SPECTRA_H

#include <memory>
#include <vector>

#include "beat/periodicity_grids.h"
#include "beat/spline_interpolator.h"

namespace oscorbeat {

struct DftPeriodicityContext {
  PeriodicitySetup* setup = nullptr;
  int lastBin = 0;                             // fftSize / 4 - 1
  std::vector<double> window;                  // Hamming, scaled to sum 2
  std::unique_ptr<SplineInterpolator> spline;  // knots binPeriods, queries lagGrid
};

struct AcfPeriodicityContext {
  PeriodicitySetup* setup = nullptr;
  std::unique_ptr<SplineInterpolator> spline;  // knots lagTempi, queries tempoGrid
  int fftSize = 0;                             // 2 x the set-up's fftSize
};

// Window lengths below 3 have no Hamming window (and no spline) and raise kelvo::error.
void initDftPeriodicityContext(DftPeriodicityContext& context, PeriodicitySetup& setup);
void initAcfPeriodicityContext(AcfPeriodicityContext& context, PeriodicitySetup& setup);

// Magnitudes of bins 0 .. lastBin (normalised over splineBins) left in work; dftOnTempo gets the
// bins of dftBins.
void computeDftMagnitude(DftPeriodicityContext& context, const std::vector<double>& segment,
                         std::vector<double>& dftOnTempo);
// The autocorrelation divided by its lag-0 value left in work; acfOnLags gets the lags of
// acfLags (negative values as 0).
void computeAutocorrelation(AcfPeriodicityContext& context, const std::vector<double>& segment,
                            std::vector<double>& acfOnLags);

void computeDftPeriodicity(DftPeriodicityContext& context, const std::vector<double>& segment,
                           std::vector<double>& dftOnTempo, std::vector<double>& dftOnLags);
void computeAcfPeriodicity(AcfPeriodicityContext& context, const std::vector<double>& segment,
                           std::vector<double>& acfOnLags, std::vector<double>& acfOnTempo);

}  // namespace oscorbeat

#endif  // BEAT_PERIODICITY_SPECTRA_H
