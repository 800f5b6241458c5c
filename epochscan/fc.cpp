/*
 * Finds the best voiced-to-unvoiced split in one pass by updating two counts.
 */
#include "epochscan/fc.h"

#include "kelvo/kelvo_error.h"

kelvo::KelvoVector<int> fc(kelvo::KelvoVector<double> const& ratios, double const& threshold) {
  const int n = ratios.size();
  if (n == 0) kelvo::KelvoError("imax_elem called for empty vector \n");
  int unvoiced_above = 0;
  // For ratios 0.9, 0.8, 0.2, 0.7, 0.1 and threshold 0.5 the scores are 3, 4, 3, 4, 3, so index 1
  // wins.
  for (int j = 0; j < n; ++j) {
    if (ratios[j] < threshold) ++unvoiced_above;
  }
  int voiced_below = 0;
  int best = 0;
  int best_score = -1;
  for (int s = 0; s < n; ++s) {
    if (ratios[s] >= threshold) ++voiced_below;
    if (ratios[s] < threshold) --unvoiced_above;
    const int score = voiced_below + unvoiced_above;
    if (score > best_score) {
      best_score = score;
      best = s;
    }
  }
  return kelvo::KelvoVector<int>(1, best);
}
