#pragma once

// Histogram point mapping and the ranked candidate lists of the f0 estimator.
//
// Point k of the subharmonic histogram stands for freq_histo / (nb_pts_histo - k): the points
// are uniform in period, from about f0_minimum at point 0 to freq_histo at the last point.

#include <algorithm>

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// The histogram's points and the frequencies they stand for, read from the state once: the
// loops that map a frequency at every band they meet keep them in registers.
struct F0HistoMapping {
  int points;
  float freqHisto;
  float freqMaximum;

  explicit F0HistoMapping(const F0State& state)
      : points(state.nb_pts_histo), freqHisto(state.freq_histo), freqMaximum(state.freq_maximum) {}

  // The frequency of point k (single precision). k is clamped to the histogram; 0 when the
  // histogram has no point.
  float freqOf(int k) const {
    if (points < 1) return 0.f;
    k = std::clamp(k, 0, points - 1);
    const float d = static_cast<float>(points - k);
    return freqHisto / d;
  }

  // The point of frequency f, always within 0 .. points - 1: the point of the subharmonic number
  // nearest to freqHisto / f; frequencies below the lowest point (and f <= 0) give 0,
  // frequencies above freqMaximum the last point.
  int indexOf(float f) const {
    if (points < 1) return 0;
    if (f > freqMaximum) return points - 1;
    if (!(f > 0.f)) return 0;
    const float q = freqHisto / f + 0.5f;
    // Subharmonic numbers beyond the histogram (and any beyond the int range) fall below point 0.
    if (!(q < static_cast<float>(points) + 1.f)) return 0;
    const int n = static_cast<int>(q);
    // n = 0 names no point (only with a subdivision below 0.5): the highest point.
    if (n < 1) return points - 1;
    return points - n;
  }
};

// The frequency of histogram point k, as F0HistoMapping::freqOf.
inline float histo_freq_of_index(const F0State& state, int k) {
  return F0HistoMapping(state).freqOf(k);
}

// The point of frequency f, as F0HistoMapping::indexOf.
inline int histo_index_of_freq(const F0State& state, float f) {
  return F0HistoMapping(state).indexOf(f);
}

// Empties the kF0ResultRows records of a result array.
void efface_resultats(const F0State& state, F0Result* res);
// Inserts a candidate into record r at its rank: in front of the first slot that is empty or
// holds a score lower than or equal to its own; the fifth candidate falls off. A candidate
// scoring below five occupied slots is not kept.
void insert_candidate(const F0State& state, float f0, float score, float ampl_reelle,
                      float coeff_bon_pitch, F0Result* res, int r);

}  // namespace trv_2_99_115
