#pragma once

// Candidate search of the f0 estimator (histogram mode off): a grid of candidate fundamentals,
// uniform in period, is rated against the frame's weighted peak list by a cost function; the
// nb_f0 cheapest candidates and their best multiples are refined by a least-squares fit over
// the peaks they explain.
//
// Costs lie around [0, 1], 0 best and 1 when the candidate explains nothing; a cost that would
// not be finite is 1. The cost functions take the list as a cursor that they may advance past
// entries a higher candidate of the same ascending pass can no longer use, and its end.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

void evalue_candidats(F0State& state, int nb_pics, const F0Peak* pics, F0Result* res);

float eval_f0_cand(F0State& state, float f0, const F0WeightedPeak*& cursor,
                   const F0WeightedPeak* end, float somme_w, float inv_somme_w, float inv_norme_w2,
                   float norme_cg, float fac);

// Spacing statistics of the peaks above 0.7 f0 (advances the cursor past those below).
float cout_freq_diff_stat(const F0State& state, float f0, const F0WeightedPeak*& cursor,
                          const F0WeightedPeak* end, float weight);
// Harmonicity over prime-like harmonic numbers (does not move the cursor).
float cout_iprimes(const F0State& state, float f0, const F0WeightedPeak*& cursor,
                   const F0WeightedPeak* end, float weight);
// Best harmonic path through layers of peaks around the multiples of f0 (advances the cursor
// past the entries below the first layer, (1 - max_abs_freq_dif) f0).
float cout_vi(F0State& state, float f0, const F0WeightedPeak*& cursor, const F0WeightedPeak* end,
              float weight);

}  // namespace trv_2_99_115
