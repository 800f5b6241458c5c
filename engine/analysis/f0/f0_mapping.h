#pragma once

// Histogram point mapping and the ranked candidate lists of the f0 estimator.
//
// Point k of the subharmonic histogram stands for freq_histo / (nb_pts_histo - k): the points
// are uniform in period, from about f0_minimum at point 0 to freq_histo at the last point.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// The frequency of histogram point k (single precision). k is clamped to the histogram; 0 when
// the histogram has no point.
float histo_freq_of_index(const F0State& state, int k);
// The point of frequency f, always within 0 .. nb_pts_histo - 1: the point of the subharmonic
// number nearest to freq_histo / f; frequencies below the lowest point (and f <= 0) give 0,
// frequencies above freq_maximum the last point.
int histo_index_of_freq(const F0State& state, float f);

// Empties the kF0ResultRows records of a result array.
void efface_resultats(const F0State& state, F0Result* res);
// Inserts a candidate into record r at its rank: in front of the first slot that is empty or
// holds a score lower than or equal to its own; the fifth candidate falls off. A candidate
// scoring below five occupied slots is not kept.
void insert_candidate(const F0State& state, float f0, float score, float ampl_reelle,
                      float coeff_bon_pitch, F0Result* res, int r);

}  // namespace trv_2_99_115
