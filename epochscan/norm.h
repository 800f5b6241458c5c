// Normalisation of a vector to a level, by its peak or by its energy.
#ifndef EPOCHSCAN_NORM_H
#define EPOCHSCAN_NORM_H

#include "kelvo/kelvo_dense_vector.h"

// x scaled to `level` (its first element, 1 when empty): by the largest magnitude (a peak of 0
// counts as 1) when `selector` is empty, else by the square root of the energy.
kelvo::KelvoVector<double> norm(kelvo::KelvoVector<double> const& x,
                                kelvo::KelvoVector<double> const& level,
                                kelvo::KelvoVector<double> const& selector);

#endif  // EPOCHSCAN_NORM_H
