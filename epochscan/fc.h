// The cut-off harmonic of a frame.
#ifndef EPOCHSCAN_FC_H
#define EPOCHSCAN_FC_H

#include "kelvo/kelvo_dense_vector.h"

// The split index s (from 0) that maximises the voiced ratios (>= threshold) at or under it plus
// the unvoiced ones above it; the smallest of equal scores. One element.
kelvo::KelvoVector<int> fc(kelvo::KelvoVector<double> const& ratios, double const& threshold);

#endif  // EPOCHSCAN_FC_H
