#include "beat/tempo_observations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

// The band row nearest to x, searched from position s (ties to the lower row).
int nearestRow(const double* axis, int rows, int s, double x) {
  const int p = static_cast<int>(std::lower_bound(axis + s, axis + rows, x) - axis);
  if (p >= rows) return rows - 1;
  if (p == s) return p;
  return (x - axis[p - 1]) <= (axis[p] - x) ? p - 1 : p;
}

}  // namespace

TempoBand tempoBand(const kelvo::KelvoVector<double>& tempoAxis) {
  const double* a = tempoAxis.data();
  const int size = tempoAxis.size();
  TempoBand band;
  band.lo = static_cast<int>(std::lower_bound(a, a + size, 10.0) - a);
  if (band.lo < size && a[band.lo] == 10.0) ++band.lo;
  band.hi = static_cast<int>(std::lower_bound(a, a + size, 1200.0) - a) - 1;
  return band;
}

void computeMeterObservations(const double* axis, int rows, const double* P, int ld, int windows,
                              const std::vector<double>& tempoRange, ObservationBlock* out22,
                              ObservationBlock* out23, ObservationBlock* out32,
                              oscorcommon::ProgressSegment* progress) {
  const int n = static_cast<int>(tempoRange.size());
  std::vector<double> norm(static_cast<std::size_t>(windows));
  for (int c = 0; c < windows; ++c) {
    double s = 0.0;
    for (int r = 0; r < rows; ++r) s += P[r + static_cast<std::ptrdiff_t>(c) * ld];
    norm[static_cast<std::size_t>(c)] = 1.0 / s;
  }
  if (progress != nullptr) progress->scale = progress->span / n;
  auto put = [](ObservationBlock* out, int i, int c, double v) {
    out->data[i + static_cast<std::ptrdiff_t>(c) * out->ld] = v > 0.0 ? v : 0.0;
  };
  for (int i = 0; i < n; ++i) {
    const double T = tempoRange[static_cast<std::size_t>(i)];
    const int rThird = nearestRow(axis, rows, 0, T / 3.0);
    const int rHalf = nearestRow(axis, rows, rThird, T / 2.0);
    const int rOne = nearestRow(axis, rows, rHalf, T);
    const int rOneHalf = nearestRow(axis, rows, rOne, 1.5 * T);
    const int rTwo = nearestRow(axis, rows, rOneHalf, 2.0 * T);
    const int rThree = nearestRow(axis, rows, rTwo, 3.0 * T);
    for (int c = 0; c < windows; ++c) {
      const double* col = P + static_cast<std::ptrdiff_t>(c) * ld;
      const double third = col[rThird], half = col[rHalf], one = col[rOne];
      const double oneHalf = col[rOneHalf], two = col[rTwo], three = col[rThree];
      const double nc = norm[static_cast<std::size_t>(c)];
      if (out22 != nullptr) put(out22, i, c, nc * (half - third + one - oneHalf + two - three));
      if (out23 != nullptr) put(out23, i, c, nc * (half - third + one - oneHalf - two + three));
      if (out32 != nullptr) put(out32, i, c, nc * (third - half + one - oneHalf + two - three));
    }
    if (progress != nullptr) oscorcommon::reportProgress(*progress, i + 1);
  }
}

std::vector<double>& buildTempoObservations(std::vector<double>& tempoRange,
                                            const kelvo::KelvoVector<double>& tempoAxis,
                                            const kelvo::KelvoMatrix<double>& periodicityMatrix,
                                            double preferredTempo, double tempoSigma, int meterCode,
                                            kelvo::KelvoMatrix<double>& observationMatrix,
                                            std::vector<double>& tempoPrior,
                                            oscorcommon::ProgressSegment* progress) {
  if (meterCode != 0 && meterCode != 22 && meterCode != 23 && meterCode != 32) {
    kelvo::KelvoError("buildTempoObservations:: unknown meter code\n");
  }
  const int K = periodicityMatrix.ncols();
  if (periodicityMatrix.nrows() != tempoAxis.size() && K > 0) {
    kelvo::KelvoError("buildTempoObservations:: the periodicity matrix does not fit the axis\n");
  }
  const TempoBand band = tempoBand(tempoAxis);
  const double* axis = tempoAxis.data();
  const int bandRows = band.hi >= band.lo ? band.hi - band.lo + 1 : 0;
  const double* bandAxis = bandRows > 0 ? axis + band.lo : axis;
  int a = static_cast<int>(std::lower_bound(bandAxis, bandAxis + bandRows, 30.0) - bandAxis);
  if (a < bandRows && bandAxis[a] == 30.0) ++a;
  const int b =
      static_cast<int>(std::lower_bound(bandAxis + a, bandAxis + bandRows, 250.0) - bandAxis);
  tempoRange.assign(bandAxis + a, bandAxis + std::max(a, b));
  const int n = static_cast<int>(tempoRange.size());

  const int blocks = meterCode == 0 ? 3 : 1;
  observationMatrix.resize(blocks * n, K);
  const int ld = blocks * n;
  if (n > 0 && K > 0) {
    ObservationBlock out[3];
    for (int i = 0; i < blocks; ++i) out[i] = {observationMatrix.data() + i * n, ld};
    const double* bandMatrix = periodicityMatrix.data() + band.lo;
    const int pld = periodicityMatrix.nrows();
    if (meterCode == 0) {
      computeMeterObservations(bandAxis, bandRows, bandMatrix, pld, K, tempoRange, &out[0], &out[1],
                               &out[2], progress);
    } else {
      computeMeterObservations(
          bandAxis, bandRows, bandMatrix, pld, K, tempoRange, meterCode == 22 ? &out[0] : nullptr,
          meterCode == 23 ? &out[0] : nullptr, meterCode == 32 ? &out[0] : nullptr, progress);
    }
  }
  const double D = tempoSigma > 0.0 ? 2.0 * tempoSigma * tempoSigma : 12800.0;
  tempoPrior.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double d = tempoRange[static_cast<std::size_t>(i)] - preferredTempo;
    tempoPrior[static_cast<std::size_t>(i)] = std::exp(-d * d / D);
  }
  return tempoRange;
}

}  // namespace oscorbeat
