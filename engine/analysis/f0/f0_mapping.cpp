#include "engine/analysis/f0/f0_mapping.h"

#include <algorithm>

namespace trv_2_99_115 {

float histo_freq_of_index(const F0State& state, int k) {
  const int n = state.nb_pts_histo;
  if (n < 1) return 0.f;
  k = std::clamp(k, 0, n - 1);
  const float d = static_cast<float>(n - k);
  return state.freq_histo / d;
}

int histo_index_of_freq(const F0State& state, float f) {
  const int points = state.nb_pts_histo;
  if (points < 1) return 0;
  if (f > state.freq_maximum) return points - 1;
  if (!(f > 0.f)) return 0;
  const float q = state.freq_histo / f + 0.5f;
  // Subharmonic numbers beyond the histogram (and any beyond the int range) fall below point 0.
  if (!(q < static_cast<float>(points) + 1.f)) return 0;
  const int n = static_cast<int>(q);
  // n = 0 names no point (only with a subdivision below 0.5): the highest point.
  if (n < 1) return points - 1;
  return points - n;
}

void efface_resultats(const F0State& /*state*/, F0Result* res) {
  for (int r = 0; r < kF0ResultRows; ++r)
    for (F0Candidate& c : res[r].cand) c = F0Candidate{0.f, 0.f, 0.f, 0.f};
}

void insert_candidate(const F0State& /*state*/, float f0, float score, float ampl_reelle,
                      float coeff_bon_pitch, F0Result* res, int r) {
  F0Candidate* cand = res[r].cand;
  int s = 0;
  while (s < kF0CandidatesPerResult && cand[s].f0 != 0.f && cand[s].score > score) ++s;
  if (s == kF0CandidatesPerResult) return;
  for (int i = kF0CandidatesPerResult - 1; i > s; --i) cand[i] = cand[i - 1];
  cand[s] = F0Candidate{f0, score, ampl_reelle, coeff_bon_pitch};
}

}  // namespace trv_2_99_115
