// The pulse reference time of a set of harmonic partials: the time offset at which their phases,
// advanced linearly by their frequencies, line up best, searched over 41 candidates spread
// evenly over -T .. T and refined by a parabola through the best one and its neighbours.
#include <cmath>

#include "engine/analysis/peak_processor.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

double PeakProcessor::getPulsRefTime(const kelvo::KelvoVectorDC<float>& phases,
                                     const kelvo::KelvoVectorDC<float>& frequencies,
                                     const kelvo::KelvoVectorDC<float>& weights, double T,
                                     int start) {
  const int n = frequencies.size();
  if (n - start < 2 || start < 0 || phases.size() < n || weights.size() < n) {
    throw InternalError("PeakProcessor::getPulsRefTime", "called with empty partial vector", -1);
  }
  constexpr int kCandidates = 41;
  const float w = static_cast<float>(2.0 * M_PI / mSampleRate);
  const double step = 0.05 * T;
  if (mvCandidateScores.size() != kCandidates) mvCandidateScores.resize(kCandidates);
  mvPhaseWork.resize(n);
  for (int m = 0; m < kCandidates; ++m) {
    const double dt = (m - 20) * step;
    for (int j = 0; j < n; ++j) {
      mvPhaseWork[j] = static_cast<float>(phases[j] + 2.0 * M_PI * frequencies[j] * dt);
    }
    float terms = 0.0f;
    float gains = 0.0f;
    for (int j = start; j <= n - 2; ++j) {
      const float g = std::sqrt(std::fmin(weights[j], weights[j + 1]));
      // A pair of equal frequencies has no common-phase time: it does not count.
      const float df = (frequencies[j] - frequencies[j + 1]) * w;
      const float t =
          df != 0.0f ? std::fabs(wrapPhase(mvPhaseWork[j] - mvPhaseWork[j + 1]) / df) * g : 0.0f;
      terms += t;
      gains += g;
    }
    mvCandidateScores[m] =
        gains != 0.0f ? terms / gains : terms / static_cast<float>(n - start - 1);
  }
  int u = 0;
  for (int m = 1; m < kCandidates; ++m) {
    if (mvCandidateScores[m] < mvCandidateScores[u]) u = m;
  }
  double v = u - 20;
  if (u > 0 && u < kCandidates - 1) {
    const double su = mvCandidateScores[u];
    const double sl = mvCandidateScores[u - 1];
    const double sr = mvCandidateScores[u + 1];
    const double c = (sl + sr - 2.0 * su) * 0.5;
    if (su >= 0.01 && c >= 0.01) v = (u - 20) + ((sr - sl) * 0.5) / (-2.0 * c);
  }
  return v * step;
}

}  // namespace trv_2_99_115
