#pragma once

// Harmonic scoring of the f0 estimator's histogram mode: the three strongest free histogram
// maxima and their multiples become f0 candidates, scored by the harmonic level they explain
// and the regularity of their harmonic levels, into three ranked records of res (and of res2
// when resultat_p is 1).

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// The measures of one candidate.
struct F0CandidateMeasures {
  float a_p;
  float energie;
  float irrg;
  float scorei;
  float scorep;
};

// Scores candidate f0 with its harmonic table (n = its nb_max_harmo) against a frame whose peak
// levels sum to energie. A score that is not finite (energie 0) is 0.
F0CandidateMeasures mesure_candidat(const F0State& state, float f0, int n, const int* harmo,
                                    const F0Peak* pics, float energie);

void score_candidats(const F0State& state, int nb_pics, const F0Peak* pics, const int* const* histo,
                     const float* somme_histo, F0HistoPeak* pics_histo, F0Result* res,
                     F0Result* res2, float gain, float energie);

}  // namespace trv_2_99_115
