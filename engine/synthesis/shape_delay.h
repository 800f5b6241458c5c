#pragma once

#include <cstdint>

#include "engine/core/shape_delay_info.h"

// The lag selection of the shape-delay estimation, apart from the module so that it can be driven
// on a score buffer alone.

namespace trv_2_99_115 {

// One lag score buffer and how to read it.
struct ShapeLagSearch {
  const float* buf = nullptr;  // scores, larger is better; circular
  int len = 0;
  bool centred = false;      // index j is the lag offset j - L around P; else index j is lag j
  const float* S = nullptr;  // centred: the tapered scores (2L + 1) choosing the starting points
  int L = 0;                 // half range, oversampled samples
  long long P = 0;           // the nominal lag, oversampled samples
  int W = 0;                 // window length, samples
  int os = 1;                // lag oversampling factor
  bool singleCandidate = false;
  double nominalDelay = 0.0;
  double norm = 0.0;         // normaliser of the scores
  const float* T = nullptr;  // circular: lag weighting table
  int tlen = 0;
  float rho = 0.9f;  // share of the winner a runner-up must exceed
};

// Picks the winning lag (and a runner-up) of the scores, and when the winner reaches half the
// normaliser marks the record aligned and sets its delay (nominal delay minus the refined lag) and
// the runner-up's delay and weight. Returns whether it is aligned.
bool selectShapeLag(const ShapeLagSearch& s, ShapeDelayInfo& info);

}  // namespace trv_2_99_115
