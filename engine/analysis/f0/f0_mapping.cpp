/*
 * Clears and fills the ranked candidate lists, where an f0 of 0 marks a free slot and scores run
 * from highest to lowest.
 */
#include "engine/analysis/f0/f0_mapping.h"

namespace trv_2_99_115 {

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
  // Shifting from the last slot down copies each candidate before its slot is overwritten.
  for (int i = kF0CandidatesPerResult - 1; i > s; --i) cand[i] = cand[i - 1];
  cand[s] = F0Candidate{f0, score, ampl_reelle, coeff_bon_pitch};
}

}  // namespace trv_2_99_115
