/*
 * Decodes a path of states across the periodicity windows and turns each state into a tempo. A
 * state s packs a meter block and a tempo index, read back as s / n and s % n; the tempo lookup
 * uses the index and the meter election uses the block. The overload that takes matrices only
 * builds the observations and hands them on. In the other, the scores go to logarithms before
 * decoding, and the tempo multiple is chosen before any tempo is read from the path.
 */
#include "beat/variable_tempo.h"

#include <cmath>
#include <cstddef>

#include "beat/tempo_multiple.h"
#include "beat/tempo_observations.h"
#include "beat/tempo_parabola.h"
#include "beat/tempo_path_decoding.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {
// Added before each logarithm is taken, so a zero becomes about -36 instead of minus infinity.
constexpr double kFloor = 2.220446049250313e-16;
}

// Counts of {2, 2, 1} elect 23 and {2, 1, 2} elect 32. An empty path leaves all counts at zero and
// gives 32. n must not be zero.
int electMeter(const std::vector<int>& path, int n) {
  int counts[3] = {0, 0, 0};
  for (int s : path) {
    const int b = s / n;
    if (b >= 0 && b < 3) ++counts[b];
  }
  const int c22 = counts[0], c23 = counts[1], c32 = counts[2];
  if (c22 > c23) return c22 <= c32 ? 32 : 22;
  return c23 <= c32 ? 32 : 23;
}

void estimateVariableTempo(const kelvo::KelvoVector<double>& tempoAxis,
                           const kelvo::KelvoMatrix<double>& periodicityMatrix,
                           double preferredTempo, double tempoSigma, int meterCode,
                           std::vector<double>& tempi, int* chosenMeter,
                           oscorcommon::ProgressSegment& progress) {
  const TempoObservations observations =
      observeTempi(tempoAxis, periodicityMatrix, meterCode, true);
  estimateVariableTempo(observations, preferredTempo, tempoSigma, tempi, chosenMeter, progress);
}

void estimateVariableTempo(const TempoObservations& observations, double preferredTempo,
                           double tempoSigma, std::vector<double>& tempi, int* chosenMeter,
                           oscorcommon::ProgressSegment& progress) {
  const std::vector<double>& tempoRange = observations.tempoRange;
  const kelvo::KelvoMatrix<double>& obs = observations.observationMatrix;
  const int meterCode = observations.meterCode;
  std::vector<double> prior;
  observations.computePrior(preferredTempo, tempoSigma, prior);
  const int n = static_cast<int>(tempoRange.size());
  const int m = obs.nrows();
  const int K = obs.ncols();
  // This must stay ahead of the code below, which divides states by n.
  if (n == 0 || K == 0) {
    kelvo::KelvoError("estimateVariableTempo:: no candidate tempo or no periodicity window\n");
  }
  kelvo::KelvoMatrix<double> transition(n, n, 0.0);
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      const double d =
          tempoRange[static_cast<std::size_t>(k)] - tempoRange[static_cast<std::size_t>(i)];
      // Tempi 10 BPM apart get exp(-100 / 50), about 0.135, and equal tempi get 1. The rows are
      // not normalised to sum to 1.
      transition(i, k) = std::exp(-(d * d) / 50.0);
    }
  }
  // Copied before the next line overwrites prior with logarithms, because chooseTempoMultiple is
  // given the linear values.
  const std::vector<double> weights = prior;
  for (double& p : prior) p = std::log(p + kFloor);

  std::vector<int> path;
  const double weight = 1.0 / static_cast<double>(m);
  if (meterCode != 0) {
    for (int e = 0; e < n * n; ++e) transition.data()[e] = std::log(transition.data()[e] + kFloor);
    decodeTempoPath(weight, prior, obs, transition, path, progress);
  } else {
    kelvo::KelvoMatrix<double> meterSwitch(n, n, 0.0);
    for (int e = 0; e < n * n; ++e) {
      // Filled first, while transition still holds its linear value. The factor 0.1 lowers the log
      // score by about 2.3.
      meterSwitch.data()[e] = std::log(0.1 * transition.data()[e] + kFloor);
      transition.data()[e] = std::log(transition.data()[e] + kFloor);
    }
    decodeTempoMeterPath(weight, prior, obs, transition, meterSwitch, path, progress);
  }

  chooseTempoMultiple(
      {tempoRange, obs.data(), m, observations.levelMatrix.data(), nullptr, K, weights},
      preferredTempo, path);

  tempi.resize(static_cast<std::size_t>(K));
  for (int w = 0; w < K; ++w) {
    const int s = path[static_cast<std::size_t>(w)];
    const int c = s % n;
    double tempo = tempoRange[static_cast<std::size_t>(c)];
    if (meterCode != 0) {
      tempo = tempoOnOwnLevel(tempoRange, c,
                              observations.levelMatrix.data() + static_cast<std::ptrdiff_t>(w) * n);
    } else if (c >= 2 && c + 2 < n) {
      // The samples are centred on row s, in the state's own block, while the bounds on c keep all
      // five inside that block. With n = 100, state 101 has c = 1 and would reach back to row 99
      // of the block before, so it keeps its grid tempo.
      double y[5];
      for (int i = 0; i < 5; ++i) y[i] = obs(s - 2 + i, w);
      tempo = refineTempoByParabola(tempoRange, c, y);
    }
    tempi[static_cast<std::size_t>(w)] = tempo;
  }
  *chosenMeter = meterCode != 0 ? meterCode : electMeter(path, n);
}

}  // namespace oscorbeat
