#include "beat/tempo_observations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

// The exponent beyond which a prior value lies below 2^-52: 52 ln 2.
constexpr double kVanishingExponent = 36.04365338911715;

// The share of a candidate's own periodicity that the periodicity at a third of it must reach to
// hold bars of three (waltzes give 0.05 to 1.5, a bar of four with a chord and a bass note on
// every beat about 0.01).
constexpr double kBarOfThree = 0.03;

// The share of the largest support among the candidates (of a window, or summed over the
// windows) at or below which a candidate is not held.
constexpr double kHeldShare = 1e-2;

// The band row nearest to x, searched from position s (ties to the lower row).
int nearestRow(const double* axis, int rows, int s, double x) {
  const int p = static_cast<int>(std::lower_bound(axis + s, axis + rows, x) - axis);
  if (p >= rows) return rows - 1;
  if (p == s) return p;
  return (x - axis[p - 1]) <= (axis[p] - x) ? p - 1 : p;
}

}  // namespace

TempoBand tempoBand(const double* a, int size) {
  TempoBand band;
  band.lo = static_cast<int>(std::lower_bound(a, a + size, 10.0) - a);
  if (band.lo < size && a[band.lo] == 10.0) ++band.lo;
  band.hi = static_cast<int>(std::lower_bound(a, a + size, 1200.0) - a) - 1;
  return band;
}

TempoBand tempoBand(const kelvo::KelvoVector<double>& tempoAxis) {
  return tempoBand(tempoAxis.data(), tempoAxis.size());
}

TempoObservations::TempoObservations(const double* axis, int size, int meterCode_, bool keepWindows,
                                     int windows_, bool heldOnly)
    : meterCode(meterCode_), windows(windows_), heldOnly_(heldOnly) {
  if (meterCode != 0 && meterCode != 22 && meterCode != 23 && meterCode != 32) {
    kelvo::KelvoError("buildTempoObservations:: unknown meter code\n");
  }
  band_ = tempoBand(axis, size);
  const int bandRows = band_.hi >= band_.lo ? band_.hi - band_.lo + 1 : 0;
  const double* bandAxis = bandRows > 0 ? axis + band_.lo : axis;
  int a = static_cast<int>(std::lower_bound(bandAxis, bandAxis + bandRows, 30.0) - bandAxis);
  if (a < bandRows && bandAxis[a] == 30.0) ++a;
  const int b =
      static_cast<int>(std::lower_bound(bandAxis + a, bandAxis + bandRows, 250.0) - bandAxis);
  tempoRange.assign(bandAxis + a, bandAxis + std::max(a, b));
  const int n = static_cast<int>(tempoRange.size());
  blocks = meterCode == 0 ? 3 : 1;
  rows = blocks * n;
  // The six band rows each candidate reads, each search starting where the previous one ended.
  targets_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double T = tempoRange[static_cast<std::size_t>(i)];
    CandidateRows& t = targets_[static_cast<std::size_t>(i)];
    t.quarter = nearestRow(bandAxis, bandRows, 0, T / 4.0);
    t.third = nearestRow(bandAxis, bandRows, t.quarter, T / 3.0);
    t.half = nearestRow(bandAxis, bandRows, t.third, T / 2.0);
    t.one = nearestRow(bandAxis, bandRows, t.half, T);
    t.oneHalf = nearestRow(bandAxis, bandRows, t.one, 1.5 * T);
    t.two = nearestRow(bandAxis, bandRows, t.oneHalf, 2.0 * T);
    t.three = nearestRow(bandAxis, bandRows, t.two, 3.0 * T);
  }
  if (keepWindows) {
    observationMatrix.resize(rows, windows);
    levelMatrix.resize(n, windows);
  }
  rowSums.assign(static_cast<std::size_t>(rows), 0.0);
  levelSums.assign(static_cast<std::size_t>(n), 0.0);
  steadyLevels.assign(static_cast<std::size_t>(n), 1);
  supportSums_.assign(static_cast<std::size_t>(n), 0.0);
  column_.resize(static_cast<std::size_t>(rows + 2 * n));
}

void TempoObservations::addWindow(const double* column) {
  const int n = static_cast<int>(tempoRange.size());
  const int bandRows = band_.hi >= band_.lo ? band_.hi - band_.lo + 1 : 0;
  const double* P = column + (bandRows > 0 ? band_.lo : 0);
  // The window's normalisation: no guard, a zero sum gives an infinite factor.
  double s = 0.0;
  for (int r = 0; r < bandRows; ++r) s += P[r];
  const double nc = 1.0 / s;
  // A NaN product (0 times an infinite factor) is written as 0.
  auto positive = [](double v) { return v > 0.0 ? v : 0.0; };
  double* out = column_.data();
  double* level = out + rows;
  double* support = level + n;
  double peakSupport = 0.0;
  for (int i = 0; i < n; ++i) {
    const CandidateRows& t = targets_[static_cast<std::size_t>(i)];
    const double third = P[t.third], half = P[t.half], one = P[t.one];
    const double oneHalf = P[t.oneHalf], two = P[t.two], three = P[t.three];
    const double h22 = nc * (half - third + one - oneHalf + two - three);
    const double h23 = nc * (half - third + one - oneHalf - two + three);
    const double h32 = nc * (third - half + one - oneHalf + two - three);
    level[i] = positive(nc * one);
    support[i] =
        std::max({level[i], positive(nc * half), positive(nc * two), positive(nc * three)});
    peakSupport = std::max(peakSupport, support[i]);
    if (meterCode == 0) {
      out[i] = positive(h22);
      out[n + i] = positive(h23);
      // Bars of three beats are read only where the sound holds them: where the periodicity at
      // a third of the candidate exceeds that at a quarter of it and reaches kBarOfThree of the
      // candidate's own. A bar of four whose half bar is faint (a kick on the first beat under
      // snares on the second and fourth) reads the other terms of bars of three as well as its
      // own, and where nothing marks the bar (a piano chord and a bass note on every beat) the
      // two readings differ by the noise at a third and a half of the tempo.
      const bool barsOfThree = third > P[t.quarter] && third > kBarOfThree * one;
      out[2 * n + i] = barsOfThree ? positive(h32) : 0.0;
    } else {
      out[i] = positive(meterCode == 22 ? h22 : meterCode == 23 ? h23 : h32);
    }
  }
  for (int r = 0; r < rows; ++r) rowSums[static_cast<std::size_t>(r)] += out[r];
  if (observationMatrix.size() > 0) {
    double* kept = observationMatrix.data() + static_cast<std::ptrdiff_t>(windowsAdded) * rows;
    std::copy(out, out + rows, kept);
    if (heldOnly_) {
      for (int i = 0; i < n; ++i) {
        if (support[i] > kHeldShare * peakSupport) continue;
        for (int r = i; r < rows; r += n) kept[r] = 0.0;
      }
    }
  }
  if (levelMatrix.size() > 0) {
    std::copy(level, level + n, levelMatrix.data() + static_cast<std::ptrdiff_t>(windowsAdded) * n);
  }
  for (int i = 0; i < n; ++i) {
    levelSums[static_cast<std::size_t>(i)] += level[i];
    if (!(level[i] > 0.0)) steadyLevels[static_cast<std::size_t>(i)] = 0;
    supportSums_[static_cast<std::size_t>(i)] += support[i];
  }
  peakSupportSum_ += peakSupport;
  ++windowsAdded;
}

bool TempoObservations::holds(int candidate) const {
  return supportSums_[static_cast<std::size_t>(candidate)] > kHeldShare * peakSupportSum_;
}

void TempoObservations::computePrior(double preferredTempo, double tempoSigma,
                                     std::vector<double>& prior) const {
  const double D = tempoSigma > 0.0 ? 2.0 * tempoSigma * tempoSigma : 12800.0;
  const int n = static_cast<int>(tempoRange.size());
  prior.resize(static_cast<std::size_t>(n));
  // The exponent of every candidate; the smallest one belongs to the candidate nearest to the
  // preferred tempo.
  double nearest = std::numeric_limits<double>::infinity();
  double nearestDistance = std::numeric_limits<double>::infinity();
  int nearestIndex = 0;
  for (int i = 0; i < n; ++i) {
    const double d = tempoRange[static_cast<std::size_t>(i)] - preferredTempo;
    prior[static_cast<std::size_t>(i)] = d * d / D;
    nearest = std::min(nearest, prior[static_cast<std::size_t>(i)]);
    // By the distance; far beyond the candidates, where their distances round alike, the one on
    // the preferred tempo's side.
    const double c = tempoRange[static_cast<std::size_t>(i)];
    const double best = tempoRange[static_cast<std::size_t>(nearestIndex)];
    if (std::fabs(d) < nearestDistance ||
        (std::fabs(d) == nearestDistance && (preferredTempo > c ? c > best : c < best) &&
         (c - preferredTempo) * (best - preferredTempo) > 0)) {
      nearestDistance = std::fabs(d);
      nearestIndex = i;
    }
  }
  // A prior centred far outside the candidates, or too narrow to reach any of them, falls below
  // the 2^-52 floor of the log-domain decoding (or to 0) on every candidate and steers nothing:
  // the tempo would follow the observations alone, as if none had been preferred. Such a prior
  // is taken relative to its nearest candidate, which gets 1.0, so that it still draws the tempo
  // to the candidate nearest to the preferred one. One factor on every value leaves the
  // constant-tempo choice as it was, apart from the products that underflowed.
  if (!(nearest > kVanishingExponent)) {
    for (double& p : prior) p = std::exp(-p);
  } else if (std::isfinite(nearest)) {
    // The exponent less the nearest one, as (c - cn)(d + dn) / D for the candidates c and cn at
    // the distances d and dn: the difference of two squares far from the candidates would round
    // to 0 and leave every candidate the same weight.
    const double cn = tempoRange[static_cast<std::size_t>(nearestIndex)];
    const double dn = cn - preferredTempo;
    for (int i = 0; i < n; ++i) {
      const double c = tempoRange[static_cast<std::size_t>(i)];
      prior[static_cast<std::size_t>(i)] =
          i == nearestIndex ? 1.0 : std::exp(-((c - cn) * ((c - preferredTempo) + dn) / D));
    }
  } else {
    // A width so small, or a preferred tempo so far, that every exponent overflows: the nearest
    // candidate alone, or the two at the same distance on either side of the preferred tempo.
    const double dn = tempoRange[static_cast<std::size_t>(nearestIndex)] - preferredTempo;
    for (int i = 0; i < n; ++i) {
      const double d = tempoRange[static_cast<std::size_t>(i)] - preferredTempo;
      prior[static_cast<std::size_t>(i)] =
          i == nearestIndex || (std::fabs(d) == nearestDistance && d * dn < 0) ? 1.0 : 0.0;
    }
  }
}

void TempoObservations::reportCandidates(oscorcommon::ProgressSegment& progress) const {
  const int n = static_cast<int>(tempoRange.size());
  if (n == 0 || windows == 0) return;
  progress.scale = progress.span / n;
  for (int i = 0; i < n; ++i) oscorcommon::reportProgress(progress, i + 1);
}

void ObservationColumns::begin(const double* axis, int rows, int windows) {
  observations = std::make_unique<TempoObservations>(axis, rows, meterCode_, keepWindows_, windows);
  cells_ = static_cast<long long>(rows) * windows;
  column_.resize(static_cast<std::size_t>(rows));
}

double* ObservationColumns::column(int) {
  return column_.data();
}

void ObservationColumns::done(int) {
  if (observations->rows > 0) observations->addWindow(column_.data());
}

TempoObservations observeTempi(const kelvo::KelvoVector<double>& tempoAxis,
                               const kelvo::KelvoMatrix<double>& periodicityMatrix, int meterCode,
                               bool keepWindows, bool heldOnly) {
  const int K = periodicityMatrix.ncols();
  TempoObservations o(tempoAxis.data(), tempoAxis.size(), meterCode, keepWindows, K, heldOnly);
  if (periodicityMatrix.nrows() != tempoAxis.size() && K > 0) {
    kelvo::KelvoError("buildTempoObservations:: the periodicity matrix does not fit the axis\n");
  }
  if (o.rows > 0) {
    for (int c = 0; c < K; ++c) {
      o.addWindow(periodicityMatrix.data() +
                  static_cast<std::ptrdiff_t>(c) * periodicityMatrix.nrows());
    }
  }
  return o;
}

std::vector<double>& buildTempoObservations(std::vector<double>& tempoRange,
                                            const kelvo::KelvoVector<double>& tempoAxis,
                                            const kelvo::KelvoMatrix<double>& periodicityMatrix,
                                            double preferredTempo, double tempoSigma, int meterCode,
                                            kelvo::KelvoMatrix<double>& observationMatrix,
                                            std::vector<double>& tempoPrior,
                                            oscorcommon::ProgressSegment* progress) {
  TempoObservations o = observeTempi(tempoAxis, periodicityMatrix, meterCode, true, false);
  if (progress != nullptr) o.reportCandidates(*progress);
  tempoRange = o.tempoRange;
  observationMatrix = o.observationMatrix;
  o.computePrior(preferredTempo, tempoSigma, tempoPrior);
  return tempoRange;
}

}  // namespace oscorbeat
