// Running median filter with zeros outside the signal.
#ifndef EPOCHSCAN_MEDFILT1_H
#define EPOCHSCAN_MEDFILT1_H

#include "kelvo/kelvo_dense_vector.h"

// y[i] = the median of x[i - (n-1)/2 .. i + (n-1)/2] (odd n) or x[i - n/2 .. i + n/2 - 1]
// (even n), zeros outside x; all zeros for a signal of at most two samples or an order below 1.
kelvo::KelvoVector<double> medfilt1(kelvo::KelvoVector<double> const& x, long const& n);

#endif  // EPOCHSCAN_MEDFILT1_H
