/*
 * Picks one tempo and one meter for the whole excerpt from row sums laid out as blocks of n tempi,
 * one block per meter hypothesis. Each row is scored by its sum times the prior, the best local
 * peak is taken, and chooseTempoMultiple may then move it to a related tempo. The final row gives
 * both results: its remainder by n is the tempo index, its quotient the meter.
 */
#include "beat/constant_tempo.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "beat/local_peaks.h"
#include "beat/tempo_multiple.h"
#include "beat/tempo_observations.h"
#include "beat/tempo_parabola.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

double estimateConstantTempo(const kelvo::KelvoVector<double>& tempoAxis,
                             const kelvo::KelvoMatrix<double>& periodicityMatrix,
                             double preferredTempo, double tempoSigma, int meterCode,
                             int& chosenMeter, oscorcommon::ProgressSegment* progress) {
  const TempoObservations observations =
      observeTempi(tempoAxis, periodicityMatrix, meterCode, false);
  return estimateConstantTempo(observations, preferredTempo, tempoSigma, chosenMeter, progress);
}

double estimateConstantTempo(const TempoObservations& observations, double preferredTempo,
                             double tempoSigma, int& chosenMeter,
                             oscorcommon::ProgressSegment* progress) {
  if (progress != nullptr) observations.reportCandidates(*progress);
  const std::vector<double>& tempoRange = observations.tempoRange;
  const std::vector<double>& rowSum = observations.rowSums;
  const int meterCode = observations.meterCode;
  std::vector<double> prior;
  observations.computePrior(preferredTempo, tempoSigma, prior);
  const int n = static_cast<int>(tempoRange.size());
  const int m = observations.rows;
  // A candidate the sound does not hold scores nothing.
  std::vector<double> score(static_cast<std::size_t>(m), 0.0);
  for (int r = 0; r < m; ++r) {
    // The test depends on the tempo alone, so a rejected tempo scores 0 in every meter block.
    if (!observations.holds(r % n)) continue;
    score[static_cast<std::size_t>(r)] =
        rowSum[static_cast<std::size_t>(r)] * prior[static_cast<std::size_t>(r % n)];
  }

  std::vector<int> peaks;
  if (meterCode != 0) {
    // Threshold 0 switches the mean test off, so the width 14 has no effect here.
    findLocalPeaks(score.data(), m, 7, 14, 0.0, peaks);
  } else {
    std::vector<int> found;
    // Each block is searched alone, since the last tempo of one meter and the first of the next
    // are adjacent in memory but not in tempo.
    for (int block = 0; block < 3; ++block) {
      findLocalPeaks(score.data() + static_cast<std::ptrdiff_t>(block) * n, n, 7, 14, 0.0, found);
      for (int p : found) peaks.push_back(p + block * n);
    }
  }
  if (peaks.empty()) {
    // The first largest score of rows 14 .. n - 15 of the first block.
    const int lo = 14;
    const int hi = n - 15;
    // The fallback range is empty when n is below 29: n = 28 gives hi = 13.
    if (hi < lo) kelvo::KelvoError("min/max_elem called for empty vector \n");
    int best = lo;
    for (int r = lo + 1; r <= hi; ++r) {
      if (score[static_cast<std::size_t>(r)] > score[static_cast<std::size_t>(best)]) best = r;
    }
    // Stored 1-based, as findLocalPeaks reports its positions.
    peaks.push_back(best + 1);
  }
  // Ascending by score, equal scores in list order; the last one wins.
  std::vector<int> order(peaks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return score[static_cast<std::size_t>(peaks[a] - 1)] <
           score[static_cast<std::size_t>(peaks[b] - 1)];
  });
  const int p = peaks[static_cast<std::size_t>(order.back())];
  std::vector<int> chosen = {p - 1};
  chooseTempoMultiple({tempoRange, rowSum.data(), m, observations.levelSums.data(),
                       observations.steadyLevels.data(), 1, prior},
                      preferredTempo, chosen);
  // Read only after the call above, which can change the row. With n = 100, k = 230 means tempo
  // index 30 in the third block.
  const int k = chosen.front();
  const int i = k % n;
  double T = tempoRange[static_cast<std::size_t>(i)];
  if (meterCode != 0) {
    T = tempoOnOwnLevel(tempoRange, i, observations.levelSums.data());
  } else if (i >= 2 && i <= n - 3) {
    // The parabola takes raw sums, without the prior, from five rows around k. The bounds on i
    // keep all five inside one block; nearer an edge the grid tempo stands.
    double y[5];
    for (int j = 0; j < 5; ++j) y[j] = rowSum[static_cast<std::size_t>(k - 2 + j)];
    T = refineTempoByParabola(tempoRange, i, y);
  }
  chosenMeter = meterCode != 0 ? meterCode : kMeterCodes[k / n];
  return T;
}

}  // namespace oscorbeat
