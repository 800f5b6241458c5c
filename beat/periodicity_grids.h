// The grids of the periodicity analysis: DFT bins (uniform in tempo) and autocorrelation lags
// (uniform in period), each expressed in the other's unit as spline knots, and the merged tempo
// axis that takes the lag grid below the crossover tempo and the DFT grid above it.
#ifndef BEAT_PERIODICITY_GRIDS_H
#define BEAT_PERIODICITY_GRIDS_H

#include <vector>

struct lf_FFTPlan;

namespace oscorbeat {

// An inclusive index range; empty when last < first.
struct IndexRange {
  int first = 0;
  int last = -1;
  int count() const { return last >= first ? last - first + 1 : 0; }
};

struct PeriodicitySetup {
  int windowLength = 0;
  int fftSize = 0;
  std::vector<double>* tempoGrid = nullptr;   // BPM of every bin of dftBins
  std::vector<double>* lagGrid = nullptr;     // seconds of every lag of acfLags
  std::vector<double>* binPeriods = nullptr;  // seconds of splineBins, highest bin first
  std::vector<double>* lagTempi = nullptr;    // BPM of splineLags, longest lag first
  IndexRange dftBins;
  IndexRange splineBins;
  IndexRange acfLags;
  IndexRange splineLags;
  std::vector<double> work;  // the FFT work buffer of both kernels
  lf_FFTPlan* plan = nullptr;
};

// Which grid values fill which positions of the merged axis. lagPart runs from lagLast down to
// lagFirst (count lagCount); the DFT part is dftPart.
struct MergedTempoAxis {
  IndexRange dftPart;
  int lagFirst = 0;  // kL
  int lagLast = 0;   // index of the longest lag
  int lagCount = 0;
  IndexRange lagSlots;
  IndexRange dftSlots;
};

// Fills the set-up and the four grids for frame rate r (Hz) and window length N (frames).
void setupPeriodicityGrids(PeriodicitySetup& setup, double frameRate, int windowLength,
                           std::vector<double>& tempoGrid, std::vector<double>& lagGrid,
                           std::vector<double>& binPeriods, std::vector<double>& lagTempi,
                           lf_FFTPlan* plan);

// Fills the index record and the merged axis (ascending BPM) from two ascending grids. Grids of
// fewer than two values have no step and raise kelvo::error.
void buildMergedTempoAxis(MergedTempoAxis& axis, const std::vector<double>& tempoGrid,
                          const std::vector<double>& lagGrid, std::vector<double>& mergedTempi);

// The median of the values (the mean of the two middle ones for an even count, NaN for none).
double medianOf(std::vector<double> values);

}  // namespace oscorbeat

#endif  // BEAT_PERIODICITY_GRIDS_H
