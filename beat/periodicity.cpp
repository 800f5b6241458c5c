/*
 * Cuts the onset curve into overlapping windows and turns each into one column of tempo strengths.
 * The geometry is settled first, then the grids, the two transform contexts and the merged axis
 * are built once and shared by all windows. Each window is copied, scaled by its maximum and
 * passed to the DFT and autocorrelation steps, whose results are multiplied on the lag grid for
 * slow tempi and on the tempo grid for fast ones. Columns go out through a begin, column, done
 * sequence, which a small adapter maps onto a matrix.
 */
#include "beat/periodicity.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <vector>

#include "beat/periodicity_grids.h"
#include "beat/periodicity_spectra.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

// At 100 frames a second, with 8 s windows every 0.5 s and n = 3000, the length is 800 made odd,
// 799, the hop 50 and half 399. Centres run from 400 to at most 2601, which gives 2201 / 50 + 1 =
// 45 windows.
bool periodicityWindows(int n, double frameRate, double windowSeconds, double hopSeconds,
                        PeriodicityWindows& w) {
  double duration = (n - 1) / frameRate;
  // A curve shorter than the requested window shrinks the window instead of failing.
  duration = std::min(duration, windowSeconds);
  // Written as a negation so that a NaN duration is refused too.
  if (!(duration > 1.0)) return false;
  const double frames = std::round(duration * frameRate);
  const double hop = std::nearbyint(hopSeconds * frameRate);
  // Tested before the casts, because converting a double outside int's range is undefined.
  if (!(frames < INT_MAX) || !(std::fabs(hop) < INT_MAX)) {
    kelvo::KelvoError("computePeriodicity:: the window geometry is out of range\n");
  }
  w.windowLength = static_cast<int>(frames);
  // An odd length gives the window a middle frame with `half` frames on either side.
  if (w.windowLength % 2 == 0) w.windowLength -= 1;
  w.hop = static_cast<int>(hop);
  if (w.hop == 0)
    kelvo::KelvoError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  w.half = (w.windowLength - 1) / 2;
  w.firstCentre = w.half + 1;
  w.lastCentre = n - w.half;
  // A negative hop, or a centre range that is empty, yields no windows while the function still
  // returns true.
  w.count =
      (w.hop > 0 && w.lastCentre >= w.firstCentre) ? (w.lastCentre - w.firstCentre) / w.hop + 1 : 0;
  return true;
}

namespace {

// The columns written into the caller's matrix.
class MatrixColumns : public PeriodicityColumns {
 public:
  explicit MatrixColumns(kelvo::KelvoMatrix<double>& matrix) : matrix_(matrix) {}
  void begin(const double*, int rows, int windows) override { matrix_.resize(rows, windows); }
  double* column(int k) override {
    // Columns lie one after another, and the index is widened before the multiplication so that a
    // large matrix does not overflow int.
    return matrix_.data() + static_cast<std::ptrdiff_t>(k) * matrix_.nrows();
  }
  void done(int) override {}

 private:
  kelvo::KelvoMatrix<double>& matrix_;
};

}  // namespace

int computePeriodicity(SampleView onset, double frameRate, double windowSeconds, double hopSeconds,
                       kelvo::KelvoVector<double>& windowTimes,
                       kelvo::KelvoVector<double>& tempoAxis,
                       kelvo::KelvoMatrix<double>& periodicityMatrix, lf_FFTPlan* plan,
                       oscorcommon::ProgressSegment& progress) {
  MatrixColumns columns(periodicityMatrix);
  return computePeriodicity(onset, frameRate, windowSeconds, hopSeconds, windowTimes, tempoAxis,
                            columns, plan, progress);
}

int computePeriodicity(SampleView onset, double frameRate, double windowSeconds, double hopSeconds,
                       kelvo::KelvoVector<double>& windowTimes,
                       kelvo::KelvoVector<double>& tempoAxis, PeriodicityColumns& columns,
                       lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress) {
  PeriodicityWindows w;
  // Leaves before any output is touched.
  if (!periodicityWindows(onset.size, frameRate, windowSeconds, hopSeconds, w)) return 0;
  const int N = w.windowLength;
  const int H = w.hop;

  // A row vector, unless it holds exactly one value.
  windowTimes.resize(1, w.count);
  const double inverseRate = 1.0 / frameRate;
  // The 1-based centre is used as it stands: centre 400 at 100 frames a second gives 4.0 s.
  for (int k = 0; k < w.count; ++k) windowTimes[k] = (w.firstCentre + k * H) * inverseRate;

  // The setup keeps pointers to the first four vectors, so they must outlive it.
  std::vector<double> tempoGrid, lagGrid, binPeriods, lagTempi, mergedTempi;
  PeriodicitySetup setup;
  MergedTempoAxis axis;
  DftPeriodicityContext dftContext;
  AcfPeriodicityContext acfContext;
  setupPeriodicityGrids(setup, frameRate, N, tempoGrid, lagGrid, binPeriods, lagTempi, plan);
  initDftPeriodicityContext(dftContext, setup);
  initAcfPeriodicityContext(acfContext, setup);
  buildMergedTempoAxis(axis, tempoGrid, lagGrid, mergedTempi);
  // Until the last window the caller's axis holds the DFT tempo grid; the merged axis replaces
  // it only when every column is done.
  tempoAxis.resize(static_cast<int>(tempoGrid.size()), 1);
  std::copy(tempoGrid.begin(), tempoGrid.end(), tempoAxis.data());

  const int rows = static_cast<int>(mergedTempi.size());
  columns.begin(mergedTempi.data(), rows, w.count);
  std::vector<double> segment(static_cast<std::size_t>(N));
  std::vector<double> dftOnTempo(tempoGrid.size()), acfOnTempo(tempoGrid.size());
  std::vector<double> dftOnLags(lagGrid.size()), acfOnLags(lagGrid.size());

  progress.scale = progress.span / w.count;
  for (int k = 0; k < w.count; ++k) {
    // Window k covers frames k * H to k * H + N - 1, and the limit on the last centre keeps that
    // end inside the curve.
    const double* source = onset.data + static_cast<std::ptrdiff_t>(k) * H;
    std::copy(source, source + N, segment.begin());
    double m = segment[0];
    for (double v : segment) {
      if (v > m) m = v;
    }
    const double inverse = 1.0 / m;
    for (double& v : segment) v *= inverse;
    computeDftPeriodicity(dftContext, segment, dftOnTempo, dftOnLags);
    computeAcfPeriodicity(acfContext, segment, acfOnLags, acfOnTempo);

    double* column = columns.column(k);
    // Reads the lags from longest to shortest so that tempo rises down the column, in the order of
    // the merged axis: a lag of 1 s is 60 BPM, one of 0.5 s is 120.
    for (int s = 0; s < axis.lagCount; ++s) {
      const std::size_t j = static_cast<std::size_t>(axis.lagLast - s);
      column[s] = acfOnLags[j] * dftOnLags[j];
    }
    for (int i = 0; i < axis.dftPart.count(); ++i) {
      const std::size_t j = static_cast<std::size_t>(axis.dftPart.first + i);
      column[axis.lagCount + i] = acfOnTempo[j] * dftOnTempo[j];
    }
    // Called only after both parts of the column are filled, since the receiver may use it at
    // once.
    columns.done(k);
    oscorcommon::reportProgress(progress, k + 1);
  }

  tempoAxis.resize(rows, 1);
  std::copy(mergedTempi.begin(), mergedTempi.end(), tempoAxis.data());
  return 1;
}

}  // namespace oscorbeat
