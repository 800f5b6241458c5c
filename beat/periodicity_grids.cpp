/*
 * Works out which DFT bins and autocorrelation lags the periodicity analysis uses, and the tempo,
 * lag and period grids that belong to them. The setup step fills vectors owned by the caller and
 * stores their addresses, so they have to stay alive as long as the setup is used. The merge step
 * then joins the two grids into one rising tempo axis, with lags below a crossover tempo and DFT
 * bins from there on.
 */
#include "beat/periodicity_grids.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {
constexpr double kEps = 2.220446049250313e-16;

// The negated test also catches NaN, and it comes before the cast because an out-of-range
// conversion is undefined.
int toInt(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) {
    kelvo::KelvoError("setupPeriodicityGrids:: the frame rate gives an index out of range\n");
  }
  return static_cast<int>(v);
}

double medianStep(const std::vector<double>& grid) {
  std::vector<double> d;
  d.reserve(grid.size());
  for (std::size_t i = 0; i + 1 < grid.size(); ++i) d.push_back(grid[i + 1] - grid[i]);
  return medianOf(std::move(d));
}
}  // namespace

// Takes a copy because nth_element reorders it. For {4, 1, 3, 2} mid is 2 and upper is 3; the
// largest value left of mid is 2, so the result is 2.5. An empty input gives NaN.
double medianOf(std::vector<double> v) {
  const std::size_t k = v.size();
  if (k == 0) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t mid = k / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  const double upper = v[mid];
  if (k % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) * 0.5;
}

void setupPeriodicityGrids(PeriodicitySetup& setup, double r, int N, std::vector<double>& tempoGrid,
                           std::vector<double>& lagGrid, std::vector<double>& binPeriods,
                           std::vector<double>& lagTempi, lf_FFTPlan* plan) {
  if (!(r > 0.0) || !std::isfinite(r)) {
    kelvo::KelvoError("setupPeriodicityGrids:: the frame rate must be positive and finite\n");
  }
  setup.windowLength = N;
  int counter = 1;
  if (N > 1) {
    while (counter < N) counter *= 2;
  }
  // Four times the smallest power of two not below N: 799 gives 1024 and so 4096.
  setup.fftSize = 4 * counter;
  const double q = setup.fftSize / r;
  // Floor plus one and ceiling minus one leave out the limits themselves, 1/6 and 20 Hz (10 and
  // 1200 BPM). At r = 100, q is 40.96 and the bins are 7 to 819.
  setup.dftBins = {toInt(std::floor(q * 0.16666666666666666)) + 1, toInt(std::ceil(20.0 * q)) - 1};
  // The spline ranges reach past the ranges above at the high-tempo end: here bin 853 against 819,
  // and lags from 5 against 6.
  setup.splineBins = {0, toInt(std::ceil(20.833333333333332 * q)) - 1};
  setup.acfLags = {toInt(std::floor(0.05 * r)) + 1, toInt(std::ceil(6.0 * r)) - 1};
  setup.splineLags = {toInt(std::floor(0.048 * r)) + 1, N - 1};
  setup.work.clear();
  setup.plan = plan;
  setup.tempoGrid = &tempoGrid;
  setup.lagGrid = &lagGrid;
  setup.binPeriods = &binPeriods;
  setup.lagTempi = &lagTempi;

  tempoGrid.resize(static_cast<std::size_t>(setup.dftBins.count()));
  for (int i = 0; i < setup.dftBins.count(); ++i) {
    tempoGrid[i] = (static_cast<double>(setup.dftBins.first + i) / setup.fftSize) * r * 60.0;
  }
  lagGrid.resize(static_cast<std::size_t>(setup.acfLags.count()));
  for (int i = 0; i < setup.acfLags.count(); ++i) {
    lagGrid[i] = static_cast<double>(setup.acfLags.first + i) / r;
  }
  binPeriods.resize(static_cast<std::size_t>(setup.splineBins.count()));
  // kEps keeps bin 0 from dividing by zero and gives it a huge but finite period. The reversal
  // afterwards puts the periods in ascending order.
  for (int i = 0; i < setup.splineBins.count(); ++i) binPeriods[i] = q / (i + kEps);
  std::reverse(binPeriods.begin(), binPeriods.end());
  lagTempi.resize(static_cast<std::size_t>(setup.splineLags.count()));
  for (int i = 0; i < setup.splineLags.count(); ++i) {
    lagTempi[i] = (60.0 * r) / (setup.splineLags.first + i + kEps);
  }
  std::reverse(lagTempi.begin(), lagTempi.end());
}

void buildMergedTempoAxis(MergedTempoAxis& axis, const std::vector<double>& tempoGrid,
                          const std::vector<double>& lagGrid, std::vector<double>& mergedTempi) {
  if (tempoGrid.size() < 2 || lagGrid.size() < 2) {
    kelvo::KelvoError("buildMergedTempoAxis:: each grid needs at least two values\n");
  }
  const double dLag = medianStep(lagGrid);
  const double dTempo = medianStep(tempoGrid);
  const double fr = 1.0 / dLag;
  const double c = (60.0 * fr) / dTempo;
  // The frequency at which stepping to the next shorter lag changes the tempo by exactly dTempo,
  // the positive root of c x^2 + x - 1 = 0 times fr. With fr = 100 and c = 4096, x is 0.0155 and
  // fc 1.55 Hz, about 93 BPM.
  const double fc = ((std::sqrt(4.0 * c + 1.0) - 1.0) * 0.5 / c) * fr;

  const int lagSize = static_cast<int>(lagGrid.size());
  const int tempoSize = static_cast<int>(tempoGrid.size());
  // First lag not shorter than the crossover period. In that example 1 / fc is 0.645 s, so the
  // lags start at 0.65 s (92.3 BPM) and the DFT part at bin 64 (93.75 BPM).
  const int kL = static_cast<int>(std::lower_bound(lagGrid.begin(), lagGrid.end(), 1.0 / fc) -
                                  lagGrid.begin());
  const int kT = static_cast<int>(std::lower_bound(tempoGrid.begin(), tempoGrid.end(), 60.0 * fc) -
                                  tempoGrid.begin());
  axis.lagLast = lagSize - 1;
  axis.lagFirst = kL;
  axis.lagCount = lagSize - kL;
  axis.lagSlots = {0, axis.lagCount - 1};
  axis.dftPart = {kT, tempoSize - 1};
  const int total = axis.lagCount + axis.dftPart.count();
  axis.dftSlots = {axis.lagCount, total - 1};
  mergedTempi.resize(static_cast<std::size_t>(total));
  // Walks the lags backwards, longest first, so the tempi rise towards the DFT part.
  for (int j = 0; j < axis.lagCount; ++j) {
    double v = 1.0 / (kEps + lagGrid[static_cast<std::size_t>(axis.lagLast - j)]);
    mergedTempi[static_cast<std::size_t>(j)] = v * 60.0;
  }
  for (int i = 0; i < axis.dftPart.count(); ++i) {
    mergedTempi[static_cast<std::size_t>(axis.lagCount + i)] =
        tempoGrid[static_cast<std::size_t>(kT + i)];
  }
}

}  // namespace oscorbeat
